#pragma once
// The server log window: time-stamped lines from start-up, the data store,
// the remote access server and the recording channels. Any thread may add a
// line: it is stamped at once and reaches the window as a queued platform
// message. Each line is appended to "Log.txt" in the data folder as it
// arrives (rotated by size, a few old files kept); the window shows the last
// 500 lines, those of earlier runs first. Closing the window only hides it.

#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/qt/QtMessageReceiver.h"
#include "server/LogFile.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace server {

class CLogDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t kMsgAddLog = 0x0400 + 0x105;
    static constexpr int kWindowLines = 500;

    CLogDlg(std::string dataFolder, const platform::Clock& clock = platform::SystemClock::Instance(),
            QWidget* parent = nullptr);
    ~CLogDlg() override;

    platform::WindowId Id() const;

    // Any thread: stamps the text with the local time now and queues it for
    // the window with that id. False when there is no such window.
    static bool PostLog(platform::WindowId window, const std::string& text, const platform::Clock& clock);
    // Any thread; on the window's own thread the line is added at once.
    void AddLog(const std::string& text);

    bool SaveToFile(const std::string& path) const;
    // Shows the tail of a log file (Log.txt: with its newest old file).
    void LoadFromFile(const std::string& path);
    void Clean();

    std::vector<std::string> Lines() const;
    int LineCount() const { return lineCount_; }
    std::string LogFilePath() const { return file_.Path(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AppendLine(const std::string& line);
    void SaveAs();

    std::string dataFolder_;
    const platform::Clock& clock_;
    CLogFile file_;
    int lineCount_ = 0;
    QListWidget* list_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QPushButton* clean_ = nullptr;
    // Last: destroyed first, so no message reaches a half-destroyed window.
    std::unique_ptr<platform::QtMessageReceiver> receiver_;
};

}  // namespace server
