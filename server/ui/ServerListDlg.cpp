/*
 * Shows the camera groups with their cameras in one tree and the e-maps in another, and carries
 * out the menu commands, edits and e-map drags that start there. Each tree item gets a number, and
 * the maps of groups, of e-maps and the store's camera entries refer to items by it, so a late
 * message about a deleted item finds nothing. OnInitDialog must run first, as it makes the two
 * root items that the rest hangs on. Adding a camera runs in a worker, whose results come back as
 * messages and are listed on the pane's thread; icon and label changes take the same way.
 */
#include "server/ui/ServerListDlg.h"

#include "common/EMapView.h"
#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/TreeImages.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include <strings.h>

#include <algorithm>

namespace server {
namespace {

// Each item carries its number, its kind and its current icon number as data of column 0, next to
// the visible text.
constexpr int kRoleId = Qt::UserRole;
constexpr int kRoleKind = Qt::UserRole + 1;
constexpr int kRoleImage = Qt::UserRole + 2;
// Messages with a number other than these three are ignored by the receiver.
constexpr std::uint32_t kMsgTreeChange = 0x0400 + 251;  // WM_USER range, ours
// The add worker's results, in the order it found them.
constexpr std::uint32_t kMsgCameraFound = 0x0400 + 252;
// Carries no payload; it leads to FinishAdd, which joins the worker and refreshes the lists.
constexpr std::uint32_t kMsgAddFinished = 0x0400 + 253;

// One probed camera, copied into the message so that the worker and the pane share no data.
struct FoundCamera {
    common::CameraRow row;
    bool reached = false;
};

// An icon or a label change for one item, as it travels to the pane's thread.
struct TreeChange {
    // A number and not a pointer: the item may be deleted while the message is still waiting.
    std::int32_t item = 0;
    int image = -1;  // -1: a label change
    std::string label;
};

// Store texts are std::string in UTF-8, which is what fromStdString expects.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Stands in for the popup menu when set, and returns the chosen command number, 0 for none. One
// hook serves all panes, since it is not a member.
std::function<int(QMenu*)> g_menuHook;

// Cuts a horizontal strip into icons of equal width and full strip height. With a width of 16,
// icon 2 starts at x = 32.
std::vector<QIcon> Cut(const QPixmap& strip, int width, int count) {
    std::vector<QIcon> images;
    for (int i = 0; i < count; ++i) images.emplace_back(strip.copy(i * width, 0, width, strip.height()));
    return images;
}

// The icons, drawn once per application and freed with it.
struct TreeIcons : QObject {
    using QObject::QObject;
    std::vector<QIcon> camera = Cut(DeviceTreeImages(), kDeviceTreeImageSide, kDeviceTreeImageCount);
    std::vector<QIcon> emap = Cut(EMapIconImages(), kEMapIconWidth, kEMapIconCount);
};

// The QPointer becomes null when the application object deletes the icons with its other children,
// so a later application object gets a fresh set and not a dangling pointer.
const TreeIcons& Icons() {
    static QPointer<TreeIcons> icons;  // GUI thread only
    if (!icons) icons = new TreeIcons(QCoreApplication::instance());
    return *icons;
}

// The keys that must not reach the trees or the pane's parent.
bool IsKeyWeSwallow(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
}

}  // namespace

// Builds the widgets, the add worker and the message receiver. The trees stay empty until
// OnInitDialog.
CServerListDlg::CServerListDlg(ServerListParts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    cameraImages_ = Icons().camera;
    emapImages_ = Icons().emap;
    // Both trees share this setup. Bind registers each tree under its control number.
    auto makeTree = [this](int id, QSize iconSize) {
        auto* tree = Bind(id, new QTreeWidget(this));
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setIconSize(iconSize);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // Long texts scroll sideways rather than being cut short (FitColumns).
        tree->header()->setStretchLastSection(false);
        // Key presses arrive at the tree itself and mouse events at its viewport, so eventFilter
        // has to watch both.
        tree->installEventFilter(this);
        tree->viewport()->installEventFilter(this);
        return tree;
    };
    cameraTree_ = makeTree(kIdCameraTree, QSize(kDeviceTreeImageSide, kDeviceTreeImageSide));
    emapTree_ = makeTree(kIdEMapTree, QSize(kEMapIconWidth, kEMapIconHeight));
    emapTree_->hide();
    connect(cameraTree_, &QTreeWidget::currentItemChanged, this, [this] { OnCameraTreeSelChanged(); });
    connect(cameraTree_, &QTreeWidget::customContextMenuRequested, this, [this] { OnCameraTreeRClick(); });
    connect(emapTree_, &QTreeWidget::customContextMenuRequested, this, [this] { OnEMapTreeRClick(); });
    // A double click on a group or the root also lands here, but does nothing, because
    // SelectedEntry finds no camera there.
    connect(cameraTree_, &QTreeWidget::itemDoubleClicked, this, [this] { OnModifyCamera(); });
    connect(emapTree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (parts_.emapCommands) parts_.emapCommands->OnShowEMap();
    });
    // Both functions hold a reference to the store and not to the pane, so the worker touches no
    // widget. The first probes one camera, the second tells whether a camera is already listed in
    // a group.
    worker_ = std::make_unique<CCameraAddWorker>(
        [&store = parts_.store](const common::CameraRow& row) {
            return store.ProbeCamera(row.CameraType, row.CameraIP, row.CameraPort, row.CameraUserName,
                                     row.CameraPassword);
        },
        [&store = parts_.store](const common::CameraRow& row) {
            // Address, port and DVR channel must all match. A discovered device is kept with group
            // -1, so it does not count as listed and can still be added.
            for (const CameraEntry& e : store.CameraEntries()) {
                if (e.address == row.CameraIP && e.port == row.CameraPort && e.dvrChannel == row.CameraDVRCH &&
                    e.group > 0)
                    return true;
            }
            return false;
        },
        parts_.cardTimeoutSeconds);
    // Runs on the pane's thread for each posted message, which is why the handlers below may
    // change tree items directly.
    receiver_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& message) {
        if (message.number == kMsgCameraFound) {
            if (const auto* found = message.payload.As<FoundCamera>()) ListCamera(found->row, found->reached);
            return std::int64_t{0};
        }
        if (message.number == kMsgAddFinished) {
            FinishAdd();
            return std::int64_t{0};
        }
        if (message.number != kMsgTreeChange) return std::int64_t{0};
        if (const auto* change = message.payload.As<TreeChange>()) {
            // The sign of the image number tells the two changes apart: 3 sets icon 3, -1 sets the
            // text.
            if (change->image >= 0) {
                ApplyImage(change->item, change->image);
            } else {
                ApplyLabel(change->item, change->label);
            }
        }
        return std::int64_t{0};
    });
}

