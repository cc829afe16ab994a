#pragma once
// Enter a new group name, or rename a group. The caller stores the group
// and reads the name after OK. Refused names keep the dialog open: an empty
// one, "NEW" (case counts), a name another group of the store has (only
// when it differs from the old name), and in add mode a name the database
// already holds.

#include "server/DataManager.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

namespace server {

class CAddGroupDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdOldName = 1001, kIdNewName = 1002, kIdOldLabel = 1079, kIdNewLabel = 1058, kIdOk = 1, kIdCancel = 2 };
    static constexpr int kStringAddTitle = 140;
    static constexpr int kStringModifyTitle = 141;
    static constexpr int kStringEmpty = 289;
    static constexpr int kStringTaken = 290;
    static constexpr int kStringReserved = 315;

    // addMode false: rename the group called `name`.
    CAddGroupDlg(CDataManager& store, bool addMode, const std::string& name, QWidget* parent = nullptr);

    // The OK button's work; true when the dialog closed with OK.
    bool OnOK();
    void SetLanguageTexts();
    const std::string& NewName() const { return newName_; }

private:
    CDataManager& store_;
    bool addMode_;
    std::string oldName_;
    std::string newName_;
};

}  // namespace server
