/*
 * Keeps the table of motion regions and translates between mouse drags, the camera's hex block
 * mask and its text alarm lines. Regions come in through Set, SetFromReply or a drag in Edit, go
 * out as a mask through BuildMask, and are marked as hit by OnMotionLine, directly or through
 * MaskToRegionHits. TakeForDrawing then reads those marks and lets them expire with the picture
 * time. The one lock is not recursive, so a method may call another locking one only while it does
 * not hold the lock itself.
 */
#include "player/MotionRegions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace player {

namespace {

using Points = std::vector<std::pair<int, int>>;

// The flag offset follows from the count: 7 characters for MOTION and its space, 4 for the word,
// then 2 or 3 digits and one more character give 14 or 15. The block count must equal the number
// of points MotionLayoutPoints makes for the word, since flags and points share an index.
constexpr MotionLayout kLayouts[] = {
    {"PCF ", 352, 288, 80, 14},  {"NCF ", 352, 240, 80, 14}, {"PFD ", 720, 288, 80, 14},
    {"NFD ", 720, 240, 80, 14},  {"PD1 ", 720, 576, 144, 15}, {"ND1 ", 720, 480, 144, 15},
    {"QCF ", 176, 144, 16, 14},  {"QVG ", 320, 240, 64, 14},  {"VGA ", 640, 480, 128, 15},
};

// Points come out cell by cell along a row of four, then the next row, and a point's place in the
// result is the index of its flag. For PCF, flag 5 is the first point of the second cell: x 16 +
// 80 = 96, y 16.
Points Cells(int originX, int stepX, int originY, int stepY, const Points& inCell) {
    Points out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (const auto& [x, y] : inCell) out.emplace_back(originX + stepX * c + x, originY + stepY * r + y);
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A decimal number at `pos` (digits up to the first other character).
std::optional<int> NumberAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() + pos) return std::nullopt;
    return value;
}

// Rows and columns of the mask a region covers.
struct BlockSpan {
    int row0, row1, col0, col1;
};
// Both row ends are inclusive; the last column is inclusive for hits and exclusive for building,
// hence the two limits. A region from 90, 72 to 360, 180 gives rows 2 to 5 and columns 3 to 12.
// The largest bit is then 15 * 24 + 23 = 383, the last of the 48 bytes.
BlockSpan SpanOf(const MotionRegion& r, bool lastColumnIncluded) {
    BlockSpan s{r.y1 / 36, std::min(r.y2 / 36, 15), r.x1 / 30, std::min(r.x2 / 30, lastColumnIncluded ? 23 : 24)};
    s.row0 = std::clamp(s.row0, 0, 15);
    s.col0 = std::clamp(s.col0, 0, 24);
    return s;
}

