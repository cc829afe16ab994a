/*
 * Connects a Qt table with the widget-free cell rules in rules_. The model's row signals keep the
 * rules' records in step with the rows, and the delegate asks the grid for a cell's colours while
 * painting. A mouse press finds the cell, notes it in editRow_ and editColumn_ and opens an editor
 * there, which BeginEdit or BeginCombo fills from that noted cell. Text has two ways in and out:
 * ItemText and SetItemText touch what is displayed, while GetCellText and SetCellText send
 * password cells through the password store.
 */
#include "server/ui/GridListCtrl.h"

#include "server/ui/InPlaceCombo.h"
#include "server/ui/InPlaceEdit.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace server {

namespace {

// The system value is tested first because it is a marker, not a colour. Otherwise the bytes are
// red, green and blue from the top: 0xFF8000 gives 255, 128, 0.
QColor FromRgb(std::uint32_t rgb, const QColor& system) {
    if (rgb == CGridCellRules::kSystemColour) return system;
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Each cell drawn in its row's colours; rows without a record black on white.
class CellColourDelegate : public QStyledItemDelegate {
public:
    explicit CellColourDelegate(CGridListCtrl* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills the option first, so the colours set below replace its own and not
        // the other way round.
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush = grid_->CellBackground(index.row(), index.column());
        const QColor text = grid_->CellTextColour(index.row(), index.column());
        option->palette.setColor(QPalette::Text, text);
        option->palette.setColor(QPalette::WindowText, text);
    }

private:
    CGridListCtrl* grid_;
};

// Counts code points, not bytes or UTF-16 units, so a password shows one star for each: "né1"
// takes four bytes in UTF-8 but gives 3.
std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(QString::fromStdString(text).toUcs4().size());
}

}  // namespace

CGridListCtrl::CGridListCtrl(QWidget* parent) : QTableWidget(parent) {
    // Qt's own cell editors stay off; mousePressEvent opens the grid's editors instead.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    setItemDelegate(new CellColourDelegate(this));
    setMouseTracking(true);
    // Rows 2 to 4 arrive as first 2 and last 4, hence the count of 3. Without these two
    // connections the colours, styles and choices would stay behind when rows move.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rules_.RowsInserted(first, last - first + 1); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { rules_.RowsRemoved(first, last - first + 1); });
    // Scroll bars take the focus first, so that an open editor commits
    // before the list moves under it.
    horizontalScrollBar()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
}

CGridListCtrl::~CGridListCtrl() {
    // The editors write into the grid while it is still whole.
    delete edit_.data();
    delete combo_.data();
}

int CGridListCtrl::InsertColumn(int column, const std::string& heading, int width) {
    // An index outside the table is moved to its nearest end: with 4 columns, 9 becomes 4 and -1
    // becomes 0. The caller gets the position really used.
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromStdString(heading)));
    setColumnWidth(column, width);
    return column;
}

int CGridListCtrl::InsertItem(int row, const std::string& text) {
    return InsertItem(row, text, -1);
}

int CGridListCtrl::InsertItem(int row, const std::string& text, int image) {
    if (row < 0) return -1;
    row = std::min(row, rowCount());
    // This fires rowsInserted, so the rules already know the row when GiveRowColours sizes its
    // record below. Columns added later lie outside that record and are drawn black on white.
    insertRow(row);
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    // An image number outside the list, such as the -1 of the shorter overload, leaves the row
    // without an icon.
    if (image >= 0 && image < images_.size()) item->setIcon(images_[image]);
    setItem(row, 0, item);
    rules_.GiveRowColours(row, columnCount());
    return row;
}

int CGridListCtrl::DeleteAllItems() {
    const int count = rowCount();
    setUpdatesEnabled(false);
    // Removing the rows this way also fires rowsRemoved, which clears their records in the rules;
    // the columns stay.
    setRowCount(0);
    setUpdatesEnabled(true);
    return count;
}

// Gives 0 both for a row without a record and for one whose data is 0.
std::uint32_t CGridListCtrl::GetItemData(int row) const {
    const auto* colours = rules_.Colours(row);
    return colours ? colours->itemData : 0;
}

bool CGridListCtrl::SetItemData(int row, std::uint32_t data) {
    return rules_.SetItemData(row, data);
}

