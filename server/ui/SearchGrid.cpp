/*
 * Sets up a table for whole-row single selection and puts small per-cell steps on top of
 * CGridListCtrl. Rows are appended at the end, a cell's kind is set as an editor style, and
 * EditCell writes a value as a user's edit would, through the drop-down list when the cell has
 * one.
 */
#include "server/ui/SearchGrid.h"

#include <QHeaderView>

namespace server {

CSearchGrid::CSearchGrid(QWidget* parent) : CGridListCtrl(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CSearchGrid::SetColumns(const std::vector<std::pair<std::string, int>>& columns) {
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        InsertColumn(c, columns[static_cast<std::size_t>(c)].first, columns[static_cast<std::size_t>(c)].second);
    }
}

void CSearchGrid::SetHeading(int column, const QString& text) {
    // A column without a header item is left alone.
    if (QTableWidgetItem* header = horizontalHeaderItem(column)) header->setText(text);
}

int CSearchGrid::InsertRow() { return InsertItem(rowCount(), ""); }

void CSearchGrid::SetCellKind(int row, int column, Cell kind) {
    const std::uint32_t style = CGridCellRules::kDefaultEditorStyle;
    SetCellStyle(row, column, kind == Cell::Password ? style | CGridCellRules::kPasswordStyle : style);
}

void CSearchGrid::SetBackground(int row, int column, const QColor& colour) {
    // Packed as 0xRRGGBB, alpha dropped: red 255, green 128, blue 0 gives 0xFF8000.
    SetCellBkColor(row, column, (static_cast<std::uint32_t>(colour.red()) << 16) |
                                    (static_cast<std::uint32_t>(colour.green()) << 8) |
                                    static_cast<std::uint32_t>(colour.blue()));
}

int CSearchGrid::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = selectedItems();
    // Single whole-row selection puts the selected items in one row, so the first one names it.
    return selected.isEmpty() ? -1 : selected.front()->row();
}

bool CSearchGrid::EditCell(int row, int column, const std::string& text) {
    std::string choices;
    // Asked before the editable test, so a drop-down cell takes the text without it.
    if (GetCellList(row, column, choices)) {
        SetListText(row, column, text);
        return true;
    }
    if (!IsCellEditable(row, column)) return false;
    SetCellText(row, column, text);
    return true;
}

}  // namespace server
