/*
 * Common behaviour of the settings pages: showing cached values, queueing commands, taking replies
 * and remembering what the user changed. A derived page's Show() fills the controls or queues a
 * read; the reply comes back through a message receiver and runs Show() again, after which the
 * user's pending edits are put back. One flag marks the time when code moves the controls, so
 * those changes are not taken for edits. Apply goes the other way, from controls to cache to write
 * command, and queueing that command for the selected channel ends the pending edits.
 */
#include "server/ui/settings/SettingsPage.h"

#include "platform/qt/MessageBoxService.h"
#include "server/CameraSettingsValues.h"
#include "server/LangString.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/device/DeviceText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace server {

CSettingsPage::CSettingsPage(CameraSheetContext& context, std::string name, QWidget* parent)
    : QWidget(parent), context_(context), name_(std::move(name)) {
    // Takes the replies of the other channels in an apply to all and drops them, so they never
    // refresh this page.
    others_ = std::make_unique<platform::QtMessageReceiver>([](const platform::Message&) { return std::int64_t{0}; });
    replies_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& message) {
        if (message.number == kMsgChannelReply) {
            OnChannelReply(message);
        } else {
            OnWindowMessage(message);
        }
        return std::int64_t{0};
    });
}

CSettingsPage::~CSettingsPage() = default;

platform::WindowId CSettingsPage::ReplyWindow() const { return replies_->Id(); }
platform::WindowId CSettingsPage::OtherReplyWindow() const { return others_->Id(); }

void CSettingsPage::OnShowPage(int cameraIndex) {
    cameraIndex_ = cameraIndex;
    // A newly shown page starts without edits; otherwise values typed for the previous camera
    // would be put back over the new one's.
    edited_.clear();
    Present();
}

// The restores run after Show(), which overwrites the controls, and still under the flag, so they
// are not recorded as new edits. The old flag value is put back rather than false, so a nested
// call does not end the outer one's protection.
void CSettingsPage::Present(const std::vector<std::function<void()>>& keep) {
    // Values moved into controls are no user change.
    const bool was = showing_;
    showing_ = true;
    Show();
    for (const auto& restore : keep) restore();
    showing_ = was;
}

void CSettingsPage::OnSelectCamera(int cameraIndex) { OnShowPage(cameraIndex); }

// Records the index only; pages that can apply call this first and then do their own work.
void CSettingsPage::OnApply(int cameraIndex) { cameraIndex_ = cameraIndex; }

void CSettingsPage::OnRefresh(int cameraIndex) { OnShowPage(cameraIndex); }

void CSettingsPage::OnChannelReply(const platform::Message& message) {
    if (context_.replyObserved) context_.replyObserved(name_);
    // Replies count for the selected camera, index 0. The index starts at -1, so a page that was
    // never shown ignores them too.
    if (cameraIndex_ != 0) return;
    const auto* reply = message.payload.As<ChannelReply>();
    // If a read was queued as 7 and an Apply as 8, reply 7 is dropped and reply 8 passes. A
    // message without a ChannelReply payload also passes.
    if (reply && reply->command < lastCommand_) return;  // the newer command answers
    std::vector<std::function<void()>> keep;
    // The present values must be captured before Present(), because Show() replaces them.
    for (QWidget* control : edited_) {
        if (auto restore = Keeper(control)) keep.push_back(std::move(restore));
    }
    Present(keep);
}

ChannelSettingsCache CSettingsPage::Cache() const {
    // Returns a copy, so a page reads one consistent set of values; without a channel it is a
    // default-constructed cache.
    return Channel() ? Channel()->Settings() : ChannelSettingsCache{};
}

void CSettingsPage::Edit(CCameraChannel* channel, const std::function<void(ChannelSettingsCache&)>& edit) {
    if (channel) channel->EditSettings(edit);
}

