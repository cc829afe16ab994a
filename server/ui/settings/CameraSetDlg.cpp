/*
 * Runs the camera settings sheet: a tree picks one of nine slots, and the camera type decides
 * which of two parallel page sets fills it. SwitchPage makes the chosen page current_, and the
 * Apply, Refresh and camera events are handed on to that page. Edits come back through the page's
 * modified hook, which enables Apply. The page index is kept outside the sheet, so a new sheet
 * opens at the page last picked in the tree.
 */
#include "server/ui/settings/CameraSetDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/AVSettingDlg.h"
#include "server/ui/settings/DDNSDlg.h"
#include "server/ui/settings/FTPDlg.h"
#include "server/ui/settings/NetworkDlg.h"
#include "server/ui/settings/PPPoEDlg.h"
#include "server/ui/settings/PtzSettingDlg.h"
#include "server/ui/settings/RECSettingDlg.h"
#include "server/ui/settings/SMTPDlg.h"
#include "server/ui/settings/StarDotAvSettingDlg.h"
#include "server/ui/settings/StarDotNetworkDlg.h"
#include "server/ui/settings/StarDotStatusInfoDlg.h"
#include "server/ui/settings/StatusInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace server {

namespace {

// Set without a range check; SwitchPage treats a value outside the slots as 0.
int g_lastPageIndex = 0;

// The position is the page index and must match the order of console_ and starDot_. The text ids
// need not rise, as 245 in slot 6 shows.
constexpr int kItemTexts[CCameraSetDlg::kPageCount] = {168, 169, 170, 171, 172, 173, 245, 174, 264};

}  // namespace

int CCameraSetDlg::LastPageIndex() { return g_lastPageIndex; }
void CCameraSetDlg::SetLastPageIndex(int index) { g_lastPageIndex = index; }

