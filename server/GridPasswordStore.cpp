/*
 * Reads and writes the clear text behind password cells in two ways: one store matches the row's
 * MAC and channel cells to a camera entry of the shared data store, the other keys a private map
 * by row number alone.
 */
#include "server/GridPasswordStore.h"

#include "server/DataManager.h"

#include <cstdlib>

namespace server {

namespace {

// The number a channel cell starts with, 0 when it starts with none.
int LeadingNumber(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

bool CCameraPasswordStore::Read(int, const RowText& rowText, std::string& password) const {
    const std::string mac = rowText(kMacColumn);
    // The cell counts channels from 1 and the entry from 0, so "3" looks for channel 2 and a cell
    // without a number looks for -1.
    const int channel = LeadingNumber(rowText(kChannelColumn)) - 1;
    for (const auto& entry : store_.CameraEntries()) {
        if (entry.mac == mac && entry.dvrChannel == channel) {
            password = entry.pendingPassword;
            return true;
        }
    }
    return false;
}

bool CCameraPasswordStore::Write(int, const RowText& rowText, const std::string& password) {
    return store_.SetPendingPassword(rowText(kMacColumn), LeadingNumber(rowText(kChannelColumn)) - 1, password);
}

bool CRowPasswordStore::Read(int row, const RowText&, std::string& password) const {
    const auto found = passwords_.find(row);
    // A row never written reads as an empty password, still with true.
    password = found == passwords_.end() ? std::string() : found->second;
    return true;
}

bool CRowPasswordStore::Write(int row, const RowText&, const std::string& password) {
    passwords_[row] = password;
    return true;
}

}  // namespace server
