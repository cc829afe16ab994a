/*
 * Implements the shared base of the settings pages: a map from id to control, number fields with
 * range checks, and retexting after a language change. Derived pages register their controls
 * first; lookups and ReadNumber depend on that.
 */
#include "client/ui/PreferencesPage.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "client/ClientTexts.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

std::string RangeMessage(int low, int high) {
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

CPreferencesPage::CPreferencesPage(const PreferencesContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {}

QWidget* CPreferencesPage::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CPreferencesPage::Register(int id, QWidget* control) {
    control->setObjectName(QString::number(id));
    // Registering an id again replaces the earlier control.
    controls_[id] = control;
}

QLineEdit* CPreferencesPage::AddNumberEdit(int id) {
    auto* edit = new QLineEdit(this);
    // The edits take digits only, as number edits do.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
    edit->setMaximumWidth(80);
    Register(id, edit);
    // textEdited fires on typing but not on setText, so filling the field from code does not mark
    // the page modified.
    QObject::connect(edit, &QLineEdit::textEdited, this, [this] { Modified(); });
    return edit;
}

void CPreferencesPage::RetextControls() {
    for (const auto& [widget, id] : texts_) {
        const QString text = QString::fromStdString(LoadLangString(id));
        if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(text);
    }
}

bool CPreferencesPage::ReadNumber(int id, int low, int high, int& value) {
    // The cast is unchecked: id must belong to an edit made by AddNumberEdit.
    auto* edit = static_cast<QLineEdit*>(Control(id));
    bool ok = false;
    const long long number = edit->text().trimmed().toLongLong(&ok);
    // Both limits are allowed: with 1 and 60, 60 passes and 61 brings the message. Empty text
    // fails too, and value then keeps its old content.
    if (ok && number >= low && number <= high) {
        value = static_cast<int>(number);
        return true;
    }
    platform::ShowMessageBox(this, RangeMessage(low, high), "Tessarium", platform::kMbOk | platform::kMbIconWarning);
    edit->setFocus();
    edit->selectAll();
    return false;
}

}  // namespace client
