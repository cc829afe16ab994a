/*
 * Shows the group talk-back dialog and runs the spaced starts behind it. The talkBackChosen flag
 * of each camera decides its tree: a move changes flags, then both trees are rebuilt from them.
 * The start/stop button hands the keys of chosen cameras with a live channel to the chain, whose
 * timer steps through them on the event loop, or it cancels the chain and stops players. The
 * service owns the chain and must outlive its dialogs, which hold just a pointer to it.
 */
#include "client/ui/Broadcast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "client/ClientTexts.h"
#include "client/LiveChannel.h"
#include "client/ui/DrawnImages.h"

namespace client {

namespace {

constexpr int kKindRole = Qt::UserRole;  // 0 root, 1 group, 2 camera
constexpr int kImageRole = Qt::UserRole + 1;

// The template's dialog units in pixels of the dialog's font.
QRect DialogRect(const QFontMetrics& metrics, int x, int y, int width, int height) {
    // Multiplying before dividing keeps the fraction until the end: with an average width of 6 px,
    // x = 117 gives 702 / 4 = 175 px, the half dropped.
    const int unitX = metrics.averageCharWidth();
    const int unitY = metrics.height();
    return QRect(x * unitX / 4, y * unitY / 8, width * unitX / 4, height * unitY / 8);
}

// Ids are matched together with the server address, so equal ids on two servers stay apart. The
// result points into liveCameras and must not be kept across a change of that list.
ClientCameraRecord* FindCamera(CServerData& data, const CTalkBackChain::CameraKey& key) {
    for (auto& camera : data.liveCameras)
        if (camera.id == key.id && camera.serverAddress == key.serverAddress) return &camera;
    return nullptr;
}

ILivePlayer* PlayerOf(const ClientCameraRecord& camera) {
    return camera.liveChannel ? camera.liveChannel->Controls().player.get() : nullptr;
}

}  // namespace

std::string TalkBackPeer(const ClientCameraRecord& camera) {
    return camera.address + ":" + std::to_string(camera.cameraPort);
}

void CTalkBackChain::Start(std::vector<CameraKey> cameras) {
    Cancel();
    // One connection serves all runs; connecting again on a second Start would make each timeout
    // call StartNext twice.
    if (!connected_) {
        connect(&timer_, &QTimer::timeout, this, [this] { StartNext(); });
        connected_ = true;
    }
    queue_ = std::move(cameras);
    next_ = 0;
    started_ = 0;
    StartNext();
}

void CTalkBackChain::Cancel() {
    timer_.stop();
    queue_.clear();
    next_ = 0;
}

void CTalkBackChain::StartNext() {
    // Keys without a player use up no gap. With three keys and the second camera gone, the first
    // starts at 0 ms, the timer fires at about 500 ms, the second is passed over and the third
    // starts in that same call.
    while (next_ < queue_.size()) {
        const ClientCameraRecord* camera = FindCamera(*data_, queue_[next_++]);
        ILivePlayer* player = camera ? PlayerOf(*camera) : nullptr;
        if (!player) continue;  // left the grid since the list was made: skipped
        player->StartInterPhone(TalkBackPeer(*camera));
        ++started_;
        if (next_ < queue_.size()) timer_.start(kGapMs);
        return;
    }
}

CBroadcast::CBroadcast(const BroadcastContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("broadcast");
    images_ = drawn::TalkBackTreeImages();
    const QFontMetrics metrics(font());
    const QRect size = DialogRect(metrics, 0, 0, 295, 304);
    setFixedSize(size.width(), size.height());
    auto makeTree = [this, &metrics](int id, QRect rect) {
        auto* tree = new QTreeWidget(this);
        tree->setObjectName(QString::number(id));
        tree->setHeaderHidden(true);
        tree->setIconSize(QSize(drawn::kCameraTreeImageWidth, drawn::kCameraTreeImageWidth));
        tree->setGeometry(rect);
        // Whole names with a scroll bar rather than cut ones.
        tree->setTextElideMode(Qt::ElideNone);
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        (void)metrics;
        return tree;
    };
    left_ = makeTree(kLeftTree, DialogRect(metrics, 0, 0, 116, 300));
    right_ = makeTree(kRightTree, DialogRect(metrics, 178, 2, 116, 299));
    const struct {
        int id;
        int y;
    } buttons[] = {{kMoveRight, 0}, {kMoveLeft, 24}, {kStartStop, 253}, {kCancel, 277}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::number(b.id));
        button->setGeometry(DialogRect(metrics, 117, b.y, 60, 24));
        button->setAutoDefault(false);
        buttons_[b.id] = button;
    }
    buttons_[kMoveRight]->setText(">>");
    buttons_[kMoveLeft]->setText("<<");
    connect(buttons_[kMoveRight], &QPushButton::clicked, this, [this] { MoveRight(); });
    connect(buttons_[kMoveLeft], &QPushButton::clicked, this, [this] { MoveLeft(); });
    connect(buttons_[kStartStop], &QPushButton::clicked, this, [this] { OnStartStop(); });
    connect(buttons_[kCancel], &QPushButton::clicked, this, [this] { reject(); });
    // These two come last: filling needs the trees and images_, and the texts need the buttons
    // already in the map.
    FillTrees();
    SetTexts();
}

QPushButton* CBroadcast::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

