/*
 * Edits a camera channel's motion detection settings and its detection regions. Refresh fills the
 * controls from the channel's cached settings; when the cache is not valid it can queue a read
 * command, whose reply message leads back to Refresh. OnApply goes the other way, from the
 * controls to the cache and then to a queued apply command. Region edits go straight to the
 * preview, if one still exists. The channel is asked for anew at each use, so the dialog follows
 * whichever one is current and leaves the settings alone when there is none.
 */
#include "server/ui/MotionSetDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/channel/CameraChannel.h"
#include "server/channel/ChannelCommandThread.h"
#include "server/device/ConsoleClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace server {

namespace {
constexpr int kStringTitle = 237;
constexpr int kStringEnabled = 238;
constexpr int kStringSensitivity = 239;
constexpr int kStringRecommended = 240;
constexpr int kStringBegin = 241;
constexpr int kStringEnd = 242;
constexpr int kStringRemove = 243;
constexpr int kStringShowRegions = 244;
constexpr int kStringYes = 213;
constexpr int kStringNo = 214;
constexpr int kStringApply = 144;
constexpr int kStringProgram = 266;
// Action codes by combo index: index 2 stands for code 16. Refresh maps the codes back by hand, so
// a change here needs one there and in the combo's item list.
constexpr int kActions[] = {0, 1, 16};
}  // namespace

