/*
 * Runs the camera search pane: replies from devices become tree entries and rows, and edited rows
 * are saved back. A reply reaches OnMessage as kMsgDeviceFound, OnDeviceFound hands the slow part
 * to worker_, and the result returns as kMsgFoundOutcome for OnFoundOutcome to show. Saves go the
 * same way through RunSaves and kMsgSavesDone. The worker leaves widgets alone and sends messages
 * to receiver_ instead, waiting for the answer where the tree is changed. scan_ tells the results
 * of a replaced scan apart, and inFlight_ counts jobs whose answer is not yet handled.
 */
#include "server/ui/IPCameraSearchDlg.h"

#include "platform/FixedText.h"
#include "server/DataManager.h"
#include "server/FoundCameraModel.h"
#include "server/LangString.h"
#include "server/ServerSettings.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/ModifyNetWorkDlg.h"
#include "server/ui/SearchGrid.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace server {

namespace {

// Messages the pane sends to its own receiver. kMsgFoundOutcome carries a FoundOutcome,
// kMsgRunOnWindow a WindowCall to be run on the window's thread, and kMsgSavesDone an lParam of 1
// when a new scan is to follow.
constexpr std::uint32_t kMsgFoundOutcome = 2641;
constexpr std::uint32_t kMsgRunOnWindow = 2642;
constexpr std::uint32_t kMsgSavesDone = 2643;
constexpr int kStringAdded = 320;
constexpr int kStringDiscoveryFailed = 2605;
constexpr int kStringNotAdded = 2606;
// The longest the worker waits for the window to run one call on the tree.
constexpr auto kWindowCallLimit = std::chrono::seconds(30);

// A column starts with heading and width; OnInitDialog then replaces the heading by string number
// text, except where that is 0, as for the "|" bar.
struct ColumnText {
    const char* heading;
    int width;
    int text;  // 0: keeps its heading
};
// In column order: OnInitDialog uses column numbers below kColumnCount as the index here, so a
// column that is added or moved must change in both places.
constexpr ColumnText kColumns[] = {{"ID", 30, 104},        {"Group", 80, 105},      {"No.", 60, 329},
                               {"Channel", 60, 106},   {"Name", 70, 107},       {"UserName", 70, 108},
                               {"PassWord", 70, 109},  {"|", 20, 0},            {"Address", 145, 110},
                               {"Port", 100, 111},     {"CmdPort", 100, 342},   {"Camera Type", 80, 112},
                               {"MAC Address", 120, 113}};

std::string Fit(const std::string& text, std::size_t maxBytes) {
    return text.substr(0, platform::FixedText::CutLength(text, maxBytes));
}

// Pads to two digits: 5 becomes "05", while 80 and 8000 stay as they are. The buffer holds the
// longest 32-bit value, "-2147483648", with its end.
std::string TwoDigits(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

using WindowCall = std::function<void()>;

}  // namespace

// What the worker found out about one device.
struct CIPCameraSearchDlg::FoundOutcome {
    // The value of scan_ when the device was reported. A default outcome has an empty MAC as well,
    // by which OnFoundOutcome drops it.
    std::uint64_t scan = 0;
    common::CameraRow row;
    std::string netmask;
    std::string gateway;
    std::vector<common::CameraRow> moreChannels;  // further channels stored
    std::vector<std::string> refusals;            // why it was not (all) added
};

// The device tree as the worker's saves see it: every call runs on the
// window's thread, the worker waiting for it.
class CIPCameraSearchDlg::GuiTree : public IDeviceTree {
public:
    GuiTree(IDeviceTree& tree, platform::WindowId window) : tree_(tree), window_(window) {}
    void InsertCameraItem(CameraEntry& entry) override {
        // The call works on a shared copy, so it still has a live object if the worker has stopped
        // waiting. What the tree changed is taken over after a delivered call; otherwise entry
        // stays as it was.
        auto copy = std::make_shared<CameraEntry>(entry);
        if (Call([this, copy] { tree_.InsertCameraItem(*copy); })) entry = *copy;
    }
    void RemoveCamera(const CameraEntry& entry) override {
        Call([this, entry] { tree_.RemoveCamera(entry); });
    }
    void OnAddCamera() override {
        Call([this] { tree_.OnAddCamera(); });
    }
    std::int32_t SelectedGroupId() const override { return tree_.SelectedGroupId(); }
    void Cancel() { cancel_.Cancel(); }

private:
    // Hands the call to the window's thread and waits until it is delivered, the limit has passed
    // or Cancel is called. False means the caller must not count on its effect.
    bool Call(WindowCall call) {
        const platform::SendResult result =
            platform::SendMessage(window_, platform::Message(kMsgRunOnWindow, 0, 0, platform::MessagePayload::Of(std::move(call))),
                                  kWindowCallLimit, &cancel_);
        return result.Delivered();
    }
    IDeviceTree& tree_;
    platform::WindowId window_;
    platform::SendCancel cancel_;
};

CIPCameraSearchDlg::CIPCameraSearchDlg(SearchPaneParts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    // The receiver comes first because GuiTree needs its id, and the saver last because it is
    // built on the entries and the tree.
    receiver_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& m) { return OnMessage(m); });
    guiTree_ = std::make_unique<GuiTree>(parts_.tree, receiver_->Id());
    entries_ = std::make_unique<CDataStoreEntries>(parts_.store);
    passwords_ = std::make_unique<CCameraPasswordStore>(parts_.store);
    saver_ = std::make_unique<CCameraEntrySaver>(*entries_, *guiTree_);
    saver_->SetStatus([this](const std::string& text) {
        // From the worker: the status line is the window's.
        platform::PostMessage(receiver_->Id(), platform::Message(kMsgRunOnWindow, 0, 0,
                                                                 platform::MessagePayload::Of(WindowCall([this, text] {
                                                                     SetStatus(text);
                                                                 }))));
    });

    Bind(kIdCameraGroup, new QGroupBox(this));
    Bind(kIdSearchGroup, new QGroupBox(this));
    auto* separator = Bind(kIdSeparator, new QFrame(this));
    separator->setFrameShape(QFrame::HLine);
    cameraList_ = Bind(kIdCameraList, new CSearchGrid(this));
    searchList_ = Bind(kIdSearchList, new CSearchGrid(this));
    Bind(kIdStatus, new QLabel(this));
    for (int id : {kIdSaveCameraList, kIdSaveSearchList, kIdRescan, kIdNewCameraSet, kIdModifyNetwork}) {
        auto* button = Bind(id, new QPushButton(this));
        connect(button, &QPushButton::clicked, this, [this, id] {
            switch (id) {
            case kIdSaveCameraList: OnSaveCameraList(); break;
            case kIdSaveSearchList: OnSaveSearchList(); break;
            case kIdRescan: OnRescan(); break;
            case kIdNewCameraSet: OnNewCameraSet(); break;
            default: OnModifyNetwork(); break;
            }
        });
    }
    for (CSearchGrid* list : {cameraList_, searchList_}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) { ShowMenu(*list, at); });
    }
    connect(cameraList_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { OnCameraListDblClk(row, column); });
    connect(searchList_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnSearchListDblClk(row); });
}

