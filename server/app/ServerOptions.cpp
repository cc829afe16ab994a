/*
 * Turns the argument list of the recording server into a ServerOptions, or into one error text.
 * ParseServerOptions walks the arguments once from left to right; its local helper value takes an
 * option's operand and moves the index on, and Number checks the numeric operands. Operands are
 * checked as they are met, while rules between options, such as one store change per run, wait
 * until the whole line has been read. Nothing is opened or changed here, so a refused command line
 * has no side effects.
 */
#include "server/app/ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>

namespace server {

// The ranges and defaults in this text are plain words, not taken from the constants the parser
// uses, so a changed limit has to be changed here by hand too.
const char* const kServerUsage =
    "usage: kelvasto --headless [--home DIR] [--admin-password-file FILE] [--port N]\n"
    "       kelvasto [--home DIR] --add-record-path DIR\n"
    "       kelvasto [--home DIR] --add-group NAME\n"
    "       kelvasto [--home DIR] --set-max-cameras N\n"
    "       kelvasto [--home DIR] --record-all on|off\n"
    "       kelvasto [--home DIR] --add-camera TYPE HOST:PORT NAME [--group NAME] [--cmd-port N] [--mac MAC]\n"
    "       kelvasto [--home DIR] --add-user NAME 0|1\n"
    "       kelvasto [--home DIR] --grant USER GROUP\n"
    "       kelvasto [--home DIR] [--discovery ADDRESS:PORT] [--reply-port N]\n"
    "\n"
    "The recording server. --headless runs it without a display until SIGTERM or SIGINT,\n"
    "with remote access on the settings' port or on --port N (0: any free port), printed as\n"
    "\"remote access listening on port N\".\n"
    "A new data folder needs the first administrator password: KELVASTO_ADMIN_PASSWORD or\n"
    "--admin-password-file FILE (never on the command line). Cameras are added with the\n"
    "account of KELVASTO_CAMERA_USER and KELVASTO_CAMERA_PASSWORD. The other options change\n"
    "the store of a folder no server runs on, then end. --add-user adds an administrator (0)\n"
    "or a guest (1) whose password is KELVASTO_USER_PASSWORD; --grant lets a guest see the\n"
    "cameras of a group. Without --headless the main window runs; its camera pane sends the\n"
    "discovery queries to ADDRESS:PORT (default: broadcast, port 10000) and hears the replies\n"
    "on port N (default 9999; 0: any free port).\n";

namespace {

// Accepts a decimal number only if it fills the whole text and lies in low..high. from_chars skips
// no spaces and takes no plus sign, so "+5", " 5", "80x" and "" all fail, as does a value too
// large for 32 bits. On failure out keeps its old value.
bool Number(const std::string& text, std::int32_t low, std::int32_t high, std::int32_t& out) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace

// Options may come in free order, except that the details of a camera must follow --add-camera.
// When an option is repeated the later one wins; a second --add-camera replaces the whole request,
// including the group, MAC and command port given for the first.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string* error) {
    ServerOptions options;
    // The caller may pass a null error when it needs no text.
    auto fail = [&](const std::string& text) -> std::optional<ServerOptions> {
        if (error) *error = text;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the operand and advances i, so the loop does not see it again
        // as an option. An empty operand counts as missing. The reference arg still names the
        // option afterwards, which the error texts rely on.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            // Only sets the flag: parsing goes on, so a bad argument after --help still fails the
            // whole line.
            options.help = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--port") {
            std::int32_t port = 0;
            // 0 is allowed here and stays distinct from no --port at all, because the optional is
            // set either way.
            if (!value(text) || !Number(text, 0, 65535, port)) return fail("--port needs a port 0-65535");
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--home") {
            if (!value(options.home)) return fail("--home needs a folder");
        } else if (arg.rfind("--home=", 0) == 0) {
            // 7 is the length of "--home=". This form bypasses value, so the empty folder is
            // checked separately.
            options.home = arg.substr(7);
            if (options.home.empty()) return fail("--home needs a folder");
        } else if (arg == "--admin-password-file") {
            if (!value(options.adminPasswordFile)) return fail("--admin-password-file needs a file");
        } else if (arg == "--add-record-path") {
            if (!value(text)) return fail("--add-record-path needs a folder");
            options.addRecordPath = text;
        } else if (arg == "--add-group") {
            if (!value(text)) return fail("--add-group needs a name");
            options.addGroup = text;
        } else if (arg == "--set-max-cameras") {
            std::int32_t n = 0;
            if (!value(text) || !Number(text, 1, 144, n)) return fail("--set-max-cameras needs a number 1-144");
            options.maxCameras = n;
        } else if (arg == "--record-all") {
            if (!value(text) || (text != "on" && text != "off")) return fail("--record-all needs on or off");
            options.recordAll = text == "on";
        } else if (arg == "--add-camera") {
            AddCameraRequest camera;
            std::string type, address;
            // The order of these calls is the order of the operands, since each one consumes an
            // argument and || stops at the first that is missing.
            if (!value(type) || !value(address) || !value(camera.name)) {
                return fail("--add-camera needs TYPE HOST:PORT NAME");
            }
            // Splits at the last colon: "cam:80" gives host "cam" and port 80. A colon at position
            // 0 would leave an empty host and is refused.
            const auto colon = address.rfind(':');
            if (!Number(type, 0, 7, camera.type)) return fail("camera type must be 0-7");
            if (colon == std::string::npos || colon == 0 ||
                !Number(address.substr(colon + 1), 1, 65535, camera.port)) {
                return fail("camera address must be HOST:PORT");
            }
            camera.host = address.substr(0, colon);
            // Stored only after every check has passed; from here on --group, --cmd-port and --mac
            // have a request to write into.
            options.addCamera = camera;
        } else if (arg == "--add-user") {
            AddUserRequest user;
            if (!value(user.name) || !value(text)) return fail("--add-user needs NAME and LEVEL");
            if (!Number(text, 0, 1, user.level)) return fail("the user level must be 0 (administrator) or 1 (guest)");
            options.addUser = user;
        } else if (arg == "--grant") {
            GrantRequest grant;
            if (!value(grant.user) || !value(grant.group)) return fail("--grant needs USER and GROUP");
            options.grant = grant;
        } else if (arg == "--discovery") {
            std::int32_t port = 0;
            in_addr address{};
            // A missing operand is turned into "no colon", so it ends in the same error text as a
            // malformed address.
            const auto colon = value(text) ? text.rfind(':') : std::string::npos;
            if (colon == std::string::npos || ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address) != 1 ||
                !Number(text.substr(colon + 1), 1, 65535, port))
                return fail("--discovery needs ADDRESS:PORT (dotted IPv4, port 1-65535)");
            // s_addr is already in network byte order, as the option field expects; the port stays
            // in host order.
            options.discoveryAddress = address.s_addr;
            options.discoveryPort = static_cast<std::uint16_t>(port);
        } else if (arg == "--reply-port") {
            std::int32_t port = 0;
            if (!value(text) || !Number(text, 0, 65535, port)) return fail("--reply-port needs a port 0-65535");
            options.discoveryReplyPort = static_cast<std::uint16_t>(port);
        } else if (arg == "--group" || arg == "--cmd-port" || arg == "--mac") {
            // "--group A --add-camera ..." is refused, because the request does not exist yet when
            // --group is read.
            if (!options.addCamera) return fail(arg + " belongs to --add-camera");
            if (!value(text)) return fail(arg + " needs a value");
            if (arg == "--group") options.addCamera->group = text;
            if (arg == "--mac") options.addCamera->mac = text;
            if (arg == "--cmd-port" && !Number(text, 1, 65535, options.addCamera->commandPort)) {
                return fail("--cmd-port needs a port 1-65535");
            }
        } else {
            return fail("unknown argument: " + arg);
        }
    }
    // Counts which optionals are set, not their values, so --record-all off counts as a change as
    // well. HasStandIn tests the same seven fields; a new store change has to be added in both
    // places.
    int standIns = (options.addRecordPath ? 1 : 0) + (options.addGroup ? 1 : 0) + (options.maxCameras ? 1 : 0) +
                   (options.recordAll ? 1 : 0) + (options.addCamera ? 1 : 0) + (options.addUser ? 1 : 0) +
                   (options.grant ? 1 : 0);
    if (standIns > 1) return fail("give one store change at a time");
    if (standIns == 1 && options.headless) return fail("store changes are made while no server runs, not with --headless");
    // Can be tested only now, because --headless may stand after --port. A given port of 0 counts
    // as given.
    if (options.port && !options.headless) return fail("--port belongs to --headless");
    return options;
}

}  // namespace server