bool Bit(const MotionMask& mask, int bit) { return (mask[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1; }

}  // namespace

std::string HexEncodeMask(const MotionMask& mask) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : mask) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Decoding into a local mask first leaves the caller's mask untouched on a bad digit. Text after
// the 96 digits is ignored.
bool HexDecodeMask(std::string_view text, MotionMask& mask) {
    if (text.size() < 96) return false;
    MotionMask out{};
    for (std::size_t i = 0; i < 48; ++i) {
        const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    mask = out;
    return true;
}

const MotionLayout* FindMotionLayout(std::string_view word) {
    for (const MotionLayout& l : kLayouts)
        if (word == l.word) return &l;
    return nullptr;
}

std::vector<std::pair<int, int>> MotionLayoutPoints(const MotionLayout& layout) {
    const std::string_view w = layout.word;
    const Points five = {{0, 0}, {64, 0}, {32, 16}, {0, 32}, {64, 32}};
    const Points fiveWide = {{0, 0}, {128, 0}, {64, 16}, {0, 32}, {128, 32}};
    if (w == "PCF ") return Cells(16, 80, 16, 64, five);
    if (w == "NCF ") return Cells(16, 80, 16, 48, five);
    if (w == "PFD ") return Cells(16, 176, 16, 64, fiveWide);
    if (w == "NFD ") return Cells(16, 176, 16, 48, fiveWide);
    if (w == "PD1 ")
        return Cells(32, 176, 16, 144, {{0, 0}, {64, 16}, {128, 0}, {0, 48}, {64, 64}, {128, 48}, {0, 96}, {64, 112}, {128, 96}});
    if (w == "ND1 ")
        return Cells(32, 176, 16, 112, {{0, 0}, {64, 16}, {128, 0}, {0, 48}, {64, 64}, {128, 48}, {0, 80}, {64, 96}, {128, 80}});
    if (w == "QVG ") return Cells(16, 80, 16, 48, {{0, 0}, {32, 0}, {0, 32}, {32, 32}});
    Points out;
    if (w == "QCF ") {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out.emplace_back(32 + 32 * c, 16 + 32 * r);
        return out;
    }
    // Cells with an even r + c have nine points and the others seven: 8 * 9 + 8 * 7 = 128, as the
    // table says.
    if (w == "VGA ") {
        const Points nine = {{0, 0}, {48, 0}, {112, 0}, {0, 48}, {64, 48}, {112, 48}, {0, 80}, {48, 80}, {112, 80}};
        const Points seven = {{0, 0}, {48, 0}, {112, 0}, {64, 48}, {0, 80}, {48, 80}, {112, 80}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (const auto& [x, y] : (r + c) % 2 == 0 ? nine : seven) out.emplace_back(16 + 160 * c + x, 16 + 112 * r + y);
    }
    return out;
}

std::optional<GpioAlarm> ParseGpioLine(std::string_view line) {
    // This form has to be tested first, because it also begins with GPIO and would fail the word
    // check below.
    if (line.starts_with("GPIO ALARM END")) return GpioAlarm{true, {}, {}};
    if (!line.starts_with("GPIO ")) return std::nullopt;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 5 || words[1] != "ASSERT" || words[3] != "LEVEL") return std::nullopt;
    const std::string_view flags = words[2], levels = words[4];
    // Inputs are numbered in a byte; every flag needs its level.
    if (flags.size() > 255 || levels.size() < flags.size()) return std::nullopt;
    GpioAlarm alarm;
    for (std::size_t j = 0; j < flags.size(); ++j) {
        // Any character but 0 counts as asserted. Flags 0101 with levels 0100 give the inputs (1,
        // 1) and (3, 0) and the text 1,1,3,0. A level that is no digit rejects the whole line, but
        // only where its input is asserted.
        if (flags[j] == '0') continue;
        if (levels[j] < '0' || levels[j] > '9') return std::nullopt;
        alarm.inputs.emplace_back(static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(levels[j] - '0'));
        alarm.description += std::to_string(j) + "," + levels[j] + ",";
    }
    if (!alarm.description.empty()) alarm.description.pop_back();
    return alarm;
}

std::array<MotionRegion, kMotionRegionCount> CMotionRegions::Regions() const {
    std::lock_guard lock(mutex_);
    return regions_;
}

MotionRegion CMotionRegions::Region(int index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < kMotionRegionCount ? regions_[static_cast<std::size_t>(index)] : MotionRegion{};
}

bool CMotionRegions::Set(int index, int x1, int y1, int x2, int y2) {
    if (index < 0 || index >= kMotionRegionCount) return false;
    std::lock_guard lock(mutex_);
    MotionRegion& r = regions_[static_cast<std::size_t>(index)];
    // The coordinates are stored even when the region counts as empty; the mask and the hit tests
    // go by state.
    r.state = x1 == x2 || y1 == y2 ? 0 : 2;
    r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
    return true;
}

void CMotionRegions::Clear() {
    std::lock_guard lock(mutex_);
    regions_ = {};
}

bool CMotionRegions::SetFromReply(int index, std::string_view text) {
    if (index < 0 || index >= kMotionRegionCount) return false;
    int v[4] = {};
    std::size_t pos = 0;
    for (int& value : v) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        if (ec != std::errc()) return false;
        pos = static_cast<std::size_t>(end - text.data());
    }
    std::lock_guard lock(mutex_);
    MotionRegion& r = regions_[static_cast<std::size_t>(index)];
    r.x1 = v[0], r.y1 = v[1], r.x2 = v[2], r.y2 = v[3];
    // Only four zeros mean empty here, while Set goes by a shared x or y.
    r.state = v[0] != 0 || v[1] != 0 || v[2] != 0 || v[3] != 0 ? 2 : 0;
    return true;
}