CIPCameraSearchDlg::~CIPCameraSearchDlg() { OnDestroy(); }

// The order matters. Discovery stops first so that it brings no further devices. Then waiting tree
// calls are cancelled, because the thread they wait for is busy here and cannot serve them. The
// worker is stopped last. The destructor calls this while the members used by the worker's jobs
// still exist.
void CIPCameraSearchDlg::OnDestroy() {
    parts_.discovery.Stop();
    guiTree_->Cancel();
    worker_.Stop();
}

std::int64_t CIPCameraSearchDlg::OnMessage(const platform::Message& message) {
    switch (message.number) {
    case kMsgDeviceFound:
        if (const auto* device = message.payload.As<DiscoveredDevice>()) OnDeviceFound(*device);
        return 0;
    case kMsgFoundOutcome:
        if (const auto* outcome = message.payload.As<FoundOutcome>()) OnFoundOutcome(*outcome);
        // Counted down after the rows are in, so Idle does not turn true before a found device is
        // shown. A dropped outcome counts as well.
        --inFlight_;
        return 0;
    case kMsgRunOnWindow:
        if (const auto* call = message.payload.As<WindowCall>()) (*call)();
        return 0;
    case kMsgSavesDone:
        --inFlight_;
        // The saved values come into the rows while the controls are still locked. After the
        // unlocking, an lParam of 1 starts a new scan, and 0 leaves the search as it is.
        RefreshLists();
        SetBusy(false);
        if (message.lParam != 0) OnRescan();
        return 0;
    default:
        return 0;
    }
}

