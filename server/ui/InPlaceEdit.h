#pragma once
// The grid list's edit box over one cell: it commits its text to the grid
// when it loses the focus, once, and hides at once.

#include <QLineEdit>

namespace server {

class CGridListCtrl;

class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kControlId = 100;
    CInPlaceEdit(CGridListCtrl* grid, int row, int column, bool password);

    bool Committed() const { return committed_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Commit();

    CGridListCtrl* grid_;
    int row_;
    int column_;
    bool committed_ = false;
};

}  // namespace server