CServerListDlg::~CServerListDlg() {
    // The receiver goes first, so no result can be delivered to a pane that is being taken apart;
    // then the worker is cancelled.
    receiver_.reset();
    CancelWork();
}

// Gives kNoWindow once the receiver is gone.
platform::WindowId CServerListDlg::Id() const { return receiver_ ? receiver_->Id() : platform::kNoWindow; }

// Only posts, and the icon changes when the pane handles the message. The image must be 0 or
// greater, because a negative number marks a label change.
bool CServerListDlg::PostTreeImage(platform::WindowId pane, std::int32_t treeItem, int image) {
    return platform::PostMessage(
        pane, platform::Message(kMsgTreeChange, platform::kNoWindow, 0, platform::MessagePayload::Of(TreeChange{treeItem, image, {}})));
}

// The -1 marks this as a label change, so the item's icon stays as it is.
bool CServerListDlg::PostTreeLabel(platform::WindowId pane, std::int32_t treeItem, const std::string& label) {
    return platform::PostMessage(
        pane, platform::Message(kMsgTreeChange, platform::kNoWindow, 0, platform::MessagePayload::Of(TreeChange{treeItem, -1, label})));
}

void CServerListDlg::SetMenuHook(std::function<int(QMenu*)> hook) { g_menuHook = std::move(hook); }

// Items ------------------------------------------------------------------------

QTreeWidgetItem* CServerListDlg::NewItem(QTreeWidgetItem* parent, Kind kind, const QString& text, int image) {
    // With a parent, the item belongs to it at once. Without one, the caller must add it to a tree
    // as a top-level item.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
    // Numbers come from a counter and are not handed out again, so an old number cannot point to a
    // newer item.
    const std::int32_t id = nextId_++;
    item->setText(0, text);
    item->setData(0, kRoleId, id);
    // The kind must be stored before SetImage runs, which chooses between camera and e-map icons
    // by it.
    item->setData(0, kRoleKind, static_cast<int>(kind));
    items_[id] = item;
    SetImage(item, image);
    return item;
}

void CServerListDlg::SetImage(QTreeWidgetItem* item, int image) {
    const bool emap = KindOf(item) == Kind::EMapRoot || KindOf(item) == Kind::Map;
    const auto& images = emap ? emapImages_ : cameraImages_;
    // A number outside the icon set leaves both the icon and the remembered number unchanged.
    if (image < 0 || image >= static_cast<int>(images.size())) return;
    item->setIcon(0, images[static_cast<std::size_t>(image)]);
    item->setData(0, kRoleImage, image);
}

// Removes an item with everything below it and all references to it. A null item is allowed, so
// callers can pass a lookup result straight on.
void CServerListDlg::DeleteItem(QTreeWidgetItem* item) {
    if (!item) return;
    // Walks the whole subtree with a list of pending items and forgets their numbers. This has to
    // come before the delete, which frees the children too.
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        items_.erase(ItemId(next));
        for (int i = 0; i < next->childCount(); ++i) pending.push_back(next->child(i));
    }
    // Group and map entries are dropped when their item number is no longer known. That way the
    // child maps of a deleted map vanish from mapItems_ as well.
    for (auto it = groupItems_.begin(); it != groupItems_.end();) {
        it = items_.count(it->second) ? std::next(it) : groupItems_.erase(it);
    }
    for (auto it = mapItems_.begin(); it != mapItems_.end();) {
        it = items_.count(it->second) ? std::next(it) : mapItems_.erase(it);
    }
    // Checked while the item still exists, since ItemId reads from it. The root takes over as
    // current group.
    if (currentGroupItem_ && !items_.count(ItemId(currentGroupItem_))) currentGroupItem_ = cameraRoot_;
    delete item;
}

