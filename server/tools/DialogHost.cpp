/*
 * Drives one dialog without a person at the screen. Constructing the host hooks message boxes,
 * file choosers and modal dialogs, so code that opens a dialog ends up in Work; a caller may also
 * call Work directly. Work keeps a fixed order: show, wait, set values, prepare, grab, press, read
 * the result. Each wait pumps events until the busy function says no or the time is up. Bad
 * arguments are remembered in badArgument_ for the exit code, and the hooks last until the
 * destructor clears them.
 */
#include "server/tools/DialogHost.h"

#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/ui/DialogControls.h"
#include "server/ui/ScheduleBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QEventLoop>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace server {

CDialogHost::CDialogHost(DialogHostRequest request) : request_(std::move(request)) {
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
        Message(box.text);
        // The low four bits of the type hold the button set; icon and default-button flags lie
        // above them and would spoil the comparisons.
        const unsigned buttons = box.type & 0xF;
        const bool yesNo = buttons == platform::kMbYesNo || buttons == platform::kMbYesNoCancel;
        // "no" becomes No for the yes/no sets, Cancel for OK/Cancel, and OK for every other set.
        // "ok" and "yes" act alike.
        if (request_.answer == "no") {
            if (yesNo) return int{platform::kIdNo};
            return buttons == platform::kMbOkCancel ? int{platform::kIdCancel} : int{platform::kIdOk};
        }
        return yesNo ? int{platform::kIdYes} : int{platform::kIdOk};
    });
    // No file is picked for a dialog worked from the command line.
    platform::SetChooserHook([](const platform::ChooserRequest&) { return std::string(); });
    SetModalDialogHook([this](QDialog* dialog) {
        auto* controls = dynamic_cast<CDialogControls*>(dialog);
        // Without the depth check, a dialog opened by a press would be given the outer dialog's
        // values and presses. A dialog refused here leaves lastResult_ as it was.
        if (depth_ > 0 || !controls) return int{QDialog::Rejected};
        ++depth_;
        lastResult_ = Work(dialog, *controls);
        --depth_;
        // The opening code gets a plain Rejected for a dialog left open; the -1 stays in
        // lastResult_ for the result line.
        return lastResult_ < 0 ? int{QDialog::Rejected} : lastResult_;
    });
}

CDialogHost::~CDialogHost() {
    // The message box and modal hooks capture this host and must not outlive it.
    SetModalDialogHook({});
    platform::SetChooserHook({});
    platform::SetMessageBoxHook({});
}

