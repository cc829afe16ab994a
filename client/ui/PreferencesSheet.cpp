/*
 * Builds the options dialog around five settings pages and carries what they change over to the
 * running live view. Open fills the pages and resets the set of shown tabs, Apply walks that set
 * in tab order and stops at the first page that refuses, and OnOk closes the dialog only after a
 * full pass. The second class is the other end: it takes the calls of a host interface and
 * forwards them to the live view, the shared data and a few optional callbacks.
 */
#include "client/ui/PreferencesSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/ClientTexts.h"
#include "client/LiveChannel.h"
#include "client/TessariumApp.h"
#include "client/ui/FilePathDlg.h"
#include "client/ui/LangDlg.h"
#include "client/ui/LiveViewDlg.h"
#include "client/ui/PictureStatic.h"
#include "client/ui/RollEdit.h"
#include "client/ui/RunInformation.h"
#include "client/ui/SetMoveLog.h"
#include "client/ui/TransferDlg.h"

namespace client {

namespace {

// Same order as pages_, since SetTexts pairs the two by tab index.
constexpr int kTabTexts[5] = {1078, 1124, 1165, 1075, 1187};

}  // namespace

CPreferencesSheet::CPreferencesSheet(const PreferencesContext& context, QWidget* parent) : QDialog(parent) {
    setObjectName("preferences");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    // The page accessors below cast by fixed position, so a page moved here needs its accessor and
    // its entry in kTabTexts moved too.
    pages_ = {new CRunInformation(context, this), new CSetMoveLog(context, this), new CFilePathDlg(context, this),
              new LangDlg(context, this), new CTransferDlg(context, this)};
    for (CPreferencesPage* page : pages_) {
        // Must not run before the buttons exist: apply_ is still null here and is created further
        // down.
        page->modified = [this] { apply_->setEnabled(true); };
        tabs_->addTab(page, QString());
    }
    LanguagePage().retextSheet = [this] {
        SetTexts();
        for (CPreferencesPage* page : pages_) page->SetTexts();
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = new QPushButton(this);
    ok_->setObjectName("1");
    apply_ = new QPushButton(this);
    apply_->setObjectName(QString::number(kApplyButton));
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("2");
    for (QPushButton* button : {ok_, cancel_, apply_}) {
        // Qt makes buttons in a dialog auto-default, and Enter in an edit field would press one of
        // them.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { shown_.insert(tab); });
    SetTexts();
}

CPreferencesSheet::~CPreferencesSheet() = default;

QPushButton* CPreferencesSheet::Button(int id) const {
    return id == 1 ? ok_ : id == 2 ? cancel_ : id == kApplyButton ? apply_ : nullptr;
}

CRunInformation& CPreferencesSheet::SetPage() const {
    return *static_cast<CRunInformation*>(pages_[0]);
}
CSetMoveLog& CPreferencesSheet::NewsPage() const {
    return *static_cast<CSetMoveLog*>(pages_[1]);
}
CFilePathDlg& CPreferencesSheet::PathPage() const {
    return *static_cast<CFilePathDlg*>(pages_[2]);
}
LangDlg& CPreferencesSheet::LanguagePage() const {
    return *static_cast<LangDlg*>(pages_[3]);
}
CTransferDlg& CPreferencesSheet::TransferPage() const {
    return *static_cast<CTransferDlg*>(pages_[4]);
}

void CPreferencesSheet::SetTexts() {
    setWindowTitle(QString::fromStdString(LoadLangString(1077)));
    for (int i = 0; i < 5; ++i) tabs_->setTabText(i, QString::fromStdString(LoadLangString(kTabTexts[i])));
    ok_->setText(QString::fromStdString(LoadLangString(1072)));
    apply_->setText(QString::fromStdString(LoadLangString(1074)));
    cancel_->setText(QString::fromStdString(LoadLangString(1073)));
}

void CPreferencesSheet::Open() {
    tabs_->setCurrentIndex(0);
    SetTexts();
    for (CPreferencesPage* page : pages_) {
        page->SetTexts();
        page->OnInitDialog();
    }
    // Set after the pages are filled, which drops the tabs noted during an earlier opening. The
    // first tab counts as shown at once, so its page is applied even if the user edits nothing on
    // it.
    shown_ = {tabs_->currentIndex()};
    apply_->setEnabled(false);
}

// Pages before the refusing one keep what they have applied. The shown set is not cleared on
// success, so a second Apply runs the same pages again.
bool CPreferencesSheet::Apply() {
    for (int tab = 0; tab < static_cast<int>(pages_.size()); ++tab) {
        if (!shown_.count(tab)) continue;
        if (!pages_[static_cast<std::size_t>(tab)]->OnApply()) {
            tabs_->setCurrentIndex(tab);
            return false;
        }
    }
    apply_->setEnabled(false);
    return true;
}

void CPreferencesSheet::OnOk() {
    if (Apply()) accept();
}

int CPreferencesSheet::DoModal() {
    Open();
    // Escape and the window's close button reject the dialog as well and give 2. Values already
    // applied stay applied.
    return exec() == QDialog::Accepted ? 1 : 2;
}

CLivePreferencesHost::CLivePreferencesHost(CLiveViewDlg& live, CTessariumApp& app, CServerData& data,
                                           LiveEnvironment& environment)
    : live_(live), app_(app), data_(data), environment_(environment) {}

ITimerSet& CLivePreferencesHost::PanelTimers() {
    return live_.PanelTimers();
}

void CLivePreferencesHost::EndAlarmView() {
    live_.VideoArea().Timers().Stop(CVIDRELCtrlDlg::kAlarmViewTimer);
    app_.alarm.fill(0);
}

void CLivePreferencesHost::ArrangeWindows() {
    live_.VideoArea().ArrangeWindows(true);
    live_.UpdateSelectedChannel();
}

void CLivePreferencesHost::ApplyMaxChannels(int maxChannels) {
    data_.maxCameraCount = maxChannels;
    live_.ApplySettings(maxChannels);
}

void CLivePreferencesHost::RestartNews(const std::string& text) {
    // 10 pixels every 400 ms make 25 pixels a second. Control numbers count per window: 1406 is a
    // time field on the first options page.
    if (auto* roll = dynamic_cast<CRollEdit*>(live_.Control(1406))) roll->StartRoll(QString::fromStdString(text), 400, 10);
}

void CLivePreferencesHost::ShowLogo(const std::string& path) {
    if (auto* logo = dynamic_cast<CPictureStatic*>(live_.Control(1420))) logo->SetImage(QString::fromStdString(path));
    if (playbackLogo) playbackLogo(path);
}

void CLivePreferencesHost::SetPlaybackSavePath(const std::string& path) {
    // The callback is empty until the program sets it, and calling an empty std::function throws.
    if (playbackSavePath) playbackSavePath(path);
}

void CLivePreferencesHost::ApplyTransfer(int ipCameraTransfer, int dvrTransfer) {
    environment_.ipCameraTransfer = ipCameraTransfer;
    environment_.dvrTransfer = dvrTransfer;
}

void CLivePreferencesHost::RetextWindows() {
    live_.InitToolTips();
    if (retextOthers) retextOthers();
}

}  // namespace client