void CMotionRegions::BeginEdit(std::uint32_t color) {
    std::lock_guard lock(mutex_);
    color_ = color;
    editIndex_ = 0;
}

void CMotionRegions::SelectEdit(int index) {
    // Edit uses the index on the table without a range check of its own, so a bad one must not get
    // in here.
    if (index < 0 || index >= kMotionRegionCount) return;
    std::lock_guard lock(mutex_);
    editIndex_ = index;
}

int CMotionRegions::EditIndex() const {
    std::lock_guard lock(mutex_);
    return editIndex_;
}

std::uint32_t CMotionRegions::Color() const {
    std::lock_guard lock(mutex_);
    return color_;
}

std::optional<std::pair<int, MotionRegion>> CMotionRegions::Edit(Mouse mouse, int x, int y, int clientWidth,
                                                                int clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return std::nullopt;
    // A drag may leave the window. Clamping to the full width, not one less, lets it reach 720; in
    // a client 360 wide, x 100 becomes 200.
    x = std::clamp(x, 0, clientWidth);
    y = std::clamp(y, 0, clientHeight);
    const int gx = x * kReferenceWidth / clientWidth;
    const int gy = y * kReferenceHeight / clientHeight;
    std::lock_guard lock(mutex_);
    if (editIndex_ < 0) return std::nullopt;
    MotionRegion& r = regions_[static_cast<std::size_t>(editIndex_)];
    switch (mouse) {
        case Mouse::Down:
            r.state = 1;
            r.x1 = r.x2 = gx;
            r.y1 = r.y2 = gy;
            return std::nullopt;
        case Mouse::Move:
            if (r.state == 1) r.x2 = gx, r.y2 = gy;
            return std::nullopt;
        case Mouse::Up:
            if (r.state != 1) return std::nullopt;
            // A click or a flat drag empties the region, and the empty region is still returned so
            // that the caller learns of it.
            if (gx == r.x1 || gy == r.y1) {
                r = MotionRegion{};
            } else {
                r.x2 = gx, r.y2 = gy;
                // The drag may go up or left, while SpanOf and OnMotionLine take x1, y1 as the
                // smaller corner.
                if (r.x1 > r.x2) std::swap(r.x1, r.x2);
                if (r.y1 > r.y2) std::swap(r.y1, r.y2);
                r.state = 2;
            }
            return std::make_pair(editIndex_, r);
    }
    return std::nullopt;
}

bool CMotionRegions::EndEdit() {
    std::lock_guard lock(mutex_);
    if (editIndex_ < 0) return false;
    for (MotionRegion& r : regions_)
        if (r.state == 1) r.state = 0;
    editIndex_ = -1;
    return true;
}

