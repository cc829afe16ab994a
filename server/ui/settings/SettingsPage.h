#pragma once
// The protocol every page of the camera settings sheet follows. A page
// never talks to a camera: it shows the values its channel's settings cache
// holds when they are current, else queues the read command; Apply copies
// the controls into the cache (of one channel, or of every chosen one) and
// queues the write command. The sheet calls the five page operations; the
// channel's command thread answers with kMsgChannelReply to the page's
// window, and only a reply from the selected channel refreshes the page.
// Two things a reply never undoes: a control the user changed after the last
// Apply keeps its value, and the answer to an older command (posted before
// the page queued a newer one) refreshes nothing, so the re-read it would
// start cannot abort the newer command.

#include "platform/qt/QtMessageReceiver.h"
#include "server/channel/ChannelCommandThread.h"
#include "server/ui/DialogControls.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

namespace server {

class CCameraChannel;
class CDataManager;
class CServerSettings;

// What the sheet and its pages work on; all of it outlives the sheet.
struct CameraSheetContext {
    // The selected camera's channel (camera index 0).
    CCameraChannel* channel = nullptr;
    // The server's cameras in list order, for "Setting All Ipcams".
    std::vector<CCameraChannel*> cameras;
    // The two apply-to-all flags, the PC-audio switch, the PTZ driver and
    // the player control's version and path.
    CServerSettings* settings = nullptr;
    // Record and PTZ values of channels whose command thread runs no loop.
    CDataManager* store = nullptr;
    // Told of every reply a page gets (the dialog host prints them).
    std::function<void(const std::string& page)> replyObserved;
};

class CSettingsPage : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    static constexpr int kStringApplyToAll = 311;
    static constexpr int kStringRefused = 2603;
    static constexpr int kStringNotAddress = 2604;

    CSettingsPage(CameraSheetContext& context, std::string name, QWidget* parent);
    ~CSettingsPage() override;

    // The sheet's page messages.
    virtual void OnShowPage(int cameraIndex);
    virtual void OnSelectCamera(int cameraIndex);
    virtual void OnApply(int cameraIndex);
    virtual void OnRefresh(int cameraIndex);
    void OnChannelReply(const platform::Message& message);
    // Other messages to the page's window (the schedule bar's).
    virtual void OnWindowMessage(const platform::Message&) {}

    // Where the selected channel replies, and where the other channels of an
    // apply to all reply (counted, not shown).
    platform::WindowId ReplyWindow() const;
    platform::WindowId OtherReplyWindow() const;
    int CameraIndex() const { return cameraIndex_; }
    const std::string& Name() const { return name_; }

    // The page changed a value: the sheet enables Apply.
    std::function<void()> modified;

protected:
    // Values to controls, or the read command when they are not current.
    virtual void Show() = 0;
    // Show() with change notices held back; the controls in `keep` get
    // their values back afterwards.
    void Present(const std::vector<std::function<void()>>& keep = {});

    CCameraChannel* Channel() const { return context_.channel; }
    ChannelSettingsCache Cache() const;
    void Edit(CCameraChannel* channel, const std::function<void(ChannelSettingsCache&)>& edit);
    void Queue(CCameraChannel* channel, ChannelCommand code);
    void Modified();
    // The user changed `control`: Modified(), and a reply keeps its value.
    void Edited(QWidget* control);
    // Puts `control`'s present value back when called (empty for a control
    // the page does not know); pages with controls of their own add them.
    virtual std::function<void()> Keeper(QWidget* control);
    // The channels an Apply reaches: the selected one, or every camera (of
    // its group) after the user said Yes; empty after No.
    std::vector<CCameraChannel*> ChosenChannels();
    // A refusal box naming the field; the caller then queues nothing.
    void Refuse(const std::string& field, const std::string& why);
    // Console text values as the console client takes them; false after a
    // refusal box.
    bool CheckText(const std::string& field, const std::string& value, std::size_t maxBytes, bool allowBlank);
    bool CheckAddress(const std::string& field, const std::string& value);

    static std::string Text(const QLineEdit* edit);
    static void SetText(QLineEdit* edit, const std::string& text);
    // Connects a control's change signal to Modified().
    void NotifyOnChange(QWidget* control);

    CameraSheetContext& context_;
    int cameraIndex_ = -1;

private:
    std::string name_;
    bool showing_ = false;
    // Controls changed since the last Apply or show.
    std::vector<QWidget*> edited_;
    // The number of the last command this page queued for its channel.
    std::uint64_t lastCommand_ = 0;
    std::unique_ptr<platform::QtMessageReceiver> others_;
    std::unique_ptr<platform::QtMessageReceiver> replies_;  // last: goes first
};

}  // namespace server
