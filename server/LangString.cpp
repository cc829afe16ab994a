/*
 * Looks up interface texts by number in two layers: a replaceable table from a language file, and
 * a built-in table compiled into the program. ReadLanguageFile only parses and returns a map;
 * nothing changes for readers until that map is given to SetLanguageStrings. A lookup takes a
 * reference to the current table under the mutex and searches it after letting go, so a table
 * already published is never modified, only replaced. The built-in table is sorted on first use
 * and then searched by halving.
 */
#include "server/LangString.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace server {
namespace {

// The text points to a string literal, which lives as long as the program, so copying entries
// while sorting copies no characters.
struct Entry {
    int id;
    const char* text;
};

// The program's own texts. Each block is sorted by id; the lookup sorts the
// whole table once, and an id may appear only once.
constexpr Entry kEnglish[] = {
    {101, "About Kelvasto"},
    {103, "Windows Socket Init fail。"},
    {104, "ID"},
    {105, "Group"},
    {106, "Channel"},
    {107, "Name"},
    {108, "Username"},
    {109, "Password"},
    {120, "Add Camera"},
    {121, "Delete Camera"},
    {122, "Modify Camera"},
    {124, "Add Group"},
    {125, "Delete Group"},
    {126, "Modify Group"},
    {110, "Address"},
    {112, "Camera Type"},
    {113, "MAC Address"},
    {114, "IP Cameras List"},
    {115, "New IP Camera Search"},
    {116, "Save"},
    {118, "Re-scan The NetWork"},
    {119, "Modify NetWork"},
    {123, "Camera Set"},
    {127, "Login-"},
    {128, "Remeber PassWord"},
    {129, "Auto Login"},
    {130, "OK"},
    {131, "Cancel"},
    {132, "Exit"},
    {136, "Path"},
    {137, "Add Path"},
    {138, "Delete Path"},
    {139, "Record Path"},
    {144, "Apply"},
    {145, "NetMask"},
    {146, "GateWay"},
    {147, "User Set"},
    {148, "Add"},
    {149, "Modify"},
    {150, "Delete"},
    {151, "Operate Group"},
    {152, "Add Permission Group"},
    {153, "New Permission Group"},
    {154, "System Set"},
    {159, "Record/Stop Record All"},
    {168, "Status"},
    {169, "AVSetting"},
    {170, "NetWork"},
    {171, "PPPOE"},
    {172, "DDNS"},
    {173, "SMTP"},
    {174, "RecSet"},
    {175, "Camera Setting"},
    {176, "Refresh"},
    {177, "Status Information"},
    {178, "Camera Type"},
    {179, "Firmware Version"},
    {180, "OCX Version"},
    {181, "OCX Path"},
    {182, "Resolution"},
    {183, "Video Config"},
    {184, "CBR"},
    {185, "Limited Frame Rate"},
    {186, "Compression"},
    {187, "P/I Ratio(P frame; I frame)"},
    {188, "Audio Config"},
    {189, "IP Camera Audio Enable"},
    {190, "PC Audio Enable"},
    {191, "Network Config"},
    {192, "Obtain IP Address via DHCP"},
    {193, "Use the following IP Address"},
    {194, "Address"},
    {195, "Netmask"},
    {196, "Gateway"},
    {197, "Obtain DNS Server Address via DHCP"},
    {198, "Use the following DNS Server Address"},
    {199, "Primary DNS Server"},
    {200, "Secondary DNS Server"},
    {201, "HTTP Port"},
    {202, "PPPoE Config"},
    {203, "Enable PPPoE"},
    {204, "User Name"},
    {205, "Password"},
    {206, "Email Notification when IP is changed"},
    {207, "Status"},
    {208, "IP Address"},
    {209, "Default Route"},
    {210, "Primary DNS Server"},
    {211, "Secondary DNS Server"},
    {212, "Connection State"},
    {213, "Yes"},
    {214, "No"},
    {215, "DDNS Config"},
    {216, "Choose Server"},
    {217, "DDNS Account"},
    {218, "Username"},
    {219, "Password"},
    {220, "Status"},
    {221, "Manual Update"},
    {222, "SMTP Config"},
    {223, "Mail Server"},
    {224, "From E-mail address"},
    {225, "To E-mail address"},
    {226, "Authorization"},
    {227, "Username"},
    {228, "Password"},
    {229, "Schedule"},
    {230, "Duration"},
    {231, "Record Type"},
    {232, "Motion or GPIO Record Times"},
    {233, "Second"},
    {234, "Do Not Record"},
    {235, "Always Record"},
    {236, "Record By Schedule"},
    {245, "FTP"},
    {246, "FTP Config"},
    {247, "FTP Server"},
    {248, "Frame Rate:"},
    {249, "CT"},
    {250, "Baud Rate:"},
    {251, "All IPcams"},
    {253, "Program Version"},
    {254, "Player Control Version"},
    {255, "Decoder Version"},
    {256, "Ptz Config"},
    {257, "Protocol"},
    {258, "Baud Rate"},
    {259, "Address"},
    {260, "Type"},
    {261, "PTZ Direction"},
    {262, "Up"},
    {263, "Down"},
    {264, "PTZ Set"},
    {265, "All IPcams"},
    {266, "CMSKelvasto"},
    {272, "Show IPcam List"},
    {273, "Enter EMap"},
    {274, "Zoom in"},
    {275, "Zoom out"},
    {276, "Move"},
    {277, "Pointer"},
    {278, "Original"},
    {279, "Default Scale"},
    {280, "Change EMap"},
    {281, "Add Child EMap"},
    {282, "Go Back"},
    {283, "All EMaps"},
    {284, "Database connect fail!"},
    {290, "The group name is exits,please input other name!"},
    {293, "Please add record path first!"},
    {294, "The password is error!"},
    {295, "Please input Username!"},
    {296, "The username or the password is error!"},
    {297, "The username level does not allow login!"},
    {298, "System disk,Please choose other disk!"},
    {299, "The username is exist,Please input other!"},
    {300, "Can not delete the login user!"},
    {301, "Sorry, Your system seems to no have VidrelControl.ocx!"},
    {302, "The record path is exist!"},
    {303, "IP address is changed,please reset!"},
    {304, "Please input the map name!"},
    {305, "Please select the map path!"},
    {306, "Please add the emap!"},
    {307, "Can not modify this group!"},
    {308, "Can not delete this group!"},
    {309, "Are you sure delete the group?"},
    {310, "Are you sure to delete the map?"},
    {311, "Are you sure to modify all ipcams?"},
    {312, "Change the map may be miss the equipment information,are you sure to continue? "},
    {316, "IP address exsit!"},
    {317, "is exceed the max of the system support,Please set the value of max!"},
    {318, "The count of the cameras in the db"},
    {319, "is connect fail!"},
    {320, "is success add to db....."},
    {321, "Log System....."},
    {322, "Save as...."},
    {323, "Clean"},
    {324, "Emap Locate"},
    {325, "Emap Remove"},
    {326, "Live EMap"},
    {327, "Modify EMap"},
    {328, "Delete EMap"},
    {329, "No"},
    {330, "Add Child Map"},
    {342, "CmdPort"},
    {343, "Only set this group"},
    // Camera settings and discovery windows.
    {2601, "has no camera with this channel; nothing was saved."},
    {2602, "could not be updated in the database."},
    {2603, "This value cannot be sent to the camera:"},
    {2604, "is no dotted IPv4 address (four numbers 0-255 joined by dots)."},
    {2605, "Discovery could not start (UDP port in use?):"},
    {2606, "was not added automatically:"},
    {2607, "Not sent:"},
    {331, "Modity Child Map"},
    {332, "parent map"},
    {333, "map name"},
    {334, "map file path"},
    {335, "Browse"},
    // E-map editor messages of this program (no text of the original set).
    {2700, "The map picture cannot be read or is too large; the map keeps its picture."},
    {2701, "The map picture cannot be saved; the map keeps its picture."},

    // Camera dialogs, schedule bar.
    {111, "Port"},
    {117, "New Camera Set"},
    {133, "Add Camera"},
    {134, "Modify Camera"},
    {135, "Connect Test"},
    {140, "Add Group"},
    {141, "Modify Group"},
    {142, "Old Group Name"},
    {143, "New Group Name"},
    {155, "Max Window"},
    {156, "Auto Record All"},
    {157, "Auto Login"},
    {158, "Auto to run when the windows OS starting"},
    {160, "English"},
    {161, "Chinese(TaiWan)"},
    {162, "Chinese(P.R.C.)"},
    {163, "Language"},
    {164, "Add new camera when connect successful"},
    {165, "Record camera when new camera add"},
    {166, "Default UserName"},
    {167, "Default PassWord"},
    {237, "Motion Set"},
    {238, "Motion Detection Enabled"},
    {239, "Sensitivity"},
    {240, "Recommended: 30"},
    {241, "Begin"},
    {242, "End"},
    {243, "Remove"},
    {244, "Show Motion Region on Live-View Page"},
    {267, "60 Min"},
    {268, "No Record"},
    {269, "Motion Record"},
    {270, "GPIO Record"},
    {271, "Motion or GPIO Record"},
    {285, "The ipaddress is exist,Please input again!"},
    {286, "Please choose group!"},
    {287, "IPcam connect fail!"},
    {288, "The mac is exist!"},
    {289, "Please input the group name!"},
    {291, "the database's cameras is greater than the set value!"},
    {292, "Please restart the kelvasto!"},
    {315, "Don't input \"NEW\" as the group name,Please input other!!"},
    {336, "Transfer Port"},
    {337, "Russian"},
    {338, "Camera information"},
    {339, "Greece"},
    {340, "Turkish"},
    {341, "Japan"},
    // Record path and user dialogs: messages of this program's own.
    {2501, "This folder is on the system disk. Record into it anyway?"},
    {2502, "Please input the password!"},
    {2503, "The username and the password may have at most 49 bytes!"},
    {2504, "The last administrator cannot be deleted or changed to a guest!"},
};

// Compares every pair of entries. The work is quadratic, but it is used at compile time and costs
// nothing when the server runs.
constexpr bool IdsAreUnique() {
    for (std::size_t i = 0; i < std::size(kEnglish); ++i)
        for (std::size_t j = i + 1; j < std::size(kEnglish); ++j)
            if (kEnglish[i].id == kEnglish[j].id) return false;
    return true;
}
// A second entry with the same id would be hidden behind the first one in the sorted table, so the
// build stops instead.
static_assert(IdsAreUnique(), "a string id appears twice in the built-in table");

// The table sorted by id, built once.
const std::vector<Entry>& SortedEnglish() {
    // A function-local static is set up by the first caller, and other threads arriving meanwhile
    // wait for it, so the sorting needs no lock of its own.
    static const std::vector<Entry> sorted = [] {
        std::vector<Entry> entries(std::begin(kEnglish), std::end(kEnglish));
        // The binary search in BuiltInString relies on this order, which the source table does not
        // have: 126 stands before 110 there, and 2601 before 331. New texts can therefore be added
        // in whichever block suits them.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        return entries;
    }();
    return sorted;
}

// Guards the pointer g_loaded, not the map behind it; the map is const once it has been published.
std::mutex g_mutex;
// Starts as an empty map rather than a null pointer, so a lookup before any language is loaded
// needs no null check and simply falls through to the built-in text.
std::shared_ptr<const std::map<int, std::string>> g_loaded = std::make_shared<std::map<int, std::string>>();

// Turns the two-character escapes of a language file into the characters they stand for, in one
// pass from left to right. Both characters of a pair are consumed together, so an escaped
// backslash followed by n gives a backslash and the letter n, not a line break.
std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no partner and is kept as it is; this test also keeps
        // the read of the next character inside the string.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps its backslash, so a text such as C:\dir comes through unchanged.
        default: out += '\\'; out += next;
        }
    }
    return out;
}

}  // namespace