void CIPCameraSearchDlg::OnInitDialog() {
    for (CSearchGrid* list : {cameraList_, searchList_}) {
        std::vector<std::pair<std::string, int>> columns;
        for (const ColumnText& column : kColumns) columns.emplace_back(column.heading, column.width);
        list->SetColumns(columns);
        // Set before rows are filled, since AddCameraRow writes the passwords through this store.
        list->SetPasswordStore(passwords_.get());
        list->DeleteAllItems();
    }
    StartDiscovery();
    // The column headings and captions from the string table.
    for (CSearchGrid* list : {cameraList_, searchList_}) {
        for (int c = 0; c < kColumnCount; ++c) {
            if (kColumns[c].text != 0) list->SetHeading(c, LangText(kColumns[c].text));
        }
    }
    ControlAs<QGroupBox>(kIdCameraGroup)->setTitle(LangText(114));
    ControlAs<QGroupBox>(kIdSearchGroup)->setTitle(LangText(115));
    ControlAs<QPushButton>(kIdSaveCameraList)->setText(LangText(116));
    ControlAs<QPushButton>(kIdSaveSearchList)->setText(LangText(116));
    ControlAs<QPushButton>(kIdNewCameraSet)->setText(LangText(117));
    ControlAs<QPushButton>(kIdRescan)->setText(LangText(118));
    ControlAs<QPushButton>(kIdModifyNetwork)->setText(LangText(119));
    // From here on resizeEvent places the controls. The call below applies the present size at
    // once; null is allowed because the event is not read.
    initialised_ = true;
    resizeEvent(nullptr);
}

void CIPCameraSearchDlg::StartDiscovery() {
    if (parts_.discovery.Start(receiver_->Id())) return;
    // Another program may hold the reply port: say so instead of showing an
    // empty list without a word.
    const std::string text = LoadLangString(kStringDiscoveryFailed) + " " + std::to_string(parts_.discovery.ReplyPort());
    SetStatus(text);
    Log(text);
}

void CIPCameraSearchDlg::resizeEvent(QResizeEvent*) {
    if (!initialised_) return;
    const int w = width();
    const int h = height();
    // The upper part has a fixed height and the search list takes the rest. With a width of 800
    // and a height of 700, the status line ends at 645 and the save button starts at 650, while
    // the search list runs from 430 to 665 and the lower buttons start at 670.
    Control(kIdCameraGroup)->setGeometry(0, 0, w, 395);
    cameraList_->setGeometry(5, 20, w - 10, 340);
    Control(kIdSaveCameraList)->setGeometry(w - 150, 365, 100, 24);
    Control(kIdStatus)->setGeometry(5, 365, w - 160, 24);
    Control(kIdSeparator)->setGeometry(0, 398, w, 7);
    Control(kIdSearchGroup)->setGeometry(0, 410, w, h - 410);
    searchList_->setGeometry(5, 430, w - 10, h - 465);
    Control(kIdNewCameraSet)->hide();
    Control(kIdRescan)->setGeometry(10, h - 30, 150, 24);
    Control(kIdModifyNetwork)->setGeometry(180, h - 30, 150, 24);
    Control(kIdSaveSearchList)->setGeometry(w - 150, h - 30, 100, 24);
    // The lists lie on their group boxes.
    cameraList_->raise();
    searchList_->raise();
    for (int id : {kIdSaveCameraList, kIdStatus, kIdRescan, kIdModifyNetwork, kIdSaveSearchList}) Control(id)->raise();
}

void CIPCameraSearchDlg::SetStatus(const std::string& text) {
    ControlAs<QLabel>(kIdStatus)->setText(QString::fromStdString(text));
    if (statusShown) statusShown(text);
}

std::string CIPCameraSearchDlg::StatusText() const { return ControlAs<QLabel>(kIdStatus)->text().toStdString(); }

void CIPCameraSearchDlg::Log(const std::string& line) {
    if (parts_.log) parts_.log(line);
}

// The count rises when a job is posted and falls in OnMessage, so an answer still waiting in the
// queue counts as work too.
bool CIPCameraSearchDlg::Idle() const { return inFlight_ == 0; }