int CBroadcast::ImageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void CBroadcast::SetTexts() {
    setWindowTitle(QString::fromStdString(LoadLangString(1121)));
    buttons_[kStartStop]->setText(
        QString::fromStdString(LoadLangString(context_.settings->talkBackRunning == 1 ? 1123 : 1122)));
    buttons_[kCancel]->setText(QString::fromStdString(LoadLangString(1073)));
}

void CBroadcast::FillTrees() {
    // Sized before either Fill, which writes by camera index, and reset because clearing the trees
    // deletes the items the old pointers name.
    items_.assign(context_.data->liveCameras.size(), Items{});
    Fill(left_, 0);
    Fill(right_, 1);
}

void CBroadcast::Fill(QTreeWidget* tree, int chosen) {
    tree->clear();
    auto setImage = [this](QTreeWidgetItem* item, int image) {
        item->setData(0, kImageRole, image);
        const int w = drawn::kCameraTreeImageWidth;
        item->setIcon(0, QIcon(images_.copy(image * w, 0, w, w)));
    };
    const std::vector<std::string> servers =
        context_.serverAddresses ? context_.serverAddresses() : std::vector<std::string>{};
    auto& cameras = context_.data->liveCameras;
    for (const std::string& server : servers) {
        auto* root = new QTreeWidgetItem(tree, QStringList(QString::fromStdString(server)));
        root->setData(0, kKindRole, 0);
        setImage(root, kServerImage);
        for (const ClientGroupRecord& group : context_.data->groups) {
            if (group.serverAddress != server) continue;
            auto* groupItem = new QTreeWidgetItem(root, QStringList(QString::fromStdString(group.row.GroupName)));
            groupItem->setData(0, kKindRole, 1);
            setImage(groupItem, kGroupImage);
            for (std::size_t i = 0; i < cameras.size(); ++i) {
                ClientCameraRecord& camera = cameras[i];
                if (camera.groupId != group.row.ID || camera.serverAddress != server) continue;
                // Any value but 1 counts as not chosen, so each camera passes this test for just
                // one of the two trees.
                if ((camera.talkBackChosen == 1 ? 1 : 0) != chosen) continue;
                char text[16];
                // Positions count from 0 but are shown from 1: position 4 gives CH-05-.
                std::snprintf(text, sizeof text, "CH-%02d-", camera.position + 1);
                auto* item =
                    new QTreeWidgetItem(groupItem, QStringList(QString::fromStdString(text + camera.name)));
                item->setData(0, kKindRole, 2);
                const bool open = camera.liveChannel && camera.liveChannel->playState != 0;
                setImage(item, open ? kOpenCamera : kClosedCamera);
                items_[i] = {item, groupItem, root};
            }
            // Decided after the loop, since the group may have cameras that are all in the other
            // tree.
            if (groupItem->childCount() == 0) setImage(groupItem, kEmptyGroup);
            groupItem->setExpanded(true);
        }
        root->setExpanded(true);
    }
}

// Matches the selected item against the camera, group or root pointer stored for each camera, by
// its kind. If one camera of a group of three is already on the right, moving the left group item
// matches the other two, as the third points into the right tree.
void CBroadcast::Move(QTreeWidget* from, int chosen) {
    QTreeWidgetItem* selected = from->currentItem();
    if (!selected) return;
    const int kind = selected->data(0, kKindRole).toInt();
    auto& cameras = context_.data->liveCameras;
    for (std::size_t i = 0; i < cameras.size() && i < items_.size(); ++i) {
        const Items& items = items_[i];
        const QTreeWidgetItem* mine = kind == 2 ? items.camera : kind == 1 ? items.group : items.root;
        if (mine == selected) cameras[i].talkBackChosen = chosen;
    }
    // Only after the loop, because the rebuild deletes selected and replaces items_.
    FillTrees();
}

void CBroadcast::MoveRight() {
    Move(left_, 1);
}

void CBroadcast::MoveLeft() {
    Move(right_, 0);
}

void CBroadcast::OnStartStop() {
    auto& cameras = context_.data->liveCameras;
    if (context_.settings->talkBackRunning == 0) {
        std::vector<CTalkBackChain::CameraKey> keys;
        for (const auto& camera : cameras)
            if (camera.liveChannel && camera.talkBackChosen == 1) keys.push_back({camera.serverAddress, camera.id});
        context_.chain->Start(std::move(keys));
        context_.settings->talkBackRunning = 1;
    } else {
        // Without this, a start still queued would switch a camera's talk-back on after the stops
        // below.
        context_.chain->Cancel();
        for (const auto& camera : cameras) {
            if (camera.talkBackChosen != 1) continue;
            if (ILivePlayer* player = PlayerOf(camera)) player->StopInterPhone();
        }
        context_.settings->talkBackRunning = 0;
    }
    SetTexts();
}

// chain_ is built from the member context_, since the parameter has been moved from; this relies
// on context_ being declared before chain_.
CTalkBackService::CTalkBackService(BroadcastContext context, QWidget* parent)
    : context_(std::move(context)), parent_(parent), chain_(context_.data) {
    context_.chain = &chain_;
}

// exec runs a nested event loop until the dialog closes, so open_ points at the local dialog just
// for that time. The result is 1 when accepted and 2 otherwise, as after the cancel button, which
// rejects.
int CTalkBackService::DoModal() {
    CBroadcast dialog(context_, parent_ ? parent_ : QApplication::activeWindow());
    open_ = &dialog;
    const int result = dialog.exec();
    open_ = nullptr;
    return result == QDialog::Accepted ? 1 : 2;
}

}  // namespace client
