/*
 * Shows servers, groups and cameras in one tree and e-maps in another, laid over each other with
 * one visible at a time. Filling a tree adds a root for the current login and stores node
 * addresses as integer handles in the records of CServerData, and later lookups go from node to
 * record through these handles. Menus, double clicks and drags end in a few functions that clear
 * windows, link camera records to channels and set the icons. The camera tree must be filled
 * before the e-map tree for the same login, and a record must be erased before its node is
 * deleted.
 */
#include "client/ui/ServerListDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>

#include "client/ClientTexts.h"
#include "client/LiveChannel.h"
#include "client/TessariumApp.h"
#include "client/ui/DrawnImages.h"

namespace client {

namespace {

// An icon cannot be asked which picture of the strip it came from, so the index is stored beside
// it under this role for CameraImageOf.
constexpr int kImageRole = Qt::UserRole + 1;

// Turns a node pointer into the integer the records keep. A null item gives 0, which the lookups
// treat as no node.
std::intptr_t Handle(const QTreeWidgetItem* item) {
    return reinterpret_cast<std::intptr_t>(item);
}

void SetImage(QTreeWidgetItem* item, const QPixmap& strip, int width, int index) {
    item->setIcon(0, QIcon(drawn::StripImage(strip, width, index)));
    item->setData(0, kImageRole, index);
}

void StyleTree(QTreeWidget* tree) {
    tree->setHeaderHidden(true);
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Text, QColor(0, 255, 0));
    tree->setPalette(palette);
    tree->setStyleSheet(QStringLiteral("QTreeWidget { background: black; color: rgb(0, 255, 0); }"));
    // With this policy the trees send customContextMenuRequested, which the constructor connects
    // to the menus; without it the menus would not open.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The grid side that shows count windows, held so that side * side <= MAXCH.
int GroupGridSide(int count, int maxChannels) {
    // Rounds the square root up, while the 0.99999 keeps exact squares from going one too far: 4
    // gives 2.99999, so side 2, and 5 gives about 3.236, so side 3. The loop then shrinks a grid
    // that is too big: 20 windows with 20 channels start at side 5 and end at 4.
    int side = static_cast<int>(std::sqrt(static_cast<double>(count)) + 0.99999);
    while (side > 1 && side * side > maxChannels) --side;
    return side;
}

}  // namespace

CServerListDlg::CServerListDlg(const LiveViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    cameraTree_ = new QTreeWidget(this);
    emapTree_ = new QTreeWidget(this);
    for (QTreeWidget* tree : {cameraTree_, emapTree_}) {
        StyleTree(tree);
        // Mouse events arrive at a tree's viewport and key events at the tree itself, so the
        // filter is needed on both.
        tree->viewport()->installEventFilter(this);
        tree->installEventFilter(this);
    }
    emapTree_->hide();

    // Selecting a camera that is already shown selects its window as well. Nothing is opened by
    // this; that takes a double click, a drag or a menu command.
    connect(cameraTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!IsCameraNode(current)) return;
        const int window = FindWindowOfItem(current);
        if (window >= 0 && context_.videoArea) context_.videoArea->SelectWindow(window);
    });
    // The signal comes for server and group nodes too, but no camera record holds their handles,
    // so OpenCameraInWindow returns without doing anything.
    connect(cameraTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        if (QTreeWidgetItem* node = cameraTree_->currentItem())
            OpenCameraInWindow(node, context_.data->live.selectedWindow);
    });
    connect(emapTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OpenEMap(); });
    connect(cameraTree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(GroupMenu(), cameraTree_->viewport()->mapToGlobal(at)); });
    connect(emapTree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(EMapMenu(), emapTree_->viewport()->mapToGlobal(at)); });
}

// The drag label is created without a parent, so Qt does not delete it with this widget.
CServerListDlg::~CServerListDlg() {
    delete dragImage_;
}

void CServerListDlg::OnInitDialog() {
    cameraImages_ = drawn::CameraTreeImages();
    FillCameraTree();
    emapImages_ = drawn::EMapTreeImages();
    FillEMapTree();
}

