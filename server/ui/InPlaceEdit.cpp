#include "server/ui/InPlaceEdit.h"

#include "platform/qt/ControlEvents.h"
#include "server/ui/GridListCtrl.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace server {

CInPlaceEdit::CInPlaceEdit(CGridListCtrl* grid, int row, int column, bool password)
    : QLineEdit(grid->viewport()), grid_(grid), row_(row), column_(column) {
    platform::SetControlId(this, kControlId);
    if (password) setEchoMode(QLineEdit::Password);
}

void CInPlaceEdit::Commit() {
    if (committed_) return;
    committed_ = true;
    grid_->SetCellText(row_, column_, text().toStdString());
    hide();
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A menu of the box itself (its context menu) keeps it open.
    if (event->reason() != Qt::PopupFocusReason) Commit();
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    // Enter ends the edit as a focus change would; the dialog does not see it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        grid_->setFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace server
