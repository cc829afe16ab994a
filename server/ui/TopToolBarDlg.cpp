/*
 * Builds the toolbar from one table and turns button clicks into calls of the main window's
 * actions. A click reaches OnCommand with the button's id, and there it runs an action, shows the
 * log window or switches record-all. Buttons placed from the left get their position once in the
 * constructor; those placed from the right end wait for resizeEvent, which does nothing until
 * layoutReady_ is set at the end of construction.
 */
#include "server/ui/TopToolBarDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/DataManager.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/LogDlg.h"

#include <QKeyEvent>
#include <QPainter>

#include <sys/stat.h>

namespace server {

namespace {

constexpr int kStringProgram = 266;
constexpr const char* kLoginLine = "User [%s] Login in";

struct ButtonPlace {
    int id;
    CToolBarButton::Glyph glyph;
    int x;  // from the left; negative: from the right end
    int width;
    int tooltip;  // 0: none
};

using Glyph = CToolBarButton::Glyph;
// The row order is the order ButtonIds returns. With a negative x the left edge is width + x: on a
// bar 1000 wide, Exit starts at 650, About at 700 and the logo at 746, so the logo ends at the
// right edge.
constexpr ButtonPlace kPlaces[] = {
    {CTopToolBarDlg::kIdLogo, Glyph::Logo, -254, 254, 0},
    {CTopToolBarDlg::kIdRecordAll, Glyph::RecordOff, 10, 42, 159},
    {CTopToolBarDlg::kIdUsers, Glyph::Users, 60, 42, 147},
    {CTopToolBarDlg::kIdRecordPaths, Glyph::RecordPaths, 110, 42, 139},
    {CTopToolBarDlg::kIdSystemSettings, Glyph::SystemSettings, 160, 42, 154},
    {CTopToolBarDlg::kIdCameraList, Glyph::CameraList, 210, 42, 272},
    {CTopToolBarDlg::kIdEMap, Glyph::EMap, 260, 42, 273},
    {CTopToolBarDlg::kIdLog, Glyph::Log, 310, 42, 321},
    {CTopToolBarDlg::kIdExit, Glyph::Exit, -350, 42, 132},
    {CTopToolBarDlg::kIdAbout, Glyph::About, -300, 42, 101},
    {CTopToolBarDlg::kIdCameraSettings, Glyph::CameraSettings, 360, 42, 0},
};

bool IsFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

QString TooltipText(int stringId) {
    const std::string text = LoadLangString(stringId);
    const auto lineBreak = text.find('\n');
    // For "Exit\nLeave the program" the tip is "Leave the program". The cut to 79 comes after the
    // conversion, so it counts QString characters and cannot split a UTF-8 sequence.
    const QString tip = QString::fromStdString(lineBreak == std::string::npos ? text : text.substr(lineBreak + 1));
    return tip.left(79);
}

const std::vector<int>& CTopToolBarDlg::ButtonIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (const auto& place : kPlaces) v.push_back(place.id);
        return v;
    }();
    return ids;
}

