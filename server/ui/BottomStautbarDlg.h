#pragma once
// The main window's status bar: once a second the camera selected in the
// device tree, its address, frame rate and bit rate, and the clock.

#include "platform/Clock.h"
#include "server/ui/DialogControls.h"

#include <QTimer>
#include <QWidget>

namespace server {

class CCameraChannel;

class CBottomStautbarDlg : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    // 1076 is ours: a notice such as a port the servers could not listen on.
    enum : int { kIdCamera = 1072, kIdAddress = 1073, kIdRates = 1074, kIdClock = 1075, kIdNotice = 1076 };
    static constexpr int kHeight = 20;
    static constexpr int kTimerMs = 1000;

    explicit CBottomStautbarDlg(const platform::Clock& clock = platform::SystemClock::Instance(),
                                QWidget* parent = nullptr);

    // Set by the device tree (null: a group or nothing is selected). The
    // channel outlives the status bar.
    void SetSelectedChannel(CCameraChannel* channel) { selected_ = channel; }
    CCameraChannel* SelectedChannel() const { return selected_; }
    // The once-a-second refresh.
    void UpdateTexts();
    QString Text(int id) const;
    void ShowNotice(const QString& text);

    // "%dkbps" of bytes a second x 8 / 1024.
    static QString BitRateText(std::int32_t bytesPerSecond);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString ClockText() const;

    const platform::Clock& clock_;
    CCameraChannel* selected_ = nullptr;
    QTimer timer_;
    bool layoutReady_ = false;
};

}  // namespace server
