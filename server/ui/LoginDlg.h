#pragma once
// The server console's login dialog: the saved users in a combo, the
// password, "remember" and "auto login"; OK admits only an administrator
// whose password the users table confirms and stores the login in the
// settings' current login. Messages go through the platform message boxes.

#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/ServerSettings.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

namespace server {

class CLoginDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdUser = 1025,
        kIdPassword = 1015,
        kIdRemember = 1036,
        kIdAutoLogin = 1037,
        kIdUserLabel = 1016,
        kIdPasswordLabel = 1017,
        kIdOk = 1,
        kIdCancel = 2
    };
    static constexpr int kStringTitle = 127;
    static constexpr int kStringNoUser = 295;
    static constexpr int kStringWrongLogin = 296;
    static constexpr int kStringNotAdministrator = 297;

    CLoginDlg(CServerSettings& settings, CAdoConnection& db, const CDataManager& store, QWidget* parent = nullptr);

    // The OK button's work; true when the dialog ended with OK.
    bool OnOk();
    // The combo's selection change.
    void OnUserChosen(int index);

private:
    CServerSettings& settings_;
    CAdoConnection& db_;
    const CDataManager& store_;
};

// A 50-byte settings field holds 49 bytes and a zero.
std::string LoginFieldText(const std::string& text);

}  // namespace server
