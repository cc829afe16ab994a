#include "server/ui/SearchGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace server {

namespace {

constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kChoicesRole = Qt::UserRole + 2;
constexpr int kClearRole = Qt::UserRole + 3;

CSearchGrid::Cell KindOf(const QModelIndex& index) {
    return static_cast<CSearchGrid::Cell>(index.data(kKindRole).toInt());
}

// Editors by cell kind: a line edit (masked for passwords) or a combo.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (KindOf(index)) {
        case CSearchGrid::Cell::Choices: {
            auto* combo = new QComboBox(parent);
            combo->addItems(index.data(kChoicesRole).toStringList());
            return combo;
        }
        case CSearchGrid::Cell::Password: {
            auto* edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        case CSearchGrid::Cell::Edit: return new QLineEdit(parent);
        default: return nullptr;
        }
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            combo->setCurrentText(index.data(Qt::DisplayRole).toString());
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(KindOf(index) == CSearchGrid::Cell::Password ? index.data(kClearRole).toString()
                                                                        : index.data(Qt::DisplayRole).toString());
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::DisplayRole);
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            if (KindOf(index) == CSearchGrid::Cell::Password) {
                model->setData(index, edit->text(), kClearRole);
                model->setData(index, QString(edit->text().size(), '*'), Qt::DisplayRole);
            } else {
                model->setData(index, edit->text(), Qt::DisplayRole);
            }
        }
    }
};

}  // namespace

CSearchGrid::CSearchGrid(QWidget* parent) : QTableWidget(parent) {
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setShowGrid(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
}

void CSearchGrid::SetColumns(const std::vector<std::pair<QString, int>>& columns) {
    setColumnCount(static_cast<int>(columns.size()));
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        SetHeading(c, columns[static_cast<std::size_t>(c)].first);
        setColumnWidth(c, columns[static_cast<std::size_t>(c)].second);
    }
}

void CSearchGrid::SetHeading(int column, const QString& text) {
    auto* header = new QTableWidgetItem(text);
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, header);
}

int CSearchGrid::InsertRow() {
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setData(kKindRole, static_cast<int>(Cell::Fixed));
        setItem(row, c, item);
    }
    return row;
}

void CSearchGrid::DeleteAllRows() { setRowCount(0); }

void CSearchGrid::SetCellKind(int row, int column, Cell kind) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) return;
    cell->setData(kKindRole, static_cast<int>(kind));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (kind != Cell::Fixed) flags |= Qt::ItemIsEditable;
    cell->setFlags(flags);
}

void CSearchGrid::SetChoices(int row, int column, const QStringList& choices) {
    if (QTableWidgetItem* cell = item(row, column)) {
        SetCellKind(row, column, Cell::Choices);
        cell->setData(kChoicesRole, choices);
    }
}

void CSearchGrid::SetText(int row, int column, const std::string& text) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) return;
    const QString value = QString::fromStdString(text);
    if (static_cast<Cell>(cell->data(kKindRole).toInt()) == Cell::Password) {
        cell->setData(kClearRole, value);
        cell->setText(QString(value.size(), '*'));
    } else {
        cell->setText(value);
    }
}

std::string CSearchGrid::Text(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    if (!cell) return {};
    if (static_cast<Cell>(cell->data(kKindRole).toInt()) == Cell::Password) {
        return cell->data(kClearRole).toString().toStdString();
    }
    return cell->text().toStdString();
}

void CSearchGrid::SetBackground(int row, int column, const QColor& colour) {
    if (QTableWidgetItem* cell = item(row, column)) cell->setBackground(colour);
}

int CSearchGrid::SelectedRow() const {
    const QList<QTableWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

bool CSearchGrid::EditCell(int row, int column, const std::string& text) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell || !(cell->flags() & Qt::ItemIsEditable)) return false;
    SetText(row, column, text);
    return true;
}

}  // namespace server