// Positions and channels are stored from 0 and shown from 1. CameraPos 4 with the name Gate gives
// "NO-05-Gate" for type 0, and with CameraDVRCH 2 and type 3 it gives "NO-05-CH-03-Gate". Other
// types give an empty text, and snprintf cuts a long name to the 255 bytes that fit.
std::string CServerListDlg::CameraNodeText(const common::CameraRow& row) {
    char text[256];
    const int kind = row.CameraType;
    if (kind == 0 || kind == 1 || kind == 7)
        std::snprintf(text, sizeof text, "NO-%02d-%s", row.CameraPos + 1, row.CameraName.c_str());
    else if (kind >= 2 && kind <= 6)
        std::snprintf(text, sizeof text, "NO-%02d-CH-%02d-%s", row.CameraPos + 1, row.CameraDVRCH + 1,
                      row.CameraName.c_str());
    else
        text[0] = '\0';
    return text;
}

// Adds to the tree without clearing it, so it is to be called once for each server logged in; a
// second call for the same login would make a second root and entry. It reads the rows in
// CServerData and takes address and ports from the login context, which must already be the new
// server's.
void CServerListDlg::FillCameraTree() {
    if (cameraImages_.isNull()) cameraImages_ = drawn::CameraTreeImages();
    const LoginContext& login = context_.app->login;
    CServerData& data = *context_.data;
    auto* root = new QTreeWidgetItem(cameraTree_, QStringList(QString::fromStdString(login.serverAddress)));
    SetImage(root, cameraImages_, drawn::kCameraTreeImageWidth, kServerImage);
    lastCameraRoot_ = root;
    // The map root is still null here; FillEMapTree sets it later.
    entries_.push_back({root, nullptr, login.serverAddress, login.commandPort, login.transferPort});
    for (const auto& group : data.groupRows) {
        auto* groupNode = new QTreeWidgetItem(root, QStringList(QString::fromStdString(group.GroupName)));
        SetImage(groupNode, cameraImages_, drawn::kCameraTreeImageWidth, kGroupImage);
        ClientGroupRecord record;
        record.row = group;
        record.treeItem = Handle(groupNode);
        record.serverAddress = login.serverAddress;
        record.serverPort = login.commandPort;
        record.userLevel = data.loggedInUser.USER_Group;
        data.groups.push_back(record);
        for (const auto& camera : data.cameraRows) {
            // Cameras are reached through their group, so one whose GroupID matches no group row
            // gets neither a node nor a live record.
            if (camera.GroupID != group.ID) continue;
            auto* node =
                new QTreeWidgetItem(groupNode, QStringList(QString::fromStdString(CameraNodeText(camera))));
            SetImage(node, cameraImages_, drawn::kCameraTreeImageWidth, kIdleCamera);
            ClientCameraRecord live = data.CameraRowToRecord(camera, login);
            // These two handles tie the record to the tree: the group handle selects the cameras
            // for PlaceGroup, the camera handle is the key of LiveCameraOfNode.
            live.groupTreeItem = Handle(groupNode);
            live.cameraTreeItem = Handle(node);
            data.AddLiveCamera(live);
        }
        groupNode->setExpanded(true);
    }
    root->setExpanded(true);
}

// Adds the maps of one level and calls itself for each one's children. The level limit keeps the
// index inside kLevelImage, which has four items, and also ends the recursion if the parent ids
// form a ring.
void CServerListDlg::AddEMapChildren(QTreeWidgetItem* parentNode, std::int32_t parentId, int level) {
    static constexpr int kLevelImage[] = {1, 4, 7, 10};
    if (level > 4) return;  // deeper maps get no node
    CServerData& data = *context_.data;
    const LoginContext& login = context_.app->login;
    for (const auto& row : data.emapRows) {
        // Top maps are chosen by their level and parentId is not looked at; below that ParentID
        // alone decides. A level 1 map with ID 7 thus takes in a row whose ParentID is 7 as level
        // 2, with image 4.
        if (level == 1 ? row.EMapLevel != 1 : row.ParentID != parentId) continue;
        auto* node = new QTreeWidgetItem(parentNode, QStringList(QString::fromStdString(row.EMapName)));
        SetImage(node, emapImages_, drawn::kEMapTreeImageWidth, kLevelImage[level - 1]);
        ClientEMapRecord record;
        record.row = row;
        record.treeItem = Handle(node);
        record.serverAddress = login.serverAddress;
        record.serverPort = login.commandPort;
        record.userLevel = data.loggedInUser.USER_Group;
        data.emaps.push_back(record);
        AddEMapChildren(node, row.ID, level + 1);
        node->setExpanded(true);
    }
}

