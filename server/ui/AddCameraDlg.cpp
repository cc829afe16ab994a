/*
 * Edits one camera's fields, previews its stream and, for a new camera, asks the device for its
 * MAC before accepting. Values travel between the public fields and the controls through
 * UpdateData, which the handlers call first and which stops them on a bad number. OnOK checks the
 * entry and hands a row to AskDevice; its worker thread posts a MacAnswer to receiver_, and
 * OnDeviceAnswer then finishes or refuses. The worker uses the store and the DVR control, so it
 * must be joined before either goes away, and each question shares a drop flag with the dialog
 * that done and the destructor set.
 */
#include "server/ui/AddCameraDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/AdoRecordset.h"
#include "server/DataManager.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/device/CameraWebProbe.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/MotionSetDlg.h"

#ifdef KELVASTO_PLAYER_HOST
#include "player/host/Vidrelcontrolctrl1.h"
#endif
#ifdef KELVASTO_DECODER
#include "outside/pelvane/IPCameraDecoder.h"
#endif
#ifdef KELVASTO_DVR_WINDOW
#include "devices/dravon/DravonCtrl.h"
#endif
#ifdef KELVASTO_CARD_WINDOW
#include "devices/zorcard/ZORCardControlCtrl.h"
#endif
#ifdef KELVASTO_TRUNIX_WINDOW
#include "outside/trunix/Trunix1.h"
#endif

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace server {

namespace {

// Posted by the worker in AskDevice and matched in the receiver_ handler; both must use this
// number, 1024 + 260 = 1284.
constexpr std::uint32_t kMsgDeviceAnswer = 0x0400 + 260;
constexpr int kStringProgram = 266;

// Text fields of the camera row hold 50 bytes, the account 20, each with
// its terminating zero.
constexpr std::size_t kTextField = 49;
constexpr std::size_t kAccountField = 19;

// The path must bring its own leading slash, since nothing is put between it and the port.
std::string StreamAddress(const std::string& host, std::int32_t port, const char* path) {
    return "http://" + host + ":" + std::to_string(port) + path;
}

}  // namespace

// The answer of the device question, carried by copy to the dialog.
struct CAddCameraDlg::MacAnswer {
    // Goes out holding the typed entry and comes back with CameraMac filled in.
    common::CameraRow row;
    // Set by the DVR question of types 4 to 6; it stays 0 for the other types.
    std::int32_t channels = 0;
    // True when the device gave a MAC that is not empty. It also stays false when the type has no
    // question to ask.
    bool read = false;
};

// The regions of the motion pane, drawn on the preview player.
class CAddCameraPreview final : public IMotionPreview {
public:
    explicit CAddCameraPreview(player::CVidrelcontrolctrl1* player) : player_(player) {}
#ifdef KELVASTO_PLAYER_HOST
    void SetMDRegionBegin(std::uint32_t colour) override {
        if (player_) player_->SetMDRegionBegin(colour);
    }
    void SetEditMDRegionIndex(std::int32_t index) override {
        if (player_) player_->SetEditMDRegionIndex(index);
    }
    void RemoveMDRegion(std::int32_t index) override {
        if (player_) player_->RemoveMDRegion(index);
    }
    void SetMDRegionEnd() override {
        if (player_) player_->SetMDRegionEnd();
    }
    void ShowMDRegion(std::int32_t mode) override {
        if (player_) player_->ShowMDRegion(static_cast<std::uint32_t>(mode));
    }
#else
    // Without the player the overrides are empty, so callers can use preview_ without testing for
    // the build.
    void SetMDRegionBegin(std::uint32_t) override {}
    void SetEditMDRegionIndex(std::int32_t) override {}
    void RemoveMDRegion(std::int32_t) override {}
    void SetMDRegionEnd() override {}
    void ShowMDRegion(std::int32_t) override {}
#endif

private:
    // A QPointer turns null when the widget is destroyed, so a region call that comes after that
    // does nothing instead of reaching a dead player.
    QPointer<player::CVidrelcontrolctrl1> player_;
};

CAddCameraDlg::CAddCameraDlg(CAdoConnection& db, CDataManager& store, AddCameraLinks links, QWidget* parent)
    : QDialog(parent),
      db_(db),
      store_(store),
      links_(std::move(links)),
      dropAnswer_(std::make_shared<std::atomic<bool>>(false)),
      receiver_([this](const platform::Message& m) {
          // Other message numbers are ignored and answered with 0, and a payload that is not a
          // MacAnswer is skipped.
          if (m.number == kMsgDeviceAnswer) {
              if (const auto* answer = m.payload.As<MacAnswer>()) OnDeviceAnswer(*answer);
          }
          return std::int64_t{0};
      }) {
    auto* info = Bind(1146, new QGroupBox(this));
    auto* form = new QGridLayout(info);
    auto row = [&](int labelId, int id, QWidget* field) {
        // Taken once for both widgets: adding the label raises the row count, so a second reading
        // would put the field one row lower.
        const int at = form->rowCount();
        form->addWidget(Bind(labelId, new QLabel(info)), at, 0);
        form->addWidget(Bind(id, field), at, 1);
    };
    row(1077, kIdType, new QComboBox(info));
    row(1076, kIdAddress, new QLineEdit(info));
    row(1058, kIdPort, new QLineEdit(info));
    row(1059, kIdCommandPort, new QLineEdit(info));
    row(1079, kIdChannel, new QLineEdit(info));
    row(1078, kIdName, new QLineEdit(info));
    row(1016, kIdUser, new QLineEdit(info));
    row(1017, kIdPassword, new QLineEdit(info));
    row(1021, kIdGroup, new QComboBox(info));
    row(1018, kIdMac, new QLineEdit(info));
    ControlAs<QLineEdit>(kIdPassword)->setEchoMode(QLineEdit::Password);
    // Read-only for the user, yet UpdateData(true) still parses the text, so it must hold an
    // integer.
    ControlAs<QLineEdit>(kIdChannel)->setReadOnly(true);
    ControlAs<QLineEdit>(kIdMac)->setReadOnly(true);

    auto* buttons = new QGridLayout;
    buttons->addWidget(Bind(kIdConnectTest, new QPushButton(this)), 0, 0);
    buttons->addWidget(Bind(kIdCameraSet, new QPushButton(this)), 0, 1);
    buttons->addWidget(Bind(kIdMotionSet, new QPushButton(this)), 0, 2);
    auto* ok = Bind(kIdOk, new QPushButton(this));
    ok->setDefault(true);
    buttons->addWidget(ok, 1, 1);
    buttons->addWidget(Bind(kIdCancel, new QPushButton(this)), 1, 2);
    auto* left = new QVBoxLayout;
    left->addWidget(info);
    left->addStretch();
    left->addLayout(buttons);

    // The preview: 325 x 247 dialog units at the right.
    auto* preview = new QWidget(this);
    preview->setFixedSize(488, 401);
    preview->setStyleSheet(QStringLiteral("background: black"));
#ifdef KELVASTO_PLAYER_HOST
    player_ = Bind(kIdPlayer, new player::CVidrelcontrolctrl1(preview));
    player_->setGeometry(0, 0, 488, 401);
    player_->Create(links_.playerLibrary);
#endif
    // player_ is still null here in a build without the player, which the preview accepts.
    preview_ = std::make_shared<CAddCameraPreview>(player_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(preview);

    // The device windows lie hidden over the player's rectangle.
#ifdef KELVASTO_CARD_WINDOW
    cardControl_ = std::make_unique<zorcard::CZORCardControlCtrl>();
    cardControl_->Create(QRect(0, 0, 488, 401), preview, receiver_.Id(), kIdCardControl);
    cardControl_->hide();
#endif
#ifdef KELVASTO_DVR_WINDOW
    dvrControl_ = std::make_unique<dravon::CDravonCtrl>();
    dvrControl_->Create(QRect(0, 0, 488, 401), preview, receiver_.Id(), kIdDvrControl);
    dvrControl_->hide();
    dvrControl_->InitNETDVR();
#endif
#ifdef KELVASTO_TRUNIX_WINDOW
    trunix_ = std::make_unique<outside::CTrunix1>(preview);
    if (trunix_->Create(links_.trunixLibrary)) {
        trunix_->SetGeometry(0, 0, 488, 401);
        trunix_->Show(false);
    } else {
        // A null trunix_ marks a control whose library did not load; OnConnectTest and
        // StopPreviews test for it.
        trunix_.reset();
    }
#endif

    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // UpdateData(false) can select a type without calling OnTypeChanged again.
    connect(ControlAs<QComboBox>(kIdType), &QComboBox::activated, this, [this] { OnTypeChanged(); });
    connect(ControlAs<QPushButton>(kIdConnectTest), &QPushButton::clicked, this, [this] { OnConnectTest(); });
    connect(ControlAs<QPushButton>(kIdCameraSet), &QPushButton::clicked, this, [this] { OnCameraSet(); });
    connect(ControlAs<QPushButton>(kIdMotionSet), &QPushButton::clicked, this, [this] { OnMotionSet(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(ControlAs<QPushButton>(kIdCancel), &QPushButton::clicked, this, [this] { reject(); });
}

CAddCameraDlg::~CAddCameraDlg() {
    // The flag goes first so that a worker still asking ends without posting. The join must come
    // before the members are destroyed, because the worker holds a raw pointer to the DVR control;
    // it waits as long as the device question takes.
    dropAnswer_->store(true);
    if (asker_.joinable()) asker_.join();
    StopPreviews();
}

int CAddCameraDlg::DoModal() {
    OnInitDialog();
    return RunModalDialog(this);
}

void CAddCameraDlg::OnInitDialog() {
    UpdateData(false);
#ifdef KELVASTO_PLAYER_HOST
    player_->SetEnableRescaleColor(0);
#endif
    auto* groups = ControlAs<QComboBox>(kIdGroup);
    groups->clear();
    groupIndex = -1;
    CAdoRecordset rs(db_);
    if (rs.Open("select * from VIEW_Group")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string group;
            rs.GetFieldString("GroupName", group);
            // The count before addItem is the index the new item will get. The first match wins if
            // a group name occurs twice.
            if (group == groupName && groupIndex < 0) groupIndex = groups->count();
            groups->addItem(QString::fromStdString(group));
        }
    }
    // An unknown or empty group name falls back to the first group, and groupMissing records that
    // this was not the caller's choice.
    if (groupIndex < 0) {
        groupIndex = 0;
        groupMissing = true;
    }
    groups->setCurrentIndex(groupIndex);
    auto* types = ControlAs<QComboBox>(kIdType);
    types->clear();
    for (const CameraTypeRow& type : store_.CameraTypes()) types->addItem(QString::fromStdString(type.CameraTypeName));
    const std::int32_t type = store_.FindCameraTypeId(typeName);
    // The type id serves as the list index, so the rows of CameraTypes must stand in id order from
    // 0. An id outside the list selects the first type.
    types->setCurrentIndex(type < 0 || type >= types->count() ? 0 : type);
    SetLanguageTexts();
    // Reads the selection back, since a fallback above may differ from the names the caller set;
    // the UpdateData after it would otherwise work with the old names.
    groupName = groups->currentText().toStdString();
    typeName = types->currentText().toStdString();
    UpdateData(false);
    // The type's port and controls once both lists are filled: reading the
    // controls earlier would take the empty group list's text as the group.
    if (addMode) OnTypeChanged();
    // Must follow OnTypeChanged, which can enable the motion button for type 0. Both buttons need
    // a stored camera, so add mode keeps them off.
    Control(kIdCameraSet)->setEnabled(!addMode && !groupMissing);
    Control(kIdMotionSet)->setEnabled(!addMode && !groupMissing);
}

void CAddCameraDlg::SetLanguageTexts() {
    setWindowTitle(LangText(addMode ? kStringAddTitle : kStringModifyTitle));
    static constexpr std::pair<int, int> kTexts[] = {
        {1146, 338}, {1077, 112}, {1076, 110}, {1058, 111},  {1059, 342},   {1079, 106},       {1078, 107},
        {1016, 108}, {1017, 109}, {1021, 105}, {1018, 113},  {kIdConnectTest, 135}, {kIdCameraSet, 123},
        {kIdMotionSet, 237},      {kIdOk, 130}, {kIdCancel, 131}};
    // Each id is one of three widget kinds, so one of the casts hits and the others give null.
    // Static labels and buttons share the table this way.
    for (const auto& [id, text] : kTexts) {
        QWidget* control = Control(id);
        if (auto* label = qobject_cast<QLabel*>(control)) label->setText(LangText(text));
        if (auto* button = qobject_cast<QPushButton*>(control)) button->setText(LangText(text));
        if (auto* box = qobject_cast<QGroupBox*>(control)) box->setTitle(LangText(text));
    }
}

// With false the fields are written to the controls; with true the controls are read into the
// fields, and a false result means that nothing was changed.
bool CAddCameraDlg::UpdateData(bool save) {
    auto edit = [this](int id) { return ControlAs<QLineEdit>(id); };
    if (!save) {
        edit(kIdAddress)->setText(QString::fromStdString(address));
        edit(kIdPort)->setText(QString::number(port));
        edit(kIdName)->setText(QString::fromStdString(name));
        edit(kIdUser)->setText(QString::fromStdString(user));
        edit(kIdPassword)->setText(QString::fromStdString(password));
        edit(kIdMac)->setText(QString::fromStdString(mac));
        edit(kIdChannel)->setText(QString::number(channel));
        edit(kIdCommandPort)->setText(QString::number(commandPort));
        auto select = [this](int id, const std::string& text) {
            auto* combo = ControlAs<QComboBox>(id);
            const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
            // A text that is not in the list leaves the selection as it is, rather than clearing
            // it.
            if (index >= 0) combo->setCurrentIndex(index);
        };
        select(kIdGroup, groupName);
        select(kIdType, typeName);
        return true;
    }
    // Numbers first: a field without an integer keeps every field as it was.
    std::int32_t numbers[3] = {};
    const int numberIds[3] = {kIdPort, kIdChannel, kIdCommandPort};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Spaces around the number are accepted, so " 80 " gives 80. An empty text, letters or a
        // value too large for an int fail.
        numbers[i] = edit(numberIds[i])->text().trimmed().toInt(&ok);
        if (!ok) {
            platform::ShowMessageBox(this, kIntegerText, LoadLangString(kStringProgram));
            edit(numberIds[i])->setFocus();
            return false;
        }
    }
    // The indexes follow the order of numberIds: port, channel, command port.
    port = numbers[0];
    channel = numbers[1];
    commandPort = numbers[2];
    address = edit(kIdAddress)->text().toStdString();
    name = edit(kIdName)->text().toStdString();
    user = edit(kIdUser)->text().toStdString();
    password = edit(kIdPassword)->text().toStdString();
    mac = edit(kIdMac)->text().toStdString();
    groupName = ControlAs<QComboBox>(kIdGroup)->currentText().toStdString();
    typeName = ControlAs<QComboBox>(kIdType)->currentText().toStdString();
    return true;
}

bool CAddCameraDlg::PreviewStarting() const {
#ifdef KELVASTO_PLAYER_HOST
    // A width of zero or less while the player reports playing means that no picture size is known
    // yet.
    return player_ && player_->isVisible() && player_->GetIsPlaying() == 1 && player_->GetWidth() <= 0;
#else
    return false;
#endif
}

// A result of -1 tells OnTypeChanged to leave the port alone, so it must stay outside the range of
// real ports.
std::int32_t CAddCameraDlg::DefaultPort(std::int32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 7: return 80;
    case 3: return 5566;
    case 4:
    case 6: return 9000;
    case 5: return 8670;
    default: return -1;
    }
}

void CAddCameraDlg::OnTypeChanged() {
    if (!UpdateData(true)) return;
    const std::int32_t type = store_.FindCameraTypeId(typeName);
    // Replaces a typed port too, but in add mode only: choosing type 6 sets 9000, while a stored
    // camera keeps its own port when its type changes.
    if (addMode && DefaultPort(type) >= 0) {
        port = DefaultPort(type);
        UpdateData(false);
    }
    // With a missing group or an unknown type, both controls below keep their present state.
    if (groupMissing || type < 0 || type > 7) return;
    Control(kIdMotionSet)->setEnabled(type == 0);
    // Type 6 is the one whose device question uses the command port field; see AskDevice.
    Control(kIdCommandPort)->setEnabled(type == 6);
}

void CAddCameraDlg::Message(int stringId) {
    platform::ShowMessageBox(this, LoadLangString(stringId), LoadLangString(kStringProgram));
}

void CAddCameraDlg::StopPreviews() {
#ifdef KELVASTO_PLAYER_HOST
    if (player_) player_->Stop();
#endif
#ifdef KELVASTO_CARD_WINDOW
    if (cardControl_) cardControl_->Stop();
#endif
#ifdef KELVASTO_DVR_WINDOW
    if (dvrControl_) dvrControl_->Stop();
#endif
    // Destroying the decoder is how its preview ends. It was built on player_, so it must go while
    // the player still exists.
    decoder_.reset();
#ifdef KELVASTO_TRUNIX_WINDOW
    if (trunix_) trunix_->Close(0);
#endif
}

void CAddCameraDlg::OnConnectTest() {
    if (!UpdateData(true)) return;
    // The previous test may have run on a different control, so all of them are stopped before the
    // type picks one.
    StopPreviews();
    const std::int32_t type = store_.FindCameraTypeId(typeName);
    // The stream addresses take the host part: a typed address may carry a
    // scheme, a port and a path.
    const std::string host = GetCameraHost(address);
    // The field counts channels from 1 and the path from 0: channel 1 gives "/vdata0.v", channel 4
    // gives "/vdata3.v".
    const std::string channelPath = "/vdata" + std::to_string(channel - 1) + ".v";
    // Makes one control visible and hides the others, as they share one rectangle. A null argument
    // leaves the player showing. Some builds compile no case that calls it, hence maybe_unused.
    [[maybe_unused]] auto show = [this](const void* shown) {
        if (player_) player_->setVisible(player_ == shown || !shown);
#ifdef KELVASTO_TRUNIX_WINDOW
        if (trunix_) trunix_->Show(trunix_.get() == shown);
#endif
#ifdef KELVASTO_CARD_WINDOW
        cardControl_->setVisible(cardControl_.get() == shown);
#endif
#ifdef KELVASTO_DVR_WINDOW
        dvrControl_->setVisible(dvrControl_.get() == shown);
#endif
    };
    switch (type) {
#ifdef KELVASTO_PLAYER_HOST
    case 0:
    case 2:
        show(player_);
        player_->ShowOcx(1);
        // Type 0 has a single fixed path, while type 2 picks its stream by channel.
        player_->SetSource(StreamAddress(host, port, type == 0 ? "/vdata.v" : channelPath.c_str()));
        player_->SetAccountsPassword(user, password);
        player_->Play();
        player_->ShowTime(1, 255);
        player_->StartEventChannel();
        break;
#endif
#if defined(KELVASTO_PLAYER_HOST) && defined(KELVASTO_DECODER)
    case 1:
        show(player_);
        player_->ShowOcx(1);
        // The decoder is given the player to work with and must outlive this call, so it is kept
        // in decoder_ until the next StopPreviews.
        decoder_ = std::make_unique<outside::CIPCameraDecoder>(player_, links_.playerLibrary);
        decoder_->SetStreamAddress(StreamAddress(host, port, "/nph-mjpeg.cgi?0"));
        decoder_->SetAccountsPassword(user, password);
        decoder_->Play(30);
        break;
#endif
#ifdef KELVASTO_CARD_WINDOW
    case 3:
        if (player_) player_->ShowOcx(0);
        show(cardControl_.get());
        cardControl_->SetSource(StreamAddress(host, port, channelPath.c_str()));
        cardControl_->SetAccountsPassword(user, password);
        cardControl_->Play();
        break;
#endif
#ifdef KELVASTO_DVR_WINDOW
    case 4:
    case 5:
    case 6:
        if (player_) player_->ShowOcx(0);
        show(dvrControl_.get());
        // Maps camera types 4, 5 and 6 to the control's device types 0, 1 and 2, the same shift as
        // in AskDevice.
        dvrControl_->SetDeviceType(type - 4);
        dvrControl_->SetSource(StreamAddress(host, port, channelPath.c_str()));
        dvrControl_->SetAccountsPassword(user, password);
        dvrControl_->Play();
        break;
#endif
#ifdef KELVASTO_TRUNIX_WINDOW
    case 7:
        // Leaves before the player is hidden, so a control that did not load does not leave an
        // empty pane.
        if (!trunix_) break;
        if (player_) player_->ShowOcx(0);
        show(trunix_.get());
        {
            // This control opens a stream by name instead of by address, so the camera is first
            // asked for the name.
            CCameraWebProbe probe;
            probe.SetHost(host, port);
            probe.SetAccount(user, password);
            trunix_->Open(probe.GetStreamName());
        }
        break;
#endif
    default: break;  // only stopped
    }
}

CCameraChannel* CAddCameraDlg::EntryChannel() {
    for (const CameraEntry& entry : store_.CameraEntries()) {
        // The MAC alone is not enough, because a DVR's channels can share it. dvrChannel counts
        // from 0 and the field from 1, so field 3 matches stored channel 2.
        if (entry.mac == mac && entry.dvrChannel == channel - 1)
            return links_.channelOf ? links_.channelOf(entry.ID) : nullptr;
    }
    return nullptr;
}

void CAddCameraDlg::OnCameraSet() {
    if (!UpdateData(true)) return;
    CCameraChannel* found = EntryChannel();
    if (!found) return;
    // Must come before cameraSet, since the settings sheet works on whichever channel is the
    // settings channel at that moment.
    if (links_.setSettingsChannel) links_.setSettingsChannel(found);
    if (links_.cameraSet) links_.cameraSet(this);
}

void CAddCameraDlg::OnMotionSet() {
    if (!UpdateData(true)) return;
#ifdef KELVASTO_PLAYER_HOST
    // Regions are drawn over the preview, so one is started unless the player is already playing.
    if (player_->GetIsPlaying() != 1) OnConnectTest();
#endif
    CCameraChannel* found = EntryChannel();
    if (!found) return;
    if (links_.setSettingsChannel) links_.setSettingsChannel(found);
    preview_->ShowMDRegion(static_cast<std::int32_t>(found->GetMDRegionShow()));
    // The pane belongs to the main window and may be gone; the QPointer then gives null and only
    // the region display is switched.
    if (CMotionSetDlg* pane = links_.motionPane) {
        pane->SetPreviewOwner(preview_);
        pane->Refresh(true);
        pane->show();
    }
}

void CAddCameraDlg::OnOK() {
    // While a question is out, a second OK is ignored before the fields are even read, so there is
    // one worker at a time.
    if (asking_ || !UpdateData(true)) return;
    // Clears the row of an earlier attempt; it is filled again only when OnDeviceAnswer accepts.
    cameraRow = {};
    // Reduces the typed address to its host part and shows the result, so the check for a taken
    // address and the stored row use the same form.
    address = GetCameraHost(address);
    UpdateData(false);
    if (!addMode) {
        accept();
        return;
    }
    const std::int32_t type = store_.FindCameraTypeId(typeName);
    // Only types 0 and 1 are refused by address and port. For the others a duplicate is found
    // later, through the MAC.
    if ((type == 0 || type == 1) && store_.CameraExists(address, port, 0)) {
        Message(kStringAddressTaken);
        return;
    }
    common::CameraRow row;
    row.GroupID = store_.FindGroupId(groupName);
    // A negative id means that the store knows no such group, for example when the group list is
    // empty.
    if (row.GroupID < 0) {
        Message(kStringChooseGroup);
        return;
    }
    row.CameraIP = CutToField(address, kTextField);
    row.CameraPort = port;
    row.CmdPort = commandPort;
    row.CameraName = CutToField(name, kTextField);
    row.CameraUserName = CutToField(user, kAccountField);
    row.CameraPassword = CutToField(password, kAccountField);
    row.CameraType = type;
    AskDevice(std::move(row), type);
}

void CAddCameraDlg::AskDevice(common::CameraRow row, std::int32_t type) {
    // The device may take seconds to answer: the window stays live, the
    // entry is locked until the answer, and Cancel drops it.
    asking_ = true;
    for (int id : {kIdOk, kIdConnectTest, kIdType, kIdAddress, kIdPort, kIdCommandPort, kIdName, kIdUser, kIdPassword,
                   kIdGroup})
        Control(id)->setEnabled(false);
    // A question dropped by closing leaves its thread unjoined, and assigning over a joinable
    // std::thread ends the program. This can wait for the old question to finish.
    if (asker_.joinable()) asker_.join();
    // Stays empty for a type without a question; the worker then reports read as false and the
    // user gets the connect message.
    std::function<bool(MacAnswer&)> ask;
    if (type >= 0 && type <= 3) {
        ask = [&store = store_](MacAnswer& answer) {
            return store.ReadCameraMac(answer.row) && !answer.row.CameraMac.empty();
        };
    } else if (type >= 4 && type <= 6) {
#ifdef KELVASTO_DVR_WINDOW
        // Set on the dialog's thread before the worker starts, so the question finds the right
        // device type.
        dvrControl_->SetDeviceType(type - 4);
        const int queryPort = type == 6 ? commandPort : kDvrCommandPort;
        // The raw pointer holds because the destructor joins the worker before dvrControl_ is
        // destroyed.
        ask = [dvr = dvrControl_.get(), queryPort](MacAnswer& answer) {
            std::string found;
            int count = 0;
            const common::CameraRow& r = answer.row;
            if (dvr->GetChCountMacAddress(count, found, r.CameraIP, r.CameraPort, r.CameraUserName, r.CameraPassword,
                                          queryPort) != 1 ||
                found.empty())
                return false;
            // Written only after the call succeeded with a MAC, so a failed question leaves the
            // count at 0.
            answer.channels = count;
            answer.row.CameraMac = CutToField(found, kTextField);
            return true;
        };
#endif
    } else if (type == 7) {
        ask = [](MacAnswer& answer) {
            CCameraWebProbe probe;
            probe.SetHost(answer.row.CameraIP, answer.row.CameraPort);
            probe.SetAccount(answer.row.CameraUserName, answer.row.CameraPassword);
            answer.row.CameraMac = CutToField(probe.GetMacAddress(), kTextField);
            return !answer.row.CameraMac.empty();
        };
    }
    MacAnswer question{std::move(row), 0, false};
    // The worker owns copies of the question and of the flag's shared_ptr and knows the dialog
    // only by receiver id. The lambda is mutable because it fills in its question and then moves
    // it into the message.
    asker_ = std::thread([ask = std::move(ask), question, to = receiver_.Id(), drop = dropAnswer_]() mutable {
        question.read = ask && ask(question);
        // Checked after the question, which is the slow part, so that closing the dialog in the
        // meantime drops the result.
        if (drop->load()) return;
        platform::PostMessage(to, platform::Message(kMsgDeviceAnswer, platform::kNoWindow, 0,
                                                    platform::MessagePayload::Of(std::move(question))));
    });
}

void CAddCameraDlg::OnDeviceAnswer(const MacAnswer& answer) {
    // Posting is the worker's last step, so this wait is short. It also leaves asker_ free for the
    // next question.
    asker_.join();
    asking_ = false;
    // The command port is missing from this list because the next line decides it by type.
    for (int id : {kIdOk, kIdConnectTest, kIdType, kIdAddress, kIdPort, kIdName, kIdUser, kIdPassword, kIdGroup})
        Control(id)->setEnabled(true);
    // Repeats the rule of OnTypeChanged, which returns early when the group is missing and so
    // leaves the field enabled.
    Control(kIdCommandPort)->setEnabled(groupMissing || store_.FindCameraTypeId(typeName) == 6);
    // Both refusals return with the dialog open and the entry unlocked, so the user can correct it
    // and press OK again.
    if (!answer.read) {
        Message(kStringConnectFailed);
        return;
    }
    if (!store_.IsCameraMacUnique(answer.row.CameraMac)) {
        Message(kStringMacTaken);
        return;
    }
    // The public fields are filled only after both checks, so the caller finds a complete row just
    // when the dialog was accepted.
    cameraRow = answer.row;
    channelCount = answer.channels;
    mac = cameraRow.CameraMac;
    UpdateData(false);
    accept();
}

// QDialog sends both accept and reject through here, so OK, Cancel and Escape share this clean-up.
void CAddCameraDlg::done(int result) {
    // Closing drops a device answer still out and ends the previews.
    dropAnswer_->store(true);
    // A new flag is needed because the dialog can be run again: clearing the old one would let the
    // dropped worker post after all, since it still holds that flag.
    dropAnswer_ = std::make_shared<std::atomic<bool>>(false);
    asking_ = false;
    // The pane draws on this dialog's player, so it is hidden before the previews stop.
    if (CMotionSetDlg* pane = links_.motionPane; pane && pane->isVisible()) pane->hide();
    StopPreviews();
    QDialog::done(result);
}

}  // namespace server