std::string BuiltInString(int id) {
    const auto& table = SortedEnglish();
    // Finds the first entry whose id is not below the wanted one. For 102, which has no text, that
    // is the entry for 103.
    const auto found = std::lower_bound(table.begin(), table.end(), id,
                                        [](const Entry& entry, int key) { return entry.id < key; });
    // Both tests are needed: an id above the highest entry ends at end(), which must not be read,
    // and a gap ends at a neighbour whose text belongs to another id.
    return found != table.end() && found->id == id ? found->text : "";
}

std::string LoadLangString(int id) {
    std::shared_ptr<const std::map<int, std::string>> loaded;
    {
        std::lock_guard lock(g_mutex);
        // Copying the shared pointer keeps this table alive for the rest of the call, even if
        // another thread installs a new language right after the lock is released.
        loaded = g_loaded;
    }
    // An entry that is present but empty counts as untranslated, so a line "101=" in the file
    // still shows the built-in text. The result is a copy and does not depend on the table staying
    // loaded.
    if (const auto found = loaded->find(id); found != loaded->end() && !found->second.empty()) return found->second;
    return BuiltInString(id);
}

// Parses line by line and drops what does not fit instead of failing, so one bad line costs only
// its own text. A file that opens but holds no usable line gives an empty map, which differs from
// nullopt.
std::optional<std::map<int, std::string>> ReadLanguageFile(const std::string& path) {
    // Binary mode hands over the bytes as they are on every platform; line ends are dealt with
    // below.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::map<int, std::string> strings;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // The UTF-8 byte order mark some editors write would otherwise become part of the first
        // key, and that line would be skipped as not numeric.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        // In a file with CR LF ends getline removes just the LF, and the CR would stay at the end
        // of the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        // The key must have one to six characters. With the digit test below this bounds it to
        // 999999, so std::stoi can neither throw nor overflow.
        if (equals == std::string::npos || equals == 0 || equals > 6) continue;
        const std::string key = line.substr(0, equals);
        // The parameter is unsigned char because isdigit is undefined for the negative values that
        // UTF-8 bytes can have as plain char. A space before the equals sign also fails here, so
        // "101 =text" is skipped.
        if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        // Only the first equals sign separates: "101=a=b" gives the text "a=b". When an id comes
        // twice, the later line wins.
        strings[std::stoi(key)] = Unescape(line.substr(equals + 1));
    }
    return strings;
}

void SetLanguageStrings(std::map<int, std::string> strings) {
    // The map is moved into its shared table before the lock is taken, so lookups do not wait for
    // the allocation.
    auto table = std::make_shared<const std::map<int, std::string>>(std::move(strings));
    std::lock_guard lock(g_mutex);
    // Lookups that already hold the old table finish with it; it is freed when the last holder
    // lets go.
    g_loaded = std::move(table);
}

}  // namespace server
