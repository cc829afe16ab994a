/*
 * Plays one camera at a time by choosing, from its source kind, one of several controls stacked on
 * the same rectangle. ShowCamera stops them all, shows the suitable one, gives it the address and
 * account and starts it. Messages from the controls come back through receiver_; a right click on
 * the IP-camera window opens a menu whose choices OnCommand hands to that window as picture
 * operations. Any control may be null, so each use tests for it first.
 */
#include "client/emap/EMapShowViewDlg.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMenu>

#include "client/ClientTexts.h"
#include "player/PlayerMessages.h"

namespace client {

namespace {

// The caller decides on the channel: ShowCamera asks for it for kinds 2 and 4 to 6. Position 2 and
// dvrChannel 0 give "NO-03-CH-01-" before the name.
std::string Caption(const ClientCameraRecord& camera, bool withChannel) {
    char text[32];
    if (withChannel)
        std::snprintf(text, sizeof text, "NO-%02d-CH-%02d-", camera.position + 1, camera.dvrChannel + 1);
    else
        std::snprintf(text, sizeof text, "NO-%02d-", camera.position + 1);
    return text + camera.name;
}

// The path has to bring its own leading slash, as nothing is put between it and the port.
std::string Url(const ClientCameraRecord& camera, const std::string& path) {
    return "http://" + camera.address + ":" + std::to_string(camera.cameraPort) + path;
}

}  // namespace

// receiver_ is built before the body runs, because the controls made there need its id to send
// their messages to.
CEMapShowViewDlg::CEMapShowViewDlg(const EMapWindowsContext& context, QWidget* parent)
    : QDialog(parent), context_(context), receiver_([this](const platform::Message& m) { return OnMessage(m); }) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Camera View");
    // 347 x 246 dialog units; the controls fill the player's rectangle.
    const QFontMetrics metrics(font());
    // A dialog unit is a quarter of the average character width across and an eighth of the
    // character height down. With a font of 7 by 16 the window becomes 347 * 7 / 4 = 607 by 246 *
    // 16 / 8 = 492 pixels; multiplying before dividing keeps the rounding loss under one pixel.
    const int ux = metrics.averageCharWidth(), uy = metrics.height();
    resize(347 * ux / 4, 246 * uy / 8);
    const QRect place(7 * ux / 4, 6 * uy / 8, 333 * ux / 4, 233 * uy / 8);
    // Without a factory all the controls stay null, and the window opens but plays nothing.
    if (context_.makeFactory) controls_ = context_.makeFactory(this, receiver_.Id())->Create(kPlayer);
    for (IShownWindow* shown : std::initializer_list<IShownWindow*>{controls_.player.get(), controls_.pelvane.get(),
                                                                   controls_.card.get(), controls_.dvr.get()}) {
        if (!shown) continue;
        shown->SetGeometry(place.x(), place.y(), place.width(), place.height());
        shown->Show(shown == controls_.player.get());
    }
    if (controls_.trunix) controls_.trunix->Show(false);
}

// The body runs before any member is destroyed, so playback stops while the control windows still
// exist.
CEMapShowViewDlg::~CEMapShowViewDlg() {
    StopAll();
}

void CEMapShowViewDlg::StopAll() {
    if (controls_.player) controls_.player->Stop();
    if (controls_.pelvane) controls_.pelvane->Stop();
    if (controls_.card) controls_.card->Stop();
    if (controls_.dvr) controls_.dvr->Stop();
}