void CServerListDlg::FillEMapTree() {
    if (emapImages_.isNull()) emapImages_ = drawn::EMapTreeImages();
    const std::string& address = context_.app->login.serverAddress;
    auto* root = new QTreeWidgetItem(emapTree_, QStringList(QString::fromStdString(address)));
    SetImage(root, emapImages_, drawn::kEMapTreeImageWidth, 0);
    lastEMapRoot_ = root;
    // Hands the root to the entry made by FillCameraTree, so that RemoveServer can delete both
    // roots together.
    for (auto& entry : entries_)
        if (entry.serverAddress == address) entry.emapRoot = root;
    AddEMapChildren(root, 0, 1);
    root->setExpanded(true);
}

bool CServerListDlg::HasServer(const std::string& address) const {
    for (const auto& entry : entries_)
        if (entry.serverAddress == address) return true;
    return false;
}

// Finds the live record that owns a node. Handle 0 is refused first, because records or channel
// copies without a node hold 0. The pointer leads into liveCameras, so it must not be kept across
// adding or erasing cameras.
ClientCameraRecord* CServerListDlg::LiveCameraOfNode(std::intptr_t node) const {
    if (node == 0) return nullptr;
    for (auto& camera : context_.data->liveCameras)
        if (camera.cameraTreeItem == node) return &camera;
    return nullptr;
}

// Gives -1 for a node without a camera record, and otherwise what WindowOf finds for the record's
// channel. Callers treat a negative result as not shown.
int CServerListDlg::FindWindowOfItem(QTreeWidgetItem* cameraNode) const {
    const ClientCameraRecord* camera = LiveCameraOfNode(Handle(cameraNode));
    if (!camera) return -1;
    return context_.WindowOf(camera->liveChannel);
}

int CServerListDlg::CameraImageOf(QTreeWidgetItem* node) const {
    if (!LiveCameraOfNode(Handle(node))) return -1;
    return node->data(0, kImageRole).toInt();
}

// The handle becomes a pointer again only after a live record was found that holds it. This is why
// records are erased before their nodes are deleted: a channel's old handle then finds nothing and
// is ignored.
void CServerListDlg::SetCameraImage(std::intptr_t node, int image) {
    if (!LiveCameraOfNode(node)) return;
    SetImage(reinterpret_cast<QTreeWidgetItem*>(node), cameraImages_, drawn::kCameraTreeImageWidth, image);
}

// Moves a camera into a window and undoes both old ties: the one of the window's former camera and
// the one of the camera's former window. A node that is no camera, or a window out of range,
// changes nothing.
void CServerListDlg::OpenCameraInWindow(QTreeWidgetItem* cameraNode, int window) {
    ClientCameraRecord* camera = LiveCameraOfNode(Handle(cameraNode));
    CLiveChannel* channel = context_.Window(window);
    if (!camera || !channel || window >= context_.MaxChannels()) return;
    // The camera the window showed leaves it. The server is compared too:
    // two servers may use the same camera ids.
    for (auto& shown : context_.data->liveCameras) {
        if (shown.id != channel->camera.id || shown.serverAddress != channel->camera.serverAddress) continue;
        if (shown.liveChannel) shown.liveChannel->SetUrl("");
        shown.liveChannel = nullptr;
        // Uses the channel's own copy for the node, so it has to run before that copy is
        // overwritten below.
        SetCameraImage(channel->camera.cameraTreeItem, kIdleCamera);
        break;
    }
    // A camera plays in one window: shown elsewhere, that window gives it up.
    if (camera->liveChannel && camera->liveChannel != channel) {
        // The former channel may have no window number; it is then stopped directly instead of
        // through ClearWindow. The record's link needs no reset in either case, as it is set to
        // the new channel below.
        const int shownIn = context_.WindowOf(camera->liveChannel);
        if (shownIn >= 0) {
            ClearWindow(shownIn);
        } else {
            camera->liveChannel->Stop();
            camera->liveChannel->SetUrl("");
        }
    }
    context_.data->live.selectedWindow = window;
    // Set before the copy so that the channel's record carries the link too.
    camera->liveChannel = channel;
    channel->camera = *camera;
    SetCameraImage(Handle(cameraNode), kLiveCamera);
    AssignCamera(*channel, *camera);
    if (context_.livePanel) context_.livePanel->UpdateSelectedChannel();
}