// Null for a number that was never given or whose item was deleted; the message handlers rely on
// this.
QTreeWidgetItem* CServerListDlg::Item(std::int32_t id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}

// Goes from group id to item number to pointer, so an entry left behind still gives null and not a
// dead pointer.
QTreeWidgetItem* CServerListDlg::GroupItem(std::int32_t groupId) const {
    const auto found = groupItems_.find(groupId);
    return found == groupItems_.end() ? nullptr : Item(found->second);
}

QTreeWidgetItem* CServerListDlg::MapItem(std::int32_t mapId) const {
    const auto found = mapItems_.find(mapId);
    return found == mapItems_.end() ? nullptr : Item(found->second);
}

// Gives -1 for a null item and for one that never got an icon.
int CServerListDlg::ItemImage(const QTreeWidgetItem* item) {
    const QVariant image = item ? item->data(0, kRoleImage) : QVariant();
    return image.isValid() ? image.toInt() : -1;
}

// 0 stands for no item; camera entries without a place in the tree carry the same 0.
std::int32_t CServerListDlg::ItemId(const QTreeWidgetItem* item) { return item ? item->data(0, kRoleId).toInt() : 0; }

// The item must not be null, unlike in ItemId and ItemImage.
CServerListDlg::Kind CServerListDlg::KindOf(const QTreeWidgetItem* item) {
    return static_cast<Kind>(item->data(0, kRoleKind).toInt());
}

// Changes camera items only; a number that is gone or belongs to a group or map is ignored.
void CServerListDlg::ApplyImage(std::int32_t id, int image) {
    QTreeWidgetItem* item = Item(id);
    if (item && KindOf(item) == Kind::Camera) SetImage(item, image);
}

void CServerListDlg::ApplyLabel(std::int32_t id, const std::string& label) {
    QTreeWidgetItem* item = Item(id);
    if (item && KindOf(item) == Kind::Camera) {
        // A new text can be wider than the column, so the column is fitted again.
        item->setText(0, Q(label));
        FitColumns();
    }
}

CCameraChannel* CServerListDlg::ChannelOf(const CameraEntry& entry) const {
    // The store gives the channel's index. One outside the channel list, negative or too large,
    // means the camera has no channel, and the result is null.
    const std::int32_t index = parts_.store.CameraChannel(entry.ID);
    if (index < 0 || index >= static_cast<std::int32_t>(parts_.channels.size())) return nullptr;
    return parts_.channels[static_cast<std::size_t>(index)].get();
}

std::optional<CameraEntry> CServerListDlg::SelectedEntry() const { return EntryOf(cameraTree_->currentItem()); }

// Finds the stored entry by item number and not by text, so two cameras with the same name are
// told apart. Gives nothing for null, groups and the root.
std::optional<CameraEntry> CServerListDlg::EntryOf(const QTreeWidgetItem* item) const {
    if (!item || KindOf(item) != Kind::Camera) return std::nullopt;
    const std::int32_t id = ItemId(item);
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        if (entry.treeItem == id) return entry;
    }
    return std::nullopt;
}

// Building --------------------------------------------------------------------

void CServerListDlg::OnInitDialog() {
    // Fills both trees from the store. The root is made before all else, because groups are
    // created below it and it is the current group at the start.
    CDataManager& store = parts_.store;
    cameraRoot_ = NewItem(nullptr, Kind::CameraRoot, Q(LoadLangString(kStringAllCameras)), kImageRoot);
    cameraTree_->addTopLevelItem(cameraRoot_);
    currentGroupItem_ = cameraRoot_;
    currentGroupId_ = kAllGroups;

    // Read once and then searched for each group, so the store is not asked again per group.
    const std::vector<common::CameraRow> cameras = store.Cameras();
    for (const common::GroupRow& group : store.Groups()) {
        QTreeWidgetItem* groupItem = NewItem(cameraRoot_, Kind::Group, Q(group.GroupName), kImageGroup);
        groupItems_[group.ID] = ItemId(groupItem);
        for (const common::CameraRow& row : cameras) {
            // Cameras appear only below a group that the store lists; a row with another group id
            // gets no item and no entry here.
            if (row.GroupID != group.ID) continue;
            CameraEntry entry;
            CDataManager::CameraRowToEntry(row, entry);
            // The item comes before the entry goes to the store, since the entry must carry the
            // item's number for later icon and label changes.
            QTreeWidgetItem* item = NewItem(groupItem, Kind::Camera, Q(CameraText(entry)), kImageIdle);
            entry.treeItem = ItemId(item);
            // The store hands the entry to its channel and sets icon 3 when connected.
            store.AddCameraEntry(entry);
            if (const CCameraChannel* channel = ChannelOf(entry)) {
                // The channel may already be connected or recording by now, so its present state
                // decides the icon instead of waiting for the next change.
                const std::int32_t state = channel->GetState();
                if (state == CCameraChannel::kConnected) SetImage(item, kImageConnected);
                if (state == CCameraChannel::kRecording) SetImage(item, kImageRecording);
            }
        }
        groupItem->setExpanded(true);
    }
    cameraRoot_->setExpanded(true);

    emapRoot_ = NewItem(nullptr, Kind::EMapRoot, Q(LoadLangString(kStringAllEMaps)), 0);
    emapTree_->addTopLevelItem(emapRoot_);
    const std::vector<common::EMapRow> maps = store.EMaps();
    for (const common::EMapRow& map : maps) {
        // Only level 1 maps hang on the root. Deeper ones are found through their parent's id in
        // AddMapChildren, starting at depth 2.
        if (map.EMapLevel != 1) continue;
        QTreeWidgetItem* item = NewItem(emapRoot_, Kind::Map, Q(map.EMapName), 1);
        mapItems_[map.ID] = ItemId(item);
        AddMapChildren(item, map.ID, 2, maps);
        item->setExpanded(true);
    }
    emapRoot_->setExpanded(true);
    SetCaptions();
    FitColumns();
    LayOut();
}