CCameraSetDlg::CCameraSetDlg(CameraSheetContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setWindowTitle(LangText(175));
    tree_ = Bind(kIdTree, new QTreeWidget(this));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(130);
    for (const int text : kItemTexts) tree_->addTopLevelItem(new QTreeWidgetItem({LangText(text)}));

    auto* frame = Bind(kIdFrame, new QFrame(this));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setMinimumSize(420, 330);
    auto* pages = new QGridLayout(frame);

    auto* camera = Bind(kIdCamera, new QComboBox(this));
    camera->hide();  // identifies the camera only

    auto* all = Bind(kIdAllGroup, new QGroupBox(LangText(251), this));
    auto* yes = Bind(kIdYes, new QRadioButton(LangText(213), all));
    auto* no = Bind(kIdNo, new QRadioButton(LangText(214), all));
    auto* onlyGroup = Bind(kIdOnlyThisGroup, new QCheckBox(LangText(343), all));
    auto* allRow = new QHBoxLayout(all);
    allRow->addWidget(yes);
    allRow->addWidget(no);
    allRow->addWidget(onlyGroup);
    allRow->addStretch(1);

    auto* refresh = Bind(kIdRefresh, new QPushButton(LangText(176), this));
    auto* apply = Bind(kIdApply, new QPushButton(LangText(144), this));
    auto* ok = Bind(kIdOk, new QPushButton(LangText(130), this));
    auto* cancel = Bind(kIdCancel, new QPushButton(LangText(131), this));
    for (QPushButton* button : {refresh, apply, ok, cancel}) {
        button->setAutoDefault(false);  // Enter presses nothing
        button->setDefault(false);
    }

    auto* right = new QVBoxLayout;
    right->addWidget(frame, 1);
    right->addWidget(all);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {refresh, apply, ok, cancel}) buttons->addWidget(button);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(tree_);
    top->addLayout(right, 1);

    // Both page sets, so every page the switch can show has a window.
    console_ = {new CStatusInfoDlg(context_, frame),  new CAVSettingDlg(context_, frame),
                new CNetworkDlg(context_, frame),     new CPPPoEDlg(context_, frame),
                new CDDNSDlg(context_, frame),        new CSMTPDlg(context_, frame),
                new CFTPDlg(context_, frame),         new CRECSettingDlg(context_, frame),
                new CPtzSettingDlg(context_, frame)};
    // Slots 3 to 6 have no page in this set, so code that takes a page from it has to check for
    // null. The last two pages are objects of their own, not shared with console_.
    starDot_ = {new CStarDotStatusInfoDlg(context_, frame),
                new CStarDotAvSettingDlg(context_, frame),
                new CStarDotNetworkDlg(context_, frame),
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                new CRECSettingDlg(context_, frame),
                new CPtzSettingDlg(context_, frame)};
    // The pages of both sets share one grid cell, so they are all hidden here, and SwitchPage then
    // shows at most one at a time.
    for (auto* set : {&console_, &starDot_}) {
        for (CSettingsPage* page : *set) {
            if (!page) continue;
            page->hide();
            page->modified = [this] { OnPageModified(); };
            pages->addWidget(page, 0, 0);
        }
    }

    if (context_.channel) {
        const CameraEntry entry = context_.channel->Camera();
        camera->addItem(QString::fromStdString(
            SettingsCameraLine(context_.channel->CameraType(), entry.position, entry.dvrChannel, entry.name, entry.address)));
    } else {
        camera->addItem(QString());
    }
    camera->setCurrentIndex(0);

    // The page and the tree are set before the signals are connected below, so this start does not
    // pass through OnTreeSelection. An index out of range shows page 0 and selects no tree item.
    SwitchPage(g_lastPageIndex);
    if (QTreeWidgetItem* item = tree_->topLevelItem(g_lastPageIndex)) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(item);
    }
    // Filling the page may have called the modified hook, so the mark is cleared after it.
    SetModified(false);
    const bool applyAll = context_.settings && context_.settings->applyToAllCameras;
    (applyAll ? yes : no)->setChecked(true);
    onlyGroup->setChecked(context_.settings && context_.settings->onlyThisGroup);

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnTreeSelection(item ? tree_->indexOfTopLevelItem(item) : 0); });
    connect(camera, QOverload<int>::of(&QComboBox::activated), this, [this] { OnCameraChosen(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(yes, &QRadioButton::clicked, this, [this] { OnSettingAll(true); });
    connect(no, &QRadioButton::clicked, this, [this] { OnSettingAll(false); });
    connect(onlyGroup, &QCheckBox::clicked, this, [this](bool on) { OnOnlyThisGroup(on); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// The frame is the parent of the pages and deletes them; the two sets only point at them.
CCameraSetDlg::~CCameraSetDlg() = default;

std::int32_t CCameraSetDlg::CameraType() const { return context_.channel ? context_.channel->CameraType() : 0; }

// isHidden asks whether the page itself is hidden; isVisible would also be false as long as the
// sheet has not been opened.
bool CCameraSetDlg::CurrentPageShown() const { return current_ && !current_->isHidden(); }

void CCameraSetDlg::SwitchPage(int index) {
    if (index < 0 || index >= kPageCount) index = 0;
    if (current_) current_->hide();
    const std::int32_t type = CameraType();
    const SettingsPageSwitch choice = SwitchSettingsPage(type, index);
    // Kept for OnCameraChosen, which compares it to see whether the page has to be chosen again.
    shownType_ = type;
    current_ = (choice.starDotSet ? starDot_ : console_)[static_cast<std::size_t>(index)];
    if (!current_) return;  // an empty slot gets no message
    // If the choice says not shown, the page stays hidden but is still current_ and still gets its
    // message.
    if (choice.shown) current_->show();
    current_->OnShowPage(0);
}

void CCameraSetDlg::OnTreeSelection(int index) {
    if (index < 0 || index >= kPageCount) index = 0;
    if (console_[static_cast<std::size_t>(index)] == current_) return;
    SwitchPage(index);
    g_lastPageIndex = index;
}

void CCameraSetDlg::OnCameraChosen() {
    // A different camera type may need the other page set, so the slot is switched again. The
    // page, new or not, is then told about the camera.
    if (CameraType() != shownType_) SwitchPage(g_lastPageIndex);
    if (current_) current_->OnSelectCamera(0);
}

// The flag and the Apply button change together here, so code that alters one should go through
// this method.
void CCameraSetDlg::SetModified(bool on) {
    modified_ = on;
    Control(kIdApply)->setEnabled(on);
}

void CCameraSetDlg::OnApply() {
    if (current_) current_->OnApply(0);
    SetModified(false);
}

void CCameraSetDlg::OnRefresh() {
    if (current_) current_->OnRefresh(0);
}

void CCameraSetDlg::OnSettingAll(bool on) {
    // Stored at the click, not at Apply. The mark enables Apply, so the page can be sent to the
    // new choice of cameras.
    if (context_.settings) context_.settings->applyToAllCameras = on ? 1 : 0;
    SetModified(true);
}

void CCameraSetDlg::OnOnlyThisGroup(bool on) {
    if (context_.settings) context_.settings->onlyThisGroup = on ? 1 : 0;
    SetModified(true);
}

void CCameraSetDlg::OnPageModified() { SetModified(true); }

void CCameraSetDlg::OnOk() {
    // An untouched sheet closes without passing anything to the page.
    if (modified_) OnApply();
    accept();
}

void CCameraSetDlg::OnCancel() {
    SetModified(false);
    // The base version is named because a plain reject() would call the override below, which
    // calls back here without end.
    QDialog::reject();
}

void CCameraSetDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // QDialog would answer Escape by calling reject and so close the sheet.
        event->accept();  // the sheet stays open
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CCameraSetDlg::reject() {
    // The close box; Escape never gets here.
    OnCancel();
}

}  // namespace server