// Empties the channel's side only. The liveChannel links in liveCameras stay, so callers must
// reset or replace them. The icon is set before the handle is zeroed, because the handle is what
// finds the node.
void CServerListDlg::ClearWindow(int window) {
    CLiveChannel* channel = context_.Window(window);
    if (!channel) return;
    channel->Stop();
    SetCameraImage(channel->camera.cameraTreeItem, kIdleCamera);
    channel->camera.cameraTreeItem = 0;
    channel->camera.liveChannel = nullptr;
    channel->SetUrl("");
}

// Gives the group's cameras consecutive windows in the order of liveCameras: first window 3 and
// count 2 fill windows 3 and 4. The caller must have cleared these windows and must keep
// firstWindow + count within MaxChannels.
void CServerListDlg::PlaceGroup(std::intptr_t group, int firstWindow, int count) {
    int placed = 0;
    for (auto& camera : context_.data->liveCameras) {
        if (placed == count) break;
        if (camera.groupTreeItem != group) continue;
        CLiveChannel* channel = context_.Window(firstWindow + placed++);
        camera.liveChannel = channel;
        channel->camera = camera;
        SetCameraImage(camera.cameraTreeItem, kLiveCamera);
        AssignCamera(*channel, camera);
    }
}

// Takes the number of windows in use counted from window 0, not just those newly filled. If the
// first page already has the right side, both the layout and the selected window are left alone;
// otherwise the selection goes back to window 0.
void CServerListDlg::ApplyGroupGrid(int shown) {
    if (shown <= 0) return;
    auto& live = context_.data->live;
    const int side = GroupGridSide(shown, context_.MaxChannels());
    if (live.pageStart != 0 || side != live.gridSide) {
        live.gridSide = side;
        live.pageStart = 0;
        live.selectedWindow = 0;
        if (context_.videoArea) context_.videoArea->ArrangeWindows(true);
    }
}

void CServerListDlg::PlayGroup() {
    QTreeWidgetItem* group = cameraTree_->currentItem();
    if (!IsGroupNode(group)) return;
    const int maxChannels = context_.MaxChannels();
    // ClearWindow does not touch the records' links, so they are all reset right after; otherwise
    // cameras of other groups would still count as shown.
    for (int w = 0; w < maxChannels; ++w) ClearWindow(w);
    for (auto& camera : context_.data->liveCameras) camera.liveChannel = nullptr;
    int placed = 0;
    for (const auto& camera : context_.data->liveCameras)
        if (camera.groupTreeItem == Handle(group)) ++placed;
    placed = std::min(placed, maxChannels);
    PlaceGroup(Handle(group), 0, placed);
    ApplyGroupGrid(placed);
    if (context_.livePanel) context_.livePanel->UpdateSelectedChannel();
}

