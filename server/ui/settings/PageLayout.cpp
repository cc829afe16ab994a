/*
 * Builds the common frame of the settings pages and a few preset controls. A PageLayout can be a
 * local of a page's constructor, because the widgets and layouts it makes belong to their Qt
 * parents and outlive it. Row and Wide share one row counter, so the order of calls is the order
 * on the page.
 */
#include "server/ui/settings/PageLayout.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace server {

PageLayout::PageLayout(QWidget* page, CDialogControls& controls, int groupId, int groupText) : controls_(controls) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    group_ = controls_.Bind(groupId, new QGroupBox(LangText(groupText), page));
    outer->addWidget(group_);
    // The stretch takes up spare height, keeping the group box at the top.
    outer->addStretch(1);
    grid_ = new QGridLayout(group_);
    grid_->setColumnStretch(1, 1);
}

void PageLayout::Row(int labelId, int text, QWidget* control) {
    grid_->addWidget(controls_.Bind(labelId, new QLabel(LangText(text), group_)), row_, 0);
    grid_->addWidget(control, row_, 1);
    ++row_;
}

void PageLayout::Wide(QWidget* control) { grid_->addWidget(control, row_++, 0, 1, 2); }

QLineEdit* ReadOnlyEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* PasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QWidget* RadioPair(QWidget* parent, CDialogControls& controls, int yesId, int noId, int yesText, int noText) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // The group belongs to the box, so each pair is exclusive on its own.
    auto* group = new QButtonGroup(box);
    for (const auto& [id, text] : {std::pair{yesId, yesText}, std::pair{noId, noText}}) {
        auto* radio = controls.Bind(id, new QRadioButton(LangText(text), box));
        group->addButton(radio);
        row->addWidget(radio);
    }
    row->addStretch(1);
    return box;
}

void Uncheck(QRadioButton* radio) {
    QButtonGroup* group = radio->group();
    // An exclusive group refuses to clear its checked button, so exclusivity is lifted for the
    // change and then restored.
    if (group) group->setExclusive(false);
    radio->setChecked(false);
    if (group) group->setExclusive(true);
}

}  // namespace server