void CGridListCtrl::SetCellBkColor(int row, int column, std::uint32_t colour, bool redraw) {
    rules_.SetCellBkColor(row, column, colour, columnCount());
    // repaint draws before returning, while update leaves it to the event loop, where several
    // changes can be drawn at once.
    if (redraw)
        viewport()->repaint();
    else
        viewport()->update();
}

QColor CGridListCtrl::CellTextColour(int row, int column) const {
    const auto* colours = rules_.Colours(row);
    if (!colours || column < 0 || column >= static_cast<int>(colours->text.size())) return Qt::black;
    return FromRgb(colours->text[static_cast<std::size_t>(column)], palette().color(QPalette::Text));
}

QColor CGridListCtrl::CellBackground(int row, int column) const {
    const auto* colours = rules_.Colours(row);
    if (!colours || column < 0 || column >= static_cast<int>(colours->background.size())) return Qt::white;
    return FromRgb(colours->background[static_cast<std::size_t>(column)], palette().color(QPalette::Base));
}

// Makes the missing item on demand, since InsertItem creates just the one in column 0. ItemText
// does not use it and reads a cell without an item as empty.
QTableWidgetItem* CGridListCtrl::Item(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    return cell;
}

std::string CGridListCtrl::ItemText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text().toStdString() : std::string();
}

void CGridListCtrl::SetItemText(int row, int column, const std::string& text) {
    if (QTableWidgetItem* cell = Item(row, column)) cell->setText(QString::fromStdString(text));
}

// The function reads the cells when it is called, not now, and so must not outlive the grid.
IGridPasswordStore::RowText CGridListCtrl::RowTextOf(int row) const {
    return [this, row](int column) { return ItemText(row, column); };
}

void CGridListCtrl::SetCellText(int row, int column, const std::string& text) {
    if (!rules_.IsPasswordCell(row, column)) {
        SetItemText(row, column, text);
        return;
    }
    // The stars appear after the store has taken the value; with no store, or when it refuses, the
    // cell keeps its old text. "abcd" is shown as four stars.
    if (passwordStore_ && passwordStore_->Write(row, RowTextOf(row), text))
        SetItemText(row, column, std::string(CharacterCount(text), '*'));
}

std::string CGridListCtrl::GetCellText(int row, int column) const {
    if (!rules_.IsPasswordCell(row, column)) return ItemText(row, column);
    std::string password;
    if (passwordStore_ && passwordStore_->Read(row, RowTextOf(row), password)) return password;
    // Empty rather than the displayed stars, so that an editor cannot start with them and write
    // them back as the password.
    return {};
}

void CGridListCtrl::SetListText(int row, int column, const std::string& text) {
    SetItemText(row, column, text);
}

// Collects the visible rows' rectangles and the column widths for the rules, which do the search.
// Right and bottom lie just outside the rectangle: columns of 30 and 80 scrolled by 20 pixels give
// left -20 and right 90.
std::optional<CGridCellRules::Hit> CGridListCtrl::CellFromPoint(QPoint point) const {
    if (rowCount() == 0 || columnCount() == 0) return std::nullopt;
    int top = rowAt(0);
    if (top < 0) return std::nullopt;
    int bottom = rowAt(viewport()->height() - 1);
    // Below the last row rowAt finds nothing, so a table shorter than its viewport ends with its
    // last row.
    if (bottom < 0) bottom = rowCount() - 1;
    std::vector<int> widths;
    int total = 0;
    for (int c = 0; c < columnCount(); ++c) {
        widths.push_back(columnWidth(c));
        total += widths.back();
    }
    const int left = columnViewportPosition(0);
    std::vector<CGridCellRules::Rect> rows;
    for (int r = top; r <= bottom; ++r) {
        const int y = rowViewportPosition(r);
        rows.push_back({left, y, left + total, y + rowHeight(r)});
    }
    return CGridCellRules::CellFromPoint(point.x(), point.y(), top, rows, widths, viewport()->width());
}

std::int64_t CGridListCtrl::OnToolHitTest(QPoint point) const {
    const auto hit = CellFromPoint(point);
    if (!hit) return -1;
    return CGridCellRules::ToolId(hit->row, hit->column);
}