CMotionSetDlg::CMotionSetDlg(std::function<CCameraChannel*()> settingsChannel, QWidget* parent)
    : QDialog(parent),
      settingsChannel_(std::move(settingsChannel)),
      receiver_([this](const platform::Message& m) {
          // Replies arrive here because the commands are queued with this dialog's Id(). Only the
          // message number is checked; the result itself is read from the channel's settings.
          if (m.number == kMsgChannelReply) OnChannelReply();
          return std::int64_t{0};
      }) {
    auto* yes = Bind(kIdYes, new QRadioButton(this));
    auto* no = Bind(kIdNo, new QRadioButton(this));
    auto* sensitivity = Bind(kIdSensitivity, new QLineEdit(QStringLiteral("0"), this));
    auto* region = Bind(kIdRegion, new QComboBox(this));
    for (int i = 0; i < 16; ++i) region->addItem(QString::number(i));
    auto* action = Bind(kIdAction, new QComboBox(this));
    action->addItems({QStringLiteral("None"), QStringLiteral("E-mail JPEG"), QStringLiteral("FTP *.av")});
    auto* begin = Bind(kIdBegin, new QPushButton(this));
    auto* end = Bind(kIdEnd, new QPushButton(this));
    auto* remove = Bind(kIdRemove, new QPushButton(this));
    auto* show = Bind(kIdShowRegions, new QCheckBox(this));
    auto* apply = Bind(kIdApply, new QPushButton(this));
    // Apply stays off until the user changes something. It is not auto-default, so Enter in the
    // sensitivity field does not send the settings.
    apply->setEnabled(false);
    apply->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Bind(kIdEnabledLabel, new QLabel(this)), 0, 0);
    grid->addWidget(yes, 0, 1);
    grid->addWidget(no, 0, 2);
    grid->addWidget(Bind(kIdSensitivityLabel, new QLabel(this)), 1, 0);
    grid->addWidget(sensitivity, 1, 1);
    grid->addWidget(Bind(kIdRecommended, new QLabel(this)), 1, 2);
    grid->addWidget(begin, 2, 0);
    grid->addWidget(region, 2, 1);
    grid->addWidget(end, 2, 2);
    grid->addWidget(remove, 2, 3);
    grid->addWidget(show, 3, 0, 1, 4);
    auto* alarm = Bind(kIdAlarmGroup, new QGroupBox(this));
    auto* alarmGrid = new QGridLayout(alarm);
    alarmGrid->addWidget(Bind(kIdActionLabel, new QLabel(alarm)), 0, 0);
    alarmGrid->addWidget(action, 1, 0);
    grid->addWidget(alarm, 4, 0, 1, 4);
    grid->addWidget(apply, 5, 3);
    SetLanguageTexts();

    // clicked, textEdited and activated come from user actions, so the setText, setChecked and
    // setCurrentIndex calls in Refresh do not enable Apply; filling_ guards the same rule.
    connect(yes, &QRadioButton::clicked, this, [this] { OnValueChanged(); });
    connect(no, &QRadioButton::clicked, this, [this] { OnValueChanged(); });
    connect(sensitivity, &QLineEdit::textEdited, this, [this] { OnValueChanged(); });
    connect(action, &QComboBox::activated, this, [this] { OnValueChanged(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(begin, &QPushButton::clicked, this, [this] { OnBegin(); });
    connect(end, &QPushButton::clicked, this, [this] { OnEnd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(region, &QComboBox::activated, this, [this] {
        if (auto preview = preview_.lock()) preview->SetEditMDRegionIndex(SelectedRegion());
    });
    connect(show, &QCheckBox::clicked, this, [this] { OnShowRegions(); });
}

void CMotionSetDlg::SetLanguageTexts() {
    setWindowTitle(LangText(kStringTitle));
    ControlAs<QLabel>(kIdEnabledLabel)->setText(LangText(kStringEnabled));
    ControlAs<QRadioButton>(kIdYes)->setText(LangText(kStringYes));
    ControlAs<QRadioButton>(kIdNo)->setText(LangText(kStringNo));
    ControlAs<QLabel>(kIdSensitivityLabel)->setText(LangText(kStringSensitivity));
    ControlAs<QLabel>(kIdRecommended)->setText(LangText(kStringRecommended));
    ControlAs<QPushButton>(kIdBegin)->setText(LangText(kStringBegin));
    ControlAs<QPushButton>(kIdEnd)->setText(LangText(kStringEnd));
    ControlAs<QPushButton>(kIdRemove)->setText(LangText(kStringRemove));
    ControlAs<QCheckBox>(kIdShowRegions)->setText(LangText(kStringShowRegions));
    ControlAs<QPushButton>(kIdApply)->setText(LangText(kStringApply));
    ControlAs<QGroupBox>(kIdAlarmGroup)->setTitle(QStringLiteral("Alarm Event"));
    ControlAs<QLabel>(kIdActionLabel)->setText(QStringLiteral("Send E-mail with a JPEG or send to FTP with *.AV:"));
}

// A combo with no selection gives -1, which becomes region 0.
int CMotionSetDlg::SelectedRegion() const {
    return std::max(ControlAs<QComboBox>(kIdRegion)->currentIndex(), 0);
}

void CMotionSetDlg::EnableRegionControls(bool on) {
    for (int id : {kIdBegin, kIdRegion, kIdEnd, kIdRemove}) Control(id)->setEnabled(on);
}

void CMotionSetDlg::Refresh(bool readAllowed) {
    CCameraChannel* channel = settingsChannel_ ? settingsChannel_() : nullptr;
    if (!channel) return;
    filling_ = true;
    ChannelSettingsCache settings = channel->Settings();
    auto* yes = ControlAs<QRadioButton>(kIdYes);
    auto* no = ControlAs<QRadioButton>(kIdNo);
    if (readAllowed && settings.motion.valid) {
        (settings.motion.detectionOn ? yes : no)->setChecked(true);
        sensitivity_ = settings.motion.sensitivity;
        const int action = settings.motion.action;
        ControlAs<QComboBox>(kIdAction)->setCurrentIndex(action == 1 ? 1 : action == 16 ? 2 : 0);
    } else {
        // Neither radio: exclusive buttons cannot both be off without this.
        yes->setAutoExclusive(false);
        no->setAutoExclusive(false);
        yes->setChecked(false);
        no->setChecked(false);
        yes->setAutoExclusive(true);
        no->setAutoExclusive(true);
        sensitivity_ = 0;
        // The channel's cache is marked invalid too, so a later refresh shows no old values until
        // the cache is valid again.
        settings.motion.valid = false;
        channel->SetSettings(settings);
        // replying_ stops a reply that brought no valid settings from queueing the next read at
        // once, which could go round without end. readQueued_ keeps repeated refreshes from
        // stacking up reads while one is under way.
        if (readAllowed && !replying_ && !readQueued_) {
            readQueued_ = true;
            channel->QueueCommand(static_cast<std::int32_t>(ChannelCommand::ReadMotion), Id());
        }
    }
    ControlAs<QLineEdit>(kIdSensitivity)->setText(QString::number(sensitivity_));
    // The region controls follow the channel's show state, not the validity of the motion
    // settings, so they can be on while the rest is still being read.
    const bool shown = channel->GetMDRegionShow() != 0;
    ControlAs<QCheckBox>(kIdShowRegions)->setChecked(shown);
    EnableRegionControls(shown);
    filling_ = false;
}

// replying_ must be set while Refresh runs, and readQueued_ is cleared only after it. A reply
// clears both queue flags, whichever command it answers.
void CMotionSetDlg::OnChannelReply() {
    replying_ = true;
    Refresh(true);
    replying_ = false;
    readQueued_ = false;
    applyQueued_ = false;
    emit ChannelReplied();
}

void CMotionSetDlg::OnValueChanged() {
    if (!filling_) Control(kIdApply)->setEnabled(true);
}

void CMotionSetDlg::OnApply() {
    CCameraChannel* channel = settingsChannel_ ? settingsChannel_() : nullptr;
    bool number = false;
    const int typed = ControlAs<QLineEdit>(kIdSensitivity)->text().trimmed().toInt(&number);
    // The accepted range is 0 to 99. For 120 or abc the message appears and the field returns to
    // the last good value; the other settings are still applied, together with that value.
    if (!number || typed < 0 || typed > 99) {
        platform::ShowMessageBox(this, kSensitivityRangeText, LoadLangString(kStringProgram));
        ControlAs<QLineEdit>(kIdSensitivity)->setText(QString::number(sensitivity_));
    } else {
        sensitivity_ = typed;
    }
    if (channel) {
        ChannelSettingsCache settings = channel->Settings();
        settings.motion.detectionOn = ControlAs<QRadioButton>(kIdYes)->isChecked() ? 1 : 0;
        // The clamp keeps an index of -1, no selection, inside the table, where it becomes action
        // 0.
        settings.motion.action = kActions[std::clamp(ControlAs<QComboBox>(kIdAction)->currentIndex(), 0, 2)];
        settings.motion.sensitivity = sensitivity_;
        // The cache is written before the command is queued, since the command carries only its
        // code and the reply id, not the values.
        channel->SetSettings(settings);
        applyQueued_ = true;
        channel->QueueCommand(static_cast<std::int32_t>(ChannelCommand::ApplyMotion), Id());
        channel->Connect();
    }
    Control(kIdApply)->setEnabled(false);
}

// The preview is held weakly and may be gone by now; the click then only enables Apply.
void CMotionSetDlg::OnBegin() {
    if (auto preview = preview_.lock()) {
        preview->SetMDRegionBegin(kRegionColour);
        preview->SetEditMDRegionIndex(SelectedRegion());
    }
    Control(kIdApply)->setEnabled(true);
}

void CMotionSetDlg::OnEnd() {
    if (auto preview = preview_.lock()) preview->SetMDRegionEnd();
    Control(kIdApply)->setEnabled(true);
}

void CMotionSetDlg::OnRemove() {
    if (auto preview = preview_.lock()) preview->RemoveMDRegion(SelectedRegion());
    Control(kIdApply)->setEnabled(true);
}

// Preview and channel are told separately, so the channel learns of the choice even without a
// preview. Hiding also ends a region edit in progress and enables Apply; showing does not enable
// it.
void CMotionSetDlg::OnShowRegions() {
    const bool show = ControlAs<QCheckBox>(kIdShowRegions)->isChecked();
    auto preview = preview_.lock();
    if (preview) preview->ShowMDRegion(show ? 2 : 0);
    if (CCameraChannel* channel = settingsChannel_ ? settingsChannel_() : nullptr) channel->ShowMotionRegion(show);
    EnableRegionControls(show);
    if (!show) {
        if (preview) preview->SetMDRegionEnd();
        Control(kIdApply)->setEnabled(true);
    }
}

// QDialog would press the default button on Enter and reject on Escape. Both keys end here, so
// neither can close the dialog by accident.
void CMotionSetDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace server
