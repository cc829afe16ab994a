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
    {108, "Username"},
    {109, "Password"},
    {120, "Add Camera"},
    {121, "Delete Camera"},
    {122, "Modify Camera"},
    {124, "Add Group"},
    {125, "Delete Group"},
    {126, "Modify Group"},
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
    {147, "User Set"},
    {148, "Add"},
    {149, "Modify"},
    {150, "Delete"},
    {151, "Operate Group"},
    {152, "Add Permission Group"},
    {153, "New Permission Group"},
    {154, "System Set"},
    {159, "Record/Stop Record All"},
    {194, "Address"},
    {208, "IP Address"},
    {248, "Frame Rate:"},
    {249, "CT"},
    {250, "Baud Rate:"},
    {253, "Program Version"},
    {254, "Player Control Version"},
    {255, "Decoder Version"},
    {265, "All IPcams"},
    {266, "CMSKelvasto"},
    {272, "Show IPcam List"},
    {273, "Enter EMap"},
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
    {304, "Please input the map name!"},
    {305, "Please select the map path!"},
    {306, "Please add the emap!"},
    {307, "Can not modify this group!"},
    {308, "Can not delete this group!"},
    {309, "Are you sure delete the group?"},
    {310, "Are you sure to delete the map?"},
    {312, "Change the map may be miss the equipment information,are you sure to continue? "},
    {316, "IP address exsit!"},
    {317, "is exceed the max of the system support,Please set the value of max!"},
    {318, "The count of the cameras in the db"},
    {319, "is connect fail!"},
    {321, "Log System....."},
    {322, "Save as...."},
    {323, "Clean"},
    {324, "Emap Locate"},
    {325, "Emap Remove"},
    {326, "Live EMap"},
    {327, "Modify EMap"},
    {328, "Delete EMap"},
    {330, "Add Child Map"},

    // Camera dialogs, schedule bar.
    {267, "60 Min"},
    {268, "No Record"},
    {269, "Motion Record"},
    {270, "GPIO Record"},
    {271, "Motion or GPIO Record"},

    // Record path and user dialogs: messages of this program's own.
    {2501, "This folder is on the system disk. Record into it anyway?"},
    {2502, "Please input the password!"},
    {2503, "The username and the password may have at most 49 bytes!"},
    {2504, "The last administrator cannot be deleted or changed to a guest!"},
};

constexpr bool IdsAreUnique() {
    for (std::size_t i = 0; i < std::size(kEnglish); ++i)
        for (std::size_t j = i + 1; j < std::size(kEnglish); ++j)
            if (kEnglish[i].id == kEnglish[j].id) return false;
    return true;
}
static_assert(IdsAreUnique(), "a string id appears twice in the built-in table");

// The table sorted by id, built once.
const std::vector<Entry>& SortedEnglish() {
    static const std::vector<Entry> sorted = [] {
        std::vector<Entry> entries(std::begin(kEnglish), std::end(kEnglish));
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        return entries;
    }();
    return sorted;
}

std::mutex g_mutex;
std::shared_ptr<const std::map<int, std::string>> g_loaded = std::make_shared<std::map<int, std::string>>();

std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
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
        default: out += '\\'; out += next;
        }
    }
    return out;
}

}  // namespace

std::string BuiltInString(int id) {
    const auto& table = SortedEnglish();
    const auto found = std::lower_bound(table.begin(), table.end(), id,
                                        [](const Entry& entry, int key) { return entry.id < key; });
    return found != table.end() && found->id == id ? found->text : "";
}

std::string LoadLangString(int id) {
    std::shared_ptr<const std::map<int, std::string>> loaded;
    {
        std::lock_guard lock(g_mutex);
        loaded = g_loaded;
    }
    if (const auto found = loaded->find(id); found != loaded->end() && !found->second.empty()) return found->second;
    return BuiltInString(id);
}

std::optional<std::map<int, std::string>> ReadLanguageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::map<int, std::string> strings;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || equals > 6) continue;
        const std::string key = line.substr(0, equals);
        if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        strings[std::stoi(key)] = Unescape(line.substr(equals + 1));
    }
    return strings;
}

void SetLanguageStrings(std::map<int, std::string> strings) {
    auto table = std::make_shared<const std::map<int, std::string>>(std::move(strings));
    std::lock_guard lock(g_mutex);
    g_loaded = std::move(table);
}

}  // namespace server
