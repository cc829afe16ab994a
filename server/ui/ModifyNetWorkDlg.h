#pragma once
// "Modify NetWork": the found devices that belong to no group, one row each,
// whose name, address, port, netmask, gateway and account the user edits.
// Apply checks every row first, tells in one message which rows are refused
// and why, then sends the set commands of the others (network, name, port;
// 10 ms apart) through the discovery socket, empties the list and asks the
// search pane for a re-scan 3 s later; the answering devices fill the list
// again while it is open. The timers keep the window live meanwhile. The
// commands carry scrambled passwords and are never logged or shown.

#include "common/DeviceScramble.h"
#include "server/CameraEntry.h"
#include "server/GridPasswordStore.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

namespace server {

class CDataManager;
class CDeviceSearch;
class CSearchGrid;

class CModifyNetWorkDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kTemplate = 169, kIdOk = 1, kIdCancel = 2, kIdApply = 3, kIdList = 1008 };
    enum Column : int { kId, kName, kAddress, kPort, kNetmask, kGateway, kUser, kPassword, kMac, kColumnCount };
    static constexpr int kSendGapMs = 10;
    static constexpr int kRescanDelayMs = 3000;

    struct Parts {
        CDataManager& store;
        CDeviceSearch& discovery;
        common::DeviceScrambleKey key = common::kDefaultDeviceScrambleKey;
        // The search pane's re-scan.
        std::function<void()> rescan;
    };

    explicit CModifyNetWorkDlg(Parts parts, QWidget* parent = nullptr);

    // Rebuilds the list from the entries of group -1 (each showing).
    void OnInitDialog();
    void AddDevice(const CameraEntry& entry);
    void LoadTexts();
    void OnApply();
    void OnOk();

    CSearchGrid& List() const { return *list_; }
    // Commands sent since the dialog was made (the host prints the count).
    int SentCount() const { return sent_; }
    // The refusal message of the last Apply (empty when none).
    const std::string& LastMessage() const { return message_; }
    // Set while sends or the re-scan are still to come.
    bool Busy() const { return pending_ > 0; }

private:
    Parts parts_;
    CSearchGrid* list_ = nullptr;
    CRowPasswordStore passwords_;
    int sent_ = 0;
    int pending_ = 0;
    std::string message_;
};

}  // namespace server
