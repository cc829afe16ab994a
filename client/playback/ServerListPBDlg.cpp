/*
 * Shows a tree of servers, groups and cameras above a month calendar and puts the chosen camera on
 * a playback tile. Filling the tree makes a camera record per camera item, and the record's stored
 * item handle is the link between the two, so a camera can be assigned once the tree is filled.
 * Double click, menu command and drop on a free camera meet in one assignment routine, which binds
 * record and tile channel, searches the recordings, then updates the calendar marks and time bar
 * and opens the first file. The binding and the selected tile live in the shared server data,
 * which the other methods search to get from item to tile and back.
 */
#include "client/playback/ServerListPBDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <ctime>

#include "client/ClientTexts.h"
#include "client/playback/MonthCalCtrlEx.h"
#include "client/playback/PlaybackChannel.h"
#include "client/ui/DrawnImages.h"
#include "client/ui/ServerListDlg.h"

namespace client {

namespace {

// The image number is kept beside the icon under this role, because a QIcon can't tell which strip
// image it was cut from.
constexpr int kImageRole = Qt::UserRole + 1;

// The item's address as a plain number. It serves for comparison and isn't turned back into a
// pointer, so a handle whose item is gone does no harm.
std::intptr_t Handle(const QTreeWidgetItem* item) {
    return reinterpret_cast<std::intptr_t>(item);
}

CalendarDate Today() {
    return LocalDate(std::time(nullptr));
}

}  // namespace

// The two signal handlers for calendar and selection are connected last, after the calendar exists
// and the chosen day is read from it, so building the widget doesn't run them.
CServerListPBDlg::CServerListPBDlg(CServerData& data, const LoginContext& login, IPlaybackTiles& tiles,
                                   SourceTreeOptions options, QWidget* parent)
    : QWidget(parent), data_(data), login_(login), tiles_(tiles), options_(std::move(options)) {
    images_ = drawn::CameraTreeImages();
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tree%1").arg(kTreeId));
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of a tree view arrive at its viewport and key events at the tree itself, so the
    // filter has to sit on both.
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);

    // A year of 0 in the options means no fixed day was given, and the system's local date is
    // used.
    const CalendarDate today = options_.today.year > 0 ? options_.today : Today();
    calendar_ = new CMonthCalCtrlEx(today, this);
    calendar_->setObjectName(QStringLiteral("calendar%1").arg(kCalendarId));
    chosenDay_ = calendar_->CurrentDate();

    connect(calendar_, &CMonthCalCtrlEx::dateChanged, this, [this] { OnCalendarChanged(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (IsCameraItem(item)) AssignCameraToTile(data_.playbackSelectedTile, item, 0);
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto menu = CameraMenu(tree_->currentItem())) menu->exec(tree_->viewport()->mapToGlobal(at));
    });
}

// The drag label has no Qt parent, so nothing else deletes it. It is null if no drag ever began,
// which delete accepts.
CServerListPBDlg::~CServerListPBDlg() {
    delete dragImage_;
}

// Tells a camera by its depth: it has a parent (group) and a grandparent (server) but nothing
// above that. Servers, groups and null give false.
bool CServerListPBDlg::IsCameraItem(const QTreeWidgetItem* item) {
    return item && item->parent() && item->parent()->parent() && !item->parent()->parent()->parent();
}

int CServerListPBDlg::ImageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void CServerListPBDlg::SetImage(QTreeWidgetItem* item, int image) {
    item->setIcon(0, QIcon(drawn::StripImage(images_, drawn::kCameraTreeImageWidth, image)));
    item->setData(0, kImageRole, image);
}

// Walks the tree and compares handles instead of casting the number back to a pointer. A handle
// that isn't found changes nothing.
void CServerListPBDlg::SetImageOfHandle(std::intptr_t item, int image) {
    // Only items still in the tree: a record may outlive its server's root.
    for (const auto& root : roots_) {
        for (int g = 0; g < root.second->childCount(); ++g) {
            QTreeWidgetItem* group = root.second->child(g);
            for (int c = 0; c < group->childCount(); ++c)
                if (Handle(group->child(c)) == item) return SetImage(group->child(c), image);
        }
    }
}