bool CGridListCtrl::OnToolTipText(std::uint32_t id, std::string& text) const {
    int row = 0, column = 0;
    if (!CGridCellRules::CellOfToolId(id, row, column)) return false;
    text = CGridCellRules::ToolTipText(ItemText(row, column));
    return true;
}

QRect CGridListCtrl::CellRect(int row, int column, bool wholeRowForFirst) const {
    QRect rect = visualRect(model()->index(row, column));
    // For column 0 the rectangle can be widened over the whole row: widths 30, 80 and 60 give 170.
    // mousePressEvent asks for this on a right click.
    if (wholeRowForFirst && column == 0) {
        const int left = columnViewportPosition(0);
        int width = 0;
        for (int c = 0; c < columnCount(); ++c) width += columnWidth(c);
        rect.setLeft(left);
        rect.setWidth(width);
    }
    return rect;
}

void CGridListCtrl::mousePressEvent(QMouseEvent* event) {
    QTableWidget::mousePressEvent(event);  // the list selects the row first
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    const auto hit = CellFromPoint(event->position().toPoint());
    if (!hit) return;
    // BeginEdit and BeginCombo read the cell from these two members, so they are set before either
    // is called.
    editRow_ = hit->row;
    editColumn_ = hit->column;
    std::string choices;
    const bool hasChoices = rules_.GetCellList(hit->row, hit->column, choices);
    if (event->button() == Qt::LeftButton) {
        const QRect rect = CellRect(hit->row, hit->column, false);
        if (hasChoices)
            BeginCombo(rect, choices);
        else if (rules_.IsCellEditable(hit->row, hit->column))
            BeginEdit(rect, rules_.GetCellStyle(hit->row, hit->column));
    } else if (hasChoices) {
        BeginEdit(CellRect(hit->row, hit->column, true), rules_.GetCellStyle(hit->row, hit->column));
    }
}

void CGridListCtrl::BeginEdit(const QRect& rect, std::uint32_t style) {
    if (edit_) {
        if (edit_->hasFocus()) setFocus(Qt::OtherFocusReason);  // the old box commits
        // If the box has already gone by losing the focus, the QPointer is null and the delete
        // does nothing.
        delete edit_.data();
    }
    auto* edit = new CInPlaceEdit(this, editRow_, editColumn_, (style & CGridCellRules::kPasswordStyle) != 0);
    edit_ = edit;
    edit->setGeometry(rect);
    edit->setFont(font());
    edit->setText(QString::fromStdString(GetCellText(editRow_, editColumn_)));
    edit->show();
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
}

void CGridListCtrl::BeginCombo(const QRect& rect, const std::string& choices) {
    if (combo_) {
        if (combo_->hasFocus()) setFocus(Qt::OtherFocusReason);
        delete combo_.data();
    }
    auto* combo = new CInPlaceCombo(this, editRow_, editColumn_);
    combo_ = combo;
    combo->setGeometry(rect);
    combo->setFont(font());
    combo->view()->setMinimumHeight(CInPlaceCombo::kListHeight);
    // The rules hand the choices over as one text: "NEW$Hall" becomes two items.
    for (const auto& choice : CGridCellRules::SplitList(choices, "$")) combo->addItem(QString::fromStdString(choice));
    const QString current = QString::fromStdString(ItemText(editRow_, editColumn_));
    int index = combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A text that is not among the choices is added and selected, so that merely opening the
    // drop-down does not offer a different value.
    if (index < 0) {
        combo->addItem(current);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
}

void CGridListCtrl::wheelEvent(QWheelEvent* event) {
    // As with the scroll bars, the focus goes to the list before it scrolls, so an open editor
    // commits in its place.
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    QTableWidget::wheelEvent(event);
}

bool CGridListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == horizontalScrollBar() || watched == verticalScrollBar()) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    return QTableWidget::eventFilter(watched, event);
}

bool CGridListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = CellFromPoint(help->pos());
        std::string text;
        if (hit && OnToolTipText(CGridCellRules::ToolId(hit->row, hit->column), text) && !text.empty()) {
            // This QRect constructor takes its corners as inside the rectangle, while the hit's
            // right and bottom lie outside, hence the -1.
            const QRect cell(QPoint(hit->cell.left, hit->cell.top), QPoint(hit->cell.right - 1, hit->cell.bottom - 1));
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), viewport(), cell);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

}  // namespace server
