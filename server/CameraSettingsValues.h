#pragma once
// The value conversions of the camera settings sheet and its pages, kept
// apart from the widgets so they can be checked one by one: which page a
// camera type shows, the camera line, the frame-rate and resolution items,
// the baud-rate items, the schedule text, and the checks a value passes
// before it is queued for a camera.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

inline constexpr int kSettingsPageCount = 9;

// Which page set a camera type uses and whether tree item `index` (0..8)
// shows its page. Types without a row (3, 5, 7 and anything unknown) show
// nothing: their channels run no command loop that could answer a page.
struct SettingsPageSwitch {
    bool starDotSet = false;
    bool shown = false;
};
SettingsPageSwitch SwitchSettingsPage(std::int32_t cameraType, int index);

// The sheet's one-line camera identification: "NO-%02d  %s  %s" for types 0
// and 1, "NO-%02d-CH-%02d  %s  %s" for type 2, empty for the others.
std::string SettingsCameraLine(std::int32_t cameraType, std::int32_t position, std::int32_t dvrChannel,
                               const std::string& name, const std::string& address);

// Frame rates a console camera offers by its type text: "PAL" first, then
// "NTSC" or "CMOS"; nullopt when none of them is in the text (the page then
// keeps the list it had).
std::optional<std::vector<int>> ConsoleFrameRates(const std::string& cameraTypeText);

// Resolution items of a console camera for its code: 0..3 the D1 family
// (item = code), 4..5 the VGA family (item = code - 4); empty otherwise.
std::vector<std::string> ConsoleResolutionItems(int code);
int ConsoleResolutionItem(int code);  // -1 when no item
// The code of a selected item in a list of itemCount items; -1 without one.
int ConsoleResolutionCode(int item, int itemCount);

inline const std::array<const char*, 9> kBitRateItems = {"Disable", "128Kbps", "256Kbps", "384Kbps", "512Kbps",
                                                         "1Mbps",   "1.5Mbps", "2Mbps",   "3Mbps"};
// Slots 3 and 4 are the console client's "noip" and "dnsexit" providers.
inline const std::array<const char*, 5> kDdnsProviderItems = {"Disable", "Dyndns", "Peanut", "No-IP", "DNSExit"};

// The PTZ page's baud-rate items, 2400 up to 57600: rate / 1200 picks the
// item; any other rate (1200 too) none.
inline const std::array<int, 7> kBaudRates = {2400, 4800, 9600, 14400, 19200, 38400, 57600};
int BaudRateItem(int rate);
// The rate of an item; 9600 for item 2, no item, or an unknown one.
int ItemBaudRate(int item);

// The StarDot image page's items, in the order the camera numbers them.
extern const std::array<const char*, 24> kStarDotResolutions;
inline const std::array<int, 13> kStarDotFrameRates = {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 30};

// The schedule text: 24 hour values joined by single blanks, no trailing
// blank.
std::string FormatScheduleText(const std::array<std::int32_t, 24>& hours);
// Reads up to 24 numbers separated by blanks into hours; hours the text does
// not reach keep their values; each value is clamped to 0..4.
void ParseScheduleText(const std::string& text, std::array<std::int32_t, 24>& hours);

// Why a text value cannot go to a console camera: nullopt when it can. The
// console client takes short values up to 31 bytes and long ones up to 259,
// never a control character, and no blank where more arguments follow.
std::optional<std::string> ConsoleValueFault(const std::string& value, std::size_t maxBytes, bool allowBlank);

}  // namespace server
