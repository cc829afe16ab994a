// A test host of the player control: makes the control by its class id in a
// window, then runs a script from stdin, one command a line, and prints what
// the control answers, posts and fires (README.md lists the commands).

#include "platform/qt/QtMessageReceiver.h"
#include "player/PlayerMessages.h"
#include "player/VidrelDispatch.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "player/ui/VirtualKeys.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace player;

namespace {

constexpr const char* kUsage =
    "usage: vidrel_host [--library PATH] [--size WxH]\n"
    "Makes the player control by its class id and runs a script from stdin:\n"
    "  get D | put D TYPE VALUE | call D [TYPE VALUE]...   (TYPE: I4 UI4 UI2 R4 BOOL BSTR OUT BYTES)\n"
    "  wait MS | wait-msg N MS | click X Y | dblclick X Y | rclick X Y | key VK | wheel NOTCHES\n"
    "  resize W H | grab FILE.png\n"
    "Prints '= TYPE VALUE' or '! not-found|type-mismatch|bad-count' per call, 'msg N lparam=L [payload=HEX]'\n"
    "per notification and 'event D NAME ARGS...' per event. Exit 2 on a bad line, 3 without a control,\n"
    "4 when wait-msg times out.\n";

// Writes the high half of each byte first, so 0x4F becomes "4f".
std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Splits a line into words; a word in double quotes may hold blanks, \" and \\.
bool SplitLine(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string word;
        // A quoted word ends at its closing quote, even with no blank after it: "ab"cd gives the
        // two words ab and cd. A pair of quotes with nothing inside gives an empty word, the only
        // way to pass an empty text. A quote in the middle of an unquoted word is an ordinary
        // character.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // The backslash is dropped and the next character is kept whatever it is, so \n
                // gives the letter n, not a line break.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += line[i++];
                }
            }
            // A quote left open makes the whole line bad; words found before it may already be in
            // the lists.
            if (!closed) return false;
            quoted.push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
            quoted.push_back(false);
        }
        words.push_back(word);
    }
    return true;
}

// Base 0 lets a script write 0x10 for 16, but also makes 010 mean 8. Empty text is refused first,
// since strtoll would stop at its terminator and pass it as 0. On failure out may still have been
// written.
bool ToInt(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 0);
    return *end == '\0';
}

// Turns a TYPE VALUE pair from the script into a Variant. out is set only on success, and the
// caller treats false as a bad line.
bool MakeArg(const std::string& type, const std::string& value, Variant& out) {
    long long n = 0;
    if (type == "BSTR") {
        out = Variant::Text(value);
        return true;
    }
    if (type == "R4") {
        char* end = nullptr;
        const float f = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0') return false;
        out = Variant::R4(f);
        return true;
    }
    if (type == "BYTES") {
        // Two hex digits make one byte, so "0aff" gives 0x0a and 0xff, and an empty value gives an
        // empty array. An odd count is refused because the last byte would be half given.
        if (value.size() % 2 != 0) return false;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < value.size(); i += 2) {
            char* end = nullptr;
            // The pair is copied out so that strtol stops after two digits instead of reading on
            // through the rest of the value.
            const std::string pair = value.substr(i, 2);
            const long b = std::strtol(pair.c_str(), &end, 16);
            if (*end != '\0') return false;
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
        out = Variant::Bytes(std::move(bytes));
        return true;
    }
    if (!ToInt(value, n)) return false;
    // The range is part of each condition, so a value that does not fit drops through to the final
    // else just as an unknown type does: UI2 70000 is refused, not cut down to 4464. BOOL takes
    // any number and makes everything but 0 true.
    if (type == "I4" && n >= INT32_MIN && n <= INT32_MAX) out = Variant::I4(static_cast<std::int32_t>(n));
    else if (type == "UI4" && n >= 0 && n <= UINT32_MAX) out = Variant::UI4(static_cast<std::uint32_t>(n));
    else if (type == "UI2" && n >= 0 && n <= 65535) out = Variant::UI2(static_cast<std::uint16_t>(n));
    else if (type == "BOOL") out = Variant::Bool(n != 0);
    else return false;
    return true;
}

