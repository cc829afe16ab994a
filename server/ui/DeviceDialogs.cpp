/*
 * Runs the group and camera dialogs for the device tree and carries values between the caller's
 * variables and the dialog's fields. Each call builds a fresh dialog, fills it, runs it and copies
 * the results back after OK, so a cancelled dialog leaves the caller's values as they were.
 */
#include "server/ui/DeviceDialogs.h"

#include "server/ui/AddGroupDlg.h"
#include "server/ui/DialogControls.h"

namespace server {

CDeviceDialogs::CDeviceDialogs(CAdoConnection& db, CDataManager& store, std::function<AddCameraLinks()> links)
    : db_(db), store_(store), links_(std::move(links)) {}

bool CDeviceDialogs::AskGroup(QWidget* parent, bool modify, std::string& name) {
    // The dialog takes an add flag, the reverse of `modify`; in add mode the incoming name is
    // dropped.
    CAddGroupDlg dialog(store_, !modify, modify ? name : std::string(), parent);
    if (RunModalDialog(&dialog) != QDialog::Accepted) return false;
    name = dialog.NewName();
    return true;
}

bool CDeviceDialogs::AskNewCamera(QWidget* parent, const std::string& group, common::CameraRow& row,
                                  std::int32_t& dvrChannels) {
    // Links() runs here, so the dialog gets the links as they are at this opening.
    CAddCameraDlg dialog(db_, store_, Links(), parent);
    dialog.addMode = true;
    dialog.groupName = group;
    if (dialog.DoModal() != QDialog::Accepted) return false;
    row = dialog.cameraRow;
    dvrChannels = dialog.channelCount;
    return true;
}

bool CDeviceDialogs::AskCameraChanges(QWidget* parent, CameraDialogValues& values) {
    CAddCameraDlg dialog(db_, store_, Links(), parent);
    dialog.addMode = false;
    dialog.groupName = values.group;
    dialog.address = values.address;
    dialog.port = values.port;
    dialog.commandPort = values.commandPort;
    dialog.name = values.name;
    dialog.user = values.user;
    dialog.password = values.password;
    dialog.typeName = values.typeName;
    dialog.mac = values.mac;
    dialog.channel = values.channel;
    if (dialog.DoModal() != QDialog::Accepted) return false;
    // Every field that was filled in above is read back; a new one must be added to both lists.
    values.group = dialog.groupName;
    values.address = dialog.address;
    values.port = dialog.port;
    values.commandPort = dialog.commandPort;
    values.name = dialog.name;
    values.user = dialog.user;
    values.password = dialog.password;
    values.typeName = dialog.typeName;
    values.mac = dialog.mac;
    values.channel = dialog.channel;
    return true;
}

}  // namespace server