// Adds one server root with its groups and cameras. A second call adds another root beside the
// first. A camera whose GroupID matches no group row gets neither an item nor a record.
void CServerListPBDlg::FillSourceTree() {
    auto* root = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(login_.serverAddress)));
    SetImage(root, kServerImage);
    roots_.emplace_back(login_.serverAddress, root);
    for (const auto& group : data_.groupRows) {
        auto* groupItem = new QTreeWidgetItem(root, QStringList(QString::fromStdString(group.GroupName)));
        SetImage(groupItem, kGroupImage);
        for (const auto& camera : data_.cameraRows) {
            if (camera.GroupID != group.ID) continue;
            auto* item = new QTreeWidgetItem(
                groupItem, QStringList(QString::fromStdString(CServerListDlg::CameraNodeText(camera))));
            SetImage(item, kCameraImage);
            ClientCameraRecord record = data_.CameraRowToRecord(camera, login_);
            // The handles must be in the record before it is added, since RecordOfItem finds a
            // camera by them alone.
            record.groupTreeItem = Handle(groupItem);
            record.cameraTreeItem = Handle(item);
            data_.AddPlaybackCamera(record);
        }
        groupItem->setExpanded(true);
    }
    root->setExpanded(true);
}

// Drops every root with this address, including repeated ones. Deleting a root also takes it out
// of the tree together with its groups and cameras. The camera records are left alone here.
void CServerListPBDlg::RemoveServer(const std::string& serverAddress) {
    for (auto it = roots_.begin(); it != roots_.end();) {
        if (it->first != serverAddress) {
            ++it;
            continue;
        }
        delete it->second;
        it = roots_.erase(it);
    }
}

// Compares the address without reading the item, so EndDrag may ask about an item that has been
// deleted. The result points into the shared camera list and holds only as long as that list isn't
// changed.
ClientCameraRecord* CServerListPBDlg::RecordOfItem(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    for (auto& record : data_.playbackCameras)
        if (record.cameraTreeItem == Handle(item)) return &record;
    return nullptr;
}

// Finds the camera bound to a tile through the channel pointer. Null for a tile out of range,
// without a channel or without a camera, so callers need no range check of their own.
ClientCameraRecord* CServerListPBDlg::RecordOfTile(int tile) const {
    if (tile < 0 || tile >= data_.playbackTileCount) return nullptr;
    const IPlaybackChannel* channel = tiles_.TileChannel(tile);
    if (!channel) return nullptr;
    for (auto& record : data_.playbackCameras)
        if (record.playbackChannel == channel) return &record;
    return nullptr;
}

int CServerListPBDlg::TileOfChannel(const IPlaybackChannel* channel) const {
    if (!channel) return -1;
    for (int tile = 0; tile < data_.playbackTileCount; ++tile)
        if (static_cast<const IPlaybackChannel*>(tiles_.TileChannel(tile)) == channel) return tile;
    return -1;
}

int CServerListPBDlg::FindTileOfItem(QTreeWidgetItem* item) const {
    const ClientCameraRecord* record = RecordOfItem(item);
    return record ? TileOfChannel(record->playbackChannel) : -1;
}

// The function from the options, when set, takes the place of the search in the server data.
void CServerListPBDlg::Search(const ClientCameraRecord& record) {
    if (options_.searchRecords)
        options_.searchRecords(record);
    else
        data_.SearchCameraRecords(record);
}

