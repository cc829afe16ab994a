#pragma once
// The grid list's drop-down over one cell (a list of fixed choices): it
// writes the chosen text into the cell when the choice changes or it loses
// the focus, once, and hides at once.

#include <QComboBox>

namespace server {

class CGridListCtrl;

class CInPlaceCombo : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kControlId = 110;
    // How far the list drops below the cell.
    static constexpr int kListHeight = 100;
    CInPlaceCombo(CGridListCtrl* grid, int row, int column);

    bool Committed() const { return committed_; }
    void OnEndEdit();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    CGridListCtrl* grid_;
    int row_;
    int column_;
    bool committed_ = false;
};

}  // namespace server
