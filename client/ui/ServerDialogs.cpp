/*
 * Builds two dialogs that keep the shared CServerData, the live channels and the trees of
 * CServerListDlg in step. Adding a server points the application's login context at it, loads its
 * rows and lets the server list make nodes and records from them; deleting one stops its channels
 * before its records and nodes go. A saved view is a set of flat records, one for each occupied
 * window, joined by their name, and OpenSavedView turns them back into channel assignments. A
 * camera record points to its channel while the channel holds its own copy of the record, so both
 * ends are updated together.
 */
#include "client/ui/ServerDialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "client/ClientTexts.h"
#include "client/LiveChannel.h"
#include "client/TessariumApp.h"
#include "platform/qt/ControlEvents.h"
#include "client/ui/ServerListDlg.h"
#include "platform/FixedText.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

using platform::SetControlId;

namespace {

QString Text(int id) {
    return QString::fromStdString(LoadLangString(id));
}

// Makes the table both dialogs use. widths[i] belongs to columns[i], and the handlers read the
// cells back by column number, so a new column must not move column 1, which holds the address or
// the view name.
QTreeWidget* MakeList(QWidget* parent, const QStringList& columns, const std::vector<int>& widths) {
    auto* list = new QTreeWidget(parent);
    SetControlId(list, 1276);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setUniformRowHeights(true);
    list->setIconSize(QSize(1, 18));  // rows 18 pixels high
    // Grid lines around every cell, and a selection that keeps its text readable.
    list->setStyleSheet(
        QStringLiteral("QTreeView::item { border: 1px solid #c0c0c0; height: 18px; }"
                       "QTreeView::item:selected { background: #3874c8; color: white; }"));
    for (std::size_t i = 0; i < widths.size(); ++i) list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

void Message(QWidget* parent, int id) {
    platform::ShowMessageBox(parent, LoadLangString(id), "Tessarium", platform::kMbOk);
}

// Joins the question, the address and text 1092 into one message. Only OK gives true; the callers
// return on anything else before they change any data.
bool Confirm(QWidget* parent, int question, const std::string& address) {
    const std::string text = LoadLangString(question) + address + LoadLangString(1092);
    return platform::ShowMessageBox(parent, text, "warnning",
                                    platform::kMbOkCancel | platform::kMbIconWarning) == platform::kIdOk;
}

QPushButton* Button(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(Text(textId), parent);
    SetControlId(button, id);
    return button;
}

}  // namespace

CAddCameraServerDlg::CAddCameraServerDlg(const LiveViewContext& context, CServerListDlg& serverList,
                                         QWidget* parent)
    : QDialog(parent), context_(context), serverList_(serverList) {
    setWindowTitle(Text(1091));
    list = MakeList(this, {QStringLiteral("ID"), Text(1079), Text(1080), Text(1161)}, {30, 160, 120, 120});
    addressEdit = new QLineEdit(QString::fromLatin1(kDefaultAddServerAddress), this);
    commandPortEdit = new QLineEdit(QStringLiteral("10001"), this);
    transferPortEdit = new QLineEdit(QStringLiteral("10002"), this);
    SetControlId(addressEdit, 1285);
    SetControlId(commandPortEdit, 1406);
    SetControlId(transferPortEdit, 1398);
    addButton = Button(this, 1281, 1093);
    deleteButton = Button(this, 1282, 1094);
    auto* box = new QGroupBox(Text(1092), this);
    auto* form = new QFormLayout;
    form->addRow(Text(1079), addressEdit);
    form->addRow(Text(1080), commandPortEdit);
    form->addRow(Text(1161), transferPortEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addLayout(form);
    boxLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(box);
    resize(460, 380);
    FillList();
    connect(addButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
}

// Rebuilds the rows from the server list's entries rather than from the fields, so the table shows
// the servers that really have a node in the trees. Rows are numbered from 1 in the order the
// servers were added.
void CAddCameraServerDlg::FillList() {
    list->clear();
    int row = 1;
    for (const auto& entry : serverList_.Entries()) {
        new QTreeWidgetItem(list, {QString::number(row++), QString::fromStdString(entry.serverAddress),
                                   QString::number(entry.commandPort), QString::number(entry.transferPort)});
    }
}

// Parses both ports before it touches address, so on failure the caller's address stays as it was.
// Blanks around the numbers are accepted, but an empty field or text such as "80a" fails the
// conversion and brings up the message.
bool CAddCameraServerDlg::ReadFields(std::string& address, int& commandPort, int& transferPort) {
    bool commandOk = false, transferOk = false;
    commandPort = commandPortEdit->text().trimmed().toInt(&commandOk);
    transferPort = transferPortEdit->text().trimmed().toInt(&transferOk);
    if (!commandOk || !transferOk) {
        platform::ShowMessageBox(this, "Please enter an integer.", "Tessarium",
                                 platform::kMbOk | platform::kMbIconWarning);
        return false;
    }
    address = addressEdit->text().trimmed().toStdString();
    return true;
}

bool CAddCameraServerDlg::OnAdd() {
    std::string address;
    int commandPort = 0, transferPort = 0;
    if (!ReadFields(address, commandPort, transferPort)) return false;
    // A server is known by its address alone: the same address with another port counts as already
    // present. The deletion code matches records by address too, so two entries with one address
    // could not be told apart there.
    if (serverList_.HasServer(address)) {
        Message(this, 1143);
        return false;
    }
    if (!Confirm(this, 1150, address)) return false;
    LoginContext& login = context_.app->login;
    // login is a reference to the application's own context, so the assignments below take effect
    // everywhere at once. This copy is what a failed login is undone with.
    const LoginContext previous = login;
    login.serverAddress = address;
    login.commandPort = commandPort;
    login.transferPort = transferPort;
    CServerData& data = *context_.data;
    common::UserRow user;
    // A login function set in the context takes the place of the CServerData call; both work on
    // the context just filled with the new address and ports.
    const bool loggedIn = context_.login ? context_.login(login) : data.Login(login, user);
    if (!loggedIn) {
        // Later camera records and the playback side read the login context:
        // it stays on the server that works.
        login = previous;
        Message(this, 1144);
        return false;
    }
    // The rows are loaded and the permissions applied before the trees are filled, because the
    // fill functions build nodes and records from the rows in data and stamp them with the current
    // login's address.
    data.FetchGroups(login);
    data.FetchCameras(login);
    data.FetchPermissions(login);
    data.FetchEMaps(login);
    data.ApplyPermissions();
    serverList_.FillCameraTree();
    // This must follow FillCameraTree: that call adds the server's entry, and FillEMapTree looks
    // the entry up by address to store the map root in it. In the other order RemoveServer would
    // have no map root to delete.
    serverList_.FillEMapTree();
    if (context_.playback) {
        context_.playback->FillSourceTree();
        context_.playback->AddDownloadClients(login.serverAddress + ":" + std::to_string(login.commandPort));
    }
    FillList();
    accept();
    return true;
}

// Takes a server out of the live list, the trees, the playback list, the maps and the groups.
// Channels and tiles are stopped while their records still exist, since the records are what leads
// to them.
void CAddCameraServerDlg::RemoveServerData(const std::string& address) {
    CServerData& data = *context_.data;
    auto& live = data.liveCameras;
    // Runs from the end so that erasing an item moves only those already visited. With items 0 to
    // 3 and 2 erased, old item 3 moves to 2, and the loop goes on with 1.
    for (std::size_t i = live.size(); i-- > 0;) {
        if (live[i].serverAddress != address) continue;
        if (CLiveChannel* channel = live[i].liveChannel) {
            channel->Stop();
            // The channel outlives the record, so its own copy must drop the node handle before
            // the node is deleted. A handle of 0 is ignored by SetCameraImage.
            channel->camera.cameraTreeItem = 0;
            channel->camera.liveChannel = nullptr;
            channel->SetUrl("");
        }
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Comes after the live records are erased: deleting nodes can change the tree's current item,
    // and its handler searches those records by node handle.
    serverList_.RemoveServer(address);
    auto& playback = data.playbackCameras;
    for (std::size_t i = playback.size(); i-- > 0;) {
        if (playback[i].serverAddress != address) continue;
        if (playback[i].playbackChannel && context_.playback)
            context_.playback->StopTile(playback[i].playbackChannel);
        playback.erase(playback.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (context_.playback) context_.playback->RemoveSource(address);
    std::erase_if(data.emaps, [&](const ClientEMapRecord& map) { return map.serverAddress == address; });
    std::erase_if(data.groups,
                  [&](const ClientGroupRecord& group) { return group.serverAddress == address; });
}

bool CAddCameraServerDlg::OnDelete() {
    std::string unusedAddress;
    int unusedCommand = 0, unusedTransfer = 0;
    // The values are not used, but both port fields must still hold integers before a deletion
    // goes on.
    if (!ReadFields(unusedAddress, unusedCommand, unusedTransfer)) return false;
    QTreeWidgetItem* row = list->currentItem();
    if (!row) return false;
    // The address is copied out because the row is deleted before the address is last used.
    const std::string address = row->text(1).toStdString();
    if (!Confirm(this, 1151, address)) return false;
    delete row;
    RemoveServerData(address);
    // Camera records and playback read the login context later: it goes back
    // to the server logged in before the deleted one (the last one left).
    LoginContext& login = context_.app->login;
    // Runs after RemoveServerData, so the deleted server is no longer among the entries. With A, B
    // and C added in that order and C logged in, deleting C moves the login to B, while deleting A
    // leaves it on C. With no entry left the context keeps its old values.
    if (login.serverAddress == address && !serverList_.Entries().empty()) {
        const TreeServerEntry& left = serverList_.Entries().back();
        login.serverAddress = left.serverAddress;
        login.commandPort = left.commandPort;
        login.transferPort = left.transferPort;
    }
    if (context_.livePanel) context_.livePanel->UpdateSelectedChannel();
    return true;
}

CSaveViewListDlg::CSaveViewListDlg(const LiveViewContext& context, CServerListDlg& serverList,
                                   QWidget* parent)
    : QDialog(parent), context_(context), serverList_(serverList) {
    setWindowTitle(Text(1096));
    list = MakeList(this, {QStringLiteral("ID"), Text(1126)}, {40, 300});
    nameEdit = new QLineEdit(this);
    SetControlId(nameEdit, 1285);
    addButton = Button(this, 1281, 1093);
    deleteButton = Button(this, 1282, 1094);
    playButton = Button(this, 1283, 1095);
    auto* box = new QGroupBox(Text(1097), this);
    auto* form = new QFormLayout;
    form->addRow(Text(1098), nameEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(addButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(playButton);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addLayout(form);
    boxLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(box);
    resize(420, 360);
    // A view has one record for each window, so its name can occur many times in savedViews. The
    // set lets the first record of a name make the row, which keeps the stored order.
    std::set<std::string> seen;
    int row = 1;
    for (const auto& view : context_.data->savedViews)
        if (seen.insert(view.viewName).second)
            new QTreeWidgetItem(list, {QString::number(row++), QString::fromStdString(view.viewName)});
    connect(addButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(playButton, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnPlay(); });
}

bool CSaveViewListDlg::OnAdd() {
    std::string name = nameEdit->text().toStdString();
    // The file keeps 49 bytes of a name; the list holds what the file will.
    name.resize(platform::FixedText::CutLength(name, CClientSettings::kTextField - 1));
    if (name.empty()) {
        Message(this, 1145);
        return false;
    }
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1).toStdString() == name) {
            Message(this, 1146);
            return false;
        }
    CServerData& data = *context_.data;
    // Walks all windows, not just the visible page, so windowIndex is an absolute window number.
    // Windows without a URL get no record. Page start and grid side are repeated in each record,
    // which lets OpenSavedView read them from the first one.
    for (int w = 0; w < context_.MaxChannels(); ++w) {
        const CLiveChannel* channel = context_.Window(w);
        if (!channel || channel->GivenUrl().empty()) continue;
        SavedViewRecord record;
        record.viewName = name;
        record.serverAddress = channel->camera.serverAddress;
        record.cameraId = channel->camera.id;
        record.windowIndex = w;
        record.pageStart = data.live.pageStart;
        record.gridSide = data.live.gridSide;
        data.savedViews.push_back(record);
    }
    new QTreeWidgetItem(list, {QString::number(list->topLevelItemCount() + 1), QString::fromStdString(name)});
    context_.settings->currentViewName = name;
    return true;
}

bool CSaveViewListDlg::OnDelete() {
    QTreeWidgetItem* row = list->currentItem();
    if (!row) return false;
    const std::string name = row->text(1).toStdString();
    // Removes the records of all windows stored under the name, as one row stands for the whole
    // view.
    std::erase_if(context_.data->savedViews,
                  [&](const SavedViewRecord& view) { return view.viewName == name; });
    delete row;
    return true;
}

bool CSaveViewListDlg::OnPlay() {
    QTreeWidgetItem* row = list->currentItem();
    if (!row) return false;
    OpenSavedView(context_, serverList_, row->text(1).toStdString(), true);
    return true;
}

void OpenSavedView(const LiveViewContext& context, CServerListDlg& serverList, const std::string& name,
                   bool makeCurrent) {
    CServerData& data = *context.data;
    if (makeCurrent) context.settings->currentViewName = name;
    const int maxChannels = context.MaxChannels();
    for (int w = 0; w < maxChannels; ++w) {
        CLiveChannel* channel = context.Window(w);
        if (!channel) continue;
        channel->Stop();
        // The icon is reset while the channel still has its node handle; once the handle is zeroed
        // on the next line, the node could not be found from here.
        serverList.SetCameraImage(channel->camera.cameraTreeItem, CServerListDlg::kIdleCamera);
        channel->camera.cameraTreeItem = 0;
        for (auto& camera : data.liveCameras)
            if (camera.liveChannel == channel) camera.liveChannel = nullptr;
        channel->camera.liveChannel = nullptr;
        channel->SetUrl("");
    }
    std::vector<SavedViewRecord> views;
    for (const auto& view : data.savedViews)
        if (view.viewName == name) views.push_back(view);
    // With no record under this name the windows stay empty and the grid is not rearranged.
    if (!views.empty()) {
        for (auto& camera : data.liveCameras) camera.liveChannel = nullptr;
        for (auto& camera : data.liveCameras) {
            // Camera ids can repeat between servers, so the address is compared as well. The first
            // matching record wins: a camera stored for two windows opens in the earlier record's
            // window.
            const auto found = std::find_if(views.begin(), views.end(), [&](const SavedViewRecord& view) {
                return view.cameraId == camera.id && view.serverAddress == camera.serverAddress;
            });
            if (found == views.end() || found->windowIndex < 0 || found->windowIndex >= maxChannels) continue;
            CLiveChannel* channel = context.Window(found->windowIndex);
            // The link is set before the record is copied into the channel, so the copy carries it
            // too.
            camera.liveChannel = channel;
            channel->camera = camera;
            serverList.SetCameraImage(camera.cameraTreeItem, CServerListDlg::kLiveCamera);
            AssignCamera(*channel, camera);
        }
        const SavedViewRecord& first = views.front();
        // The whole page must fit. With 16 channels, start 0 and side 4 end at 16 and are used,
        // while start 9 and side 3 end at 18 and are passed over.
        if (first.pageStart >= 0 && first.gridSide >= 1 &&
            first.pageStart + first.gridSide * first.gridSide <= maxChannels) {
            data.live.pageStart = first.pageStart;
            data.live.gridSide = first.gridSide;
        }
        if (context.videoArea) context.videoArea->ArrangeWindows(true);
    }
    if (context.livePanel) context.livePanel->UpdateSelectedChannel();
}

}  // namespace client