// Starts the group at the selected window and keeps other groups' cameras in the windows before
// it. With 16 channels, window 4 selected and 6 cameras, windows 4 to 15 are cleared, 4 to 9
// filled, and 10 windows in use give side 4.
void CServerListDlg::AddPlayGroup() {
    QTreeWidgetItem* group = cameraTree_->currentItem();
    if (!IsGroupNode(group)) return;
    const int maxChannels = context_.MaxChannels();
    // Clamping needs at least one channel, since the upper bound must not fall below 0.
    const int selected = std::clamp(context_.data->live.selectedWindow, 0, maxChannels - 1);
    std::vector<CLiveChannel*> cleared;
    for (int w = 0; w < maxChannels; ++w) {
        CLiveChannel* channel = context_.Window(w);
        // Windows before the selected one are spared unless they show this same group. Those are
        // cleared as well, as the group's cameras are about to be placed again and a camera plays
        // in one window.
        if (w < selected && channel->camera.groupTreeItem != Handle(group)) continue;
        ClearWindow(w);
        cleared.push_back(channel);
    }
    // Only links to the cleared channels are dropped; the cameras in the spared windows stay
    // linked.
    for (auto& camera : context_.data->liveCameras)
        if (std::find(cleared.begin(), cleared.end(), camera.liveChannel) != cleared.end())
            camera.liveChannel = nullptr;
    int inGroup = 0;
    for (const auto& camera : context_.data->liveCameras)
        if (camera.groupTreeItem == Handle(group)) ++inGroup;
    const int placed = std::min(inGroup, maxChannels - selected);
    PlaceGroup(Handle(group), selected, placed);
    ApplyGroupGrid(selected + placed);
    if (context_.livePanel) context_.livePanel->UpdateSelectedChannel();
}

// The server root has no map record, so a double click on it finds no match and opens nothing.
void CServerListDlg::OpenEMap() {
    QTreeWidgetItem* node = emapTree_->currentItem();
    if (!node) return;
    for (const auto& map : context_.data->emaps) {
        if (map.treeItem != Handle(node)) continue;
        if (context_.emapView) context_.emapView->ShowMap(map);
        return;
    }
}

void CServerListDlg::OnCommand(int id) {
    switch (id) {
        case kPlayGroup:
            PlayGroup();
            break;
        case kAddPlayGroup:
            AddPlayGroup();
            break;
        case kLiveEMap:
            OpenEMap();
            break;
        default:
            break;
    }
}

// Deletes the server's nodes and its entry, but no records; the caller takes those out of
// CServerData. Deleting a root deletes the nodes below it, so the two remembered roots are reset
// first if they point there. The loop must end after the erase, which makes its iterator invalid.
void CServerListDlg::RemoveServer(const std::string& address) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->serverAddress != address) continue;
        if (lastCameraRoot_ == it->cameraRoot) lastCameraRoot_ = nullptr;
        if (lastEMapRoot_ == it->emapRoot) lastEMapRoot_ = nullptr;
        delete it->cameraRoot;
        delete it->emapRoot;
        entries_.erase(it);
        return;
    }
}

// The kind of a node follows from its depth alone: server at the top, group below it, camera below
// that. Another level in the camera tree would break this test and IsCameraNode.
bool CServerListDlg::IsGroupNode(const QTreeWidgetItem* node) {
    return node && node->parent() && !node->parent()->parent();
}

bool CServerListDlg::IsCameraNode(const QTreeWidgetItem* node) {
    return node && node->parent() && IsGroupNode(node->parent());
}

// Works on the current item. The event filter selects the node under the cursor on a right press,
// so the menu belongs to the node clicked. Null means no menu, which ShowMenu accepts.
std::unique_ptr<QMenu> CServerListDlg::GroupMenu() {
    if (!IsGroupNode(cameraTree_->currentItem())) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(QString::fromStdString(LoadLangString(1152)), this, [this] { OnCommand(kPlayGroup); });
    menu->addAction(QString::fromStdString(LoadLangString(1182)), this, [this] { OnCommand(kAddPlayGroup); });
    return menu;
}

