/*
 * Turns edited texts into one database change and the matching change of entry and tree item.
 * SaveCameraEntry finds the current entry, builds a whole row from it and the input, and stops
 * early when nothing relevant differs. The old and the new group then choose between delete,
 * update, a single add and an add per channel. A refused add or update returns before the tree is
 * touched, so the tree does not show what the database lacks. CDataStoreEntries only passes the
 * calls on to CDataManager.
 */
#include "server/CameraEntrySaver.h"

#include "platform/FixedText.h"
#include "server/DataManager.h"
#include "server/LangString.h"

#include <algorithm>
#include <cstdlib>

namespace server {

namespace {

// The limit goes to CutLength as it is; the helper of the same name in the data manager takes a
// field width and passes one byte less.
std::string Fit(const std::string& text, std::size_t maxBytes) {
    return text.substr(0, platform::FixedText::CutLength(text, maxBytes));
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<CameraEntry> CDataStoreEntries::CameraEntries() const { return store_.CameraEntries(); }
std::int32_t CDataStoreEntries::FindGroupId(const std::string& name) const { return store_.FindGroupId(name); }
std::int32_t CDataStoreEntries::FindCameraTypeId(const std::string& name) const {
    return store_.FindCameraTypeId(name);
}
bool CDataStoreEntries::IsCameraTableFull() const { return store_.IsCameraTableFull(); }
bool CDataStoreEntries::ReadCameraMac(common::CameraRow& row) { return store_.ReadCameraMac(row); }
bool CDataStoreEntries::AddCamera(common::CameraRow& row) { return store_.AddCamera(row); }
bool CDataStoreEntries::UpdateCamera(const common::CameraRow& row) { return store_.UpdateCamera(row); }
bool CDataStoreEntries::DeleteCamera(const common::CameraRow& row) { return store_.DeleteCamera(row); }
bool CDataStoreEntries::UpdateCameraEntry(const CameraEntry& entry) { return store_.UpdateCameraEntry(entry); }

void CCameraEntrySaver::Status(const std::string& text) const {
    if (status_) status_(text);
}

int CCameraEntrySaver::SaveCameraEntry(const CameraEntryInput& input) {
    // The lists count channels from 1, so "3" looks for dvrChannel 2. A text without a number
    // gives -1.
    const std::int32_t channel = std::atoi(input.channel.c_str()) - 1;
    const std::vector<CameraEntry> entries = store_.CameraEntries();
    const auto current = std::find_if(entries.begin(), entries.end(), [&](const CameraEntry& e) {
        return e.mac == input.mac && e.dvrChannel == channel;
    });
    // A channel number edited to one the device does not have names no
    // camera: nothing is saved rather than guessing which camera was meant.
    if (current == entries.end()) {
        Status(input.mac + " CH-" + input.channel + ": " + LoadLangString(kStringNoCamera));
        return 0;
    }
    const CameraEntry old = *current;
    const std::int32_t group = store_.FindGroupId(input.group);
    // In no group before and in none afterwards: there is no stored row to change.
    if (old.group < 0 && group < 0) return 0;

    common::CameraRow row;
    row.ID = old.ID;
    row.CameraPos = old.position;
    row.CameraDVRCH = old.dvrChannel;
    row.GroupID = group;
    row.CameraEMapLevel = row.CameraEMapX = row.CameraEMapY = -1;
    row.CameraIP = Fit(input.address, 50);
    row.CameraName = Fit(input.name, 50);
    row.CameraMac = Fit(old.mac, 50);
    row.CameraUserName = Fit(input.user, 20);
    row.CameraPassword = Fit(input.password, 20);
    row.CameraPort = std::atoi(input.port.c_str());
    row.CmdPort = std::atoi(input.commandPort.c_str());
    row.CameraType = store_.FindCameraTypeId(input.type);
    // A new address may belong to another device, so its MAC is asked for. This must follow the
    // lines above, because the request uses the row's type, address, port and account. When the
    // real store's read fails, the row keeps the old MAC.
    if (input.address != old.address) store_.ReadCameraMac(row);

    CameraEntry added;
    CDataManager::CameraRowToEntry(row, added);
    if (!CDataManager::CameraEntriesDiffer(old, added)) return 0;

    int result = 0;
    if (old.group >= 0) {
        if (group < 0) {
            store_.DeleteCamera(row);
            // Without a position the tree puts the entry back under its new-camera item.
            added.ID = added.group = added.position = -1;
            result = 1;
        } else if (!store_.UpdateCamera(row)) {
            // The store logged why; the pane says the change did not happen.
            Status(row.CameraIP + " " + LoadLangString(kStringUpdateFailed));
            return 0;
        }
    } else if (row.CameraType == 2) {
        // AddChannels updates the tree for each channel it adds, so the common tree step below is
        // skipped.
        AddChannels(row, added, 4);
        return 0;
    } else if (row.CameraType == 4 || row.CameraType == 6) {
        // A reported count of 40 gives 16 channels; a negative one gives 0 and adds nothing.
        AddChannels(row, added, std::clamp(input.channelCount, 0, kMaxDvrChannels));
        return 0;
    } else {
        if (!store_.AddCamera(row)) return 0;
        // AddCamera has filled in the row's ID, position and channel; the tree item needs them.
        added.ID = row.ID;
        added.position = row.CameraPos;
        added.dvrChannel = row.CameraDVRCH;
        result = 1;
    }

    if (added.group != old.group) {
        // Entries are keyed by MAC and channel, so the old one has to go before its successor
        // comes in.
        tree_.RemoveCamera(old);
        tree_.InsertCameraItem(added);
    } else {
        // The entries are read again because the store calls may have taken seconds.
        // UpdateCameraEntry replaces the whole entry, so the current tree item is copied into it
        // first.
        const std::vector<CameraEntry> now = store_.CameraEntries();
        const auto same = std::find_if(now.begin(), now.end(), [&](const CameraEntry& e) {
            return e.mac == old.mac && e.dvrChannel == old.dvrChannel;
        });
        if (same != now.end()) {
            added.treeItem = same->treeItem;
            store_.UpdateCameraEntry(added);
        }
    }
    return result;
}

void CCameraEntrySaver::AddChannels(common::CameraRow& row, CameraEntry& added, std::int32_t count) {
    for (std::int32_t dvrChannel = 0; dvrChannel < count; ++dvrChannel) {
        // Read anew for each channel, since the previous round changed the entries through the
        // tree.
        const std::vector<CameraEntry> entries = store_.CameraEntries();
        // A channel already in a group (group IDs start at 0) is not added twice.
        const bool grouped = std::any_of(entries.begin(), entries.end(), [&](const CameraEntry& e) {
            return e.address == row.CameraIP && e.dvrChannel == dvrChannel && e.group >= 0;
        });
        if (grouped) continue;
        if (store_.IsCameraTableFull()) return;  // every further channel would fail the same way
        row.CameraDVRCH = dvrChannel;
        // One channel that fails does not stop the others from being tried.
        if (!store_.AddCamera(row)) continue;
        const auto unassigned = std::find_if(entries.begin(), entries.end(), [&](const CameraEntry& e) {
            return e.group == -1 && SameIgnoringCase(e.mac, added.mac);
        });
        // The first channel added replaces the device's unassigned item; later rounds no longer
        // find one.
        if (unassigned != entries.end()) tree_.RemoveCamera(*unassigned);
        added.ID = row.ID;
        added.position = row.CameraPos;
        added.dvrChannel = row.CameraDVRCH;
        tree_.InsertCameraItem(added);
    }
}

}  // namespace server