void CServerListDlg::FitColumns() {
    // Measuring every text costs as much as building the trees: only for a
    // pane that is shown (showEvent fits it the first time).
    if (!isVisible()) return;
    cameraTree_->resizeColumnToContents(0);
    emapTree_->resizeColumnToContents(0);
}

void CServerListDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitColumns();
}

// Adds the maps below one parent, then theirs in turn, each level by a search through the full
// list.
void CServerListDlg::AddMapChildren(QTreeWidgetItem* parent, std::int32_t parentId, int depth,
                                    const std::vector<common::EMapRow>& maps) {
    // The depth limit also ends the recursion if stored parent ids form a circle.
    if (depth > kMaxMapLevel) return;
    for (const common::EMapRow& map : maps) {
        // A map that names itself as its parent would otherwise be listed below itself at each
        // level.
        if (map.ParentID != parentId || map.ID == parentId) continue;
        // The icon follows from the depth: depth 2 gives icon 4 and depth 3 gives icon 7, in line
        // with icon 1 for the top level.
        QTreeWidgetItem* item = NewItem(parent, Kind::Map, Q(map.EMapName), depth * 3 - 2);
        mapItems_[map.ID] = ItemId(item);
        AddMapChildren(item, map.ID, depth + 1, maps);
        item->setExpanded(true);
    }
}

void CServerListDlg::AddMapItem(const common::EMapRow& map) {
    // A negative parent id means a top-level map, placed below the root.
    QTreeWidgetItem* parent = map.ParentID < 0 ? emapRoot_ : MapItem(map.ParentID);
    // Nothing happens when the parent has no item, or when the map is already listed, so a
    // repeated call adds no second item.
    if (!parent || MapItem(map.ID)) return;
    QTreeWidgetItem* item = NewItem(parent, Kind::Map, Q(map.EMapName), common::EMapPinIcon(map.EMapLevel));
    mapItems_[map.ID] = ItemId(item);
    parent->setExpanded(true);
    FitColumns();
}

void CServerListDlg::RenameMapItem(std::int32_t mapId, const std::string& name) {
    if (QTreeWidgetItem* item = MapItem(mapId)) {
        item->setText(0, Q(name));
        FitColumns();
    }
}

// An unknown map id gives null, which DeleteItem accepts. Child maps lose their items too.
void CServerListDlg::RemoveMapItem(std::int32_t mapId) { DeleteItem(MapItem(mapId)); }

void CServerListDlg::SetCaptions() {
    // The root items do not exist before OnInitDialog, hence the checks.
    if (cameraRoot_) cameraRoot_->setText(0, Q(LoadLangString(kStringAllCameras)));
    if (emapRoot_) emapRoot_->setText(0, Q(LoadLangString(kStringAllEMaps)));
}

// Makes the tree item for a camera and hands its entry to the store. The entry is a copy, so
// setting the item number here does not touch the caller's.
void CServerListDlg::InsertCameraItem(CameraEntry entry) {
    QTreeWidgetItem* groupItem = GroupItem(entry.group);
    // Any old item number is dropped first. If the group has no item, the entry is still stored,
    // with 0 for no item.
    entry.treeItem = 0;
    if (groupItem) {
        QTreeWidgetItem* item = NewItem(groupItem, Kind::Camera, Q(CameraText(entry)), kImageIdle);
        groupItem->setExpanded(true);
        entry.treeItem = ItemId(item);
    }
    // The append keeps the store's duplicate check; it also hands the entry
    // to its channel and shows icon 3 when the channel is connected.
    parts_.store.AddCameraEntry(entry);
    // Recording has an icon of its own, so it is set after the store had its turn with the
    // connected icon.
    if (groupItem && entry.group >= 0) {
        if (const CCameraChannel* channel = ChannelOf(entry);
            channel && channel->GetState() == CCameraChannel::kRecording)
            SetImage(Item(entry.treeItem), kImageRecording);
    }
    FitColumns();
}

// The entry is passed as a copy, so its MAC address and channel stay usable while the store
// removes its own. The store finds the camera by these two together, as the channels of one device
// can share a MAC address.
void CServerListDlg::RemoveCamera(CameraEntry entry) {
    if (entry.treeItem != 0) DeleteItem(Item(entry.treeItem));
    parts_.store.RemoveCameraEntry(entry.mac, entry.dvrChannel);
}

// Layout and input -------------------------------------------------------------

void CServerListDlg::SetSplit(bool on) {
    // Only the layout changes; both trees keep their items while the e-map tree is hidden.
    split_ = on;
    LayOut();
}

