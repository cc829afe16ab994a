#pragma once
// Local motion detection on 4 x 4 luma blocks and the temporal noise filter
// that uses the same block states. Each picture's luma copy keeps one byte
// per block in its chroma area (offset width x height): first the block's
// mean, then, once the next picture was compared with it, its motion flag.
// Five such copies form the history, newest first; they come from and go
// back to the player's free list, so nothing is allocated per picture.

#include "player/MotionRegions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace player {

// The control's region table (state 2: set), in the 720 x 576 grid; left and
// top inclusive, right and bottom exclusive.
using MotionRegionArray = std::array<MotionRegion, kMotionRegionCount>;
// Set here when a region fires; cleared by the control when it re-arms them.
using MotionRegionFlags = std::array<std::atomic<bool>, kMotionRegionCount>;

class CMotionDetector {
public:
    using Buffer = std::vector<std::uint8_t>;
    static constexpr int kHistory = 5;

    enum class BlockState : std::uint8_t { None, Still, Near, Moving };

    struct Events {
        const MotionRegionArray* regions = nullptr;
        MotionRegionFlags* fired = nullptr;
        std::function<void(int region)> onFired;  // once per region until it is re-armed
    };

    // `lumaCopy` holds the current picture's luma at stride `width` and has
    // room for the block bytes after it; it becomes history slot 0. With an
    // output luma plane the temporal filter writes into it; with `events` the
    // regions that motion enters fire. Slot 4 goes back to `freeList`.
    void DetectMotionAndFilter(Buffer lumaCopy, int width, int height, int threshold, std::uint8_t* outputLuma,
                               int outputStride, const Events* events, std::vector<Buffer>& freeList);

    // Gives every history slot back (a new picture size, the end of a run).
    void Reset(std::vector<Buffer>& freeList);

    // The size a luma copy needs for a picture.
    static std::size_t CopySize(int width, int height);

    // States of the last picture, row by row of blocks (for tests).
    const std::vector<BlockState>& States() const { return states_; }

private:
    std::array<Buffer, kHistory> history_;
    std::vector<BlockState> states_;
    std::vector<std::uint16_t> columnSums_;  // scratch, sized with the picture
    std::vector<std::uint8_t> anyFlag_;
    std::vector<std::uint8_t> rowState_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace player
