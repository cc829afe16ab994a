#pragma once
// Rewrites an MPEG-4 Visual elementary stream into one AVI chunk a picture.
// Bytes come in as the cameras cut them (any piece size); a unit (start code
// to the next start code) is handled once the next start code or the end of
// the input is seen.
//
// What it changes: the video object layer's newpred flag is written as 0 and
// the newpred fields of the layer and of every picture are dropped, since the
// common decoders do not take them; each rewritten header and each picture is
// padded to a byte with 1 bits; a picture's last byte is dropped when it is
// 0x00, or 0xFF after a byte ending in a 1 bit. Headers other than the layer's
// (sequence, object, group, user data) are copied as they stand and go out in
// front of the next picture written. Pictures before the first I picture are
// parsed and reported but carry no bytes; a layer with sprites or complexity
// estimation, a picture before any layer header, or a header cut short ends
// the rewriting (Ended()).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace client {

class CMpeg4Rewriter {
  public:
    static constexpr std::size_t kMaxPendingHeaders = 64 * 1024;

    struct Picture {
        std::vector<std::uint8_t> bytes;  // empty when not written (before the first I picture)
        int codingType = 0;               // 0 I, 1 P, 2 B, 3 S
        bool written = false;
    };

    // Appends elementary stream bytes and handles every unit they complete.
    void Push(const std::uint8_t* data, std::size_t size);
    // End of input: the last unit is handled.
    void Finish();
    // The end of a stream whose last picture never got its last piece: the
    // open unit is dropped, not written as a picture.
    void DropOpenUnit();
    // The pictures handled since the last call, in stream order.
    std::vector<Picture> TakePictures();

    bool Ended() const { return ended_; }
    bool HasLayer() const { return haveLayer_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool NewpredDropped() const { return newpredDropped_; }

  private:
    void HandleUnit(const std::uint8_t* unit, std::size_t size);
    bool RewriteLayer(const std::uint8_t* unit, std::size_t size);
    bool RewritePicture(const std::uint8_t* unit, std::size_t size);

    std::vector<std::uint8_t> input_;   // from the start of the open unit
    std::size_t scanned_ = 0;           // start codes before this are known
    std::vector<std::uint8_t> headers_; // header bytes for the next picture written
    std::vector<Picture> pictures_;
    bool ended_ = false;
    bool sawKey_ = false;

    // Layer fields the pictures need.
    bool haveLayer_ = false;
    int verid_ = 1;
    int shape_ = 0;  // 0 rectangular, 1 binary, 2 binary only, 3 grayscale
    int timeIncrementBits_ = 1;
    bool newpred_ = false;
    bool newpredDropped_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace client