// Appends an entry as a row: first the kinds of its cells, then the drop-down choices, then the
// texts. The group is shown as "NEW" when no stored group has the entry's number, as for a found
// device with group -1.
void CIPCameraSearchDlg::AddCameraRow(CSearchGrid& list, const CameraEntry& entry) {
    const int n = list.InsertRow();
    list.SetBackground(n, kColBar, QColor(128, 128, 128));
    for (int column : {kColName, kColUser, kColAddress, kColPort, kColCommandPort}) {
        list.SetCellKind(n, column, CSearchGrid::Cell::Edit);
    }
    list.SetCellKind(n, kColPassword, CSearchGrid::Cell::Password);
    std::vector<std::string> groups{"NEW"};
    std::string groupName = "NEW";
    for (const auto& group : parts_.store.Groups()) {
        groups.push_back(group.GroupName);
        if (group.ID == entry.group) groupName = group.GroupName;
    }
    list.SetCellList(n, kColGroup, groups);
    std::vector<std::string> types;
    for (const auto& type : parts_.store.CameraTypes()) types.push_back(type.CameraTypeName);
    list.SetCellList(n, kColType, types);
    list.SetText(n, kColId, std::to_string(n + 1));
    list.SetText(n, kColGroup, groupName);
    // Position and channel count from 0 in the entry and from 1 on the screen: channel 0 shows 1,
    // and position -1 shows 0. SelectedCamera relies on this for the channel.
    list.SetText(n, kColNo, std::to_string(entry.position + 1));
    list.SetText(n, kColChannel, std::to_string(entry.dvrChannel + 1));
    list.SetText(n, kColName, entry.name);
    list.SetText(n, kColUser, entry.user);
    list.SetText(n, kColAddress, entry.address);
    list.SetText(n, kColPort, TwoDigits(entry.port));
    list.SetText(n, kColCommandPort, TwoDigits(entry.commandPort));
    list.SetText(n, kColMac, entry.mac);
    // Through the grid's password store: the entry's edit copy.
    list.SetText(n, kColPassword, entry.pendingPassword.empty() ? entry.password : entry.pendingPassword);
    list.SetText(n, kColType, parts_.store.GetCameraTypeName(entry.type));
    if (rowAdded) rowAdded(entry, &list == cameraList_);
}

// Rebuilds both lists from the store. Entries of group -1 go to the search list, the others to the
// camera list if their group is selected or the selection is -2, which lets all groups through.
// With group 3 selected, an entry of group 5 gets no row.
void CIPCameraSearchDlg::RefreshLists() {
    cameraList_->DeleteAllItems();
    searchList_->DeleteAllItems();
    const std::int32_t selected = parts_.tree.SelectedGroupId();
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        if (entry.group == -1) {
            AddCameraRow(*searchList_, entry);
        } else if (selected == -2 || selected == entry.group) {
            AddCameraRow(*cameraList_, entry);
        }
    }
}

// Gives the rows already shown the present group names, "NEW" first as in AddCameraRow, without
// rebuilding the rows.
void CIPCameraSearchDlg::FillGroupCombo() {
    std::vector<std::string> groups{"NEW"};
    for (const auto& group : parts_.store.Groups()) groups.push_back(group.GroupName);
    for (CSearchGrid* list : {cameraList_, searchList_}) {
        for (int row = 0; row < list->rowCount(); ++row) list->SetCellList(row, kColGroup, groups);
    }
}

