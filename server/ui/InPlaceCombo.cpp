#include "server/ui/InPlaceCombo.h"

#include "platform/qt/ControlEvents.h"
#include "server/ui/GridListCtrl.h"

#include <QAbstractItemView>
#include <QFocusEvent>

namespace server {

CInPlaceCombo::CInPlaceCombo(CGridListCtrl* grid, int row, int column)
    : QComboBox(grid->viewport()), grid_(grid), row_(row), column_(column) {
    platform::SetControlId(this, kControlId);
    setEditable(false);
    // Only a choice the person makes ends the edit, not the selection the
    // grid sets up.
    connect(this, &QComboBox::activated, this, [this] { OnEndEdit(); });
}

void CInPlaceCombo::OnEndEdit() {
    if (committed_) return;
    committed_ = true;
    grid_->SetListText(row_, column_, currentText().toStdString());
    hidePopup();
    hide();
}

void CInPlaceCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // Its own list taking the focus is no end.
    if (event->reason() != Qt::PopupFocusReason && !(view() && view()->isVisible())) OnEndEdit();
}

}  // namespace server
