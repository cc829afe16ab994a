#pragma once
// The window skeleton both device libraries share: a child QWidget created in
// a parent whose WindowId it is given (messages "to the parent" go there),
// the mouse messages to the parent with lParam 0, SendMessageToParent, the
// stored source and account, and the library version text. Every message the
// window receives reaches OnWindowMessage on its own thread.

#include "platform/Message.h"
#include "platform/qt/QtMessageReceiver.h"

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace devices {

inline constexpr const char* kDeviceLibraryVersion = "1.0.1.12";
inline constexpr std::uint32_t kMsgNotify = 0x004E;  // WM_NOTIFY

// What SendMessageToParent carries: the window, its control id and the code.
struct NotifyHeader {
    platform::WindowId window = platform::kNoWindow;
    unsigned controlId = 0;
    int code = 0;
};

class CDeviceControlWnd : public QWidget {
public:
    CDeviceControlWnd();
    ~CDeviceControlWnd() override;

    // Creates the child window in parent at rect; parentId receives the
    // messages to the parent. 1 when the window exists, else 0.
    int Create(const QRect& rect, QWidget* parent, platform::WindowId parentId, unsigned id, unsigned style = 0);
    // Window-class registration and the first-time layout nudge are not
    // needed on this platform: both succeed.
    int RegisterWindowClass() { return 1; }
    int Initialise() { return 1; }

    // Sends kMsgNotify with a NotifyHeader to the parent (wParam: control id)
    // and returns its answer; 0 when there is no parent.
    std::int64_t SendMessageToParent(int code);
    const char* GetOcxVer() const { return kDeviceLibraryVersion; }

    void SetSource(const std::string& source) { source_ = source; }
    std::string GetSource() const { return source_; }
    void SetAccountsPassword(const std::string& user, const std::string& password);

    // Stays the same for the window's whole life, also while it is destroyed.
    platform::WindowId Id() const { return id_; }
    platform::WindowId ParentId() const { return parentId_; }
    unsigned ControlId() const { return controlId_; }
    bool PostToParent(std::uint32_t number, std::int64_t lParam = 0);

protected:
    virtual std::int64_t OnWindowMessage(const platform::Message& message);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Derived destructors call this first, so that no message reaches a
    // half-destroyed window.
    void StopMessages() { receiver_.reset(); }

    std::string source_;
    std::string user_;
    std::string password_;

private:
    platform::WindowId parentId_ = platform::kNoWindow;
    unsigned controlId_ = 0;
    std::unique_ptr<platform::QtMessageReceiver> receiver_;
    platform::WindowId id_ = platform::kNoWindow;
};

}  // namespace devices
