#pragma once
// The grid list's rules without its widget: which cells are edited and how
// (editor entries with a style, drop-down entries with their choices), the
// per-row colour records, cell tooltips and the cell under a point. The grid
// (server/ui/GridListCtrl) asks these and draws; tests check them directly.
//
// A row or column of -1 in an entry stands for any row or column where the
// operation says so. Colours are 0xRRGGBB; kSystemColour stands for the
// palette's own colour (window text for text, base for backgrounds), looked
// up when the cell is drawn.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server {

class CGridCellRules {
public:
    // WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL: added
    // to every stored editor style.
    static constexpr std::uint32_t kDefaultEditorStyle = 0x50810080;
    static constexpr std::uint32_t kPasswordStyle = 0x20;  // ES_PASSWORD
    static constexpr std::uint32_t kSystemColour = 0xFFFFFFFF;
    // Tooltip texts fit an 80-byte buffer with its terminating zero.
    static constexpr std::size_t kToolTipBytes = 79;

    struct EditorEntry {
        int row;
        int column;
        std::uint32_t style;
    };
    struct ListEntry {
        int row;
        int column;
        std::string choices;  // every choice followed by "$"
    };
    struct RowColours {
        std::uint32_t itemData = 0;
        std::vector<std::uint32_t> text;
        std::vector<std::uint32_t> background;
    };

    // Editor entries. An earlier entry for the same cell stays in front.
    void SetCellStyle(int row, int column, std::uint32_t style);
    // The first entry whose row and column are exactly these (no
    // wildcards), else the default style.
    std::uint32_t GetCellStyle(int row, int column) const;
    bool IsCellEditable(int row, int column) const;
    bool IsPasswordCell(int row, int column) const { return (GetCellStyle(row, column) & kPasswordStyle) != 0; }

    // Drop-down entries: SetCellList replaces the first entry that matches
    // the cell (its row and column equal or -1) by a new last one.
    void SetCellList(int row, int column, const std::vector<std::string>& choices);
    bool GetCellList(int row, int column, std::string& choices) const;
    static std::string JoinList(const std::vector<std::string>& list);
    // Splits at any of the separator characters, dropping empty pieces.
    static std::vector<std::string> SplitList(const std::string& text, const std::string& separators);

    // Colour records, one per row, kept in step with the rows of the list: a
    // row inserted by other means has none (drawn black on white).
    void RowsInserted(int first, int count);
    void RowsRemoved(int first, int count);
    void GiveRowColours(int row, int columns, std::uint32_t itemData = 0);
    const RowColours* Colours(int row) const;
    bool SetItemData(int row, std::uint32_t data);
    std::size_t RowCount() const { return rows_.size(); }
    // In range: one cell; a valid row with another column: the row; another
    // row with a valid column: that column everywhere; neither: every cell.
    // Columns beyond a row's record are left alone.
    void SetCellBkColor(int row, int column, std::uint32_t colour, int columnCount);

    // Tooltip ids: row * 1024 + (column & 0x3FF) + 1; 0 names no cell.
    static std::uint32_t ToolId(int row, int column);
    static bool CellOfToolId(std::uint32_t id, int& row, int& column);
    // The cell text cut to what the tooltip buffer holds, at a character
    // boundary.
    static std::string ToolTipText(const std::string& cellText);

    // The cell under a point, from the rows' rectangles as shown (top to
    // bottom, left to right edges inclusive of top, exclusive of bottom) and
    // the column widths; both ends of a column count as inside it.
    struct Rect {
        int left, top, right, bottom;
    };
    struct Hit {
        int row = -1;
        int column = -1;
        Rect cell{};
    };
    static std::optional<Hit> CellFromPoint(int x, int y, int firstRow, const std::vector<Rect>& rowRects,
                                            const std::vector<int>& columnWidths, int clientRight);

    const std::vector<EditorEntry>& EditorEntries() const { return editors_; }
    const std::vector<ListEntry>& ListEntries() const { return lists_; }

private:
    std::vector<EditorEntry> editors_;
    // The first style of every cell with an entry: the one GetCellStyle
    // answers. A list refilled again and again declares the same cells
    // again; an entry already there is not repeated.
    std::map<std::pair<int, int>, std::uint32_t> firstStyles_;
    std::vector<ListEntry> lists_;
    std::vector<std::optional<RowColours>> rows_;
};

}  // namespace server
