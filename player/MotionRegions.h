#pragma once
// The camera's 16 motion regions as the control keeps them: in a 720 x 576
// reference space, edited with the mouse or by calls, turned into the
// camera's 24 x 16 block mask, and hit by the camera's motion alarm lines
// (one block layout per picture size). Also the reading of GPIO alarm lines.
// The command channel's thread, the UI thread and the player thread all use
// the table, so every operation takes its lock.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace player {

inline constexpr int kMotionRegionCount = 16;
inline constexpr int kReferenceWidth = 720;
inline constexpr int kReferenceHeight = 576;

struct MotionRegion {
    int state = 0;  // 0 empty, 1 being drawn, 2 set
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Hit display timing.
    bool hit = false;
    std::uint32_t lastSecond = 0;
    int count = 0;
    bool operator==(const MotionRegion&) const = default;
};

// 24 columns x 16 rows of 30 x 36 blocks; block (r, c) is bit r * 24 + c,
// least significant bit first.
using MotionMask = std::array<std::uint8_t, 48>;
std::string HexEncodeMask(const MotionMask& mask);  // 96 upper-case digits
// Exactly the first 96 characters must be hexadecimal digits.
bool HexDecodeMask(std::string_view text, MotionMask& mask);

// The block layout of a camera MOTION line for one picture size.
struct MotionLayout {
    const char* word;  // 4 characters, as in the line
    int width, height;
    int blocks;
    int flagStart;     // where the block flags begin in the line
};
const MotionLayout* FindMotionLayout(std::string_view word);
// The position of every block in stream pixels, in block order.
std::vector<std::pair<int, int>> MotionLayoutPoints(const MotionLayout& layout);

// What a motion alarm line hit: region numbers and "0,3,15".
struct MotionHits {
    std::vector<std::uint8_t> regions;
    std::string description;
};

// A GPIO alarm line: the end of an alarm, or the asserted inputs with their
// levels and "1,1,3,0".
struct GpioAlarm {
    bool end = false;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> inputs;
    std::string description;
};
// Lines that fit none of the forms give nothing.
std::optional<GpioAlarm> ParseGpioLine(std::string_view line);

class CMotionRegions {
public:
    enum class Mouse { Down, Move, Up };

    std::array<MotionRegion, kMotionRegionCount> Regions() const;
    MotionRegion Region(int index) const;
    // Stores a region (empty when its corners share an x or a y); false for
    // an index outside 0..15.
    bool Set(int index, int x1, int y1, int x2, int y2);
    void Clear();
    // A "GET MOTION REGION" reply: four numbers; other text changes nothing
    // (false).
    bool SetFromReply(int index, std::string_view text);

    // Mouse editing.
    void BeginEdit(std::uint32_t color);
    void SelectEdit(int index);
    int EditIndex() const;
    std::uint32_t Color() const;
    // A mouse message in client coordinates; on a button release of a region
    // being drawn, the region to store and send (with its index).
    std::optional<std::pair<int, MotionRegion>> Edit(Mouse mouse, int x, int y, int clientWidth, int clientHeight);
    // Ends editing (a region still being drawn is dropped); false when none ran.
    bool EndEdit();

    MotionMask BuildMask() const;
    // Sets the hit flags from a 96-digit mask; false (nothing changed) for a
    // text that is no mask.
    bool MaskToRegionHits(std::string_view text);
    // A camera "MOTION ..." line. `indicator` is set when the line counts as
    // an alarm; the hits only for resolution words with hit regions.
    std::optional<MotionHits> OnMotionLine(std::string_view line, int deviceChannel, bool& indicator);

    // The player thread's drawing: the regions to draw for a picture of
    // second `time`, each with its colour (the region colour while hit,
    // else light grey), advancing the hit timing.
    struct Drawn {
        int index;
        MotionRegion region;
        std::uint32_t color;
    };
    std::vector<Drawn> TakeForDrawing(std::uint32_t showMode, std::uint32_t time);

private:
    mutable std::mutex mutex_;
    std::array<MotionRegion, kMotionRegionCount> regions_{};
    int editIndex_ = -1;
    std::uint32_t color_ = 255;
};

}  // namespace player