void CServerListDlg::LayOut() {
    const int w = width(), h = height();
    // Split, each tree gets half the height rounded down: a pane 601 high gives 300 to each, with
    // the e-map tree starting at 300.
    if (split_) {
        cameraTree_->setGeometry(0, 0, w, h / 2);
        emapTree_->setGeometry(0, h / 2, w, h / 2);
        emapTree_->show();
    } else {
        cameraTree_->setGeometry(0, 0, w, h);
        emapTree_->hide();
    }
}

void CServerListDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CServerListDlg::keyPressEvent(QKeyEvent* event) {
    // Accepting the key stops it from travelling on to the parent, where a QDialog would take
    // Escape as cancel and Return as its default button.
    if (IsKeyWeSwallow(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CServerListDlg::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the event here, before the tree can react to the key.
    if (event->type() == QEvent::KeyPress && IsKeyWeSwallow(static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::MouseButtonPress) {
        // The item under the mouse becomes current on any button, so a right click opens the menu
        // for the item that was clicked and not for the one selected before.
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (QTreeWidget* tree : {cameraTree_, emapTree_}) {
            if (watched != tree->viewport()) continue;
            QTreeWidgetItem* item = tree->itemAt(mouse->position().toPoint());
            if (item) {
                tree->setCurrentItem(item);
            } else if (mouse->button() == Qt::RightButton) {
                return true;  // empty space: the selection stays, its menu opens
            }
            if (mouse->button() == Qt::LeftButton) {
                // A left press on an item is remembered as a possible drag start. The item is kept
                // by number, since it may be deleted before the mouse moves.
                pressTree_ = item ? tree : nullptr;
                pressPoint_ = mouse->position().toPoint();
                pressedItem_ = ItemId(item);
            }
        }
    }
    // A drag starts only after a left press on an item of the same tree and once the mouse has
    // moved far enough, so an unsteady click stays a click. With a start distance of 10, moving 6
    // across and 4 down is enough.
    if (event->type() == QEvent::MouseMove && pressTree_ && watched == pressTree_->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            const QTreeWidget* tree = pressTree_;
            // Cleared before the attempt, so one press tries to start a drag only once, even when
            // that item cannot be dragged.
            pressTree_ = nullptr;
            if (BeginEMapDrag(tree, mouse->globalPosition().toPoint())) return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) pressTree_ = nullptr;
    return QWidget::eventFilter(watched, event);
}

// Selection and menus -----------------------------------------------------------

void CServerListDlg::OnCameraTreeSelChanged() {
    // Keeps the current group, the selected channel and the search pane in step with the tree.
    // Selecting a camera makes its parent the current group; a group or the root selects no
    // channel.
    QTreeWidgetItem* selected = cameraTree_->currentItem();
    if (!selected) return;
    if (KindOf(selected) == Kind::Camera) {
        currentGroupItem_ = selected->parent();
        const std::optional<CameraEntry> entry = SelectedEntry();
        if (parts_.selectChannel) parts_.selectChannel(entry ? ChannelOf(*entry) : nullptr);
    } else {
        currentGroupItem_ = selected;
        if (parts_.selectChannel) parts_.selectChannel(nullptr);
    }
    if (currentGroupItem_ == cameraRoot_) {
        // The root is no stored group; kAllGroups stands for it.
        currentGroupId_ = kAllGroups;
    } else {
        const std::string name = currentGroupItem_->text(0).toStdString();
        for (const common::GroupRow& group : parts_.store.Groups()) {
            if (group.GroupName == name) {
                currentGroupId_ = group.ID;
                break;
            }
        }
    }
    // The search pane is refreshed only when the group changes, so moving between cameras of one
    // group does not reload its lists.
    if (currentGroupId_ != parts_.store.AnnouncedGroupId()) {
        parts_.store.SetAnnouncedGroupId(currentGroupId_);
        if (parts_.searchPane) parts_.searchPane->RefreshLists();
    }
}

// Builds the menu without showing it; RunMenu does that. Gives null when nothing is selected.
std::unique_ptr<QMenu> CServerListDlg::BuildCameraMenu() {
    QTreeWidgetItem* selected = cameraTree_->currentItem();
    if (!selected) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&menu](int command, int stringId, bool enabled = true) {
        QAction* action = menu->addAction(Q(LoadLangString(stringId)));
        // The command number travels in the action's data, where RunMenu picks it up after the
        // choice.
        action->setData(command);
        action->setEnabled(enabled);
    };
    // The e-map commands are always listed for groups and cameras, but greyed out while the e-map
    // view is not shown or cannot be asked about.
    const bool emap = parts_.emapViewShown && parts_.emapViewShown();
    switch (KindOf(selected)) {
    case Kind::CameraRoot:
        add(kAddGroup, 124);
        break;
    case Kind::Group:
        add(kAddCamera, 120);
        add(kDeleteGroup, 125);
        add(kModifyGroup, 126);
        menu->addSeparator();
        add(kLocateGroupOnEMap, 324, emap);
        add(kRemoveGroupFromEMap, 325, emap);
        break;
    case Kind::Camera:
        add(kDeleteCamera, 121);
        add(kModifyCamera, 122);
        menu->addSeparator();
        add(kLocateCameraOnEMap, 324, emap);
        add(kRemoveCameraFromEMap, 325, emap);
        break;
    default:
        return nullptr;
    }
    return menu;
}

std::unique_ptr<QMenu> CServerListDlg::BuildEMapMenu() {
    QTreeWidgetItem* selected = emapTree_->currentItem();
    // The root has no parent and therefore no menu; its commands apply to a single map.
    if (!selected || !selected->parent()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    for (const auto& [command, stringId] : {std::pair{kShowEMap, 326}, {kModifyEMap, 327}, {kDeleteEMap, 328}}) {
        menu->addAction(Q(LoadLangString(stringId)))->setData(static_cast<int>(command));
    }
    return menu;
}

void CServerListDlg::RunMenu(std::unique_ptr<QMenu> menu) {
    if (!menu) return;
    // 0 means no choice, as when the user closes the menu by clicking elsewhere, and then no
    // command runs.
    int command = 0;
    if (g_menuHook) {
        command = g_menuHook(menu.get());
    } else if (QAction* chosen = menu->exec(QCursor::pos())) {
        command = chosen->data().toInt();
    }
    if (command != 0) OnCommand(command);
}

void CServerListDlg::OnCameraTreeRClick() { RunMenu(BuildCameraMenu()); }
void CServerListDlg::OnEMapTreeRClick() { RunMenu(BuildEMapMenu()); }

void CServerListDlg::OnCommand(int id) {
    // May be null; the e-map commands then do nothing, while the group and camera commands work as
    // usual.
    IEMapCommands* emap = parts_.emapCommands;
    switch (id) {
    case kAddGroup: OnAddGroup(); break;
    case kAddCamera: OnAddCamera(); break;
    case kDeleteGroup: OnDeleteGroup(); break;
    case kModifyGroup: OnModifyGroup(); break;
    case kDeleteCamera: OnDeleteCamera(); break;
    case kModifyCamera: OnModifyCamera(); break;
    case kLocateCameraOnEMap: if (emap) emap->OnLocateCameraOnEMap(); break;
    case kRemoveCameraFromEMap: if (emap) emap->OnRemoveCameraFromEMap(); break;
    case kLocateGroupOnEMap: if (emap) emap->OnLocateGroupOnEMap(); break;
    case kRemoveGroupFromEMap: if (emap) emap->OnRemoveGroupFromEMap(); break;
    case kShowEMap: if (emap) emap->OnShowEMap(); break;
    case kModifyEMap: if (emap) emap->OnModifyEMap(); break;
    case kDeleteEMap: if (emap) emap->OnDeleteEMap(); break;
    default: break;
    }
}

// Editing ------------------------------------------------------------------------

void CServerListDlg::Message(int stringId) { platform::ShowMessageBox(this, LoadLangString(stringId), "", platform::kMbOk); }

void CServerListDlg::Refresh() {
    if (parts_.searchPane) parts_.searchPane->RefreshLists();
}

bool CServerListDlg::OnAddGroup() {
    if (!parts_.dialogs || !cameraRoot_) return false;
    std::string name;
    bool added = false;
    // The dialog writes the entered name into the variable; false means the user gave up.
    if (parts_.dialogs->AskGroup(this, false, name)) {
        common::GroupRow group;
        group.GroupName = name;
        // The item only for a group the store took: tree and store stay alike.
        if (parts_.store.AddGroup(group)) {
            QTreeWidgetItem* item = NewItem(cameraRoot_, Kind::Group, Q(group.GroupName), kImageGroup);
            // The row had only a name before AddGroup, so its id is read here, after the store has
            // taken it.
            groupItems_[group.ID] = ItemId(item);
            cameraRoot_->setExpanded(true);
            FitColumns();
            added = true;
        }
    }
    // Refilled even when no group was added.
    if (parts_.searchPane) parts_.searchPane->FillGroupCombo();
    return added;
}

// The menu command works on the selected item, ModifyGroupById on a group found by its id; both
// share ModifyGroupItem.
bool CServerListDlg::OnModifyGroup() { return ModifyGroupItem(cameraTree_->currentItem()); }

bool CServerListDlg::ModifyGroupById(std::int32_t groupId) { return ModifyGroupItem(GroupItem(groupId)); }

bool CServerListDlg::ModifyGroupItem(QTreeWidgetItem* selected) {
    if (!selected || KindOf(selected) != Kind::Group || !parts_.dialogs) return false;
    const std::string oldName = selected->text(0).toStdString();
    // The group named NEW is fixed: it can be neither renamed here nor deleted in OnDeleteGroup.
    if (oldName == "NEW") {
        Message(kStringCannotModifyGroup);
        return false;
    }
    std::string name = oldName;
    if (!parts_.dialogs->AskGroup(this, true, name)) return false;
    selected->setText(0, Q(name));
    common::GroupRow group;
    // The store is asked with the old name, because the item already shows the new one. A negative
    // id means the store has no such group.
    group.ID = parts_.store.FindGroupId(oldName);
    group.GroupName = name;
    if (group.ID < 0 || !parts_.store.RenameGroup(group)) {
        // Nothing was stored: the item keeps the name the store has.
        selected->setText(0, Q(oldName));
        return false;
    }
    FitColumns();
    Refresh();
    return true;
}

bool CServerListDlg::OnDeleteGroup() {
    QTreeWidgetItem* selected = cameraTree_->currentItem();
    if (!selected) return false;
    const std::string name = selected->text(0).toStdString();
    // Refused before the question is asked, so the user does not confirm something that will not
    // happen.
    if (name == "NEW") {
        Message(kStringCannotDeleteGroup);
        return false;
    }
    if (platform::ShowMessageBox(this, LoadLangString(kStringDeleteGroup), "tip",
                                 platform::kMbYesNo | platform::kMbIconWarning) != platform::kIdYes)
        return false;
    common::GroupRow group;
    group.ID = parts_.store.FindGroupId(name);
    group.GroupName = name;
    // The tree follows the store: a group it kept keeps its items.
    if (group.ID < 0 || !parts_.store.DeleteGroup(group)) return false;
    // Removing the group's item takes its camera items along, so the loop below only has to clear
    // the store's entries.
    DeleteItem(GroupItem(group.ID));
    groupItems_.erase(group.ID);
    // Works on a copy of the list, so removing entries from the store does not disturb the loop.
    const std::vector<CameraEntry> entries = parts_.store.CameraEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->group == group.ID) parts_.store.RemoveCameraEntry(it->mac, it->dvrChannel);
    }
    if (parts_.searchPane) {
        parts_.searchPane->RefreshLists();
        parts_.searchPane->FillGroupCombo();
        parts_.searchPane->OnRescan();
    }
    return true;
}

// Asks for the camera, turns its type into a job and starts the worker. True means the add was
// started or had nothing to do, not that a camera was added; the results arrive later in
// ListCamera and FinishAdd.
bool CServerListDlg::OnAddCamera() {
    QTreeWidgetItem* selected = cameraTree_->currentItem();
    // One add at a time: the worker and the two add members serve a single job.
    if (!selected || !parts_.dialogs || adding_) return false;
    common::CameraRow row;
    std::int32_t dvrChannels = 0;
    if (!parts_.dialogs->AskNewCamera(this, selected->text(0).toStdString(), row, dvrChannels)) return false;
    QTreeWidgetItem* groupItem = GroupItem(row.GroupID);
    // Kept by number, since the group can be deleted while the worker is still busy.
    addGroupItem_ = ItemId(groupItem);
    addRefused_ = false;

    CCameraAddWorker::Job job;
    job.row = row;
    // The type decides what gets probed: one camera, channels 0 to 3, the channels named by the
    // device's card list, or as many as the device reports. A type 4 device reporting 3 channels
    // gives 0, 1 and 2.
    switch (row.CameraType) {
    case 0:
    case 1:
    case 7: job.single = true; break;
    case 2: job.channels = {0, 1, 2, 3}; break;
    case 3: job.readCardList = true; break;
    case 4:
    case 5:
    case 6:
        // The count comes from the device: a loop bound outside input must not set.
        if (dvrChannels < 0 || dvrChannels > CCameraAddWorker::kMaxDeviceChannels) {
            if (parts_.log)
                parts_.log("Device at " + row.CameraIP + " reports " + std::to_string(dvrChannels) +
                           " channels: none added");
        } else {
            for (std::int32_t channel = 0; channel < dvrChannels; ++channel) job.channels.push_back(channel);
        }
        break;
    default: break;
    }
    // Nothing to probe, as with an unknown type or a device without channels, so the add ends at
    // once without a worker.
    if (!job.single && !job.readCardList && job.channels.empty()) {
        FinishAdd();
        return true;
    }
    adding_ = true;
    const bool started = worker_->Start(
        job,
        // Through the pane's own messages: a copy of each result, delivered on
        // the pane's thread (dropped once the pane is gone).
        [id = Id()](const common::CameraRow& found, bool reached) {
            // Only the pane's number is captured, not the pane, so the worker may call this even
            // after the pane is gone.
            platform::PostMessage(id, platform::Message(kMsgCameraFound, platform::kNoWindow, 0,
                                                        platform::MessagePayload::Of(FoundCamera{found, reached})));
        },
        [id = Id()](bool) { platform::PostMessage(id, platform::Message(kMsgAddFinished, platform::kNoWindow, 0)); });
    // Without a running worker no finish message will come, so the flag is taken back here, or
    // later adds would be refused.
    if (!started) adding_ = false;
    return started;
}

// Lists one result of the worker. The store decides first, and only a camera it takes gets an
// item.
void CServerListDlg::ListCamera(common::CameraRow row, bool reached) {
    const bool single = row.CameraType == 0 || row.CameraType == 1 || row.CameraType == 7;
    if (!parts_.store.AddProbedCamera(row, reached)) {
        // A refused single camera makes FinishAdd skip the refresh. A refused channel of a larger
        // device is just left out, and the others go on.
        if (single) addRefused_ = true;
        return;
    }
    // The discovered device leaves the search pane's list of new ones.
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        // Group -1 marks a device that was discovered but not added. The MAC addresses are
        // compared without regard to case, so 0A:1B equals 0a:1b.
        if (entry.group == -1 && strcasecmp(entry.mac.c_str(), row.CameraMac.c_str()) == 0) {
            RemoveCamera(entry);
            // Leaves the loop right after the removal, since the store's entries have just
            // changed.
            break;
        }
    }
    CameraEntry entry;
    CDataManager::CameraRowToEntry(row, entry);
    InsertCameraItem(entry);
}