void CDialogHost::Print(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void CDialogHost::PrintResult(int result) {
    Print(result < 0 ? "result open" : result == QDialog::Accepted ? "result ok" : "result cancel");
}

int CDialogHost::Work(QDialog* dialog, CDialogControls& controls) {
    // The dialog is shown rather than run with exec(), which would have reset the result itself.
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    // Replies to the opening reads come first, or they could overwrite the values set below.
    WaitWhileBusy();
    for (const auto& [id, value] : request_.values) {
        if (!SetValue(controls, id, value)) {
            std::fprintf(stderr, "kelvasto_dialogs: the dialog has no control %d taking \"%s\"\n", id, value.c_str());
            badArgument_ = true;
            dialog->hide();
            return -1;
        }
    }
    if (prepare_ && !prepare_(dialog)) {
        badArgument_ = true;
        dialog->hide();
        return -1;
    }
    QApplication::processEvents();
    if (!request_.grabFile.empty()) Grab(dialog->window());
    for (int id : request_.presses) {
        if (!dialog->isVisible()) break;  // closed by an earlier press
        // A missing button ends the presses but still reaches the common ending; the dialog is
        // then still visible, so the result is -1.
        if (!Press(controls, id)) {
            std::fprintf(stderr, "kelvasto_dialogs: the dialog has no button %d\n", id);
            badArgument_ = true;
            break;
        }
        WaitWhileBusy();
    }
    // Read before hide(), after which every dialog would look closed.
    const bool open = dialog->isVisible();
    dialog->hide();
    return open ? -1 : dialog->result();
}

// Tries each control type in turn; a null control fails every cast and ends in false.
bool CDialogHost::SetValue(CDialogControls& controls, int id, const std::string& value) {
    QWidget* control = controls.Control(id);
    const QString text = QString::fromStdString(value);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
        emit edit->textEdited(text);  // as a person's typing
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        const int index = combo->findText(text, Qt::MatchExactly);
        if (index < 0) return false;
        combo->setCurrentIndex(index);
        emit combo->activated(index);  // as a person's choice
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        int number = 0;
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
        // The whole text must be a number in range: "12x" stops at x and fails, and 99 on a 0-50
        // box is refused where setValue() would quietly clamp it to 50.
        if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || number < spin->minimum() ||
            number > spin->maximum())
            return false;
        spin->setValue(number);
        return true;
    }
    if (auto* bar = qobject_cast<CScheduleBar*>(control)) {
        // 24 hour values 0-4, as a person paints them; the owner is told.
        std::istringstream numbers(value);
        // Parsed into a separate array first, so a bad or short list leaves the bar as it was.
        std::array<std::int32_t, CScheduleBar::kColumns> hours{};
        for (std::int32_t& hour : hours) {
            if (!(numbers >> hour) || hour < 0 || hour >= CScheduleBar::kTypes) return false;
        }
        std::string rest;
        if (numbers >> rest) return false;
        if (bar->Locked()) return false;
        // GetValues() gives access to the bar's own array, so the repaint and the owner's message
        // have to follow by hand.
        bar->GetValues() = hours;
        bar->Refresh();
        if (bar->Owner() != platform::kNoWindow)
            platform::PostMessage(bar->Owner(), platform::Message(CScheduleBar::kMsgScheduleChanged));
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        if (value != "0" && value != "1") return false;
        const bool on = value == "1";
        // click() toggles, so it may run only when the state differs.
        if (button->isChecked() != on) {
            // A click runs the handlers a person's click runs; a radio is
            // unchecked by checking another, so it is set directly.
            if (on || !button->autoExclusive())
                button->click();
            else
                button->setChecked(false);
        }
        return true;
    }
    return false;
}

bool CDialogHost::ControlValue(QWidget* control, std::string& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A password field shows what a person sees.
        value = edit->echoMode() == QLineEdit::Normal ? edit->text().toStdString()
                                                      : std::string(static_cast<std::size_t>(edit->text().size()), '*');
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        value = combo->currentText().toStdString();
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        value = std::to_string(spin->value());
        return true;
    }
    if (auto* bar = qobject_cast<CScheduleBar*>(control)) {
        value.clear();
        for (std::int32_t hour : bar->GetValues()) value += (value.empty() ? "" : " ") + std::to_string(hour);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        value = button->isChecked() ? "1" : "0";
        return true;
    }
    return false;
}

bool CDialogHost::Press(CDialogControls& controls, int id) {
    auto* button = qobject_cast<QAbstractButton*>(controls.Control(id));
    if (!button) return false;
    if (!button->isEnabled()) std::fprintf(stderr, "kelvasto_dialogs: button %d is disabled\n", id);
    button->click();  // does nothing on a disabled button, as for a person
    return true;
}

void CDialogHost::WaitWhileBusy() {
    const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
    // Queued events run first, so that work they start can make busy_ true before it is asked.
    QApplication::processEvents();
    while (busy_ && busy_() && std::chrono::steady_clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QApplication::processEvents();
}

void CDialogHost::Grab(QWidget* window) {
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // What a person sees: the screen where the window stands, so that
        // anything covering it shows too.
        window->raise();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Grabbing the screen before the window is exposed would catch whatever stood there
        // before; after five seconds the picture is taken anyway.
        while ((!window->windowHandle() || !window->windowHandle()->isExposed()) &&
               std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sync();
        QApplication::processEvents();
        const QRect frame = window->frameGeometry();
        picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        picture = window->grab();
    }
    // The file suffix selects the picture format.
    if (!picture.save(QString::fromStdString(request_.grabFile)))
        std::fprintf(stderr, "kelvasto_dialogs: cannot write %s\n", request_.grabFile.c_str());
}

}  // namespace server
