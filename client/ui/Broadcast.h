#pragma once
// Group talk-back (442): the live cameras in two trees, those not chosen on
// the left and the chosen ones on the right; ">>" and "<<" move a camera, a
// group or a whole server; the start/stop button starts or stops talk-back
// on every chosen camera that is open in the live grid. Whether talk-back
// runs is a setting that outlives the dialog, so it can be closed while the
// cameras listen and reopened to stop them.
//
// The starts are 500 ms apart so that the cameras' audio connections do not
// all open at once. The chain of starts belongs to the talk-back service,
// not to the dialog: closing the dialog does not cut it short, and the user
// interface stays live between starts.

#include <QDialog>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/ClientSettings.h"
#include "client/ServerData.h"
#include "client/ui/LiveServices.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace client {

// Starts talk-back on cameras one after another, kGapMs apart, looking each
// camera up again when its turn comes (it may have left the grid meanwhile).
class CTalkBackChain : public QObject {
  public:
    static constexpr int kGapMs = 500;
    struct CameraKey {
        std::string serverAddress;
        std::int32_t id = 0;
    };
    explicit CTalkBackChain(CServerData* data) : data_(data) {
        timer_.setSingleShot(true);
        // A coarse timer may fire 5 % early: the gap is a minimum.
        timer_.setTimerType(Qt::PreciseTimer);
    }

    // Starts the first camera now and the others kGapMs apart.
    void Start(std::vector<CameraKey> cameras);
    // Drops the starts still to come.
    void Cancel();
    bool Pending() const { return next_ < queue_.size(); }
    // How many starts were made since the last Start (tests read it).
    int Started() const { return started_; }

  private:
    void StartNext();

    CServerData* data_;
    QTimer timer_;
    std::vector<CameraKey> queue_;
    std::size_t next_ = 0;
    int started_ = 0;
    bool connected_ = false;
};

// The talk-back text of a camera, "address:port", that a player control
// without a source of its own talks to.
std::string TalkBackPeer(const ClientCameraRecord& camera);

struct BroadcastContext {
    CServerData* data = nullptr;
    CClientSettings* settings = nullptr;
    CTalkBackChain* chain = nullptr;
    // The servers of the live view's tree, in its order.
    std::function<std::vector<std::string>()> serverAddresses;
};

class CBroadcast : public QDialog {
  public:
    static constexpr int kDialogId = 442;
    enum Control : int {
        kLeftTree = 1337,
        kRightTree = 1439,
        kMoveRight = 1281,
        kMoveLeft = 1440,
        kStartStop = 1441,
        kCancel = 1257,
    };
    enum Image : int { kServerImage = 0, kGroupImage = 1, kOpenCamera = 2, kClosedCamera = 5, kEmptyGroup = 6 };

    explicit CBroadcast(const BroadcastContext& context, QWidget* parent = nullptr);

    // Empties and fills both trees from the chosen flags.
    void FillTrees();
    // ">>" on the left tree's selection, "<<" on the right tree's.
    void MoveRight();
    void MoveLeft();
    void OnStartStop();

    QTreeWidget* LeftTree() const { return left_; }
    QTreeWidget* RightTree() const { return right_; }
    QPushButton* Button(int id) const;
    // The image index an item shows (-1: none).
    static int ImageOf(const QTreeWidgetItem* item);

  private:
    void Fill(QTreeWidget* tree, int chosen);
    void Move(QTreeWidget* from, int chosen);
    void SetTexts();

    BroadcastContext context_;
    QTreeWidget* left_ = nullptr;
    QTreeWidget* right_ = nullptr;
    std::map<int, QPushButton*> buttons_;
    QPixmap images_;
    // Per camera (index into the live cameras): its item, its group's and
    // its root's in the tree that lists it.
    struct Items {
        QTreeWidgetItem* camera = nullptr;
        QTreeWidgetItem* group = nullptr;
        QTreeWidgetItem* root = nullptr;
    };
    std::vector<Items> items_;
};

// The Talk button's dialog: a new CBroadcast each time, over one chain.
class CTalkBackService final : public IModalDialog {
  public:
    CTalkBackService(BroadcastContext context, QWidget* parent);
    int DoModal() override;
    CTalkBackChain& Chain() { return chain_; }
    // Tests reach the dialog while it is open (null otherwise).
    CBroadcast* Open() const { return open_; }

  private:
    BroadcastContext context_;
    QWidget* parent_;
    CTalkBackChain chain_;
    CBroadcast* open_ = nullptr;
};

}  // namespace client
