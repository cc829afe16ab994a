/*
 * Builds and runs the page for the news text, the number of live windows and the logo.
 * OnInitDialog loads the controls from the settings, the handlers mark the page as modified, and
 * OnApply writes the settings back and passes them to the host when there is one. A newly picked
 * logo waits in pendingLogo_ and is only previewed until OnApply copies it to logo.bmp in the
 * settings folder. OnReplaceLogoDefault stands apart: it writes a copy of the default logo at once
 * and leaves the settings and the pending logo alone.
 */
#include "client/ui/SetMoveLog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>
#include <vector>

#include "client/ClientTexts.h"
#include "client/ui/PictureStatic.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

namespace {

constexpr const char* kBitmapFilter = "bmp File(*.bmp);;All Files(*)";
constexpr int kMaxSide = 12;

}  // namespace

// The source is read into memory in full before the target is touched, so an unreadable source
// returns false and leaves the target as it was.
bool CopyFileAtomically(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    return WriteFileAtomically(to, bytes);
}

CSetMoveLog::CSetMoveLog(const PreferencesContext& context, QWidget* parent) : CPreferencesPage(context, parent) {
    auto* layout = new QVBoxLayout(this);
    text_ = new QPlainTextEdit(this);
    Register(1285, text_);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { Modified(); });
    layout->addWidget(text_);
    auto* row = new QHBoxLayout;
    auto* label = Texted(new QLabel(this), 1138);
    Register(1449, label);
    windows_ = new QComboBox(this);
    Register(1443, windows_);
    // The entry at index i - 1 shows i * i, so the list runs 1, 4, 9 up to 144. OnInitDialog and
    // OnApply convert between index and count on this basis; a changed list needs both changed.
    for (int i = 1; i <= kMaxSide; ++i) windows_->addItem(QString::number(i * i));
    connect(windows_, &QComboBox::activated, this, [this] { Modified(); });
    row->addWidget(label);
    row->addWidget(windows_);
    row->addStretch(1);
    layout->addLayout(row);

    auto* logo = Texted(new QGroupBox(this), 1162);
    Register(1456, logo);
    auto* grid = new QGridLayout(logo);
    picture_ = new CPictureStatic(this, 1420);
    Register(1420, picture_);
    picture_->setFixedSize(186, 77);
    grid->addWidget(picture_, 0, 0);
    grid->addWidget(new QLabel("(186*77 bmp)", this), 1, 0);
    // Each pair is a control id and the id of its text. The connections below look the buttons up
    // by the same control ids, so they must come after the registration.
    const int buttons[3][2] = {{1319, 1090}, {1320, 1163}, {1321, 1164}};
    for (int i = 0; i < 3; ++i) {
        auto* button = Texted(new QPushButton(this), buttons[i][1]);
        Register(buttons[i][0], button);
        button->setAutoDefault(false);
        grid->addWidget(button, i, 1);
    }
    connect(static_cast<QPushButton*>(Control(1319)), &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(static_cast<QPushButton*>(Control(1320)), &QPushButton::clicked, this, [this] { OnLogoDefault(); });
    connect(static_cast<QPushButton*>(Control(1321)), &QPushButton::clicked, this, [this] { OnReplaceLogoDefault(); });
    layout->addWidget(logo);
    layout->addStretch(1);
    SetTexts();
}

void CSetMoveLog::SetTexts() {
    RetextControls();
}

void CSetMoveLog::OnInitDialog() {
    const CClientSettings& settings = *context_.settings;
    // Filling the text box would emit textChanged and mark the page as modified before the user
    // did anything. The combo box needs no such guard, because activated comes only from a user's
    // choice.
    const QSignalBlocker quiet(text_);
    text_->setPlainText(QString::fromStdString(settings.moveLogText));
    // Finds the largest side whose square fits in maxChannels: 16 gives side 4 and index 3, and a
    // count that is no square, such as 20, also shows as 16.
    int side = 0;
    while ((side + 1) * (side + 1) <= settings.maxChannels) ++side;
    windows_->setCurrentIndex(side - 1);
    pendingLogo_.clear();
    picture_->SetImage(QString::fromStdString(settings.Folder() + "logo.bmp"));
}

// A cancelled chooser returns an empty path and leaves the earlier choice in place.
void CSetMoveLog::OnBrowse() {
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::OpenFile;
    request.filter = kBitmapFilter;
    const std::string path = platform::ShowChooser(this, request);
    if (path.empty()) return;
    pendingLogo_ = path;
    picture_->SetImage(QString::fromStdString(path));
    Modified();
}

void CSetMoveLog::OnLogoDefault() {
    pendingLogo_ = context_.settings->Folder() + "defaultlogo.bmp";
    picture_->SetImage(QString::fromStdString(pendingLogo_));
    Modified();
}

void CSetMoveLog::OnReplaceLogoDefault() {
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::SaveFile;
    request.start = "logo.bmp";
    request.filter = kBitmapFilter;
    std::string path = platform::ShowChooser(this, request);
    if (path.empty()) return;
    // The search for a dot starts after the last slash, so a dot in a folder name does not count:
    // /a.b/logo becomes /a.b/logo.bmp, while x.png is kept. Without a slash, npos + 1 wraps to 0
    // and the whole name is searched.
    if (path.find('.', path.rfind('/') + 1) == std::string::npos) path += ".bmp";
    if (!CopyFileAtomically(context_.settings->Folder() + "defaultlogo.bmp", path))
        platform::ShowMessageBox(this, "The default logo could not be copied to " + path, "Tessarium",
                                 platform::kMbOk | platform::kMbIconWarning);
}

bool CSetMoveLog::OnApply() {
    CClientSettings& settings = *context_.settings;
    settings.moveLogText = text_->toPlainText().toStdString();
    // Reverses the step in OnInitDialog: index 3 is side 4, which stores 16.
    const int side = windows_->currentIndex() + 1;
    settings.maxChannels = side * side;
    IPreferencesHost* host = Host();
    if (host) {
        host->RestartNews(settings.moveLogText);
        host->ApplyMaxChannels(settings.maxChannels);
    }
    if (!pendingLogo_.empty()) {
        if (host) host->ShowLogo(pendingLogo_);
        // The old logo stays when the copy fails; the person is told.
        if (!CopyFileAtomically(pendingLogo_, settings.Folder() + "logo.bmp"))
            platform::ShowMessageBox(this, "The logo could not be copied from " + pendingLogo_, "Tessarium",
                                     platform::kMbOk | platform::kMbIconWarning);
        // Cleared after a failed copy too, so the next apply does not try the same file again.
        pendingLogo_.clear();
    }
    return true;
}

}  // namespace client