CTopToolBarDlg::CTopToolBarDlg(CDataManager& store, Channels& channels, const std::string& dataFolder,
                               const std::string& loginUser, ToolBarActions actions, const platform::Clock& clock,
                               QWidget* parent)
    : QWidget(parent), store_(store), channels_(channels), actions_(std::move(actions)) {
    for (const auto& place : kPlaces) {
        auto* button = Bind(place.id, new CToolBarButton(this));
        if (place.x >= 0) button->setGeometry(place.x, 0, place.width, kHeight);
        else button->setGeometry(0, 0, 0, 0);  // placed at the first resize
        button->SetGlyph(place.glyph, QSize(place.width, kHeight));
        if (place.tooltip) button->setToolTip(TooltipText(place.tooltip));
        const int id = place.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // The logo file is optional: without it the button keeps the glyph set in the loop above.
    const std::string logo = dataFolder + "/" + kLogoFile;
    if (IsFile(logo)) Button(kIdLogo)->LoadStrip(logo);

    // Buttons whose dialogs are not there stay disabled.
    Button(kIdUsers)->setEnabled(static_cast<bool>(actions_.userDialog));
    Button(kIdRecordPaths)->setEnabled(static_cast<bool>(actions_.recordPathDialog));
    Button(kIdSystemSettings)->setEnabled(static_cast<bool>(actions_.systemSettingsDialog));
    Button(kIdCameraList)->setEnabled(static_cast<bool>(actions_.showDeviceListView));
    Button(kIdEMap)->setEnabled(static_cast<bool>(actions_.showEMapView));
    Button(kIdExit)->setEnabled(static_cast<bool>(actions_.exit));
    Button(kIdAbout)->setEnabled(static_cast<bool>(actions_.about));
    Button(kIdLogo)->setEnabled(static_cast<bool>(actions_.about));
    // Stays off whatever actions were given, and OnCommand has no case for this id.
    Button(kIdCameraSettings)->setEnabled(false);

    log_ = std::make_unique<CLogDlg>(dataFolder, clock, this);
    log_->move(250, 150);
    log_->hide();
    log_->LoadFromFile(log_->LogFilePath());
    // The fixed text takes 16 characters and the terminator one, so a user name of up to 143 bytes
    // fits; snprintf cuts a longer one.
    char line[160];
    std::snprintf(line, sizeof line, kLoginLine, loginUser.c_str());
    log_->AddLog(line);

    setAutoFillBackground(false);
    layoutReady_ = true;
}

// Defined here because deleting log_ needs the full CLogDlg, which the header only declares.
// Members go before the QWidget base, so the log window is gone before the base deletes the
// remaining children.
CTopToolBarDlg::~CTopToolBarDlg() = default;

void CTopToolBarDlg::OnCommand(int id) {
    // Calling an empty std::function would throw, so an action that was not given is skipped.
    auto run = [](const std::function<void()>& action) {
        if (action) action();
    };
    switch (id) {
    case kIdRecordAll: ToggleRecordAll(); break;
    case kIdRecordPaths: run(actions_.recordPathDialog); break;
    case kIdSystemSettings: run(actions_.systemSettingsDialog); break;
    case kIdUsers: run(actions_.userDialog); break;
    case kIdAbout:
    case kIdLogo: run(actions_.about); break;
    case kIdExit: run(actions_.exit); break;
    case kIdEMap: run(actions_.showEMapView); break;
    case kIdCameraList: run(actions_.showDeviceListView); break;
    case kIdLog:
        log_->show();
        log_->raise();
        break;
    default: break;
    }
}

void CTopToolBarDlg::SetLanguageTexts() {
    for (const auto& place : kPlaces)
        if (place.tooltip) Button(place.id)->setToolTip(TooltipText(place.tooltip));
}

// Without a record path the switch stays as it is: the user gets a message, then the path dialog,
// and has to press the button again. With a path the flag flips first, so the glyph, the callback
// and RecordAll agree.
void CTopToolBarDlg::ToggleRecordAll() {
    if (store_.Records().RecordPaths().empty()) {
        platform::ShowMessageBox(this, LoadLangString(kStringNoRecordPath), LoadLangString(kStringProgram),
                                 platform::kMbOk);
        if (actions_.recordPathDialog) actions_.recordPathDialog();
        return;
    }
    recordAll_ = !recordAll_;
    Button(kIdRecordAll)->SetGlyph(recordAll_ ? Glyph::RecordOn : Glyph::RecordOff, QSize(42, kHeight));
    if (actions_.recordAllChanged) actions_.recordAllChanged(recordAll_);
    if (!recordAll_) return;  // the record threads end their files at their next tick
    // Null slots and free channels are skipped; the others get Connect without a check whether
    // they are connected already.
    for (auto& channel : channels_) {
        if (channel && !channel->IsFree()) channel->Connect();
    }
}

void CTopToolBarDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!layoutReady_) return;
    const int cx = width();
    for (const auto& place : kPlaces) {
        if (place.x < 0) Control(place.id)->setGeometry(cx + place.x, 0, place.width, kHeight);
    }
}

void CTopToolBarDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255));
}

void CTopToolBarDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepted and dropped, so these keys do not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace server