void CSettingsPage::Queue(CCameraChannel* channel, ChannelCommand code) {
    if (!channel) return;
    const bool selected = channel == Channel();
    const std::uint64_t number =
        channel->QueueCommand(static_cast<std::int32_t>(code), selected ? ReplyWindow() : OtherReplyWindow());
    // Commands for other channels, or a number of 0, leave the last command and the pending edits
    // alone. A read queued from within Show() updates the number but keeps the edits, since they
    // have not been applied yet.
    if (!selected || number == 0) return;
    lastCommand_ = number;
    // Sent by an Apply: the controls' values are the cache's now.
    if (!showing_) edited_.clear();
}

void CSettingsPage::Modified() {
    if (!showing_ && modified) modified();
}

void CSettingsPage::Edited(QWidget* control) {
    if (showing_) return;
    // Each control is listed once, however often it changes; its value is read when a reply
    // arrives, not here.
    if (std::find(edited_.begin(), edited_.end(), control) == edited_.end()) edited_.push_back(control);
    Modified();
}

std::function<void()> CSettingsPage::Keeper(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // By text: a reply may fill the list again.
        const QString text = combo->currentText();
        return [combo, text] {
            // If the text is no longer in the list, the choice Show() made stays. An empty text
            // gives -1, so a box that was blank becomes blank again.
            const int found = combo->findText(text);
            if (found >= 0 || text.isEmpty()) combo->setCurrentIndex(found);
        };
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const QString text = edit->text();
        return [edit, text] { edit->setText(text); };
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        const int value = spin->value();
        return [spin, value] { spin->setValue(value); };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // After clicks on both buttons of a pair, both are in the edited list; the unchecked one
        // gives no restore and the checked one decides.
        const bool checked = button->isChecked();
        // A radio button is put back by checking the one that was chosen.
        if (button->autoExclusive() && !checked) return {};
        return [button, checked] { button->setChecked(checked); };
    }
    return {};
}

std::vector<CCameraChannel*> CSettingsPage::ChosenChannels() {
    CCameraChannel* selected = Channel();
    if (!selected) return {};
    // Without the apply-to-all setting the selected channel is returned without asking.
    if (!context_.settings || !context_.settings->applyToAllCameras) return {selected};
    const int answer = platform::ShowMessageBox(this, LoadLangString(kStringApplyToAll), "Warnning",
                                                platform::kMbYesNo | platform::kMbIconWarning);
    if (answer != platform::kIdYes) return {};
    const std::int32_t group = selected->Camera().group;
    std::vector<CCameraChannel*> chosen;
    for (CCameraChannel* channel : context_.cameras) {
        if (!channel) continue;
        // With the group limit on and the selected camera in group 2, channels of any other group
        // are left out.
        if (context_.settings->onlyThisGroup && channel->Camera().group != group) continue;
        chosen.push_back(channel);
    }
    return chosen;
}

void CSettingsPage::Refuse(const std::string& field, const std::string& why) {
    platform::ShowMessageBox(this, LoadLangString(kStringRefused) + " " + field + ": " + why, LoadLangString(175),
                             platform::kMbOk | platform::kMbIconWarning);
}

bool CSettingsPage::CheckText(const std::string& field, const std::string& value, std::size_t maxBytes,
                              bool allowBlank) {
    // A fault carries its reason, which goes into the box; no fault means the value is accepted.
    if (const auto fault = ConsoleValueFault(value, maxBytes, allowBlank)) {
        Refuse(field, *fault);
        return false;
    }
    return true;
}

bool CSettingsPage::CheckAddress(const std::string& field, const std::string& value) {
    if (IsDottedIPv4(value)) return true;
    Refuse(field, LoadLangString(kStringNotAddress));
    return false;
}

std::string CSettingsPage::Text(const QLineEdit* edit) { return edit->text().toStdString(); }

void CSettingsPage::SetText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

// activated, textEdited and clicked do not fire when code sets a value, but a spin box's
// valueChanged does. Edited() therefore relies on the showing flag to ignore values that Show()
// puts in.
void CSettingsPage::NotifyOnChange(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, control] { Edited(control); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::textEdited, this, [this, control] { Edited(control); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, &QSpinBox::valueChanged, this, [this, control] { Edited(control); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::clicked, this, [this, control] { Edited(control); });
    }
}

}  // namespace server
