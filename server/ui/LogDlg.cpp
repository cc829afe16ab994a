/*
 * Shows log lines in a list and writes each new one to a file. Text logged on the window's own
 * thread goes straight to AppendLine; from another thread it is stamped, posted as kMsgAddLog and
 * reaches AppendLine through the receiver, so list and file are written on the window's thread.
 * Loading fills the list without writing to the file. The list is trimmed to kWindowLines rows,
 * while the line counter runs on.
 */
#include "server/ui/LogDlg.h"

#include "server/LangString.h"
#include "server/LogLines.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace server {
namespace {

constexpr int kStringTitle = 321;
constexpr int kStringSaveAs = 322;
constexpr int kStringClean = 323;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// file_ takes its path from the member dataFolder_, since the parameter is already moved from;
// dataFolder_ must therefore stay declared before file_.
CLogDlg::CLogDlg(std::string dataFolder, const platform::Clock& clock, QWidget* parent)
    : QDialog(parent), dataFolder_(std::move(dataFolder)), clock_(clock), file_(dataFolder_ + "/Log.txt") {
    setWindowTitle(Q(LoadLangString(kStringTitle)));
    list_ = new QListWidget(this);
    list_->setSortingEnabled(false);
    saveAs_ = new QPushButton(Q(LoadLangString(kStringSaveAs)), this);
    clean_ = new QPushButton(Q(LoadLangString(kStringClean)), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveAs_);
    buttons->addWidget(clean_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    resize(560, 360);
    connect(saveAs_, &QPushButton::clicked, this, [this] { SaveAs(); });
    connect(clean_, &QPushButton::clicked, this, [this] { Clean(); });
    // Made last, when the list already exists, because a message ends in AppendLine. A payload
    // that holds no string is ignored.
    receiver_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& message) {
        if (message.number == kMsgAddLog) {
            if (const auto* line = message.payload.As<std::string>()) AppendLine(*line);
        }
        return std::int64_t{0};
    });
}

CLogDlg::~CLogDlg() {
    // Every line is in Log.txt already.
    receiver_.reset();
}

platform::WindowId CLogDlg::Id() const { return receiver_ ? receiver_->Id() : platform::kNoWindow; }

// Static, so a caller needs only the window id and no pointer to the window. Stamping before
// posting keeps the time of the call, not of the delivery; with no local time the line is dropped.
bool CLogDlg::PostLog(platform::WindowId window, const std::string& text, const platform::Clock& clock) {
    const auto local = clock.LocalNow();
    if (!local) return false;
    platform::Message message;
    message.number = kMsgAddLog;
    message.payload = platform::MessagePayload::Of(FormatLogLine(text, *local));
    return platform::PostMessage(window, std::move(message));
}

void CLogDlg::AddLog(const std::string& text) {
    if (QThread::currentThread() != thread()) {
        PostLog(Id(), text, clock_);
        return;
    }
    if (const auto local = clock_.LocalNow()) AppendLine(FormatLogLine(text, *local));
}

void CLogDlg::AppendLine(const std::string& line) {
    file_.Append(line);
    list_->addItem(Q(line));
    // Does not fall when old rows are trimmed: after 620 new lines it is 620 and the list has 500
    // rows.
    ++lineCount_;
    while (list_->count() > kWindowLines) delete list_->takeItem(0);
}

bool CLogDlg::SaveToFile(const std::string& path) const { return WriteLogLines(path, Lines()); }

// Rows go below those already there, so loading before the first new line keeps them in order of
// time.
void CLogDlg::LoadFromFile(const std::string& path) {
    // Lines of an earlier run are shown, not counted.
    std::vector<std::string> lines = path == LogFilePath() ? file_.Tail(kWindowLines) : ReadLogLines(path);
    if (lines.size() > static_cast<std::size_t>(kWindowLines))
        lines.erase(lines.begin(), lines.end() - kWindowLines);
    for (const auto& line : lines) list_->addItem(Q(line));
    while (list_->count() > kWindowLines) delete list_->takeItem(0);
}

// Empties the window only; Log.txt keeps its lines.
void CLogDlg::Clean() {
    list_->clear();
    lineCount_ = 0;
}

std::vector<std::string> CLogDlg::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(list_->count()));
    for (int i = 0; i < list_->count(); ++i) lines.push_back(list_->item(i)->text().toStdString());
    return lines;
}

void CLogDlg::SaveAs() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setNameFilters({"TXT File(*.txt)", "All Files(*.*)"});
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        SaveToFile(dialog.selectedFiles().front().toStdString());
    }
}

// Ignoring the event keeps the dialog from being closed for good, so lines are still taken while
// it is hidden.
void CLogDlg::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

}  // namespace server
