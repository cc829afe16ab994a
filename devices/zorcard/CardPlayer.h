#pragma once
// The player behind a card window, made anew on each start: picks the
// session from the source, makes the renderer and starts the session.

#include "devices/zorcard/CardRenderer.h"
#include "devices/zorcard/CardSession.h"

#include <QPointer>
#include <memory>
#include <string>

namespace zorcard {

class CZORCardControlCtrl;

class CCardPlayer {
public:
    explicit CCardPlayer(CZORCardControlCtrl& owner);
    virtual ~CCardPlayer();
    CCardPlayer(const CCardPlayer&) = delete;
    CCardPlayer& operator=(const CCardPlayer&) = delete;

    bool Play();         // modes 0, 1, 2, 4
    bool PlayZORCard();  // modes 3, 5, 6
    void SetAccount(const std::string& user_, const std::string& password_);
    void SetVideoSource(CZORCardControlCtrl* window);
    bool IsRunning() const;
    int IsLogin() const;
    int SnapShot(long a, long b, long c, const std::string& path);
    void CloseVideo(int ch, CZORCardControlCtrl* window);

    CCardSession* Session() const { return session_.get(); }
    CCardRenderer* Renderer() const { return renderer_.get(); }
    int Mode() const { return mode_; }
    CZORCardControlCtrl& Owner() const { return owner_; }
    CZORCardControlCtrl* VideoSource() const;

    std::string source, user, password;

private:
    bool Start(bool zorCardStart);
    void TearDown();

    CZORCardControlCtrl& owner_;
    std::unique_ptr<CCardSession> session_;
    std::shared_ptr<CCardRenderer> renderer_;
    int mode_ = kModeNone;
    QPointer<CZORCardControlCtrl> videoSource_;
};

}  // namespace zorcard
