/*
 * Edits the snapshot folder and two alarm sounds as a preferences page, working on the shared
 * settings object. The constructor builds the widgets and registers them under numeric ids; the
 * other methods reach them through Control(id) with an unchecked cast, so an id must keep its
 * widget type. OnInitDialog copies the settings into the widgets, user edits call Modified, and
 * OnApply copies the widgets back.
 */
#include "client/ui/FilePathDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/ChooserService.h"

namespace client {

CFilePathDlg::CFilePathDlg(const PreferencesContext& context, QWidget* parent) : CPreferencesPage(context, parent) {
    auto* layout = new QVBoxLayout(this);
    auto group = [this, layout](int id, int text) {
        auto* box = Texted(new QGroupBox(this), text);
        Register(id, box);
        layout->addWidget(box);
        return box;
    };
    auto label = [this](QWidget* owner, int id, int text) {
        auto* l = Texted(new QLabel(owner), text);
        Register(id, l);
        return l;
    };
    auto edit = [this](QWidget* owner, int id) {
        auto* e = new QLineEdit(owner);
        Register(id, e);
        // textEdited fires for typing but not for setText, so filling the page in OnInitDialog
        // leaves it unmodified, and the browse handlers have to call Modified themselves.
        connect(e, &QLineEdit::textEdited, this, [this] { Modified(); });
        return e;
    };
    auto button = [this](QWidget* owner, int id) {
        auto* b = Texted(new QPushButton(owner), 1090);
        Register(id, b);
        // Push buttons in a QDialog are auto-default, so without this Enter could open a chooser.
        b->setAutoDefault(false);
        return b;
    };

    QGroupBox* snapshot = group(1460, 1089);
    auto* grid = new QGridLayout(snapshot);
    grid->addWidget(label(snapshot, 1455, 1158), 0, 0);
    grid->addWidget(edit(snapshot, 2906), 0, 1);
    grid->addWidget(button(snapshot, 2907), 0, 2);
    connect(static_cast<QPushButton*>(Control(2907)), &QPushButton::clicked, this, [this] { OnBrowseFolder(); });

    // Two sound groups: switch radios, file and browse.
    const struct {
        // One row per sound, motion first and GPIO second. The ids must agree with OnInitDialog
        // and OnApply: edit 1286 goes with radios 1339 (yes) and 1340 (no).
        int group, groupText, switchLabel, switchText, yes, no, fileLabel, fileText, edit, browse;
    } sounds[] = {{1463, 1166, 1465, 1167, 1339, 1340, 1461, 1168, 1286, 1282},
                  {1464, 1169, 1466, 1170, 1341, 1342, 1462, 1171, 1287, 1283}};
    for (const auto& sound : sounds) {
        QGroupBox* box = group(sound.group, sound.groupText);
        auto* soundGrid = new QGridLayout(box);
        soundGrid->addWidget(label(box, sound.switchLabel, sound.switchText), 0, 0);
        for (int i = 0; i < 2; ++i) {
            // Radios exclude each other among siblings of one parent; a group box per pair keeps
            // the two switches independent.
            auto* radio = Texted(new QRadioButton(box), i == 0 ? 1172 : 1173);
            Register(i == 0 ? sound.yes : sound.no, radio);
            connect(radio, &QRadioButton::clicked, this, [this] { Modified(); });
            soundGrid->addWidget(radio, 0, 1 + i);
        }
        soundGrid->addWidget(label(box, sound.fileLabel, sound.fileText), 1, 0);
        soundGrid->addWidget(edit(box, sound.edit), 1, 1, 1, 2);
        soundGrid->addWidget(button(box, sound.browse), 1, 3);
        // Copied because the handler runs after the constructor's local table is gone.
        const int editId = sound.edit;
        connect(static_cast<QPushButton*>(Control(sound.browse)), &QPushButton::clicked, this,
                [this, editId] { OnBrowseSound(editId); });
    }
    layout->addStretch(1);
    SetTexts();
}

void CFilePathDlg::SetTexts() {
    RetextControls();
}

void CFilePathDlg::OnInitDialog() {
    const CClientSettings& settings = *context_.settings;
    static_cast<QLineEdit*>(Control(2906))->setText(QString::fromStdString(settings.snapshotFolder));
    static_cast<QLineEdit*>(Control(1286))->setText(QString::fromStdString(settings.motionSoundFile));
    static_cast<QLineEdit*>(Control(1287))->setText(QString::fromStdString(settings.gpioSoundFile));
    // Only 1 counts as on. A stored 0 or 2 checks the "no" radio, so each pair shows one choice.
    static_cast<QRadioButton*>(Control(1339))->setChecked(settings.motionSoundEnabled == 1);
    static_cast<QRadioButton*>(Control(1340))->setChecked(settings.motionSoundEnabled != 1);
    static_cast<QRadioButton*>(Control(1341))->setChecked(settings.gpioSoundEnabled == 1);
    static_cast<QRadioButton*>(Control(1342))->setChecked(settings.gpioSoundEnabled != 1);
}

void CFilePathDlg::OnBrowseFolder() {
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::Folder;
    request.start = context_.settings->snapshotFolder;
    const std::string folder = platform::ShowChooser(this, request);
    // An empty result leaves the settings, the host and the edit as they were.
    if (folder.empty()) return;
    context_.settings->snapshotFolder = folder;
    if (IPreferencesHost* host = Host()) host->SetPlaybackSavePath(folder);
    static_cast<QLineEdit*>(Control(2906))->setText(QString::fromStdString(folder));
    Modified();
}

// Changes only the edit; unlike the folder, the chosen path reaches the settings in OnApply.
void CFilePathDlg::OnBrowseSound(int editId) {
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::OpenFile;
    request.filter = "wma file(*.wav)";
    const std::string path = platform::ShowChooser(this, request);
    if (path.empty()) return;
    static_cast<QLineEdit*>(Control(editId))->setText(QString::fromStdString(path));
    Modified();
}

bool CFilePathDlg::OnApply() {
    CClientSettings& settings = *context_.settings;
    settings.snapshotFolder = static_cast<QLineEdit*>(Control(2906))->text().toStdString();
    // The "no" radios need no reading, being the complement within their pair.
    settings.motionSoundEnabled = static_cast<QRadioButton*>(Control(1339))->isChecked() ? 1 : 0;
    settings.gpioSoundEnabled = static_cast<QRadioButton*>(Control(1341))->isChecked() ? 1 : 0;
    settings.motionSoundFile = static_cast<QLineEdit*>(Control(1286))->text().toStdString();
    settings.gpioSoundFile = static_cast<QLineEdit*>(Control(1287))->text().toStdString();
    return true;
}

}  // namespace client
