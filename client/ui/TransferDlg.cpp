/*
 * Shows two check boxes, each in its own group, and moves their state between the settings and the
 * page. The constructor registers the controls by id, and loading and applying find them again
 * through those ids.
 */
#include "client/ui/TransferDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "client/ClientTexts.h"

namespace client {

CTransferDlg::CTransferDlg(const PreferencesContext& context, QWidget* parent) : CPreferencesPage(context, parent) {
    auto* layout = new QVBoxLayout(this);
    // Each row holds the group's id, the group's text id, the check box's id and its text id.
    const int boxes[2][4] = {{1464, 1183, 1375, 1184}, {1465, 1185, 1376, 1186}};
    for (const auto& b : boxes) {
        auto* group = Texted(new QGroupBox(this), b[1]);
        Register(b[0], group);
        auto* inner = new QVBoxLayout(group);
        auto* check = Texted(new QCheckBox(group), b[3]);
        Register(b[2], check);
        // Connected to clicked, which setChecked does not emit, so loading the settings leaves the
        // page unmodified.
        connect(check, &QCheckBox::clicked, this, [this] { Modified(); });
        inner->addWidget(check);
        layout->addWidget(group);
    }
    layout->addStretch(1);
    SetTexts();
}

std::string CTransferDlg::Caption() const {
    return LoadLangString(1187);
}

void CTransferDlg::SetTexts() {
    RetextControls();
}

void CTransferDlg::OnInitDialog() {
    // Any stored value other than 1 shows as unchecked, and OnApply then stores it as 0.
    static_cast<QCheckBox*>(Control(1375))->setChecked(context_.settings->ipCameraTransfer == 1);
    static_cast<QCheckBox*>(Control(1376))->setChecked(context_.settings->dvrTransfer == 1);
}

bool CTransferDlg::OnApply() {
    CClientSettings& settings = *context_.settings;
    settings.ipCameraTransfer = static_cast<QCheckBox*>(Control(1375))->isChecked() ? 1 : 0;
    settings.dvrTransfer = static_cast<QCheckBox*>(Control(1376))->isChecked() ? 1 : 0;
    if (IPreferencesHost* host = Host()) host->ApplyTransfer(settings.ipCameraTransfer, settings.dvrTransfer);
    return true;
}

}  // namespace client
