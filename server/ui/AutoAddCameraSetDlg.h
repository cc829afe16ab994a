#pragma once
// New Camera Set: whether cameras found on the network are added when they
// connect, and the user name and password new cameras get. The "record
// camera when added" box is shown but drives nothing yet.

#include "server/ServerSettings.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

namespace server {

class CAutoAddCameraSetDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdAddOnConnect = 1029,
        kIdRecordOnAdd = 1030,
        kIdUser = 1032,
        kIdPassword = 1033,
        kIdUserLabel = 1034,
        kIdPasswordLabel = 1035,
        kIdOk = 1,
        kIdCancel = 2
    };
    // The settings file's fields hold 49 bytes and a terminating zero.
    static constexpr std::size_t kFieldBytes = 49;

    explicit CAutoAddCameraSetDlg(CServerSettings& settings, QWidget* parent = nullptr);

    void OnOK();
    void SetLanguageTexts();

private:
    CServerSettings& settings_;
};

// Text cut to a settings field at a character boundary.
std::string CutToField(const std::string& text, std::size_t bytes);

}  // namespace server
