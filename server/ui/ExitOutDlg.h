#pragma once
// The exit dialog: shows the logged-in user and lets the program end only
// when that user's password is typed again. The typed password is tested
// against the users table's hash, so a login whose password was not
// remembered (an automatic one, or a cut one) can still leave.

#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/ServerSettings.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

namespace server {

class CExitOutDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdUser = 1014, kIdPassword = 1015, kIdUserLabel = 1016, kIdPasswordLabel = 1017, kIdOk = 1, kIdCancel = 2 };
    static constexpr int kStringWrongPassword = 294;

    CExitOutDlg(const CServerSettings& settings, CAdoConnection& db, const CDataManager& store,
                QWidget* parent = nullptr);

    // The OK button's work; true when the dialog ended with OK.
    bool OnOk();

private:
    const CServerSettings& settings_;
    CAdoConnection& db_;
    const CDataManager& store_;
};

}  // namespace server
