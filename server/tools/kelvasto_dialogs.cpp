// kelvasto_dialogs: opens a server data folder as the server does and runs
// one of its dialogs as the program's own caller runs it, worked from the
// command line (see CDialogHost). Each dialog is one entry of kDialogs.

#include "server/app/ServerApp.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "server/LangString.h"
#include "server/tools/DialogHost.h"
#include "server/ui/AddCameraDlg.h"
#include "server/ui/AddGroupDlg.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/ModifyNetWorkDlg.h"
#include "server/ui/SearchGrid.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "server/ui/MotionSetDlg.h"
#include "server/ui/RecordPathDlg.h"
#ifdef KELVASTO_SIM_DVR
#include "outside/dvr/DvrBackend.h"
#include "sim/SimDvr.h"
#endif

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <set>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace server;

namespace {

// The text ends where the list of dialogs begins; PrintUsage adds that list from kDialogs, so a
// new dialog needs no change here.
const char* const kUsage =
    "usage: kelvasto_dialogs --home DIR [--answer ok|yes|no] [--grab FILE.png] [--simulate-dvr ADDRESS:PORT]\n"
    "                        DIALOG [ID=VALUE ...] [--press ID ...]\n"
    "Runs one dialog of the recording server on the data folder DIR (refused while a server holds it):\n"
    "sets its controls by id (edit text, combo item text, check or radio 0/1), presses its buttons in\n"
    "order, answers every message box, and prints \"message <text>\", \"reply\", \"stored ...\" and\n"
    "\"result ok|cancel|open\".\n"
    "search, network and sheet take --discovery ADDRESS:PORT (where discovery asks; default the\n"
    "broadcast address, port 10000), --reply-port N (where replies come; default 9999) and\n"
    "--seconds N (how long a scan is heard; default 3); network takes --cell MAC COLUMN=VALUE\n"
    "(a list cell, columns 1-7) and --press 3|1 (Apply or OK).\n"
    "DIALOG is one of:\n";

// The camera pane's discovery and scan of the search and network commands.
struct ScanOptions {
    // Keeps its own defaults until --discovery or --reply-port replaces them.
    DiscoveryEndpoints endpoints;
    int seconds = 3;
    // One --cell argument pair: the MAC selects the row when the dialog is open. The column is
    // checked while parsing, the value only when the grid is asked to take it.
    struct Cell {
        std::string mac;
        int column = 0;
        std::string value;
    };
    std::vector<Cell> cells;
};

// What a dialog's entry gets.
struct DialogRun {
    // The references point at objects of the running command, so a DialogRun is good only for the
    // length of its entry's run call.
    CServerApp::FolderParts& parts;
    CDialogHost& host;
    std::vector<std::string> operands;
    const ScanOptions& scan;
};

// operandCount must match both the words in operandNames and the indexes the run function reads:
// main checks the count before the call, and the run functions index operands without checking
// again.
struct DialogEntry {
    const char* name;
    const char* operandNames;  // shown in the usage; "" for none
    std::size_t operandCount;
    // Runs the dialog and prints its result line; the exit code.
    int (*run)(DialogRun& run);
};

// For dialogs opened through the modal hook, which is what fills LastResult(). If the hook worked
// no dialog, that is still -1 and "result open" is printed.
int Finish(DialogRun& run) {
    run.host.PrintResult(run.host.LastResult());
    return run.host.ExitCode();
}

// The device tree's "add group" and "modify group" commands.
int RunAddGroup(DialogRun& run) {
    CAddGroupDlg dialog(run.parts.store, true, "");
    // Accepted comes back only when a press closed the dialog with it; with no such press nothing
    // is stored.
    if (RunModalDialog(&dialog) == QDialog::Accepted) {
        common::GroupRow group;
        // The name is read from the dialog after it has closed, and the ID printed below is the
        // one the row holds after AddGroup.
        group.GroupName = dialog.NewName();
        if (run.parts.store.AddGroup(group)) run.host.Print("stored group " + std::to_string(group.ID));
    }
    return Finish(run);
}

int RunModifyGroup(DialogRun& run) {
    const std::string& oldName = run.operands[0];
    common::GroupRow group;
    // Looked up before the dialog is built, so an unknown name ends with exit code 1 and no result
    // line. Code 2 is kept for bad arguments.
    group.ID = run.parts.store.FindGroupId(oldName);
    if (group.ID < 0) {
        std::fprintf(stderr, "kelvasto_dialogs: no group %s\n", oldName.c_str());
        return 1;
    }
    CAddGroupDlg dialog(run.parts.store, false, oldName);
    if (RunModalDialog(&dialog) == QDialog::Accepted) {
        // The row passed on carries just the ID found above and the new name; its other fields
        // keep their defaults.
        group.GroupName = dialog.NewName();
        if (run.parts.store.RenameGroup(group)) run.host.Print("stored group " + std::to_string(group.ID));
    }
    return Finish(run);
}

// The device tree's "add camera": the dialog's row stored through the data
// store, one row per reported channel for the DVR types. The player control
// is loaded from beside the host, as the server loads it.
int RunAddCamera(DialogRun& run) {
    CAddCameraDlg dialog(run.parts.db, run.parts.store, AddCameraLinks{});
    // Both the device query and the preview start count as busy, so values and presses wait for
    // them. The function refers to the local dialog, so the host must work no further dialog once
    // this one is gone.
    run.host.SetBusy([&dialog] { return dialog.Asking() || dialog.PreviewStarting(); });
    if (dialog.DoModal() == QDialog::Accepted) {
        common::CameraRow row = dialog.cameraRow;
        // Types 4 to 6 are the DVR types, stored once for each channel; any other type gives one
        // row.
        const bool dvr = row.CameraType >= 4 && row.CameraType <= 6;
        // The count comes from the device: a loop bound outside input must not set.
        const std::int32_t channels =
            dvr ? std::clamp<std::int32_t>(dialog.channelCount, 0, CDataManager::kLargestCameraCount) : 1;
        // A DVR reporting 8 channels gives rows with channels 0 to 7, and a count of 0 or less
        // gives none. A row the store refuses is skipped and the loop goes on.
        for (std::int32_t channel = 0; channel < channels; ++channel) {
            // The same row is used again for each channel, so the ID left by the previous round
            // must be cleared.
            row.ID = 0;
            row.CameraDVRCH = dvr ? channel : 0;
            if (run.parts.store.AddCamera(row))
                run.host.Print("stored camera " + std::to_string(row.ID) + " " + row.CameraMac);
        }
    }
    return Finish(run);
}

// The toolbar's New Camera Set and System Set; the settings are saved when
// the host ends, as the server saves them when it ends.
int RunNewCameraSet(DialogRun& run) {
    // The dialog works on the settings object itself, so there is no row to store here and no
    // "stored" line.
    CAutoAddCameraSetDlg dialog(run.parts.settings);
    RunModalDialog(&dialog);
    return Finish(run);
}

int RunSystemSet(DialogRun& run) {
    SystemSetHooks hooks;
    CDataManager& store = run.parts.store;
    hooks.hasRecordPath = [&store] { return !store.Records().RecordPaths().empty(); };
    // This dialog opens while the host is still working System Set, so the modal hook sees a depth
    // of 1 and rejects it at once. The path list is therefore not changed through it.
    hooks.recordPathDialog = [&store](QWidget* parent) {
        CRecordPathDlg dialog(store, parent);
        RunModalDialog(&dialog);
    };
    // No server runs beside the host: there is nothing to restart.
    hooks.toggleServers = [] {};
    hooks.homeFolder = run.parts.dataFolder;
    // The hooks are moved into the dialog and must be complete by now; those that use the store
    // keep a reference to it, which outlives the dialog.
    CCameraStyleSetDlg dialog(run.parts.settings, store, std::move(hooks));
    RunModalDialog(&dialog);
    return Finish(run);
}

// The motion pane on the camera as the settings channel, reading its values
// on opening as the add-camera dialog's Motion Set does.
int RunMotion(DialogRun& run) {
    // The whole operand has to be a number. Text such as "12x" is treated like an ID that is not
    // stored: exit code 1.
    std::int32_t id = -1;
    const std::string& text = run.operands[0];
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
    const std::optional<common::CameraRow> row =
        parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() ? run.parts.store.FindCamera(id)
                                                                            : std::nullopt;
    if (!row) {
        std::fprintf(stderr, "kelvasto_dialogs: no camera %s\n", text.c_str());
        return 1;
    }
    // Borrows the first channel of the open folder, so the folder must supply at least one.
    CCameraChannel& channel = *run.parts.channels.front();
    CVidrelCtrlDlg sink(run.parts.store, run.parts.channels);
    // The row and the MAC are put on the channel before Create, so the pane opens on a channel
    // that already stands for the chosen camera.
    sink.ApplyRow(channel, *row);
    channel.SetMac(row->CameraMac);
    channel.Create(platform::kNoWindow);
    CMotionSetDlg pane([&channel] { return &channel; });
    QObject::connect(&pane, &CMotionSetDlg::ChannelReplied, [&run] { run.host.Print("reply"); });
    run.host.SetBusy([&pane] { return pane.AwaitingReply(); });
    // The reads start before Work, whose first wait then covers their replies; otherwise a late
    // reply could replace the values from the command line.
    pane.Refresh(true);
    // Called directly because no other code opens this pane modally. That bypasses the hook and
    // leaves LastResult() unset, so the result is passed on by hand.
    const int result = run.host.Work(&pane, pane);
    // The pane has no OK: it stays open until the add-camera dialog closes.
    run.host.PrintResult(result);
    // The channel is stopped while the pane and the sink still exist.
    channel.Stop(false);
    return run.host.ExitCode();
}

// The device tree when there is no window: the store's entries only, every
// group selected.
class StoreEntryTree : public IDeviceTree {
public:
    // The store is kept by reference and must outlive the tree. Items the pane inserts or removes
    // go straight to the store's entries, which is where PrintFound looks for them.
    explicit StoreEntryTree(CDataManager& store) : store_(store) {}
    void InsertCameraItem(CameraEntry& entry) override { store_.AddCameraEntry(entry); }
    void RemoveCamera(const CameraEntry& entry) override { store_.RemoveCameraEntry(entry.mac, entry.dvrChannel); }
    void OnAddCamera() override {}
    // -2 selects every group; it is not the -1 that PrintFound looks for in an entry.
    std::int32_t SelectedGroupId() const override { return -2; }

private:
    CDataManager& store_;
};

// Processes events for `seconds`, then until the pane has nothing under
// way (at most the host's device wait more).
void HearScan(CIPCameraSearchDlg& pane, int seconds) {
    // The first loop runs its full time even if the pane is idle, since a camera may answer late.
    // With 3 seconds asked for, the whole call takes about 15 at most.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Restarted so that the scan time does not eat into the device wait.
    clock.restart();
    while (!pane.Idle() && clock.elapsed() < std::chrono::milliseconds(CDialogHost::kDeviceWait).count())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lists the store entries whose group is -1, which sets the scan's finds apart from cameras in a
// group. The name comes last on the line because it may contain spaces.
void PrintFound(DialogRun& run) {
    for (const CameraEntry& entry : run.parts.store.CameraEntries()) {
        if (entry.group == -1)
            run.host.Print("found " + entry.mac + " " + std::to_string(entry.type) + " " + entry.name);
    }
}

// The camera pane on every group, its discovery at the given endpoints.
struct PaneRun {
    // Builds what the pane depends on, then opens the pane by hand, as no modal call does it here.
    // Stored cameras become entries before the pane fills its lists.
    explicit PaneRun(DialogRun& run)
        : discovery(platform::kNoWindow, run.scan.endpoints), tree(run.parts.store) {
        CDataManager& store = run.parts.store;
        // The pane lists what the store's entries hold: the stored cameras.
        for (const common::CameraRow& row : store.Cameras()) {
            // Noted before the scan can add anything; RunSearch later reports each row whose ID is
            // not in this set.
            before.insert(row.ID);
            CameraEntry entry;
            CDataManager::CameraRowToEntry(row, entry);
            store.AddCameraEntry(entry);
        }
        // Filled by position, so the order here must follow the declaration of SearchPaneParts.
        SearchPaneParts parts{store, run.parts.settings, tree, discovery, store.ReadDeviceScrambleKey(), {}, {}, {},
                              {}, {}};
        parts.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        pane = std::make_unique<CIPCameraSearchDlg>(std::move(parts));
        // Set before OnInitDialog so that status texts from the opening are printed too.
        pane->statusShown = [&run](const std::string& text) { run.host.Print("status " + text); };
        pane->resize(1000, 700);
        pane->OnInitDialog();
        pane->RefreshLists();
        pane->show();
    }
    // The pane uses the discovery and the tree, so it goes first. The members are declared in that
    // order for the same reason: both exist before the pane is made.
    ~PaneRun() { pane.reset(); }
    CDeviceSearch discovery;
    StoreEntryTree tree;
    std::set<std::int32_t> before;  // camera IDs stored before the run
    std::unique_ptr<CIPCameraSearchDlg> pane;
};

// The camera pane: what one scan finds and adds.
int RunSearch(DialogRun& run) {
    PaneRun pane(run);
    HearScan(*pane.pane, run.scan.seconds);
    PrintFound(run);
    for (const common::CameraRow& row : run.parts.store.Cameras()) {
        // With IDs 1 and 2 stored before and 1, 2 and 3 now, only 3 is printed, as ID, MAC,
        // channel and group.
        if (pane.before.count(row.ID) == 0)
            run.host.Print("added " + std::to_string(row.ID) + " " + row.CameraMac + " " +
                           std::to_string(row.CameraDVRCH) + " " + std::to_string(row.GroupID));
    }
    // The camera list's row count comes first, then the search list's. No result line follows,
    // because the pane itself is not worked by the host.
    run.host.Print("lists " + std::to_string(pane.pane->CameraList().rowCount()) + " " +
                   std::to_string(pane.pane->SearchList().rowCount()));
    return run.host.ExitCode();
}

// The network assignment dialog after a scan: cells typed, Apply or OK
// pressed, then the re-scan heard.
int RunNetwork(DialogRun& run) {
    PaneRun pane(run);
    // The scan has to be heard before the dialog opens, so that the cameras named by --cell can be
    // in its list.
    HearScan(*pane.pane, run.scan.seconds);
    PrintFound(run);
    // The network dialog does not exist until OnModifyNetwork opens it, hence the null test before
    // asking whether it is busy.
    run.host.SetBusy([&pane] { return pane.pane->NetworkDialog() && pane.pane->NetworkDialog()->Busy(); });
    // Work calls this after the ID=VALUE settings and before the picture and the presses.
    // Returning false makes it hide the dialog, press nothing and set exit code 2.
    run.host.SetPrepare([&run](QDialog* dialog) {
        auto* network = dynamic_cast<CModifyNetWorkDlg*>(dialog);
        if (!network) return false;
        CSearchGrid& list = network->List();
        for (const ScanOptions::Cell& cell : run.scan.cells) {
            int row = -1;
            for (int r = 0; r < list.rowCount(); ++r) {
                // The search does not stop at a match, so with the same MAC in several rows the
                // last one is edited.
                if (list.Text(r, CModifyNetWorkDlg::kMac) == cell.mac) row = r;
            }
            // A MAC that is not listed leaves row at -1 and fails in the same way as a value the
            // grid refuses.
            if (row < 0 || !list.EditCell(row, cell.column, cell.value)) {
                std::fprintf(stderr, "kelvasto_dialogs: no cell %d of %s takes \"%s\"\n", cell.column,
                             cell.mac.c_str(), cell.value.c_str());
                return false;
            }
        }
        return true;
    });
    // Returns once the host has worked the dialog, so the count and the second scan below see the
    // effect of the presses.
    pane.pane->OnModifyNetwork();
    // If no dialog was opened the pointer is null and 0 is printed.
    const int sent = pane.pane->NetworkDialog() ? pane.pane->NetworkDialog()->SentCount() : 0;
    run.host.Print("sent " + std::to_string(sent));
    HearScan(*pane.pane, run.scan.seconds);
    PrintFound(run);
    run.host.PrintResult(run.host.LastResult());
    return run.host.ExitCode();
}

// The settings sheet on a stored camera, opened on tree item PAGE; every
// reply a page gets is printed, and the shown page's controls at the end.
int RunSheet(DialogRun& run) {
    std::int32_t id = -1;
    int page = -1;
    const std::string& idText = run.operands[0];
    const auto parsed = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // The camera is checked before the page: an unknown camera gives exit code 1, a bad page 2.
    const std::optional<common::CameraRow> row =
        parsed.ec == std::errc() && parsed.ptr == idText.data() + idText.size() ? run.parts.store.FindCamera(id)
                                                                                : std::nullopt;
    if (!row) {
        std::fprintf(stderr, "kelvasto_dialogs: no camera %s\n", idText.c_str());
        return 1;
    }
    const std::string& pageText = run.operands[1];
    const auto pageParsed = std::from_chars(pageText.data(), pageText.data() + pageText.size(), page);
    if (pageParsed.ec != std::errc() || pageParsed.ptr != pageText.data() + pageText.size() || page < 0 ||
        page >= CCameraSetDlg::kPageCount) {
        // The range in this text is written out by hand and has to follow kPageCount.
        std::fprintf(stderr, "kelvasto_dialogs: PAGE is a tree item 0-8, not %s\n", pageText.c_str());
        return 2;
    }
    CCameraChannel& channel = *run.parts.channels.front();
    CVidrelCtrlDlg sink(run.parts.store, run.parts.channels);
    sink.ApplyRow(channel, *row);
    channel.SetMac(row->CameraMac);
    channel.Create(platform::kNoWindow);
    using Clock = std::chrono::steady_clock;
    // Starts at the present time, so the wait after opening lasts about 2 seconds even without a
    // reply. Replies after 0.5 and 1.8 seconds would stretch it to 3.8; the host's device wait is
    // the upper limit.
    Clock::time_point lastReply = Clock::now();
    CameraSheetContext sheet;
    sheet.channel = &channel;
    sheet.cameras = {&channel};
    sheet.settings = &run.parts.settings;
    sheet.store = &run.parts.store;
    // Writes to lastReply by reference, which is declared ahead of the dialog and so outlives it.
    sheet.replyObserved = [&run, &lastReply](const std::string&) {
        run.host.Print("reply");
        lastReply = Clock::now();
    };
    // Has to come before the constructor, because the sheet opens on the page index remembered
    // here.
    CCameraSetDlg::SetLastPageIndex(page);
    CCameraSetDlg dialog(sheet);
    // The sheet's own controls and those of the page it shows, by id.
    CDialogControls controls;
    auto bindAll = [&controls](const CDialogControls& from) {
        for (const auto& [controlId, widget] : from.Controls()) controls.Bind(controlId, widget);
    };
    bindAll(dialog);
    // The ids are gathered once, so values and presses reach the sheet and the page shown at
    // opening.
    if (CSettingsPage* shown = dialog.CurrentPage()) bindAll(*shown);
    // After the opening and each press: until 2 s pass without a reply.
    run.host.SetBusy([&lastReply] { return Clock::now() - lastReply < std::chrono::seconds(2); });
    const int result = run.host.Work(&dialog, controls);
    // Asked again because a press may have changed the page; the values printed are those of the
    // page shown now. Controls that hold no value are left out.
    if (CSettingsPage* shown = dialog.CurrentPage()) {
        for (const auto& [controlId, widget] : shown->Controls()) {
            std::string value;
            if (CDialogHost::ControlValue(widget, value))
                run.host.Print("control " + std::to_string(controlId) + "=" + value);
        }
    }
    run.host.PrintResult(result);
    channel.Stop(false);
    return run.host.ExitCode();
}

// Names are matched exactly, and the usage lists the entries in this order.
const DialogEntry kDialogs[] = {
    {"add-camera", "", 0, RunAddCamera},
    {"add-group", "", 0, RunAddGroup},
    {"modify-group", "NAME", 1, RunModifyGroup},
    {"new-camera-set", "", 0, RunNewCameraSet},
    {"system-set", "", 0, RunSystemSet},
    {"motion", "CAMERA_ID", 1, RunMotion},
    {"search", "", 0, RunSearch},
    {"network", "", 0, RunNetwork},
    {"sheet", "CAMERA_ID PAGE", 2, RunSheet},
};

// Goes to stdout when help was asked for and to stderr after a mistake.
void PrintUsage(std::FILE* to) {
    std::fputs(kUsage, to);
    for (const DialogEntry& entry : kDialogs) std::fprintf(to, "  %s %s\n", entry.name, entry.operandNames);
}

// Returns the exit code so that main can report and leave in one statement.
int BadArguments(const std::string& text) {
    std::fprintf(stderr, "kelvasto_dialogs: %s\n", text.c_str());
    PrintUsage(stderr);
    return 2;
}

// Accepts only a whole, non-negative number: "", "-1", "5x" and a number too large for int all
// fail. The id may have been written even then, so callers use it only after true.
bool ParseId(const std::string& text, int& id) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && id >= 0;
}

}  // namespace

