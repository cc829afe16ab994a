#pragma once
// Works a server dialog from the command line as a person would: sets its
// controls by id, presses its buttons in order, answers every message box,
// and prints what happened as lines ("message <text>", "reply", "stored ...",
// "result ok|cancel|open"). While a host lives, the server's modal dialogs
// are worked through the modal dialog hook, so the code that opens them runs
// as it does in the program; a dialog opened by the worked one is cancelled.

#include <QDialog>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace server {

class CDialogControls;

struct DialogHostRequest {
    // "ok", "yes" or "no": the answer to every message box.
    std::string answer = "ok";
    std::string grabFile;  // empty: no picture
    std::vector<std::pair<int, std::string>> values;  // control id, value
    std::vector<int> presses;                          // button ids, in order
};

class CDialogHost {
public:
    // How long the host waits for the device work of an opening or a press.
    static constexpr std::chrono::seconds kDeviceWait{12};

    explicit CDialogHost(DialogHostRequest request);
    ~CDialogHost();
    CDialogHost(const CDialogHost&) = delete;
    CDialogHost& operator=(const CDialogHost&) = delete;

    // True while the dialog waits for a device (its reads, a press's work).
    void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // Runs after the values are set and before the presses (cells of a
    // list, say); false for an argument the dialog cannot take.
    void SetPrepare(std::function<bool(QDialog* dialog)> prepare) { prepare_ = std::move(prepare); }

    // A control's value as the host prints it ("control <ID>=<value>");
    // false for a control that holds none (a label, a button).
    static bool ControlValue(QWidget* control, std::string& value);

    // Shows `dialog`, waits for its reads, sets the values, grabs, presses;
    // the dialog's result, or -1 when it is still open. False in `ok` for a
    // control id the dialog lacks or a value it cannot take.
    int Work(QDialog* dialog, CDialogControls& controls);

    // The result of the last dialog worked through the modal hook (-1:
    // left open, or none was run).
    int LastResult() const { return lastResult_; }

    void Print(const std::string& line);
    void Message(const std::string& text) { Print("message " + text); }
    // Prints the result line of `result` (Accepted, Rejected or -1).
    void PrintResult(int result);
    // The exit code: 0, or 2 after a bad control id or value.
    int ExitCode() const { return badArgument_ ? 2 : 0; }

private:
    bool SetValue(CDialogControls& controls, int id, const std::string& value);
    bool Press(CDialogControls& controls, int id);
    void WaitWhileBusy();
    void Grab(QWidget* window);

    DialogHostRequest request_;
    std::function<bool()> busy_;
    std::function<bool(QDialog*)> prepare_;
    int depth_ = 0;
    int lastResult_ = -1;
    bool badArgument_ = false;
};

}  // namespace server
