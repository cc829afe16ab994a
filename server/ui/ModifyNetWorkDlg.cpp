/*
 * Lets the user edit the network settings of found cameras in a grid and broadcasts the changes.
 * OnInitDialog fills the rows from the store's entries; OnApply turns the rows into commands
 * through PlanNetworkAssignment, reports problems in one message, then leaves the sending, the
 * emptying of the list and the re-scan to single-shot timers. A row is tied to its camera by the
 * MAC text alone, which is looked up again at Apply. pending_ counts the timer work still open,
 * sent_ the broadcasts that succeeded.
 */
#include "server/ui/ModifyNetWorkDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/DataManager.h"
#include "server/LangString.h"
#include "server/device/DeviceSearch.h"
#include "server/device/NetworkAssignment.h"
#include "server/ui/SearchGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace server {

namespace {

constexpr int kStringNotSent = 2607;
// Indexed by the Column enum, so the order must match it: entry 3 is Port, as kPort is 3. The
// heading is a first text that LoadTexts replaces with the language string numbered text.
constexpr struct {
    const char* heading;
    int width;
    int text;
} kColumns[] = {{"ID", 30, 104},      {"Name", 80, 107},    {"IPAddress", 100, 110},
                {"Port", 50, 111},    {"NetMask", 100, 145}, {"GateWay", 100, 146},
                {"UserName", 70, 108}, {"PassWord", 70, 109}, {"MacAddress", 120, 113}};

}  // namespace

CModifyNetWorkDlg::CModifyNetWorkDlg(Parts parts, QWidget* parent) : QDialog(parent), parts_(std::move(parts)) {
    list_ = Bind(kIdList, new CSearchGrid(this));
    std::vector<std::pair<std::string, int>> columns;
    for (const auto& column : kColumns) columns.emplace_back(column.heading, column.width);
    list_->SetColumns(columns);
    list_->SetPasswordStore(&passwords_);
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    auto* apply = Bind(kIdApply, new QPushButton(this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed while
    // working in the grid could then press one.
    for (QPushButton* button : {ok, cancel, apply}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // The MAC column takes what is left, so the whole address shows.
    list_->horizontalHeader()->setStretchLastSection(true);
    resize(800, 360);
    LoadTexts();
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
}

void CModifyNetWorkDlg::OnInitDialog() {
    list_->DeleteAllItems();
    // Stored passwords belong to rows, so they are cleared whenever the rows are.
    passwords_.Clear();
    for (const CameraEntry& entry : parts_.store.CameraEntries()) {
        if (entry.group == -1) AddDevice(entry);
    }
    LoadTexts();
}

void CModifyNetWorkDlg::AddDevice(const CameraEntry& entry) {
    const int row = list_->InsertRow();
    // These are columns 1 to 6. The MAC column is not made an edit cell, which matters because
    // OnApply finds the camera by its text.
    for (int column = kName; column <= kUser; ++column) list_->SetCellKind(row, column, CSearchGrid::Cell::Edit);
    // Shown masked; the clear text stays with this dialog's row, not with
    // the camera.
    list_->SetCellKind(row, kPassword, CSearchGrid::Cell::Password);
    char port[16];
    // Pads to two digits: 5 gives 05, 80 stays 80.
    std::snprintf(port, sizeof port, "%02d", entry.port);
    list_->SetText(row, kId, std::to_string(row + 1));
    list_->SetText(row, kName, entry.name);
    list_->SetText(row, kAddress, entry.address);
    list_->SetText(row, kPort, port);
    list_->SetText(row, kNetmask, entry.dialogTexts[0]);
    list_->SetText(row, kGateway, entry.dialogTexts[1]);
    list_->SetText(row, kUser, entry.user);
    list_->SetText(row, kPassword, entry.password);
    list_->SetText(row, kMac, entry.mac);
}

void CModifyNetWorkDlg::LoadTexts() {
    setWindowTitle(LangText(119));
    for (int column = 0; column < kColumnCount; ++column) list_->SetHeading(column, LangText(kColumns[column].text));
    qobject_cast<QPushButton*>(Control(kIdApply))->setText(LangText(144));
    qobject_cast<QPushButton*>(Control(kIdOk))->setText(LangText(130));
    qobject_cast<QPushButton*>(Control(kIdCancel))->setText(LangText(131));
}

void CModifyNetWorkDlg::OnApply() {
    const std::vector<CameraEntry> entries = parts_.store.CameraEntries();
    std::vector<std::string> commands;
    std::vector<std::string> notes;
    // Every row is checked before anything is sent.
    for (int row = 0; row < list_->rowCount(); ++row) {
        const std::string mac = list_->Text(row, kMac);
        const auto device = std::find_if(entries.begin(), entries.end(), [&](const CameraEntry& e) { return e.mac == mac; });
        if (device == entries.end()) continue;  // gone since the row was filled
        NetworkAssignmentRow values{list_->Text(row, kName),    list_->Text(row, kAddress), list_->Text(row, kPort),
                                    list_->Text(row, kNetmask), list_->Text(row, kGateway), list_->Text(row, kUser),
                                    list_->Text(row, kPassword)};
        // A problem in one row only adds notes and the loop goes on, so it does not hold back the
        // commands of the other rows.
        const NetworkAssignmentPlan plan = PlanNetworkAssignment(*device, values, parts_.key);
        const std::string name = "row " + std::to_string(row + 1) + " (" + mac + ")";
        for (const std::string& why : plan.refusals) notes.push_back(name + ": " + why);
        if (plan.nameLeftOut) notes.push_back(name + ": a name of 20 characters or more is not sent");
        commands.insert(commands.end(), plan.commands.begin(), plan.commands.end());
    }
    message_.clear();
    if (!notes.empty()) {
        message_ = LoadLangString(kStringNotSent);
        for (const std::string& note : notes) message_ += "\n" + note;
        platform::ShowMessageBox(this, message_, LoadLangString(119), platform::kMbOk | platform::kMbIconWarning);
    }
    // Sends 10 ms apart, then the list is emptied and the pane re-scans 3 s
    // later; timers keep the window answering meanwhile. Precise timers: a
    // coarse one may fire 5 % early.
    int delay = 0;
    for (const std::string& command : commands) {
        ++pending_;
        // The command is copied into the lambda because the vector is gone when the timer fires.
        // With this as context object, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, command] {
            if (parts_.discovery.Broadcast(command.data(), command.size())) ++sent_;
            --pending_;
        });
        delay += kSendGapMs;
    }
    // One count covers both the emptying and the re-scan, so Busy stays true between them. With 3
    // commands the sends are due at 0, 10 and 20 ms, the emptying at 30 ms and the re-scan at
    // about 3030 ms.
    ++pending_;
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] {
        list_->DeleteAllItems();
        passwords_.Clear();
        QTimer::singleShot(kRescanDelayMs, Qt::PreciseTimer, this, [this] {
            --pending_;
            if (parts_.rescan) parts_.rescan();
        });
    });
}

// accept hides the dialog at once, while the timers set by OnApply still run as long as the dialog
// object lives.
void CModifyNetWorkDlg::OnOk() {
    OnApply();
    accept();
}

}  // namespace server
