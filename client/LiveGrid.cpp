/*
 * Lays out and pages a square grid of live windows using plain integers. Cell rectangles and hit
 * testing divide the area by the same formula, so a point in an unstretched cell maps back to that
 * cell's index. Paging keeps the page start within the channel range, and the flip plan compares
 * the old, shown and next pages to decide which windows stop and start.
 */
#include "client/LiveGrid.h"

#include <algorithm>

namespace client {

CellRectangle GridCellRect(int width, int height, int side, int pageStart, int index, bool stretchLast) {
    if (side < 1 || index < pageStart || index >= pageStart + side * side) return {};
    const int row = (index - pageStart) / side;
    const int column = (index - pageStart) % side;
    // The gaps and border come off before the integer division, and stretching gives its remainder
    // to the last column. Width 801 with side 2 gives 397: columns start at 2 and 401, and the
    // last right edge moves from 798 to 799.
    const int cellWidth = (width - 2 * side - 2) / side;
    const int cellHeight = (height - 2 * side - 2) / side;
    CellRectangle cell;
    cell.left = 2 + column * (cellWidth + 2);
    cell.top = 2 + row * (cellHeight + 2);
    cell.right = stretchLast && column == side - 1 ? width - 2 : cell.left + cellWidth;
    cell.bottom = stretchLast && row == side - 1 ? height - 2 : cell.top + cellHeight;
    return cell;
}

int GridHitTest(int width, int height, int side, int pageStart, int x, int y) {
    if (side < 1) return -1;
    const int cellWidth = (width - 2 * side - 2) / side;
    const int cellHeight = (height - 2 * side - 2) / side;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const int left = 2 + column * (cellWidth + 2);
            const int top = 2 + row * (cellHeight + 2);
            if (x >= left && x < left + cellWidth && y >= top && y < top + cellHeight)
                return row * side + pageStart + column;
        }
    return -1;
}

int ClampGridSide(int side, int maxChannels) {
    // The loop ends at side 1 even when maxChannels is 0 or less; asking for 4 with 10 channels
    // gives 3.
    side = std::clamp(side, 1, kMaxGridSide);
    while (side > 1 && side * side > maxChannels) --side;
    return side;
}

void SetGridSidePaging(GridPaging& paging, int side, int maxChannels) {
    side = ClampGridSide(side, maxChannels);
    paging.gridSide = side;
    const int size = side * side;
    // With 64 channels, side 4 and window 60 selected, 60 + 16 passes the end, so the page starts
    // at 48.
    paging.pageStart = maxChannels < size + paging.selectedWindow ? maxChannels - size : paging.selectedWindow;
    paging.pageStart = std::max(paging.pageStart, 0);
}

std::array<bool, kMaxGridSide> GridButtonsEnabled(int maxChannels) {
    std::array<bool, kMaxGridSide> enabled{};
    for (int k = 1; k <= kMaxGridSide; ++k)
        if (k * k == maxChannels)
            for (int side = 1; side <= k; ++side) enabled[side - 1] = true;
    return enabled;
}

FlipPlan EconomyFlipPlan(int oldStart, int newStart, int pageSize, int maxChannels) {
    FlipPlan plan;
    const int a = pageSize;
    const int p = newStart;
    // The next page wraps to 0 when the shown one ends exactly at MAXCH. If it would overrun, it
    // is pulled back: start 16, page size 16 and 40 channels give 24, overlapping the shown page.
    int next = p + a;
    if (p + a == maxChannels)
        next = 0;
    else if (p + 2 * a > maxChannels)
        next = maxChannels - a;
    next = std::max(next, 0);
    const int end = std::min(next + a, maxChannels);
    auto inRange = [](int i, int from, int to) { return i >= from && i < to; };
    // The old page leaves the screen: every window of it that is neither
    // shown now nor next stops. Before a wrap this is old .. p - 1; after
    // one it is the old last page, which would otherwise keep streaming.
    const int stopEnd = std::max(p, oldStart + a);
    for (int i = oldStart; i < std::min(stopEnd, maxChannels); ++i) {
        const bool oldPageOrBefore = i < p || inRange(i, oldStart, oldStart + a);
        if (oldPageOrBefore && !inRange(i, p, p + a) && !inRange(i, next, end)) plan.stop.push_back(i);
    }
    // Windows of the old or shown page are left out, so an overlap starts nothing twice.
    for (int i = next; i < end; ++i)
        if (!inRange(i, oldStart, oldStart + a) && !inRange(i, p, p + a)) plan.start.push_back(i);
    return plan;
}

std::string BreakAddressText(const std::string& url) {
    if (url.size() <= 24) return url;
    return url.substr(0, 24) + "\r\n" + url.substr(24);
}

}  // namespace client