MotionMask CMotionRegions::BuildMask() const {
    MotionMask mask{};
    std::lock_guard lock(mutex_);
    for (const MotionRegion& r : regions_) {
        if (r.state != 2) continue;
        const BlockSpan s = SpanOf(r, false);
        // Columns up to but not including x2 / 30; a region reaching 720
        // covers the last column.
        for (int row = s.row0; row <= s.row1; ++row)
            for (int col = s.col0; col < std::min(s.col1, 24); ++col) {
                // Row 2, column 3 is bit 51, which is bit 3 of byte 6.
                const int bit = row * 24 + col;
                mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
    }
    return mask;
}

// Hits are only added here; TakeForDrawing takes them away. The result says that the mask was
// readable, not that a region was hit.
bool CMotionRegions::MaskToRegionHits(std::string_view text) {
    MotionMask mask;
    if (!HexDecodeMask(text, mask)) return false;
    std::lock_guard lock(mutex_);
    for (MotionRegion& r : regions_) {
        if (r.state != 2) continue;
        const BlockSpan s = SpanOf(r, true);
        for (int row = s.row0; row <= s.row1 && !r.hit; ++row)
            for (int col = s.col0; col <= s.col1 && !r.hit; ++col)
                if (Bit(mask, row * 24 + col)) r.hit = true;
    }
    return true;
}

std::optional<MotionHits> CMotionRegions::OnMotionLine(std::string_view line, int deviceChannel, bool& indicator) {
    indicator = false;
    if (!line.starts_with("MOTION ") || line.size() < 11) return std::nullopt;
    const std::string_view word = line.substr(7, 4);
    if (word == "68W ") {
        // The 96 digits fill positions 14 to 109, and the channel number is read from 111; without
        // a number the comparison is false. MaskToRegionHits takes the lock, so it has to be
        // called before this method does.
        if (NumberAt(line, 111) == deviceChannel && line.size() > 14) indicator = MaskToRegionHits(line.substr(14));
        return std::nullopt;
    }
    if (word == "712K") {
        if (line.size() > 15) indicator = MaskToRegionHits(line.substr(15));
        return std::nullopt;
    }
    const MotionLayout* layout = FindMotionLayout(word);
    if (layout == nullptr || NumberAt(line, 11) != layout->blocks) return std::nullopt;
    // Every block needs its flag.
    if (line.size() < static_cast<std::size_t>(layout->flagStart + layout->blocks)) return std::nullopt;
    // From here the line counts as an alarm even if no region is hit and nothing is returned.
    indicator = true;
    const auto points = MotionLayoutPoints(*layout);
    MotionHits hits;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kMotionRegionCount; ++i) {
        MotionRegion& r = regions_[static_cast<std::size_t>(i)];
        if (r.state != 2) continue;
        // Region edges are scaled to stream pixels: x 360 at width 352 becomes 176. A point on an
        // edge counts as inside.
        const int X1 = r.x1 * layout->width / kReferenceWidth, X2 = r.x2 * layout->width / kReferenceWidth;
        const int Y1 = r.y1 * layout->height / kReferenceHeight, Y2 = r.y2 * layout->height / kReferenceHeight;
        for (int j = 0; j < layout->blocks; ++j) {
            if (line[static_cast<std::size_t>(layout->flagStart + j)] == '0') continue;
            const auto [bx, by] = points[static_cast<std::size_t>(j)];
            if (X1 <= bx && bx <= X2 && Y1 <= by && by <= Y2) {
                r.hit = true;
                hits.regions.push_back(static_cast<std::uint8_t>(i));
                hits.description += std::to_string(i) + ",";
                // One set flag inside is enough, which keeps each region in the list once.
                break;
            }
        }
    }
    if (hits.regions.empty()) return std::nullopt;
    hits.description.pop_back();
    return hits;
}

std::vector<CMotionRegions::Drawn> CMotionRegions::TakeForDrawing(std::uint32_t showMode, std::uint32_t time) {
    std::vector<Drawn> out;
    // With mode 0 the hit timing stands still too.
    if (showMode == 0) return out;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kMotionRegionCount; ++i) {
        MotionRegion& r = regions_[static_cast<std::size_t>(i)];
        if (r.state == 0 || (!r.hit && showMode == 1)) continue;
        std::uint32_t color = 0xDCDCDC;
        // A new hit blinks. First seen in second 100, it colours one picture and the rest of that
        // second is grey; 101 is coloured throughout; 102 and 103 repeat this; the first picture
        // of 104 is coloured and ends the hit, because count was 2 before it.
        if (r.hit && r.lastSecond != time) {
            color = color_;
            if (time != r.lastSecond + 1) {
                const int before = r.count;
                r.lastSecond = time;
                ++r.count;
                if (before < -1 || before > 1) r.hit = false, r.lastSecond = 0, r.count = 0;
            }
        }
        out.push_back(Drawn{i, r, color});
    }
    return out;
}

}  // namespace player