// Ends an add, either on the worker's last message or directly from OnAddCamera when there was
// nothing to probe.
void CServerListDlg::FinishAdd() {
    adding_ = false;
    if (worker_) worker_->Join();
    if (addRefused_) return;  // a refused single camera changes nothing
    Refresh();
    // Gives null if the group was deleted in the meantime or was not found at the start.
    if (QTreeWidgetItem* groupItem = Item(addGroupItem_)) groupItem->setExpanded(true);
}

// Drops the current job, if any, and lets a new add begin.
void CServerListDlg::CancelWork() {
    if (worker_) worker_->Cancel();
    adding_ = false;
}

// Without a selected camera the entry is empty, and ModifyCamera gives false.
bool CServerListDlg::OnModifyCamera() { return ModifyCamera(SelectedEntry()); }

bool CServerListDlg::ModifyCameraById(std::int32_t cameraId) {
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        // Only a camera in a group and with a live tree item can be changed this way; discovered
        // devices with group -1 are passed over.
        if (entry.ID == cameraId && entry.group >= 0 && Item(entry.treeItem)) return ModifyCamera(entry);
    }
    return false;
}

bool CServerListDlg::ModifyCamera(const std::optional<CameraEntry>& entry) {
    if (!entry || !parts_.dialogs) return false;
    CameraDialogValues values;
    values.group = parts_.store.GetGroupName(entry->group);
    values.address = entry->address;
    values.port = entry->port;
    values.commandPort = entry->commandPort;
    values.name = entry->name;
    values.user = entry->user;
    values.password = entry->password;
    values.typeName = parts_.store.GetCameraTypeName(entry->type);
    values.mac = entry->mac;
    // Channels are stored from 0 but shown from 1, so stored channel 0 appears as 1.
    // SaveCameraEntry below is given the number as the dialog shows it.
    values.channel = entry->dvrChannel + 1;
    if (!parts_.dialogs->AskCameraChanges(this, values)) return false;
    if (parts_.searchPane) {
        // The camera is named by the MAC address of its stored entry, not by the one in the
        // dialog's values.
        parts_.searchPane->SaveCameraEntry(entry->mac, std::to_string(values.channel), values.group, values.name,
                                           values.user, values.password, values.address, std::to_string(values.port),
                                           std::to_string(values.commandPort), values.typeName, 0);
        parts_.searchPane->RefreshLists();
    }
    return true;
}