// Turns a reply into a camera row without group or position and posts the rest to the worker,
// since probing a device can take time. Nothing is shown yet: even a device that is not to be
// added automatically appears through OnFoundOutcome.
void CIPCameraSearchDlg::OnDeviceFound(const DiscoveredDevice& device) {
    common::CameraRow row;
    row.ID = -1;
    row.GroupID = -1;
    row.CameraPos = -1;
    row.CameraDVRCH = 0;
    row.CameraEMapLevel = row.CameraEMapX = row.CameraEMapY = -1;
    row.CameraIP = Fit(device.address, 50);
    row.CameraMac = Fit(device.mac, 50);
    row.CameraPort = device.port;
    row.CmdPort = device.commandPort;
    row.CameraUserName = Fit(parts_.settings.newCameraUser, 20);
    row.CameraPassword = Fit(parts_.settings.newCameraPassword, 20);
    const FoundCameraModel model = ModelOfFoundDevice(device.name, device.channelCount);
    row.CameraName = model.name;
    row.CameraType = model.type;
    if (!parts_.store.IsEntryMacFree(row.CameraMac)) return;  // a known device is not shown again

    std::vector<std::string> refusals;
    bool autoAdd = parts_.settings.addCameraOnConnect != 0 && !parts_.store.IsCameraTableFull();
    if (autoAdd && !device.addressMatchesSender) {
        // Anyone can name any address in a reply: such a device is listed,
        // but never sent the new-camera account.
        autoAdd = false;
        refusals.push_back("reports " + device.address + " but answered from " + device.senderAddress);
    }
    std::int32_t moreChannels = 0;
    // Channels to store besides channel 0. Type 2 gives 3, so channels 0 to 3 are stored. Type 6
    // with 8 reported channels gives 7, if kMaxDvrChannels allows 8; a report of 0 gives -1, and
    // the worker's loop does not run.
    if (model.type == 2) moreChannels = 3;
    if (model.type == 6) moreChannels = std::clamp(device.channelCount, 0, kMaxDvrChannels) - 1;

    FoundOutcome outcome;
    outcome.scan = scan_.load();
    outcome.row = row;
    outcome.netmask = device.netmask;
    outcome.gateway = device.gateway;
    outcome.refusals = refusals;
    // Counted before the job is posted, so Idle cannot be true between the post and its answer.
    ++inFlight_;
    const platform::WindowId window = receiver_->Id();
    worker_.Post([this, outcome, autoAdd, moreChannels, window]() mutable {
        // A job of a replaced scan does no work but still posts an empty outcome, because
        // OnMessage has to count it down.
        if (outcome.scan != scan_.load()) return platform::PostMessage(window, platform::Message(kMsgFoundOutcome, 0, 0, platform::MessagePayload::Of(FoundOutcome{})));
        common::CameraRow& found = outcome.row;
        if (autoAdd) {
            if (parts_.store.ProbeCamera(found.CameraType, found.CameraIP, found.CameraPort, found.CameraUserName,
                                         found.CameraPassword)) {
                // A group is looked for once the device has answered the new-camera account. Until
                // then GroupID stays -1, which means found but not added.
                found.GroupID = parts_.store.GetGroupForNewCamera();
                if (found.GroupID < 0) outcome.refusals.push_back("no group has room");
            } else {
                outcome.refusals.push_back("it did not answer the new-camera account");
            }
        }
        // A camera the store does not take falls back to group -1. It is then listed as found, and
        // the loop below, which tests GroupID, stores no further channels.
        if (found.GroupID >= 0 && !parts_.store.AddCamera(found)) found.GroupID = -1;
        for (std::int32_t channel = 1; found.GroupID >= 0 && channel <= moreChannels; ++channel) {
            if (parts_.store.IsCameraTableFull()) {
                // The loop counts channels from 0 and the text from 1: a table that is full before
                // channel 2 is stored is reported as full from channel 3.
                outcome.refusals.push_back("the camera table is full from channel " + std::to_string(channel + 1));
                break;
            }
            // A further channel is the first one's row with another channel number, so they share
            // address, MAC and account. Just those the store took are passed on to the window.
            common::CameraRow more = found;
            more.CameraDVRCH = channel;
            if (parts_.store.AddCamera(more)) outcome.moreChannels.push_back(more);
        }
        return platform::PostMessage(window, platform::Message(kMsgFoundOutcome, 0, 0, platform::MessagePayload::Of(outcome)));
    });
}