// Reads the whole command line before Qt starts or the folder is opened, so a mistake there
// touches no data. Options may stand anywhere. Of the plain words the first names the dialog, the
// next ones fill its operands and the rest are control values: "sheet 7 2 40=abc" gives operands 7
// and 2, then "abc" for control 40.
int main(int argc, char** argv) {
    DialogHostRequest request;
    const DialogEntry* dialog = nullptr;
    std::vector<std::string> operands;
    bool home = false;
    std::pair<std::string, int> simulatedDvr;
    ScanOptions scan;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument whatever it looks like, even one that starts with a dash,
        // and moves i past it.
        auto next = [&](std::string& value) {
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "--home") {
            // Only the presence of a folder is checked here; RunOnFolder gets the arguments again
            // and opens it.
            if (!next(value) || value.empty()) return BadArguments("--home needs a folder");
            home = true;
        } else if (arg == "--answer") {
            if (!next(value) || (value != "ok" && value != "yes" && value != "no"))
                return BadArguments("--answer takes ok, yes or no");
            request.answer = value;
        } else if (arg == "--grab") {
            if (!next(value) || value.empty()) return BadArguments("--grab needs a file");
            request.grabFile = value;
        } else if (arg == "--simulate-dvr") {
            // Split at the last colon, so the address part may contain colons itself. A missing
            // value is handled like a missing colon.
            const auto colon = next(value) ? value.rfind(':') : std::string::npos;
            int port = 0;
            if (colon == std::string::npos || colon == 0 || !ParseId(value.substr(colon + 1), port) || port < 1 ||
                port > 65535)
                return BadArguments("--simulate-dvr needs ADDRESS:PORT");
            simulatedDvr = {value.substr(0, colon), port};
        } else if (arg == "--discovery") {
            const auto colon = next(value) ? value.rfind(':') : std::string::npos;
            int port = 0;
            in_addr address{};
            if (colon == std::string::npos || ::inet_pton(AF_INET, value.substr(0, colon).c_str(), &address) != 1 ||
                !ParseId(value.substr(colon + 1), port) || port < 1 || port > 65535)
                return BadArguments("--discovery needs ADDRESS:PORT (dotted IPv4)");
            // inet_pton gives the address in network byte order, while the port is kept as the
            // plain number typed.
            scan.endpoints.queryAddress = address.s_addr;
            scan.endpoints.queryPort = static_cast<std::uint16_t>(port);
        } else if (arg == "--reply-port") {
            int port = 0;
            // Port 0 passes here, unlike in the options that name a port to send to.
            if (!next(value) || !ParseId(value, port) || port > 65535) return BadArguments("--reply-port needs a port");
            scan.endpoints.replyPort = static_cast<std::uint16_t>(port);
        } else if (arg == "--seconds") {
            int seconds = 0;
            // With 0 seconds a scan is heard only until the pane is idle.
            if (!next(value) || !ParseId(value, seconds) || seconds > 600)
                return BadArguments("--seconds needs a number 0-600");
            scan.seconds = seconds;
        } else if (arg == "--cell") {
            ScanOptions::Cell cell;
            std::string assignment;
            if (!next(cell.mac) || !next(assignment)) return BadArguments("--cell needs MAC COLUMN=VALUE");
            const auto equals = assignment.find('=');
            // Split at the first equals sign, so "2=a=b" puts "a=b" into column 2.
            if (equals == std::string::npos || !ParseId(assignment.substr(0, equals), cell.column) ||
                cell.column < CModifyNetWorkDlg::kName || cell.column > CModifyNetWorkDlg::kPassword)
                return BadArguments("--cell needs MAC COLUMN=VALUE with a column 1-7");
            cell.value = assignment.substr(equals + 1);
            scan.cells.push_back(cell);
        } else if (arg == "--press") {
            int id = 0;
            if (!next(value) || !ParseId(value, id)) return BadArguments("--press needs a control id");
            // Order and repeats are kept: the same id given twice is pressed twice.
            request.presses.push_back(id);
        } else if (!arg.empty() && arg[0] == '-') {
            // Plain words starting with a dash end here, so an operand cannot begin with one.
            return BadArguments("unknown option " + arg);
        } else if (!dialog) {
            for (const DialogEntry& entry : kDialogs) {
                if (arg == entry.name) dialog = &entry;
            }
            if (!dialog) return BadArguments("unknown dialog " + arg);
        } else if (operands.size() < dialog->operandCount) {
            operands.push_back(arg);
        } else {
            // An empty value is allowed: "5=" clears a text field.
            const auto equals = arg.find('=');
            int id = 0;
            if (equals == std::string::npos || !ParseId(arg.substr(0, equals), id))
                return BadArguments("a control value is ID=VALUE, not " + arg);
            request.values.emplace_back(id, arg.substr(equals + 1));
        }
    }
    // Tested after the loop because the options may come in any order.
    if (!home) return BadArguments("--home DIR is needed");
    if (!dialog) return BadArguments("no dialog named");
    if (operands.size() < dialog->operandCount) return BadArguments(std::string(dialog->name) + " needs " + dialog->operandNames);

    QApplication qt(argc, argv);
    // The parser refuses an empty address, so an empty one here means the option was not given.
    // The device is registered before the folder is opened.
    if (!simulatedDvr.first.empty()) {
#ifdef KELVASTO_SIM_DVR
        // A DVR in this process, reached by the DVR window's device queries.
        outside::dvr::RegisterDevice(simulatedDvr.first, simulatedDvr.second, std::make_shared<sim::CSimDvr>());
#else
        return BadArguments("this build has no simulated DVR");
#endif
    }
    CServerApp app;
    return app.RunOnFolder(argc, argv, [&](CServerApp::FolderParts& parts) {
        // Created inside the callback, so the hooks are in place only while the folder is open.
        CDialogHost host(request);
        // The store's notices are message boxes in the program.
        parts.store.SetNotice([&host](int stringId, const std::string& english) {
            // The text in the loaded language is preferred; the English one steps in when the
            // lookup gives nothing.
            const std::string text = LoadLangString(stringId);
            host.Message(text.empty() ? english : text);
        });
        DialogRun run{parts, host, operands, scan};
        return dialog->run(run);
    });
}
