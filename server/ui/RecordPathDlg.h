#pragma once
// The record path dialog: the folders the server records into. Every change
// is stored at once and handed to the record storage, so OK and Cancel only
// close it.

#include "server/DataManager.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

class QTreeWidget;

namespace server {

class CRecordPathDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdList = 1008, kIdAdd = 3, kIdDelete = 4, kIdOk = 1, kIdCancel = 2 };
    static constexpr int kStringTitle = 139;
    static constexpr int kStringId = 104;
    static constexpr int kStringPath = 136;
    static constexpr int kStringAdd = 137;
    static constexpr int kStringDelete = 138;
    static constexpr int kStringSystemDisk = 298;
    static constexpr int kStringRecordOnSystemDisk = 2501;
    static constexpr int kRowHeight = 17;

    explicit CRecordPathDlg(CDataManager& store, QWidget* parent = nullptr);

    void FillList();
    void OnAddPath();
    void OnDeletePath();
    QTreeWidget* List() const { return list_; }

    // True when the folder lies on the file system of "/" (the system disk).
    static bool IsOnSystemDisk(const std::string& folder);

private:
    CDataManager& store_;
    QTreeWidget* list_ = nullptr;
};

}  // namespace server
