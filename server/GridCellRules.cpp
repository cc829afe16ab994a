/*
 * Holds a grid's editing, drop-down and colour rules as plain data and answers lookups on them.
 * Editor and drop-down entries are searched in the order they were added, so the first match
 * decides. Colour records follow the rows: RowsInserted makes empty slots, GiveRowColours fills
 * one, and the item data and background setters change filled slots only. Inserting or removing
 * rows does not renumber the editor and drop-down entries. Tooltip ids and hit testing are static
 * calculations that use none of this state.
 */
#include "server/GridCellRules.h"

#include "platform/FixedText.h"

#include <algorithm>

namespace server {

namespace {

// Only the entry's -1 is a wildcard; a value of -1 matches nothing but an entry of -1.
bool Matches(int entry, int value) {
    return entry == value || entry == -1;
}

}  // namespace

void CGridCellRules::SetCellStyle(int row, int column, std::uint32_t style) {
    // The default bits go in before the comparison, so a repeated call compares equal to what was
    // stored: 0x20 is kept as 0x508100A0.
    style |= kDefaultEditorStyle;
    // try_emplace leaves an existing style alone. A different style for the same cell is still
    // appended to editors_, but GetCellStyle goes on answering with the first.
    const auto [first, added] = firstStyles_.try_emplace({row, column}, style);
    if (!added && first->second == style) return;  // the same entry is there already
    editors_.push_back({row, column, style});
}

std::uint32_t CGridCellRules::GetCellStyle(int row, int column) const {
    const auto found = firstStyles_.find({row, column});
    return found == firstStyles_.end() ? kDefaultEditorStyle : found->second;
}

bool CGridCellRules::IsCellEditable(int row, int column) const {
    for (const auto& e : editors_) {
        // In the question, -1 is a wildcard as well: (-1, 3) asks whether an entry names column 3
        // in some row, (4, -1) whether one names row 4, and (-1, -1) whether there is an entry at
        // all.
        if (row == -1 && (column == -1 || column == e.column)) return true;
        if (column == -1 && e.row == row) return true;
        if (Matches(e.row, row) && Matches(e.column, column)) return true;
    }
    return false;
}

void CGridCellRules::SetCellList(int row, int column, const std::vector<std::string>& choices) {
    // Setting (5, 2) can replace a column-wide (-1, 2) entry. Setting (-1, 2) leaves an existing
    // (5, 2) entry, which stays in front and still answers for row 5.
    const auto found = std::find_if(lists_.begin(), lists_.end(), [&](const ListEntry& e) {
        return Matches(e.row, row) && Matches(e.column, column);
    });
    if (found != lists_.end()) lists_.erase(found);
    lists_.push_back({row, column, JoinList(choices)});
}

bool CGridCellRules::GetCellList(int row, int column, std::string& choices) const {
    for (const auto& e : lists_) {
        if (Matches(e.row, row) && Matches(e.column, column)) {
            choices = e.choices;
            return true;
        }
    }
    return false;
}

std::string CGridCellRules::JoinList(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& item : list) {
        text += item;
        text += '$';
    }
    return text;
}

std::vector<std::string> CGridCellRules::SplitList(const std::string& text, const std::string& separators) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (separators.find(c) != std::string::npos) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            piece.clear();
        } else {
            piece += c;
        }
    }
    // Takes a last piece with no separator after it. "A$B$" from JoinList ends in a separator, so
    // it gives just A and B.
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

void CGridCellRules::RowsInserted(int first, int count) {
    if (count <= 0) return;
    // A position past the end appends: with three rows, 9 becomes 3.
    first = std::clamp(first, 0, static_cast<int>(rows_.size()));
    rows_.insert(rows_.begin() + first, static_cast<std::size_t>(count), std::nullopt);
}

