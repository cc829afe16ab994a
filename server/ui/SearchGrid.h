#pragma once
// The grid of the camera search pane and the network assignment dialog: the
// server's editable table with the few steps these windows repeat for each
// row (edit, password and drop-down cells, 18-pixel rows, whole-row
// selection), and a cell's value read back whatever its kind.

#include "server/ui/GridListCtrl.h"

#include <QColor>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace server {

class CSearchGrid : public CGridListCtrl {
    Q_OBJECT
public:
    enum class Cell { Edit, Password };
    static constexpr int kRowHeight = 18;

    explicit CSearchGrid(QWidget* parent = nullptr);

    // Headings and widths, left to right.
    void SetColumns(const std::vector<std::pair<std::string, int>>& columns);
    void SetHeading(int column, const QString& text);
    // Appends an empty row; returns its index.
    int InsertRow();
    void SetCellKind(int row, int column, Cell kind);
    // A value: a password cell's goes to the grid's password store.
    void SetText(int row, int column, const std::string& text) { SetCellText(row, column, text); }
    // The value: the clear text of a password cell.
    std::string Text(int row, int column) const { return GetCellText(row, column); }
    void SetBackground(int row, int column, const QColor& colour);
    // -1 without a selected row.
    int SelectedRow() const;
    // Puts text into a cell as its editor or drop-down would; false for a
    // cell the user cannot edit.
    bool EditCell(int row, int column, const std::string& text);
};

}  // namespace server