// Binds a camera to a tile and starts its playback. The last argument is 1 to use the recordings
// kept on the server and 0 otherwise. All checks come before the first change, so a refused call
// leaves the tile as it was.
void CServerListPBDlg::AssignCameraToTile(int tile, QTreeWidgetItem* item, int recordedByServer) {
    ClientCameraRecord* record = RecordOfItem(item);
    if (!record || tile < 0 || tile >= data_.playbackTileCount) return;
    CPlaybackChannel* channel = tiles_.TileChannel(tile);
    if (!channel) return;

    // The tile's former camera is released first. Otherwise two records would point to the same
    // channel and RecordOfTile would return whichever comes first. Assigning the same camera again
    // passes through here too: it is unbound, then bound anew below.
    if (ClientCameraRecord* bound = RecordOfTile(tile)) {
        channel->SetCardListDay({1990, 1, 1});
        channel->ClearDeviceAddress();
        bound->playbackChannel = nullptr;
        SetImageOfHandle(bound->cameraTreeItem, kCameraImage);
    }

    record->recordSearchOnServer = recordedByServer;
    // MarkRecordDays works on the selected tile, so the selection has to move before it is called
    // further down.
    data_.playbackSelectedTile = tile;
    record->playbackChannel = channel;
    channel->SetCamera(*record);
    SetImage(item, kShownCamera);
    channel->SetDeviceType(record->sourceKind);
    channel->SetChannelNumber(record->dvrChannel);
    channel->SetRecordedByServer(record->recordSearchOnServer);

    channel->ShowOSD();
    tiles_.OfferCameraToBackup(*record);

    // The search may run the event loop (device polls): work on a copy.
    const ClientCameraRecord camera = *record;
    Search(camera);
    // Marks and time bar come after the search, because they are drawn from the channel's record
    // data.
    MarkRecordDays();
    tiles_.FillTimeBar(chosenDay_);

    // With a single tile on show, the tile just assigned may be a hidden one, so it becomes the
    // first tile and the layout is redone.
    if (data_.playbackGridSide == 1) {
        data_.playbackFirstTile = tile;
        tiles_.LayoutTiles(true, false);
    }
    channel->OpenFirstFile();
}

// Searches the records of a tile's camera again and restarts what it plays. RecordOfTile has
// already checked the range and the channel, so the channel is not null below.
void CServerListPBDlg::RefreshTileRecords(int tile) {
    const ClientCameraRecord* record = RecordOfTile(tile);
    if (!record) return;
    CPlaybackChannel* channel = tiles_.TileChannel(tile);
    const ClientCameraRecord camera = *record;
    Search(camera);
    MarkRecordDays();
    tiles_.FillTimeBar(chosenDay_);

    // For types 0 to 2 the new list may have shifted the playing file: with one record inserted
    // before it, index 3 becomes 4. The entry is found again by its source text and the index set
    // before the restart. If it isn't found, the index stays. Type 3 restarts without this step,
    // and other types get new marks and a new time bar but no restart.
    const int type = channel->DeviceType();
    if (type >= 0 && type <= 2) {
        const auto& records = channel->RecordFiles();
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (channel->RecordSource(records[i]) == channel->SourceText()) {
                channel->SetFileIndex(static_cast<int>(i));
                break;
            }
        }
        channel->Restart();
    } else if (type == 3) {
        channel->Restart();
    }
}

// Marks the days with recordings for the selected tile. The old marks go first, so a tile without
// a channel leaves the calendar unmarked.
void CServerListPBDlg::MarkRecordDays() {
    calendar_->ClearRecordDays();
    const int tile = data_.playbackSelectedTile;
    CPlaybackChannel* channel =
        tile >= 0 && tile < data_.playbackTileCount ? tiles_.TileChannel(tile) : nullptr;
    if (!channel) return;
    const int type = channel->DeviceType();
    const bool onServer = channel->RecordedByServer() == 1;
    std::vector<CalendarDate> days;
    // Types 0 to 3, and types 4 and 6 when played from the server, take their days from the record
    // list. Types 4 and 6 otherwise ask the device for day masks. So type 4 with the server flag
    // at 1 reads the list, with 0 the masks, and type 5 gets no marks.
    if ((type >= 0 && type <= 3) || ((type == 4 || type == 6) && onServer)) {
        days = RecordDaysOfEntries(channel->RecordFiles());
    } else if (type == 4 || type == 6) {
        std::array<std::uint32_t, 3> masks{};
        // The device is asked only when it has a source, and a result below 1 leaves the days
        // empty.
        if (!channel->DeviceSource().empty() &&
            channel->DvrCalendar(chosenDay_.year, chosenDay_.month, chosenDay_.day, masks) >= 1)
            days = RecordDaysOfMasks(chosenDay_.year, chosenDay_.month, masks);
    }
    for (const auto& day : days) calendar_->AddRecordDay(day);
}

