/*
 * Builds the whole dialog in its constructor and keeps no state of its own. The three version
 * strings are copied into label texts there, so a later change to the caller's strings does not
 * show, and a click on OK closes the dialog through accept.
 */
#include "server/ui/AboutDlg.h"

#include "server/ui/ProgramIcon.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace server {

namespace {
constexpr int kStringTitle = 101;
constexpr int kStringProgramVersion = 253;
constexpr int kStringPlayerVersion = 254;
constexpr int kStringDecoderVersion = 255;
constexpr int kStringOk = 130;
}  // namespace

CAboutDlg::CAboutDlg(const std::string& programVersion, const std::string& playerVersion,
                     const std::string& decoderVersion, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(LangText(kStringTitle));
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    // Joins label and version with a bare colon: a label "Program" and version "2.1" show as
    // "Program:2.1". An empty version leaves just the label and the colon.
    auto line = [this](int id, int label, const std::string& version) {
        return Bind(id, new QLabel(LangText(label) + ":" + QString::fromStdString(version), this));
    };
    auto* ok = Bind(kIdOk, new QPushButton(LangText(kStringOk), this));
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    // The icon spans rows 0 to 3, beside the three version lines and the description, and OK sits
    // below it in row 4.
    grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(line(kIdProgramVersion, kStringProgramVersion, programVersion), 0, 1);
    grid->addWidget(line(kIdPlayerVersion, kStringPlayerVersion, playerVersion), 1, 1);
    grid->addWidget(line(kIdDecoderVersion, kStringDecoderVersion, decoderVersion), 2, 1);
    grid->addWidget(new QLabel(tr("Recording server of the surveillance suite."), this), 3, 1);
    grid->addWidget(ok, 4, 1, Qt::AlignRight);
    setMinimumWidth(340);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace server
