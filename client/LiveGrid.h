#pragma once
// The arithmetic of the live grid, kept apart from the windows so the tables
// can be checked without a display: where a window's cell lies, which window
// a point hits, which grid sizes MAXCH allows, where the page starts when the
// grid side changes, and which windows start and stop in the economy flip.

#include <array>
#include <vector>

#include "client/ClientSettings.h"

namespace client {

inline constexpr int kMaxGridSide = 12;

struct CellRectangle {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const CellRectangle&, const CellRectangle&) = default;
};

// Window index's cell in a width x height area showing side x side windows
// from pageStart. Cells are 2 pixels apart with a 2-pixel border; the last
// column and row reach width - 2 and height - 2 (with stretchLast false
// they keep the others' size, as the playback and e-map tiles do). An index
// outside the page has an empty cell.
CellRectangle GridCellRect(int width, int height, int side, int pageStart, int index, bool stretchLast = true);

// The window whose cell (without the enlarged last column and row) holds the
// point, or -1 for the gaps and the enlargement.
int GridHitTest(int width, int height, int side, int pageStart, int x, int y);

// A side of 1..12 whose grid fits in maxChannels windows.
int ClampGridSide(int side, int maxChannels);

// The grid side changes: the page starts at the selected window, moved back
// so that it ends at MAXCH, never before 0.
void SetGridSidePaging(GridPaging& paging, int side, int maxChannels);

// Grid buttons 1350..1361 (grid sides 1..12): those whose grid holds at most
// MAXCH windows when MAXCH is a square, none otherwise.
std::array<bool, kMaxGridSide> GridButtonsEnabled(int maxChannels);

// The economy flip from page oldStart to newStart with pageSize windows a
// page: the windows to stop and to start so that the shown page and the next
// one play. After a wrap to the first page the old last page stops too.
struct FlipPlan {
    std::vector<int> stop;
    std::vector<int> start;
};
FlipPlan EconomyFlipPlan(int oldStart, int newStart, int pageSize, int maxChannels);

// The selected window's address for the information text: broken by "\r\n"
// after its first 24 characters when it is longer.
std::string BreakAddressText(const std::string& url);

}  // namespace client