// Joins the control to the script: Run() carries out one line, Pump() lets Qt deliver what the
// control has sent, and OnMessage() prints and counts the notifications that wait-msg looks for.
// Output is flushed as it is printed, so a program reading it through a pipe sees each answer
// without delay.
class Host {
public:
    Host()
        : receiver_([this](const platform::Message& m) { return OnMessage(m); }) {
        // The notify window and the event handler are set here, before main calls Create(), so
        // they are in place when the control comes up. An event id that FindEvent() does not know
        // is printed with the name "?".
        wrapper_.SetNotifyWindow(receiver_.Id());
        wrapper_.onEvent = [](int dispid, const std::vector<Variant>& args) {
            const DispEvent* e = FindEvent(dispid);
            std::string line = "event " + std::to_string(dispid) + " " + (e != nullptr ? e->name : "?");
            for (const Variant& a : args) line += " " + FormatVariant(a);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    }

    CVidrelcontrolctrl1& Wrapper() { return wrapper_; }

    // 0 to go on, else the exit code.
    int Run(const std::string& line) {
        std::vector<std::string> w;
        std::vector<bool> quoted;
        if (!SplitLine(line, w, quoted)) return Bad(line);
        // Blank lines and lines starting with # are skipped and count as success.
        if (w.empty() || w[0].starts_with('#')) return 0;
        const std::string& cmd = w[0];
        long long a = 0, b = 0;
        if (cmd == "get" || cmd == "put" || cmd == "call") {
            if (w.size() < 2 || !ToInt(w[1], a)) return Bad(line);
            std::vector<Variant> args;
            std::size_t i = 2;
            while (i < w.size()) {
                Variant v;
                // OUT stands alone, without a value, so it moves on by one word where the other
                // types move on by two. In "call 7 I4 3 OUT" the index goes from 2 to 4 to 5.
                if (w[i] == "OUT") {
                    args.push_back(Variant::OutText());
                    ++i;
                    continue;
                }
                if (i + 1 >= w.size() || !MakeArg(w[i], w[i + 1], v)) return Bad(line);
                args.push_back(std::move(v));
                i += 2;
            }
            InvokeKind kind = cmd == "get" ? InvokeKind::Get : cmd == "put" ? InvokeKind::Put : InvokeKind::Method;
            // A get takes no arguments and a put exactly one. For a call the number is not checked
            // here; Invoke() answers that with its own status.
            if ((kind == InvokeKind::Get && !args.empty()) || (kind == InvokeKind::Put && args.size() != 1))
                return Bad(line);
            const InvokeResult r = wrapper_.Invoke(static_cast<int>(a), kind, args);
            // A refused call is a result to print, not a script error: the method still returns 0
            // and the next line runs.
            if (r.status != DispStatus::Ok) {
                std::printf("! %s\n", DispStatusText(r.status));
            } else if (kind == InvokeKind::Put) {
                std::printf("= ok\n");
            } else {
                std::string out = "= " + FormatVariant(r.value);
                // OUT arguments are read back from args after the call and added behind the return
                // value. The five characters cut off are the type word BSTR and its blank, so only
                // the value is printed.
                for (const Variant& arg : args)
                    if (arg.type == VarType::OutText) out += " " + FormatVariant(Variant::Text(arg.text)).substr(5);
                std::printf("%s\n", out.c_str());
            }
            std::fflush(stdout);
            // Gives messages queued by the call a chance to be printed before the next line runs.
            Pump(0);
            return 0;
        }
        if (cmd == "wait" && w.size() == 2 && ToInt(w[1], a)) {
            Pump(static_cast<int>(a));
            return 0;
        }
        // The count is looked at before the clock, so a message that came in before this command
        // satisfies it at once, even with a wait of 0. Each success uses up one arrival: two waits
        // for the same number need two messages.
        if (cmd == "wait-msg" && w.size() == 3 && ToInt(w[1], a) && ToInt(w[2], b)) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(b);
            while (seen_[static_cast<std::uint32_t>(a)] == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    std::printf("timeout waiting for msg %lld\n", a);
                    return 4;
                }
                Pump(10);
            }
            --seen_[static_cast<std::uint32_t>(a)];
            return 0;
        }
        QWidget* control = wrapper_.ControlWidget();
        if ((cmd == "click" || cmd == "dblclick" || cmd == "rclick") && w.size() == 3 && ToInt(w[1], a) &&
            ToInt(w[2], b)) {
            const QPointF pos(static_cast<double>(a), static_cast<double>(b));
            const QPointF global = control->mapToGlobal(pos);
            const Qt::MouseButton button = cmd == "rclick" ? Qt::RightButton : Qt::LeftButton;
            // The events are sent straight to the control and handled before sendEvent() returns,
            // which is why they can live on the stack. The held buttons are the state after the
            // event, hence none on a release.
            auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
                QMouseEvent event(type, pos, global, button, held, Qt::NoModifier);
                QApplication::sendEvent(control, &event);
            };
            send(QEvent::MouseButtonPress, button);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
            // A double click follows Qt's own sequence: press, release, double click, release. The
            // control therefore sees a plain click first, as it would with a real mouse.
            if (cmd == "dblclick") {
                send(QEvent::MouseButtonDblClick, button);
                send(QEvent::MouseButtonRelease, Qt::NoButton);
            }
            Pump(0);
            return 0;
        }
        if (cmd == "key" && w.size() == 2 && ToInt(w[1], a)) {
            // The script gives a virtual key code; 0 means there is no Qt key for it, and the line
            // is bad.
            const int key = QtKeyOf(static_cast<int>(a));
            if (key == 0) return Bad(line);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(control, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(control, &release);
            Pump(0);
            return 0;
        }
        if (cmd == "wheel" && w.size() == 2 && ToInt(w[1], a)) {
            const QPointF pos(control->width() / 2.0, control->height() / 2.0);
            // Qt counts wheel turns in eighths of a degree, and a usual notch is 15 degrees, or
            // 120. So "wheel -2" sends -240, placed at the middle of the control.
            QWheelEvent event(pos, control->mapToGlobal(pos), QPoint(), QPoint(0, static_cast<int>(a) * 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(control, &event);
            Pump(0);
            return 0;
        }
        if (cmd == "resize" && w.size() == 3 && ToInt(w[1], a) && ToInt(w[2], b) && a > 0 && b > 0) {
            wrapper_.resize(static_cast<int>(a), static_cast<int>(b));
            Pump(0);
            return 0;
        }
        if (cmd == "grab" && w.size() == 2) {
            // The control paints whole pictures; two grabs that agree show
            // no paint skipped while the player wrote one.
            QImage image, again;
            // With 20 ms of event handling between tries this gives up after about a second. The
            // last picture is then saved anyway, so a video that keeps changing still yields a
            // file.
            for (int tries = 0; tries < 50; ++tries) {
                image = control->grab().toImage();
                again = control->grab().toImage();
                if (image == again) break;
                Pump(20);
            }
            if (!image.save(QString::fromStdString(w[1]))) {
                std::printf("! cannot save %s\n", w[1].c_str());
                return 2;
            }
            std::printf("grabbed %dx%d\n", image.width(), image.height());
            std::fflush(stdout);
            return 0;
        }
        return Bad(line);
    }

    // The body runs before the clock is tested, so Pump(0) still makes one pass over the waiting
    // events. With a longer time the 2 ms sleep keeps the loop from using a whole processor. A
    // slow event handler can make it run past ms.
    void Pump(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (ms > 0) QThread::msleep(2);
        } while (std::chrono::steady_clock::now() < deadline);
    }

private:
    // Goes to stderr, apart from the answers on stdout. The 2 it returns is passed on by Run() and
    // ends the script.
    static int Bad(const std::string& line) {
        std::fprintf(stderr, "vidrel_host: bad line: %s\n", line.c_str());
        return 2;
    }

    // Counts the message before printing it, whether or not a wait-msg is running. A payload is
    // shown only if it holds a string or a byte vector; bytes are cut to the first 4096, or 8192
    // hex digits, while text is printed whole.
    std::int64_t OnMessage(const platform::Message& m) {
        ++seen_[m.number];
        std::string line = "msg " + std::to_string(m.number) + " lparam=" + std::to_string(m.lParam);
        if (const auto* text = m.payload.As<std::string>()) {
            line += " payload=" + Hex(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        } else if (const auto* bytes = m.payload.As<std::vector<std::uint8_t>>()) {
            line += " payload=" + Hex(bytes->data(), std::min<std::size_t>(bytes->size(), 4096));
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return 0;
    }

    CVidrelcontrolctrl1 wrapper_;
    // Arrivals by message number that no wait-msg has used up yet.
    std::map<std::uint32_t, int> seen_;
    // Declared last, so it is destroyed first: its callback writes to seen_ and must not outlive
    // it.
    platform::QtMessageReceiver receiver_;
};

}  // namespace

// Exit codes: 0 when the script ran to its end, 2 for a bad argument, a bad line or a picture that
// could not be saved, 3 without a control, 4 when wait-msg timed out.
int main(int argc, char** argv) {
    std::string library;
    int width = 704, height = 576;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (arg == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 8192 ||
                height > 8192) {
                std::fprintf(stderr, "vidrel_host: bad size %s\n%s", argv[i], kUsage);
                return 2;
            }
        } else {
            std::fprintf(stderr, "vidrel_host: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    QApplication app(argc, argv);
    // Must come after QApplication, since Host holds a widget and Qt allows none before the
    // application object.
    Host host;
    host.Wrapper().resize(width, height);
    const auto status = host.Wrapper().Create(library);
    if (status != CVidrelcontrolctrl1::CreateStatus::Ok) {
        std::fprintf(stderr, "vidrel_host: no control: %s\n", CVidrelcontrolctrl1::CreateStatusText(status));
        return 3;
    }
    host.Wrapper().show();
    host.Pump(0);
    // The script is read as it comes, while the control's notifications
    // keep being handled and printed.
    std::string pending;
    int code = 0;
    bool open = true;
    while (code == 0 && open) {
        // Waits at most 10 ms for input, so Qt's events are still handled by the Pump(0) below
        // while the script is silent.
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 10) > 0) {
            char buffer[4096];
            // A read may end in the middle of a line or bring several, so the bytes gather in
            // pending and are run only up to each line break. Nothing read means the end of the
            // input or an error, and both close the script.
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            else open = false;
        }
        // The first code other than 0 stops the loop, and the lines still in pending are not run.
        for (std::size_t pos; code == 0 && (pos = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, pos);
            pending.erase(0, pos + 1);
            code = host.Run(line);
        }
        // A last line without a line break would otherwise be lost when the input ends.
        if (code == 0 && !open && !pending.empty()) code = host.Run(pending);
        host.Pump(0);
    }
    return code;
}
