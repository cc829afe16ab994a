#pragma once
// The server's editable table (the device search list, the network
// assignment list, the user list): per-cell background colours, a tooltip
// per cell with its text, and in-place editing. A left click on a cell with
// choices opens a drop-down over it, on another editable cell an edit box; a
// right click on a cell with choices opens a free edit box. The edited text
// goes back into the cell when the editor loses the focus. Password cells
// show one "*" per character and keep the clear text in the grid's password
// store. The rules live in CGridCellRules, without widgets.

#include "server/GridCellRules.h"
#include "server/GridPasswordStore.h"
#include "server/ui/InPlaceCombo.h"
#include "server/ui/InPlaceEdit.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTableWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

class CGridListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CGridListCtrl(QWidget* parent = nullptr);
    ~CGridListCtrl() override;

    // Columns (a header item each) and rows. InsertItem gives the row a
    // colour record sized to the header as it is now; -1 for a negative row.
    int InsertColumn(int column, const std::string& heading, int width);
    int InsertItem(int row, const std::string& text);
    int InsertItem(int row, const std::string& text, int image);
    void SetImageList(QList<QIcon> images) { images_ = std::move(images); }
    // The number of rows there were.
    int DeleteAllItems();
    std::uint32_t GetItemData(int row) const;
    bool SetItemData(int row, std::uint32_t data);

    void SetCellStyle(int row, int column, std::uint32_t style) { rules_.SetCellStyle(row, column, style); }
    std::uint32_t GetCellStyle(int row, int column) const { return rules_.GetCellStyle(row, column); }
    bool IsCellEditable(int row, int column) const { return rules_.IsCellEditable(row, column); }
    void SetCellList(int row, int column, const std::vector<std::string>& choices) {
        rules_.SetCellList(row, column, choices);
    }
    bool GetCellList(int row, int column, std::string& choices) const {
        return rules_.GetCellList(row, column, choices);
    }
    // colour 0xRRGGBB, or CGridCellRules::kSystemColour for the palette's.
    void SetCellBkColor(int row, int column, std::uint32_t colour, bool redraw = false);
    // The colours a cell is drawn with now.
    QColor CellTextColour(int row, int column) const;
    QColor CellBackground(int row, int column) const;

    // The list's own text of a cell (a password cell shows its stars).
    std::string ItemText(int row, int column) const;
    void SetItemText(int row, int column, const std::string& text);
    // An edited value: a password cell's goes to the store (and the cell
    // shows its stars), else into the cell.
    void SetCellText(int row, int column, const std::string& text);
    // What an editor starts with.
    std::string GetCellText(int row, int column) const;
    // The drop-down's choice goes straight into the cell.
    void SetListText(int row, int column, const std::string& text);
    void GetEditCell(int& row, int& column) const {
        row = editRow_;
        column = editColumn_;
    }
    // Not owned; null: password cells neither show nor take a value.
    void SetPasswordStore(IGridPasswordStore* store) { passwordStore_ = store; }

    // The cell under a point of the viewport.
    std::optional<CGridCellRules::Hit> CellFromPoint(QPoint point) const;
    // The tooltip id of the cell under a point, -1 for none; the text of an
    // id, false for id 0.
    std::int64_t OnToolHitTest(QPoint point) const;
    bool OnToolTipText(std::uint32_t id, std::string& text) const;

    // The open (or last) editors, null when there is none.
    CInPlaceEdit* Edit() const { return edit_; }
    CInPlaceCombo* Combo() const { return combo_; }
    const CGridCellRules& Rules() const { return rules_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BeginEdit(const QRect& rect, std::uint32_t style);
    void BeginCombo(const QRect& rect, const std::string& choices);
    QRect CellRect(int row, int column, bool wholeRowForFirst) const;
    QTableWidgetItem* Item(int row, int column);
    IGridPasswordStore::RowText RowTextOf(int row) const;

    CGridCellRules rules_;
    IGridPasswordStore* passwordStore_ = nullptr;
    QList<QIcon> images_;
    int editRow_ = -1;
    int editColumn_ = -1;
    QPointer<CInPlaceEdit> edit_;
    QPointer<CInPlaceCombo> combo_;
};

}  // namespace server