void CGridCellRules::RowsRemoved(int first, int count) {
    if (first < 0 || count <= 0 || first >= static_cast<int>(rows_.size())) return;
    // A count reaching past the end is cut: with five rows, removing 10 from row 3 drops rows 3
    // and 4.
    const int last = std::min(first + count, static_cast<int>(rows_.size()));
    rows_.erase(rows_.begin() + first, rows_.begin() + last);
}

void CGridCellRules::GiveRowColours(int row, int columns, std::uint32_t itemData) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    RowColours colours;
    colours.itemData = itemData;
    colours.text.assign(static_cast<std::size_t>(std::max(columns, 0)), kSystemColour);
    colours.background.assign(static_cast<std::size_t>(std::max(columns, 0)), kSystemColour);
    rows_[static_cast<std::size_t>(row)] = std::move(colours);
}

// The pointer leads into rows_, so it must not be kept across inserting or removing rows or a new
// GiveRowColours for that row.
const CGridCellRules::RowColours* CGridCellRules::Colours(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[static_cast<std::size_t>(row)]) return nullptr;
    return &*rows_[static_cast<std::size_t>(row)];
}

bool CGridCellRules::SetItemData(int row, std::uint32_t data) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[static_cast<std::size_t>(row)]) return false;
    rows_[static_cast<std::size_t>(row)]->itemData = data;
    return true;
}

void CGridCellRules::SetCellBkColor(int row, int column, std::uint32_t colour, int columnCount) {
    const int rowCount = static_cast<int>(rows_.size());
    const bool rowValid = row >= 0 && row < rowCount;
    const bool columnValid = column >= 0 && column < columnCount;
    auto set = [&](int r, int c) {
        auto& record = rows_[static_cast<std::size_t>(r)];
        if (record && c < static_cast<int>(record->background.size()))
            record->background[static_cast<std::size_t>(c)] = colour;
    };
    // An index out of range widens its loop to the full span, while a valid one runs it once;
    // set() skips rows without a record.
    for (int r = rowValid ? row : 0; r < (rowValid ? row + 1 : rowCount); ++r)
        for (int c = columnValid ? column : 0; c < (columnValid ? column + 1 : columnCount); ++c) set(r, c);
}

std::uint32_t CGridCellRules::ToolId(int row, int column) {
    // Row 2, column 3 gives 2 * 1024 + 3 + 1 = 2052, and CellOfToolId turns 2051 back into 2 and
    // 3. Columns from 1024 up wrap into the low ten bits.
    return static_cast<std::uint32_t>(row) * 1024u + (static_cast<std::uint32_t>(column) & 0x3FFu) + 1u;
}

bool CGridCellRules::CellOfToolId(std::uint32_t id, int& row, int& column) {
    if (id == 0) return false;
    row = static_cast<int>((id - 1) / 1024);
    column = static_cast<int>((id - 1) % 1024);
    return true;
}

std::string CGridCellRules::ToolTipText(const std::string& cellText) {
    return cellText.substr(0, platform::FixedText::CutLength(cellText, kToolTipBytes));
}

std::optional<CGridCellRules::Hit> CGridCellRules::CellFromPoint(int x, int y, int firstRow,
                                                                 const std::vector<Rect>& rowRects,
                                                                 const std::vector<int>& columnWidths,
                                                                 int clientRight) {
    for (std::size_t i = 0; i < rowRects.size(); ++i) {
        const Rect& r = rowRects[i];
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
        int left = r.left;
        for (std::size_t c = 0; c < columnWidths.size(); ++c) {
            const int width = columnWidths[c];
            // Neighbouring columns share their border and the left one wins, being tested first:
            // with widths 50 and 30 from 0, x = 50 is column 0 and x = 51 is column 1.
            if (x >= left && x <= left + width) {
                Hit hit;
                hit.row = firstRow + static_cast<int>(i);
                hit.column = static_cast<int>(c);
                // The rectangle is cut at clientRight, so a partly visible last column yields only
                // its visible part.
                hit.cell = {left, r.top, std::min(left + width, clientRight), r.bottom};
                return hit;
            }
            left += width;
        }
    }
    return std::nullopt;
}

}  // namespace server
