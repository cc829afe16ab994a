#pragma once
// The grid of the camera search pane and the network assignment dialog: a
// list of rows with fixed columns, 18-pixel rows and grid lines, whose cells
// may be plain edit cells, password cells (the clear text kept, one "*"
// shown per character) or drop-down cells with a list of choices. A click on
// a cell of the selected row starts its editor; a double click is left to
// the owner.

#include <QColor>
#include <QStringList>
#include <QTableWidget>

#include <string>
#include <utility>
#include <vector>

namespace server {

class CSearchGrid : public QTableWidget {
    Q_OBJECT
public:
    enum class Cell { Fixed, Edit, Password, Choices };

    explicit CSearchGrid(QWidget* parent = nullptr);

    // Headings and widths, left to right.
    void SetColumns(const std::vector<std::pair<QString, int>>& columns);
    void SetHeading(int column, const QString& text);
    // Appends an empty row; returns its index.
    int InsertRow();
    void DeleteAllRows();
    void SetCellKind(int row, int column, Cell kind);
    void SetChoices(int row, int column, const QStringList& choices);
    void SetText(int row, int column, const std::string& text);
    // The cell's value: the clear text of a password cell.
    std::string Text(int row, int column) const;
    void SetBackground(int row, int column, const QColor& colour);
    // -1 without a selected row.
    int SelectedRow() const;
    // Types text into a cell as its editor would (the dialog host uses it).
    bool EditCell(int row, int column, const std::string& text);

    static constexpr int kRowHeight = 18;
};

}  // namespace server