// Making the item current fires OnSelectionChanged, which in turn selects the tile showing that
// camera.
void CServerListPBDlg::SelectItemOfTile(int tile) {
    const ClientCameraRecord* record = RecordOfTile(tile);
    if (!record) return;
    for (const auto& root : roots_) {
        for (int g = 0; g < root.second->childCount(); ++g) {
            QTreeWidgetItem* group = root.second->child(g);
            for (int c = 0; c < group->childCount(); ++c)
                if (Handle(group->child(c)) == record->cameraTreeItem) return tree_->setCurrentItem(group->child(c));
        }
    }
}

// A camera that is on no tile can be selected in the tree without moving the tile selection.
void CServerListPBDlg::OnSelectionChanged() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!IsCameraItem(item)) return;
    const int tile = FindTileOfItem(item);
    if (tile >= 0) tiles_.SelectChannel(tile);
}

void CServerListPBDlg::OnCalendarChanged() {
    chosenDay_ = calendar_->CurrentDate();
    tiles_.FillTimeBar(chosenDay_);
    const int tile = data_.playbackSelectedTile;
    const CPlaybackChannel* channel =
        tile >= 0 && tile < data_.playbackTileCount ? tiles_.TileChannel(tile) : nullptr;
    // The masks are read for the chosen date, so these devices need new marks when it changes.
    // Days from a record list don't depend on the chosen date and stay as they are.
    if (channel && (channel->DeviceType() == 4 || channel->DeviceType() == 6) && channel->RecordedByServer() != 1)
        MarkRecordDays();
}

// Null for servers, groups and cameras of a kind other than 2, 4 or 6; the caller then shows no
// menu.
std::unique_ptr<QMenu> CServerListPBDlg::CameraMenu(QTreeWidgetItem* item) {
    if (!IsCameraItem(item)) return nullptr;
    const ClientCameraRecord* record = RecordOfItem(item);
    if (!record || (record->sourceKind != 2 && record->sourceKind != 4 && record->sourceKind != 6)) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The command acts on the tree's current item, not on the item passed in here. They agree
    // because a right press on an item makes it current before the menu opens.
    menu->addAction(QString::fromStdString(LoadLangString(1153)), this, [this] { OnCommand(kPlayServerFile); });
    return menu;
}

void CServerListPBDlg::OnCommand(int id) {
    if (id != kPlayServerFile) return;
    QTreeWidgetItem* item = tree_->currentItem();
    if (IsCameraItem(item)) AssignCameraToTile(data_.playbackSelectedTile, item, 1);
}