std::unique_ptr<QMenu> CServerListDlg::EMapMenu() {
    QTreeWidgetItem* node = emapTree_->currentItem();
    if (!node || !node->parent()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(QStringLiteral("Live EMap"), this, [this] { OnCommand(kLiveEMap); });
    return menu;
}

void CServerListDlg::ShowMenu(std::unique_ptr<QMenu> menu, const QPoint& globalPoint) {
    // exec returns when the menu has closed, so the menu stays alive while open and is freed on
    // return.
    if (menu) menu->exec(globalPoint);
}

void CServerListDlg::SetEMapMode(int mode) {
    emapMode_ = mode;
    cameraTree_->setVisible(emapMode_ == 0);
    emapTree_->setVisible(emapMode_ != 0);
}

// Makes the node current even if it cannot be dragged, and EndDrag later takes the camera from the
// current item. False means no drag began and the mouse was not grabbed.
bool CServerListDlg::BeginDrag(QTreeWidgetItem* node, const QPoint& globalPoint) {
    if (!node) return false;
    cameraTree_->setCurrentItem(node);
    if (!IsCameraNode(node)) return false;
    if (!dragImage_) {
        dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        // The label lies under the cursor, so it must let mouse events through.
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    dragImage_->setPixmap(drawn::StripImage(cameraImages_, drawn::kCameraTreeImageWidth, kIdleCamera));
    dragImage_->adjustSize();
    dragImage_->move(globalPoint);
    dragImage_->show();
    // Sends the following moves and the release to this widget instead of the tree, wherever the
    // cursor goes. EndDrag must release the mouse again.
    grabMouse();
    dragging_ = true;
    return true;
}

void CServerListDlg::MoveDrag(const QPoint& globalPoint) {
    if (!dragging_) return;
    if (dragImage_) dragImage_->move(globalPoint);
    if (context_.videoArea) context_.videoArea->TrackDrag(globalPoint);
}

// Drops the camera on the window under the cursor. A camera not yet shown opens there; one shown
// in window 2 and dropped on 5 goes through a swap, and dropped on 2 it stays. DropOnDragTarget is
// called even when no window was hit.
void CServerListDlg::EndDrag(const QPoint& globalPoint) {
    if (!dragging_) return;
    if (dragImage_) dragImage_->hide();
    releaseMouse();
    auto& data = *context_.data;
    const int selected = data.live.selectedWindow;
    const int target = context_.videoArea ? context_.videoArea->HitTest(globalPoint) : -1;
    data.liveDragSource = target;
    if (target >= 0) {
        QTreeWidgetItem* node = cameraTree_->currentItem();
        const int shownIn = FindWindowOfItem(node);
        if (shownIn < 0)
            OpenCameraInWindow(node, target);
        else if (shownIn != target && context_.videoArea)
            context_.videoArea->SwapWithDragSource(shownIn);
    }
    // OpenCameraInWindow makes the target the selected window, so the selection from before the
    // drop is put back.
    data.live.selectedWindow = selected;
    if (context_.videoArea) context_.videoArea->DropOnDragTarget();
    dragging_ = false;
}

// Handles both trees and their viewports. Return, Enter and Escape are swallowed here, while
// presses are passed on, so the tree still does its own work with them.
bool CServerListDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool cameraView = watched == cameraTree_->viewport();
    const bool emapView = watched == emapTree_->viewport();
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
            break;
        }
        case QEvent::MouseButtonPress: {
            if (!cameraView && !emapView) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) break;
            // Both trees lie at the same place: the node under the cursor is
            // selected in each.
            const QPoint at = mouse->position().toPoint();
            if (QTreeWidgetItem* node = cameraTree_->itemAt(at)) cameraTree_->setCurrentItem(node);
            if (QTreeWidgetItem* node = emapTree_->itemAt(at)) emapTree_->setCurrentItem(node);
            if (cameraView && mouse->button() == Qt::LeftButton) {
                pressPoint_ = at;
                pressedNode_ = cameraTree_->itemAt(at);
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag starts only after the cursor has moved far enough from the press, so a click
            // with a small shake stays a click. With a start distance of 10, moving 6 across and 4
            // down is enough.
            if (cameraView && !dragging_ && pressedNode_ && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - pressPoint_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                QTreeWidgetItem* node = pressedNode_;
                // Cleared before the attempt, so a group or server node is tried once for each
                // press and not again at every move.
                pressedNode_ = nullptr;
                if (BeginDrag(node, mouse->globalPosition().toPoint())) return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            pressedNode_ = nullptr;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void CServerListDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both trees get the same area, which the event filter relies on when it looks up one point in
    // both.
    cameraTree_->setGeometry(0, 0, width(), height());
    emapTree_->setGeometry(0, 0, width(), height());
    SetEMapMode(emapMode_);
}

void CServerListDlg::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    MoveDrag(event->globalPosition().toPoint());
}

void CServerListDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button leaves the drag running, and without a drag EndDrag returns at
    // once.
    if (event->button() == Qt::LeftButton) EndDrag(event->globalPosition().toPoint());
    QWidget::mouseReleaseEvent(event);
}

}  // namespace client
