#pragma once
// "Add PC Server" (template 423): logs the client in to a further recording
// server, whose cameras and maps then join the trees, or removes a server
// with everything of it from the running client. "Save Current Liveview
// Status" (template 424): stores which camera each live window shows under
// a name, deletes such names and opens one. OpenSavedView puts a saved view
// on the grid (the main frame calls it too, at start).

#include <QDialog>
#include <string>

#include "client/ui/LiveViewInterfaces.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace client {

class CServerListDlg;

// The address the "Add PC Server" field starts with: a private LAN address
// that no test dials.
inline constexpr const char* kDefaultAddServerAddress = "192.168.77.200";

class CAddCameraServerDlg : public QDialog {
  public:
    CAddCameraServerDlg(const LiveViewContext& context, CServerListDlg& serverList,
                        QWidget* parent = nullptr);

    // The buttons' work; true when the server was added (the dialog then
    // ends with OK) or deleted.
    bool OnAdd();
    bool OnDelete();
    void FillList();

    QTreeWidget* list = nullptr;            // 1276
    QLineEdit* addressEdit = nullptr;       // 1285
    QLineEdit* commandPortEdit = nullptr;   // 1406
    QLineEdit* transferPortEdit = nullptr;  // 1398
    QPushButton* addButton = nullptr;       // 1281
    QPushButton* deleteButton = nullptr;    // 1282

  private:
    bool ReadFields(std::string& address, int& commandPort, int& transferPort);
    void RemoveServerData(const std::string& address);

    LiveViewContext context_;
    CServerListDlg& serverList_;
};

class CSaveViewListDlg : public QDialog {
  public:
    CSaveViewListDlg(const LiveViewContext& context, CServerListDlg& serverList, QWidget* parent = nullptr);

    bool OnAdd();
    bool OnDelete();
    // Play (1283) and a double click: the selected view on the grid.
    bool OnPlay();

    QTreeWidget* list = nullptr;          // 1276
    QLineEdit* nameEdit = nullptr;        // 1285
    QPushButton* addButton = nullptr;     // 1281
    QPushButton* deleteButton = nullptr;  // 1282
    QPushButton* playButton = nullptr;    // 1283

  private:
    LiveViewContext context_;
    CServerListDlg& serverList_;
};

// Stops every live window, then shows the cameras of the named view in
// their windows (cameras of servers not logged in are left out). The view's
// page start and side are used when they fit MAXCH; otherwise the grid stays
// as it was. Records for windows at MAXCH or beyond are left out.
void OpenSavedView(const LiveViewContext& context, CServerListDlg& serverList, const std::string& name,
                   bool makeCurrent);

}  // namespace client
