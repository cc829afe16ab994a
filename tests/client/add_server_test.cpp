// "Add PC Server" against a real recording server listening on 127.0.0.2:
// the login, the fetches and both trees gain the second server's group,
// cameras and map; Delete takes them all away again.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include "client/TessariumApp.h"
#include "client/ui/ServerDialogs.h"
#include "client/ui/ServerListDlg.h"
#include "platform/qt/MessageBoxService.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/LoginGate.h"
#include "server/PasswordHasher.h"
#include "server/RemoteAccess.h"
#include "server/RemoteServer.h"
#include "tests/server/ServerTestSupport.h"

namespace {

using namespace client;
using namespace server;

// Both ends run in this process: the server half is built from a fresh database, the client half
// from an empty folder, and the dialog connects them over a real socket.
TEST(AddServer, SecondServerJoinsTheTreesAndLeavesThemAgain) {
    servertest::TempDir dir;
    servertest::TempDir clientDir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000100}};
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "secret"));
    // Harbour becomes group 2, after the default group the new database already has; the cameras
    // below name that id.
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_Group (GroupName) VALUES (?)", {std::string("Harbour")}));
    // The first letter of the name ends the MAC text, so the two rows differ there. Both rows
    // store 0 as position and channel, and both later show as NO-01.
    for (const char* name : {"Quay", "Crane"})
        ASSERT_TRUE(
            db.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, "
                       "CmdPort, CameraMac, CameraName, CameraUserName, CameraPassword, CameraType) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {std::int64_t{2}, std::int64_t{0}, std::int64_t{0}, std::string("127.0.0.1"),
                        std::int64_t{8080}, std::int64_t{80}, std::string("00:11:22:33:44:") + name[0],
                        std::string(name), std::string("admin"), std::string(""), std::int64_t{0}}));
    ASSERT_TRUE(db.Execute(
        "INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
        {std::int64_t{0}, std::string("Docks"), std::int64_t{1}, std::int64_t{0}, std::int64_t{0}}));
    // The store is filled only after the inserts above, so it holds the group, cameras and map
    // before the server starts answering.
    CDataManager store{db, clock, hasher, nullptr};
    store.LoadGroups();
    store.LoadCameras();
    store.LoadUsers();
    store.LoadPermissions();
    store.LoadEMaps();
    CLoginGate gate{clock};
    RemoteAccessSettings remoteSettings;
    remoteSettings.dataFolder = dir.Path();
    CRemoteAccess access(store, gate, remoteSettings, [](const std::string&) {});
    CRemoteSessionList sessions;
    CRemoteServer remote(access, sessions);
    remote.SetBindAddress(htonl(0x7F000002));
    // Port 0 lets the system pick a free port; the dialog is given the real one from Port().
    ASSERT_TRUE(remote.Start(0));

    CClientSettings settings(clientDir.Path(), "");
    LiveEnvironment environment;
    CTessariumApp app(&environment);
    // The first server's login context. Nothing is started for it here; its address and ports are
    // the values that must come back after the delete. The user and password are given only here,
    // and match the administrator of the second server's database.
    app.login.serverAddress = "127.0.0.1";
    app.login.commandPort = 10001;
    app.login.transferPort = 10002;
    app.login.user = "admin";
    app.login.password = "secret";
    CServerData data(clientDir.Path());
    LiveViewContext context;
    context.app = &app;
    context.data = &data;
    context.settings = &settings;
    CServerListDlg tree(context);
    tree.OnInitDialog();  // the first server with nothing fetched
    // Answers each message box with OK, so no box waits for a user.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::kIdOk; });

    CAddCameraServerDlg dialog(context, tree);
    dialog.addressEdit->setText("127.0.0.2");
    dialog.commandPortEdit->setText(QString::number(remote.Port()));
    ASSERT_TRUE(dialog.OnAdd());
    ASSERT_EQ(tree.Entries().size(), 2u);
    // Entry 0 is the first server, entry 1 the one just added.
    QTreeWidgetItem* root = tree.Entries()[1].cameraRoot;
    EXPECT_EQ(root->text(0), "127.0.0.2");
    // The administrator sees every group: the default one and Harbour.
    QTreeWidgetItem* harbour = nullptr;
    // Searched by text, so the test does not depend on where the default group stands.
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == "Harbour") harbour = root->child(i);
    // Stops the test here, since the lines below follow the pointer.
    ASSERT_NE(harbour, nullptr);
    ASSERT_EQ(harbour->childCount(), 2);
    EXPECT_EQ(harbour->child(0)->text(0), "NO-01-Quay");
    EXPECT_EQ(harbour->child(1)->text(0), "NO-01-Crane");
    ASSERT_EQ(data.liveCameras.size(), 2u);
    EXPECT_EQ(data.liveCameras[0].serverAddress, "127.0.0.2");
    EXPECT_EQ(tree.Entries()[1].emapRoot->child(0)->text(0), "Docks");
    EXPECT_EQ(dialog.list->topLevelItemCount(), 2);

    // A new dialog on the same context and tree; its list must already show both servers, as row 1
    // is picked next.
    CAddCameraServerDlg removing(context, tree);
    removing.list->setCurrentItem(removing.list->topLevelItem(1));
    // The context points at the second server now, which gives the check after the delete
    // something to restore.
    EXPECT_EQ(app.login.serverAddress, "127.0.0.2");
    ASSERT_TRUE(removing.OnDelete());
    EXPECT_EQ(tree.Entries().size(), 1u);
    // The login context is the first server's again, ports included.
    EXPECT_EQ(app.login.serverAddress, "127.0.0.1");
    EXPECT_EQ(app.login.commandPort, 10001);
    EXPECT_EQ(app.login.transferPort, 10002);
    // The first server had nothing fetched, so once the second one's items are gone the shared
    // lists are empty.
    EXPECT_TRUE(data.liveCameras.empty());
    EXPECT_TRUE(data.groups.empty());
    EXPECT_TRUE(data.emaps.empty());
    platform::SetMessageBoxHook({});
    remote.Stop();
    sessions.StopAll();
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, because its constructor loads the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