// Shows the worker's result on the window's thread: the device first, then its further channels,
// then the reasons why it was not fully added. The reasons come last so that they, and not the
// "added" text, remain in the status line.
void CIPCameraSearchDlg::OnFoundOutcome(const FoundOutcome& outcome) {
    if (outcome.scan != scan_.load() || outcome.row.CameraMac.empty()) return;  // a replaced scan's device
    // Asked again because two replies from one device can both pass the test in OnDeviceFound
    // before either outcome is handled.
    if (!parts_.store.IsEntryMacFree(outcome.row.CameraMac)) return;
    CameraEntry entry;
    CDataManager::CameraRowToEntry(outcome.row, entry);
    // Set before the entry is handed on, so that the tree and the network dialog receive netmask
    // and gateway with it.
    entry.dialogTexts[0] = outcome.netmask;
    entry.dialogTexts[1] = outcome.gateway;
    parts_.tree.InsertCameraItem(entry);
    if (networkDlg_ && networkDlg_->isVisible()) networkDlg_->AddDevice(entry);
    const std::int32_t selected = parts_.tree.SelectedGroupId();
    const std::string added = entry.address + ":" + std::to_string(entry.port) + " " + LoadLangString(kStringAdded);
    // A camera that was given a group goes to the camera list when that group or -2 is selected.
    // With group 3 selected, one added to group 5 gets its row in the search list.
    if (entry.group == -1 || (selected != -2 && selected != entry.group)) {
        AddCameraRow(*searchList_, entry);
    } else {
        AddCameraRow(*cameraList_, entry);
        SetStatus(added);
    }
    for (const common::CameraRow& more : outcome.moreChannels) {
        // Further channels differ from the first in number, position and channel, which come from
        // their stored rows. The tree gets them in any case, the camera list when their group is
        // shown.
        CameraEntry channel = entry;
        channel.ID = more.ID;
        channel.position = more.CameraPos;
        channel.dvrChannel = more.CameraDVRCH;
        parts_.tree.InsertCameraItem(channel);
        if (selected == -2 || selected == entry.group) {
            AddCameraRow(*cameraList_, channel);
            SetStatus(added);
        }
    }
    for (const std::string& why : outcome.refusals) {
        const std::string text = entry.mac + " " + LoadLangString(kStringNotAdded) + " " + why;
        SetStatus(text);
        Log(text);
    }
}

// Starts the search over. Devices without a group leave the tree, cameras with a group stay, and
// the lists are rebuilt before discovery listens again.
void CIPCameraSearchDlg::OnRescan() {
    if (parts_.discovery.IsRunning()) parts_.discovery.Stop();
    ++scan_;  // what the last scan still has under way is dropped
    // A copy, because RemoveCamera may change the store's entries while the loop runs.
    const std::vector<CameraEntry> entries = parts_.store.CameraEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->group < 0) parts_.tree.RemoveCamera(*it);
    }
    RefreshLists();
    StartDiscovery();
}

// Finds the entry behind the selected row by MAC and channel together, since the channels of one
// recorder share a MAC. The row counts channels from 1, so the text "3" matches dvrChannel 2. On
// false, camera is left untouched.
bool CIPCameraSearchDlg::SelectedCamera(CameraEntry& camera) const {
    const int row = cameraList_->SelectedRow();
    if (row < 0) return false;
    const std::string mac = cameraList_->Text(row, kColMac);
    const std::int32_t channel = std::atoi(cameraList_->Text(row, kColChannel).c_str());
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        if (entry.mac == mac && entry.dvrChannel + 1 == channel) {
            camera = entry;
            return true;
        }
    }
    return false;
}

// False means an unknown id, no selected row or, when adding a found camera, no group to put it
// in. A selected row whose entry is gone still gives true.
bool CIPCameraSearchDlg::OnCommand(int id) {
    switch (id) {
    case kMenuAddCamera: parts_.tree.OnAddCamera(); return true;
    case kMenuModifyCamera: return OnModifyCamera();
    case kMenuDeleteCamera: return OnDeleteCamera();
    case kMenuCameraSet: return OnCameraSet();
    case kMenuAddFound: return OnAddFoundCamera();
    case kMenuModifyFound: return OnModifyFoundCamera();
    default: return false;
    }
}

