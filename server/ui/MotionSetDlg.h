#pragma once
// The motion pane: motion detection on or off, its sensitivity, the action
// on motion, and the motion regions drawn on the add-camera dialog's
// preview player. It always works on the settings channel (the camera being
// configured); the main window creates it once, hidden, and the add-camera
// dialog shows it. Enter and Escape never close it.

#include "platform/qt/QtMessageReceiver.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

namespace server {

class CCameraChannel;

// The preview player the regions are drawn on (the add-camera dialog's).
class IMotionPreview {
public:
    virtual ~IMotionPreview() = default;
    virtual void SetMDRegionBegin(std::uint32_t colour) = 0;
    virtual void SetEditMDRegionIndex(std::int32_t index) = 0;
    virtual void RemoveMDRegion(std::int32_t index) = 0;
    virtual void SetMDRegionEnd() = 0;
    virtual void ShowMDRegion(std::int32_t mode) = 0;
};

class CMotionSetDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdEnabledLabel = 2803,
        kIdYes = 2804,
        kIdNo = 2805,
        kIdBegin = 2806,
        kIdRegion = 2807,
        kIdRemove = 2808,
        kIdEnd = 2809,
        kIdSensitivityLabel = 2810,
        kIdSensitivity = 2811,
        kIdRecommended = 2812,
        kIdApply = 2813,
        kIdShowRegions = 2818,
        kIdAlarmGroup = 1101,
        kIdAction = 1102,
        kIdActionLabel = 1103
    };
    static constexpr std::uint32_t kRegionColour = 255;  // red
    static constexpr const char* kSensitivityRangeText = "Please enter an integer between 0 and 99.";

    // `settingsChannel` answers the channel being configured (null: none).
    explicit CMotionSetDlg(std::function<CCameraChannel*()> settingsChannel, QWidget* parent = nullptr);

    // Held weakly: once the owner is gone the region buttons do nothing.
    void SetPreviewOwner(std::weak_ptr<IMotionPreview> owner) { preview_ = std::move(owner); }
    void Refresh(bool readAllowed);
    void SetLanguageTexts();
    void OnApply();
    void OnBegin();
    void OnEnd();
    void OnRemove();
    void OnShowRegions();
    platform::WindowId Id() const { return receiver_.Id(); }
    // A read or an apply was sent to the camera and its reply is not in.
    bool AwaitingReply() const { return readQueued_ || applyQueued_; }

signals:
    // The camera channel answered a read or an apply.
    void ChannelReplied();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnChannelReply();
    void OnValueChanged();
    void EnableRegionControls(bool on);
    int SelectedRegion() const;

    std::function<CCameraChannel*()> settingsChannel_;
    std::weak_ptr<IMotionPreview> preview_;
    int sensitivity_ = 0;
    bool filling_ = false;
    // A read is queued and its reply not in: a reply refreshes without
    // asking again, so a camera that does not answer is not asked forever.
    bool readQueued_ = false;
    bool applyQueued_ = false;
    bool replying_ = false;
    // Last, so that no reply reaches a half-destroyed pane.
    platform::QtMessageReceiver receiver_;
};

}  // namespace server
