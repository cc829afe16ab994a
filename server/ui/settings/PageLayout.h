#pragma once
// The look shared by the settings pages: a titled group box holding rows of
// a caption and its control, bound by the controls' ids.

#include "server/ui/DialogControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

namespace server {

class PageLayout {
public:
    // A group box (groupId, caption string groupText) filling page.
    PageLayout(QWidget* page, CDialogControls& controls, int groupId, int groupText);
    // A caption (labelId, string text) and the control beside it.
    void Row(int labelId, int text, QWidget* control);
    // A control across both columns.
    void Wide(QWidget* control);
    QGroupBox* Group() const { return group_; }

private:
    CDialogControls& controls_;
    QGroupBox* group_;
    QGridLayout* grid_;
    int row_ = 0;
};

QLineEdit* ReadOnlyEdit(QWidget* parent);
// Two exclusive radio buttons side by side ("Yes" and "No" by default).
QWidget* RadioPair(QWidget* parent, CDialogControls& controls, int yesId, int noId, int yesText = 213,
                   int noText = 214);
// Clears an exclusive radio button.
void Uncheck(QRadioButton* radio);
QLineEdit* PasswordEdit(QWidget* parent);

}  // namespace server