// Builds the menu for the clicked list. Without a selection, the camera list greys the commands
// that need a camera, while the search list gets no commands at all.
void CIPCameraSearchDlg::ShowMenu(CSearchGrid& list, const QPoint& at) {
    QMenu menu(this);
    const bool selected = list.SelectedRow() >= 0;
    auto add = [&](int id, int text, bool enabled) {
        QAction* action = menu.addAction(LangText(text));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    if (&list == cameraList_) {
        add(kMenuAddCamera, 120, true);
        add(kMenuModifyCamera, 122, selected);
        add(kMenuDeleteCamera, 121, selected);
        add(kMenuCameraSet, 123, selected);
    } else if (selected) {
        add(kMenuAddFound, 120, true);
        add(kMenuModifyFound, 122, true);
    }
    // Returns after the menu has closed, which is why the menu can live on the stack.
    menu.exec(list.viewport()->mapToGlobal(at));
}

bool CIPCameraSearchDlg::OnDeleteCamera() {
    if (cameraList_->SelectedRow() < 0) return false;
    CameraEntry camera;
    if (!SelectedCamera(camera)) return true;
    // No question, as in the device tree; the recordings and their index
    // rows stay.
    parts_.tree.RemoveCamera(camera);
    common::CameraRow row;
    row.ID = camera.ID;
    row.CameraIP = camera.address;
    row.CameraPort = camera.port;
    row.CmdPort = camera.commandPort;
    row.CameraMac = camera.mac;
    row.CameraName = camera.name;
    row.CameraUserName = camera.user;
    row.CameraPassword = camera.password;
    row.CameraType = camera.type;
    row.CameraDVRCH = camera.dvrChannel;
    // DeleteCamera gets the camera's number, address and account from the entry, but no group,
    // position or map place: these are passed as -1.
    row.GroupID = row.CameraPos = -1;
    row.CameraEMapLevel = row.CameraEMapX = row.CameraEMapY = -1;
    parts_.store.DeleteCamera(row);
    RefreshLists();
    // The device may still answer on the network, and a new scan can list it again once its MAC is
    // free.
    OnRescan();
    return true;
}

bool CIPCameraSearchDlg::OnCameraSet() {
    if (cameraList_->SelectedRow() < 0) return false;
    CameraEntry camera;
    if (SelectedCamera(camera) && parts_.openSettings) parts_.openSettings(camera);
    return true;
}

void CIPCameraSearchDlg::OnNewCameraSet() {
    if (parts_.newCameraSet) parts_.newCameraSet();
}

void CIPCameraSearchDlg::OnModifyNetwork() {
    // The dialog is made at its first use and then kept, while OnInitDialog runs at each opening.
    // Its last part lets it start a rescan of this pane, and while it is visible OnFoundOutcome
    // passes new devices to it.
    if (!networkDlg_) {
        networkDlg_ = std::make_unique<CModifyNetWorkDlg>(
            CModifyNetWorkDlg::Parts{parts_.store, parts_.discovery, parts_.key, [this] { OnRescan(); }});
    }
    networkDlg_->OnInitDialog();
    RunModalDialog(networkDlg_.get());
}

// Collects a row's texts in the field order of CameraEntryInput. The fields are filled by position
// and are nearly all strings, so a swapped pair would still compile; OnModifyCamera and
// SaveCameraEntry depend on the same order.
CameraEntryInput CIPCameraSearchDlg::RowInput(const CSearchGrid& list, int row) const {
    return {list.Text(row, kColMac),  list.Text(row, kColChannel),     list.Text(row, kColGroup),
            list.Text(row, kColName), list.Text(row, kColUser),        list.Text(row, kColPassword),
            GetCameraHost(list.Text(row, kColAddress)), list.Text(row, kColPort), list.Text(row, kColCommandPort),
            list.Text(row, kColType), 0};
}

// Locks what could change rows or start another save or scan while the worker is saving.
// kMsgSavesDone unlocks it again.
void CIPCameraSearchDlg::SetBusy(bool busy) {
    for (int id : {kIdSaveCameraList, kIdSaveSearchList, kIdRescan, kIdModifyNetwork}) Control(id)->setEnabled(!busy);
    cameraList_->setEnabled(!busy);
    searchList_->setEnabled(!busy);
}

// Saves the inputs one after another on the worker and reports once at the end. With askCount,
// devices of type 4 and 6 are first asked for their channels; with rescanAfter, a new scan follows
// if at least one save succeeded.
void CIPCameraSearchDlg::RunSaves(std::vector<CameraEntryInput> inputs, bool askCount, bool rescanAfter) {
    SetBusy(true);
    ++inFlight_;
    const platform::WindowId window = receiver_->Id();
    worker_.Post([this, inputs = std::move(inputs), askCount, rescanAfter, window]() mutable {
        bool any = false;
        for (CameraEntryInput& input : inputs) {
            const std::int32_t type = parts_.store.FindCameraTypeId(input.type);
            if (askCount && (type == 4 || type == 6)) {
                // Only the second DVR kind answers; a DVR of type 4 is skipped.
                std::int32_t count = 0;
                if (!parts_.channelCount ||
                    !parts_.channelCount(type, input.address, std::atoi(input.port.c_str()), input.user,
                                         input.password, count)) {
                    // Without an answer this device is passed over, and the saves of the remaining
                    // ones go on.
                    continue;
                }
                input.channelCount = count;
            }
            // The save stands to the left of || so that it runs for each input that gets here. The
            // other way round, the first success would keep the later ones from being saved.
            any = saver_->SaveCameraEntry(input) == 1 || any;
        }
        platform::PostMessage(window, platform::Message(kMsgSavesDone, 0, any && rescanAfter ? 1 : 0));
    });
}

// The rows are read here, on the window's thread, so the worker gets plain texts and needs no
// widget. Channels are not asked for, unlike in OnSaveSearchList.
void CIPCameraSearchDlg::OnSaveCameraList() {
    std::vector<CameraEntryInput> inputs;
    for (int row = 0; row < cameraList_->rowCount(); ++row) inputs.push_back(RowInput(*cameraList_, row));
    RunSaves(std::move(inputs), false, true);
}

void CIPCameraSearchDlg::OnSaveSearchList() {
    std::vector<CameraEntryInput> inputs;
    for (int row = 0; row < searchList_->rowCount(); ++row) inputs.push_back(RowInput(*searchList_, row));
    RunSaves(std::move(inputs), true, true);
}

bool CIPCameraSearchDlg::OnAddFoundCamera() {
    const int row = searchList_->SelectedRow();
    if (row < 0) return false;
    // The group chosen in the row comes first. If FindGroupId knows none by that text, the store
    // picks one, and if that fails too the command ends without a save.
    std::int32_t group = parts_.store.FindGroupId(searchList_->Text(row, kColGroup));
    if (group < 0) group = parts_.store.GetGroupForNewCamera();
    if (group < 0) return false;
    CameraEntryInput input = RowInput(*searchList_, row);
    // The input carries the group as a name, so the group picked above has to replace the row's
    // own text.
    input.group = parts_.store.GetGroupName(group);
    RunSaves({input}, true, false);
    return true;
}

void CIPCameraSearchDlg::OnCameraListDblClk(int row, int column) {
    if (row < 0) return;
    // OnCameraSet works on the selected row and does not get row, so this relies on the double
    // click having selected it.
    if (column == kColBar) {
        OnCameraSet();
        return;
    }
    CameraEntryInput input = RowInput(*cameraList_, row);
    // The input is saved as editCamera left it; a false answer, or no such function, saves
    // nothing.
    if (parts_.editCamera && parts_.editCamera(input)) RunSaves({input}, false, false);
}

bool CIPCameraSearchDlg::OnModifyCamera() {
    if (cameraList_->SelectedRow() < 0) return false;
    CameraEntry camera;
    if (!SelectedCamera(camera)) return true;
    // Filled from the store's entry, not from the row's texts as a double click does, so text
    // typed into the row but not yet saved does not reach the editor.
    CameraEntryInput input{camera.mac,  std::to_string(camera.dvrChannel + 1), parts_.store.GetGroupName(camera.group),
                           camera.name, camera.user, camera.password, camera.address, std::to_string(camera.port),
                           std::to_string(camera.commandPort), parts_.store.GetCameraTypeName(camera.type), 0};
    if (parts_.editCamera && parts_.editCamera(input)) RunSaves({input}, false, false);
    return true;
}

void CIPCameraSearchDlg::OnSearchListDblClk(int row) {
    if (row < 0) return;
    CameraEntryInput input = RowInput(*searchList_, row);
    // Found devices are saved with the question for their channels. No rescan follows, so the
    // lists are just refreshed when the save is done.
    if (parts_.editCamera && parts_.editCamera(input)) RunSaves({input}, true, false);
}

bool CIPCameraSearchDlg::OnModifyFoundCamera() {
    const int row = searchList_->SelectedRow();
    if (row < 0) return false;
    CameraEntryInput input = RowInput(*searchList_, row);
    if (parts_.editCamera && parts_.editCamera(input)) RunSaves({input}, false, false);
    return true;
}

// Saves at once on the calling thread, without RunSaves: the controls are not locked, no message
// follows and the lists are not refreshed here. True stands for the saver's result 1.
bool CIPCameraSearchDlg::SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                                         const std::string& name, const std::string& user,
                                         const std::string& password, const std::string& address,
                                         const std::string& port, const std::string& commandPort,
                                         const std::string& typeName, int isNew) {
    // The tree's calls from the window's own thread are direct calls.
    return saver_->SaveCameraEntry(
               {mac, channel, group, name, user, password, address, port, commandPort, typeName, isNew}) == 1;
}

}  // namespace server
