#pragma once
// The user dialog: the users who may log in to the server, their group
// (administrator or guest) and the camera groups each guest may see. Every
// change is stored at once.

#include "server/DataManager.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace server {

class CRemoteUserSetDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdUsers = 1008,
        kIdName = 1014,
        kIdPassword = 1015,
        kIdGroup = 1022,
        kIdAdd = 1018,
        kIdModify = 1019,
        kIdDelete = 1020,
        kIdPermitted = 1073,
        kIdOthers = 1074,
        kIdGrant = 1075,
        kIdRevoke = 1076,
        kIdNameLabel = 1016,
        kIdPasswordLabel = 1017,
        kIdGroupLabel = 1021,
        kIdFrame = 1080,
    };
    // Columns of the user list; the last two are hidden keys.
    enum : int { kColumnNumber, kColumnGroupWord, kColumnName, kColumnPassword, kColumnUserId, kColumnGroup };
    static constexpr int kStringNameTaken = 299;
    static constexpr int kStringDeleteLoginUser = 300;
    static constexpr int kStringEmptyPassword = 2502;
    static constexpr int kStringTooLong = 2503;
    static constexpr int kStringLastAdministrator = 2504;
    // The login dialog and the login request carry at most 49 bytes.
    static constexpr std::size_t kMaxTextBytes = 49;

    // loginUser: the user logged in to the server, who cannot be deleted.
    CRemoteUserSetDlg(CDataManager& store, std::string loginUser, QWidget* parent = nullptr);

    void FillUserList();
    void OnClickUserList();
    void FillGroupLists();
    void OnGrant();   // "<<"
    void OnRevoke();  // ">>"
    void OnAdd();
    void OnModify();
    void OnDelete();

    QTreeWidget* Users() const { return users_; }

private:
    QTreeWidgetItem* SelectedUser() const;
    bool TextsFit(const std::string& name, const std::string& password);
    bool LastAdministrator(std::int32_t userId) const;
    void Message(int stringId);
    void ClearBoxes();
    void DropPermissions(std::int32_t userId);

    CDataManager& store_;
    std::string loginUser_;
    QTreeWidget* users_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QComboBox* group_ = nullptr;
    QTreeWidget* permitted_ = nullptr;
    QTreeWidget* others_ = nullptr;
    QPushButton* grant_ = nullptr;
    QPushButton* revoke_ = nullptr;
};

}  // namespace server