void CEMapShowViewDlg::ShowCamera(const ClientCameraRecord& camera) {
    // Kept as a copy because PelvaneMenu asks for its kind later, when the caller's record may be
    // gone.
    camera_ = camera;
    StopAll();
    auto showOnly = [this](IShownWindow* shown) {
        for (IShownWindow* w : std::initializer_list<IShownWindow*>{controls_.player.get(), controls_.pelvane.get(),
                                                                   controls_.card.get(), controls_.dvr.get()})
            if (w) w->Show(w == shown);
    };
    const int kind = camera.sourceKind;
    // A kind whose control is null falls through all the branches: the old playback is already
    // stopped and nothing new starts.
    if ((kind == 0 || kind == 2) && controls_.player) {
        ILivePlayer& player = *controls_.player;
        showOnly(&player);
        // The address takes the channel as stored, from 0, while the caption counts from 1:
        // dvrChannel 3 plays /vdata3.v and reads "CH-04".
        player.SetSource(kind == 0 ? Url(camera, "/vdata.v") : Url(camera, "/vdata" + std::to_string(camera.dvrChannel) + ".v"));
        player.SetAccountsPassword(camera.user, camera.password);
        player.Play();
        player.ShowTime2(1, -200, 10, 255, 10);
        player.ShowMDRegion(2);
        player.StartEventChannel();
        player.ShowOSD(1, 10, 10, 255, 7, Caption(camera, kind == 2));
    } else if (kind == 1 && controls_.pelvane) {
        IPelvaneWindow& pelvane = *controls_.pelvane;
        showOnly(&pelvane);
        pelvane.SetSource(Url(camera, "/nph-mjpeg.cgi?0"));
        pelvane.SetAccountsPassword(camera.user, camera.password);
        pelvane.Play(30);
        pelvane.ShowOSD(1, Caption(camera, false));
    } else if (kind == 3 && controls_.card) {
        IDeviceWindow& card = *controls_.card;
        showOnly(&card);
        // Without a cardSource the connection is 0, meaning none; it is set before Play like the
        // address and the account.
        const std::int64_t connection = context_.cardSource ? context_.cardSource(camera) : 0;
        card.SetSource(Url(camera, "/ddata" + std::to_string(camera.dvrChannel) + ".v"));
        card.SetAccountsPassword(camera.user, camera.password);
        card.SetVideoSource(connection);
        card.Play();
        card.ShowOSD(1, Caption(camera, false));
    } else if (kind >= 4 && kind <= 6 && controls_.dvr) {
        IDeviceWindow& dvr = *controls_.dvr;
        showOnly(&dvr);
        // The device type counts from 0, so kinds 4, 5 and 6 become types 0, 1 and 2.
        dvr.SetDeviceType(kind - 4);
        dvr.SetSource(Url(camera, "/vdata" + std::to_string(camera.dvrChannel) + ".v"));
        dvr.SetAccountsPassword(camera.user, camera.password);
        dvr.Play();
        dvr.ShowOSD(1, Caption(camera, true));
    }
}

std::unique_ptr<QMenu> CEMapShowViewDlg::PelvaneMenu() {
    // For any other kind there is no menu, and the caller has to test for null.
    if (camera_.sourceKind != 1) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const struct {
        int id;
        QString text;
    } items[] = {// Each label says what its entry does: zooming in carries "Zoom In".
                 {kZoom, QString::fromStdString(LoadLangString(1117))},
                 {kReduce, QString::fromStdString(LoadLangString(1116))},
                 {kMove, QString::fromStdString(LoadLangString(1118))},
                 {kRestore, "Pointer"},
                 {kRestoreWindow, "Original"}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(item.text);
        action->setData(item.id);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    return menu;
}

void CEMapShowViewDlg::OnCommand(int id) {
    // The menu's five operations are the window's picture operations in order.
    if (controls_.pelvane && id >= kZoom && id <= kRestoreWindow) controls_.pelvane->PictureOperation(10001 + id - kZoom);
}

std::int64_t CEMapShowViewDlg::OnMessage(const platform::Message& message) {
    // The IP-camera window's right click arrives as its player's button-up.
    if (message.number == player::kMsgPlayerRButtonUp && controls_.pelvane &&
        static_cast<std::int64_t>(message.sender) == controls_.pelvane->Handle()) {
        if (auto menu = PelvaneMenu()) menu->exec(QCursor::pos());
    }
    return 0;
}

// Ignoring the event stops Qt from completing the close, so the window is only hidden and its
// controls stay ready for the next camera.
void CEMapShowViewDlg::closeEvent(QCloseEvent* event) {
    StopAll();
    hide();
    event->ignore();
}

// Escape reaches a dialog here and not through closeEvent, so playback has to be stopped in this
// path too.
void CEMapShowViewDlg::reject() {
    StopAll();
    hide();
}

}  // namespace client