bool CServerListDlg::OnDeleteCamera() {
    // A copy of the entry, so its ID can still be used below after the store has dropped the
    // entry.
    const std::optional<CameraEntry> entry = SelectedEntry();
    if (!entry) return false;
    RemoveCamera(*entry);
    common::CameraRow row;
    row.ID = entry->ID;
    // The row names the camera by ID and carries -1 for its group, position and place on the
    // e-map.
    row.GroupID = row.CameraPos = -1;
    row.CameraEMapLevel = row.CameraEMapX = row.CameraEMapY = -1;
    parts_.store.DeleteCamera(row);
    if (parts_.searchPane) {
        parts_.searchPane->RefreshLists();
        parts_.searchPane->OnRescan();
    }
    return true;
}

// Dragging onto the e-map canvas ------------------------------------------------

bool CServerListDlg::BeginEMapDrag(const QTreeWidget* tree, const QPoint& global) {
    // Looked up again by number, as the item may have gone since the press.
    QTreeWidgetItem* item = Item(pressedItem_);
    if (!item) return false;
    if (tree == cameraTree_) {
        if (KindOf(item) == Kind::Group) {
            // groupItems_ leads from group to item, so the way back is a search for the pressed
            // item's number.
            for (const auto& [groupId, itemId] : groupItems_) {
                if (itemId == pressedItem_)
                    return emapDrag_.BeginCameraTreeDrag(CEMapTreeDrag::Item::Group, groupId, global);
            }
            return false;
        }
        // A camera is dragged by its store ID; an item without a stored entry starts no drag.
        const std::optional<CameraEntry> entry = EntryOf(item);
        return entry && emapDrag_.BeginCameraTreeDrag(CEMapTreeDrag::Item::Camera, entry->ID, global);
    }
    // Only a child of a top-level map; the drag itself asks for its parent shown.
    if (KindOf(item) != Kind::Map || !item->parent() || item->parent()->parent() != emapRoot_) return false;
    // The same search backwards, here from the item's number to the map id.
    for (const auto& [mapId, itemId] : mapItems_) {
        if (itemId == pressedItem_) return emapDrag_.BeginEMapTreeDrag(mapId, global);
    }
    return false;
}

void CServerListDlg::mouseMoveEvent(QMouseEvent* event) {
    // Screen coordinates, because the drop target is a different widget from this pane.
    emapDrag_.Move(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void CServerListDlg::mouseReleaseEvent(QMouseEvent* event) {
    // No cancel: the next left release drops, wherever it is.
    if (event->button() == Qt::LeftButton) emapDrag_.Release(event->globalPosition().toPoint());
    QWidget::mouseReleaseEvent(event);
}

}  // namespace server