// Starts dragging a camera. Servers and groups become the current item but return false, and no
// drag begins.
bool CServerListPBDlg::BeginDrag(QTreeWidgetItem* item, const QPoint& globalPoint) {
    if (!item) return false;
    tree_->setCurrentItem(item);
    if (!IsCameraItem(item)) return false;
    if (!dragImage_) {
        dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        // The label lies under the pointer during the drag and must not take the mouse events
        // itself.
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    dragImage_->setPixmap(drawn::StripImage(images_, drawn::kCameraTreeImageWidth, kCameraImage));
    dragImage_->adjustSize();
    dragImage_->move(globalPoint);
    dragImage_->show();
    // From here on mouse moves and the release come to this widget instead of the tree, which is
    // how mouseMoveEvent and mouseReleaseEvent get to drive the drag.
    grabMouse();
    dragItem_ = item;
    dragging_ = true;
    return true;
}

void CServerListPBDlg::MoveDrag(const QPoint& globalPoint) {
    if (!dragging_) return;
    if (dragImage_) dragImage_->move(globalPoint);
    tiles_.HoverAt(globalPoint);
}

// Finishes a drag. A camera on no tile is assigned to the target. One already shown is swapped
// there and its records refreshed; dropped on its own tile, it is just refreshed.
void CServerListPBDlg::EndDrag(const QPoint& globalPoint) {
    if (!dragging_) return;
    if (dragImage_) dragImage_->hide();
    releaseMouse();
    // Assignment and refresh both move the selected tile for their own work. The old value is put
    // back before SelectHovered, so that call starts from the selection the user had.
    const int selectedBefore = data_.playbackSelectedTile;
    const int target = tiles_.HitTest(globalPoint);
    // SwapWithHovered takes its destination from the hovered tile, so the target has to be set
    // before the swap.
    tiles_.SetHovered(target);
    // The dragged item is gone when its server left during the drag.
    QTreeWidgetItem* item = RecordOfItem(dragItem_) ? dragItem_ : nullptr;
    if (target >= 0 && item) {
        const int shownOn = FindTileOfItem(item);
        if (shownOn < 0) {
            AssignCameraToTile(target, item, 0);
        } else {
            if (shownOn != target) tiles_.SwapWithHovered(shownOn);
            // RefreshTileRecords marks the days of the selected tile. With tile 0 selected and a
            // camera moved from 1 to 3, the selection is 3 during the refresh and 0 again after
            // it.
            data_.playbackSelectedTile = target;
            RefreshTileRecords(target);
        }
    }
    data_.playbackSelectedTile = selectedBefore;
    tiles_.SelectHovered();
    dragItem_ = nullptr;
    dragging_ = false;
}

bool CServerListPBDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Returning true stops Enter and Escape here, before the tree handles them.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
            break;
        }
        case QEvent::MouseButtonPress: {
            if (watched != tree_->viewport()) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) break;
            const QPoint at = mouse->position().toPoint();
            // Done for the right button as well, so that the context menu refers to the item under
            // the pointer.
            if (QTreeWidgetItem* item = tree_->itemAt(at)) tree_->setCurrentItem(item);
            if (mouse->button() == Qt::LeftButton) {
                pressPoint_ = at;
                // Null when the press hits empty space, and then no drag can start from it.
                pressedItem_ = tree_->itemAt(at);
            }
            break;
        }
        case QEvent::MouseMove: {
            if (watched != tree_->viewport()) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag needs the left button held and enough movement, measured as horizontal plus
            // vertical distance: 6 pixels right and 4 down count as 10.
            if (!dragging_ && pressedItem_ && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
                QTreeWidgetItem* item = pressedItem_;
                // Cleared before the attempt, so a press starts at most one drag, and a refused
                // one on a group isn't retried with every further move.
                pressedItem_ = nullptr;
                if (BeginDrag(item, mouse->globalPosition().toPoint())) return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            pressedItem_ = nullptr;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void CServerListPBDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The calendar keeps its height at the bottom and the tree gets the rest. In a widget lower
    // than the calendar the tree shrinks to 0 and the calendar is cut to the widget's height.
    const int treeHeight = std::max(0, height() - kCalendarHeight);
    tree_->setGeometry(0, 0, width(), treeHeight);
    calendar_->setGeometry(0, treeHeight, width(), std::min(height(), kCalendarHeight));
}

void CServerListPBDlg::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    MoveDrag(event->globalPosition().toPoint());
}

void CServerListPBDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Releases outside a drag also arrive here; EndDrag returns at once for them.
    if (event->button() == Qt::LeftButton) EndDrag(event->globalPosition().toPoint());
    QWidget::mouseReleaseEvent(event);
}

}  // namespace client
