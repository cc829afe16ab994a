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

namespace server {

CSettingsPage::CSettingsPage(CameraSheetContext& context, std::string name, QWidget* parent)
    : QWidget(parent), context_(context), name_(std::move(name)) {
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
    Present();
}

void CSettingsPage::Present() {
    // Values moved into controls are no user change.
    const bool was = showing_;
    showing_ = true;
    Show();
    showing_ = was;
}

void CSettingsPage::OnSelectCamera(int cameraIndex) { OnShowPage(cameraIndex); }

void CSettingsPage::OnApply(int cameraIndex) { cameraIndex_ = cameraIndex; }

void CSettingsPage::OnRefresh(int cameraIndex) { OnShowPage(cameraIndex); }

void CSettingsPage::OnChannelReply(const platform::Message&) {
    if (context_.replyObserved) context_.replyObserved(name_);
    if (cameraIndex_ == 0) Present();
}

ChannelSettingsCache CSettingsPage::Cache() const {
    return Channel() ? Channel()->Settings() : ChannelSettingsCache{};
}

void CSettingsPage::Edit(CCameraChannel* channel, const std::function<void(ChannelSettingsCache&)>& edit) {
    if (channel) channel->EditSettings(edit);
}

void CSettingsPage::Queue(CCameraChannel* channel, ChannelCommand code) {
    if (!channel) return;
    channel->QueueCommand(static_cast<std::int32_t>(code),
                          channel == Channel() ? ReplyWindow() : OtherReplyWindow());
}

void CSettingsPage::Modified() {
    if (!showing_ && modified) modified();
}

std::vector<CCameraChannel*> CSettingsPage::ChosenChannels() {
    CCameraChannel* selected = Channel();
    if (!selected) return {};
    if (!context_.settings || !context_.settings->applyToAllCameras) return {selected};
    const int answer = platform::ShowMessageBox(this, LoadLangString(kStringApplyToAll), "Warnning",
                                                platform::kMbYesNo | platform::kMbIconWarning);
    if (answer != platform::kIdYes) return {};
    const std::int32_t group = selected->Camera().group;
    std::vector<CCameraChannel*> chosen;
    for (CCameraChannel* channel : context_.cameras) {
        if (!channel) continue;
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

void CSettingsPage::NotifyOnChange(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this] { Modified(); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::textEdited, this, [this] { Modified(); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, &QSpinBox::valueChanged, this, [this] { Modified(); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::clicked, this, [this] { Modified(); });
    }
}

}  // namespace server
