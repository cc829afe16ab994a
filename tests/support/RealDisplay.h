#pragma once
// A real X display for tests that judge windows as a person sees them: an
// Xvfb server of the test's own on a free display (-displayfd), Qt's xcb
// platform on it, and grabs of the whole screen, so that whatever covers a
// window shows in the picture. Start it before the QApplication, stop it
// after.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <string>

namespace testsupport {

class RealDisplay {
  public:
    RealDisplay() = default;
    ~RealDisplay() { Stop(); }
    RealDisplay(const RealDisplay&) = delete;
    RealDisplay& operator=(const RealDisplay&) = delete;

    // Starts Xvfb and points DISPLAY and QT_QPA_PLATFORM at it; false (with
    // Error()) when it cannot start: the caller then runs offscreen and fails.
    bool Start(int width = 1280, int height = 800) {
        int fds[2];
        if (::pipe(fds) != 0) return Fail("no pipe");
        pid_ = ::fork();
        if (pid_ < 0) return Fail("no fork");
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            Stop();
            return Fail("Xvfb did not start (scripts/deps installs it)");
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& Error() const { return error_; }
    bool Running() const { return pid_ > 0; }

    // The whole screen as the X server holds it.
    static QImage GrabScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

  private:
    bool Fail(const std::string& what) {
        error_ = what;
        return false;
    }
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace testsupport
