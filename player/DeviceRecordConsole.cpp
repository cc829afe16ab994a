/*
 * Queues numbered console commands, keeps their replies, and starts downloads of recorded
 * stretches. CtrlDevice passes code 7 to StartDeviceDownload, which works through the host instead
 * of the console; other codes go to a channel made on demand. Replies arrive in OnCtrlReply on
 * that channel's thread, so lastReply_ and recordList_ are shared under mutex_, which the reading
 * methods take too. A download switches two host properties off and EndDownload puts them back.
 * PtzControl2 has a sender of its own, which StopConsole leaves running.
 */
#include "player/DeviceRecordConsole.h"

#include "platform/Clock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace player {

namespace {
// The decimal number at the start of text (atoi: blanks, sign, digits), 0
// when there is none; held to the int range.
std::int64_t LeadingNumber(std::string_view text, size_t* used = nullptr) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const size_t digits = i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The cap is one above INT_MAX so that INT_MIN can still be reached after the sign is
        // applied. It also keeps value * 10 far inside 64 bits, however many digits follow.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
        ++i;
    }
    // The length includes blanks and sign, so " 12" uses 3. A lone sign uses 0, which tells
    // callers "no number" apart from a real zero.
    if (used != nullptr) *used = i == digits ? 0 : i;
    value = negative ? -value : value;
    return std::clamp<std::int64_t>(value, INT_MIN, INT_MAX);
}

// Gives an empty text when the time cannot be converted or the result does not fit the buffer.
std::string LocalText(std::int64_t seconds, const char* format) {
    const auto local = platform::Clock::LocalTime(static_cast<std::time_t>(seconds));
    if (!local) return {};
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &*local);
    return std::string(text, n);
}
}  // namespace

CDeviceRecordConsole::CDeviceRecordConsole(IDeviceConsoleHost& host) : host_(host) {}

// The channel's thread calls back into this object, and mutex_ and the reply members are destroyed
// before console_. The thread must therefore be stopped here, while they still exist.
CDeviceRecordConsole::~CDeviceRecordConsole() { Stop(); }

void CDeviceRecordConsole::Stop() {
    StopConsole();
    if (sender_) sender_->Stop();
    EndDownload();
}

void CDeviceRecordConsole::StopConsole() {
    if (console_) console_->Stop();
}

int CDeviceRecordConsole::CtrlDevice(const std::string& command, const std::string& data) {
    const int code = static_cast<int>(LeadingNumber(command));
    // Kept even when nothing is sent; GetDeviceRecordTypeList takes the layout of the list from
    // this command's number.
    lastCommand_ = command;
    if (code == 7) return StartDeviceDownload(data);
    if (!console_ || !console_->Running()) {
        // A new channel reaches the camera and account of the current Source.
        if (console_) console_->Stop();
        console_ = std::make_unique<CConsoleChannel>(host_.CameraEndpoint(), host_.ControlAccount(), this,
                                                     host_.ControlWindow());
        // Start fails when the account holds characters that could change the login line.
        if (!console_->Start()) return 0;
    }
    // Refused (nothing sent) when the data holds a control character.
    return console_->Queue(code, data, 0) ? 1 : 0;
}

// A list reply is a count of numbers, then the numbers: "4 100 200 300 400" for type 5 holds two
// start and end pairs and is stored as 300 400 100 200. Type 13 puts a record type before each
// pair. Replies of other non-zero types take the same path, so one that is no list leaves
// recordList_ empty.
void CDeviceRecordConsole::OnCtrlReply(int type, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (type != 0) {
        size_t at = 0;
        const std::int64_t count = LeadingNumber(text, &at);
        const size_t stride = type == 13 ? 3 : 2;
        std::vector<std::int32_t> numbers;
        std::vector<std::int32_t> group;
        // Groups of space-separated numbers; a group cut short ends the reading.
        while (at != 0 && at < text.size() && text[at] == ' ') {
            size_t used = 0;
            const std::int64_t value = LeadingNumber(std::string_view(text).substr(at + 1), &used);
            if (used == 0) break;
            group.push_back(static_cast<std::int32_t>(value));
            at += 1 + used;
            if (group.size() == stride) {
                numbers.insert(numbers.end(), group.begin(), group.end());
                group.clear();
            }
        }
        // Newest first; entries with the same start keep their order.
        struct Entry {
            std::int32_t values[3];
        };
        std::vector<Entry> entries(numbers.size() / stride);
        for (size_t i = 0; i < entries.size(); ++i)
            std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(i * stride), stride, entries[i].values);
        // The start is the last but one value of a group: index 0 in pairs, 1 in triples.
        const size_t startAt = stride - 2;
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry& a, const Entry& b) { return a.values[startAt] > b.values[startAt]; });
        recordList_.clear();
        // The count covers single numbers, not groups. When it does not match what was read, the
        // list stays empty instead of holding a part.
        if (static_cast<std::int64_t>(numbers.size()) == count) {
            for (const Entry& e : entries) recordList_.insert(recordList_.end(), e.values, e.values + stride);
        }
    }
    lastReply_ = text;
}

std::string CDeviceRecordConsole::GetCtrlEvent() {
    std::lock_guard lock(mutex_);
    return lastReply_;
}

std::string CDeviceRecordConsole::GetCtrlEventType() { return lastCommand_; }

std::vector<std::int32_t> CDeviceRecordConsole::RecordList() {
    std::lock_guard lock(mutex_);
    return recordList_;
}

std::string CDeviceRecordConsole::GetDeviceRecordList(int curpage, int rowperpage) {
    return GetDeviceRecordTypeList(-1, curpage, rowperpage);
}

std::string CDeviceRecordConsole::GetDeviceRecordTypeList(int type, int curpage, int rowperpage) {
    const std::int64_t code = LeadingNumber(lastCommand_);
    // The list can be read only while the last command was 5 (pairs) or 13 (triples); the stride
    // must match the one OnCtrlReply stored it with.
    const size_t stride = code == 5 ? 2 : code == 13 ? 3 : 0;
    if (stride == 0) return {};
    std::lock_guard lock(mutex_);
    if (recordList_.empty()) return {};
    // Page 0 means the first page.
    const std::int64_t page = curpage == 0 ? 1 : curpage;
    // Negative or huge pages and rows would read outside the list.
    if (page < 1 || rowperpage < 1) return {};
    // Rows before the page, compared in rows first: page and row count come
    // from the host, and their product with the stride could overflow.
    const std::int64_t rows = static_cast<std::int64_t>(recordList_.size() / stride);
    if (page - 1 >= rows) return {};
    const std::int64_t skipRows = (page - 1) * static_cast<std::int64_t>(rowperpage);  // < 2^62
    if (skipRows >= rows) return {};
    // From rows to positions in the flat list: page 3 with 10 rows a page skips 20 rows, which is
    // position 40 for pairs and 60 for triples.
    const std::int64_t skip = skipRows * static_cast<std::int64_t>(stride);

    char head[48];
    // The head holds the number of rows in the whole list, whatever their type, and the page, as
    // in "25|3|".
    std::snprintf(head, sizeof head, "%d|%d|", static_cast<int>(recordList_.size() / stride), static_cast<int>(page));
    std::string text = head;
    std::int64_t written = 0;
    for (size_t at = static_cast<size_t>(skip); at + stride <= recordList_.size() && written < rowperpage;
         at += stride) {
        if (stride == 3 && type != -1 && recordList_[at] != type) continue;
        const std::int32_t start = recordList_[at + stride - 2];
        const std::int32_t end = recordList_[at + stride - 1];
        text += LocalText(start, "%Y-%m-%d %H:%M:%S,") + LocalText(end, "%Y-%m-%d %H:%M:%S;");
        ++written;
    }
    // A text still ending in the head's bar has no entry, so the head alone is not returned.
    // Otherwise the last character is the ";" after the final entry, which is dropped.
    if (text.back() == '|') return {};
    text.pop_back();
    return text;
}

std::int64_t CDeviceRecordConsole::ParseLocalDateTime(const std::string& text) {
    if (std::count(text.begin(), text.end(), '-') < 2 || text.find(' ') == std::string::npos ||
        std::count(text.begin(), text.end(), ':') < 2)
        return 0;
    std::tm tm{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &consumed) != 6)
        return 0;
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. The -1 below
    // lets mktime decide whether daylight saving time applies.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

// Takes "start,end" or "start,end,channel" in local time, builds the stream address and file name
// from it, and has the host record that stream. Returns 0 without touching the host's properties
// when the host is busy or the data does not parse.
int CDeviceRecordConsole::StartDeviceDownload(const std::string& data) {
    if (host_.Busy()) return 0;
    const size_t firstComma = data.find(',');
    if (firstComma == std::string::npos) return 0;
    const size_t secondComma = data.find(',', firstComma + 1);
    const std::int64_t start = ParseLocalDateTime(data.substr(0, firstComma));
    const std::int64_t end = ParseLocalDateTime(
        data.substr(firstComma + 1, secondComma == std::string::npos ? std::string::npos : secondComma - firstComma - 1));
    // The stretch must have a length.
    if (start == 0 || end == 0 || end <= start || start > INT_MAX || end > INT_MAX) return 0;
    const bool hasChannel = secondComma != std::string::npos;
    const int channel = hasChannel ? static_cast<int>(LeadingNumber(data.substr(secondComma + 1))) : 0;
    // The file name uses channel + 1, which would overflow at INT_MAX; LeadingNumber holds larger
    // input to that value, so it is refused here as well.
    if (hasChannel && (channel < 0 || channel >= INT_MAX)) return 0;

    const bool mjpeg = host_.SourceType() == 8;
    // Copied before SetSource, since the host derives the endpoint from the current source.
    const ChannelEndpoint camera = host_.CameraEndpoint();
    char source[512];
    if (hasChannel) {
        std::snprintf(source, sizeof source, "%s://%s:%d/sdata%d_%d_%d.v", mjpeg ? "mjpg" : "http",
                      camera.host.c_str(), camera.port, channel, static_cast<int>(start), static_cast<int>(end));
    } else {
        std::snprintf(source, sizeof source, "%s://%s:%d/sdata_%d_%d.v", mjpeg ? "mjpg" : "http",
                      camera.host.c_str(), camera.port, static_cast<int>(start), static_cast<int>(end));
    }
    const std::string startText = LocalText(start, "%Y%m%d%H%M%S");
    const std::string endText = LocalText(end, "%Y%m%d%H%M%S");
    std::string file = host_.RecordPath();
    if (hasChannel) {
        // Channels count from 0 in the address and from 1 in the file name: channel 2 asks for
        // "sdata2_" and saves as "-ch3".
        file += startText + "-" + endText + "-ch" + std::to_string(channel + 1) + ".av";
    } else {
        file += std::string(mjpeg ? "MJPG" : "TRX712K") + "-" + startText + "-" + endText + ".av";
    }

    downloadStart_ = start;
    downloadEnd_ = end;
    host_.SetSource(source);
    // Both values must be saved before the setters below overwrite them.
    savedRecFileTimeExt_ = host_.RecFileTimeExt();
    savedLiveViewRetry_ = host_.EnableLiveViewRetry();
    host_.SetRecFileTimeExt(false);
    host_.SetEnableLiveViewRetry(false);
    // Set before the start, because EndDownload does nothing while it is false and the failure
    // path relies on it to restore the properties.
    downloading_ = true;
    if (!host_.StartOnlyRecord(file)) {
        EndDownload();
        return 0;
    }
    return 1;
}

bool CDeviceRecordConsole::Downloading() const { return downloading_; }

// The stretch stays readable after the download ends, as EndDownload does not clear the two times.
std::int64_t CDeviceRecordConsole::DownloadSpan() const { return downloadEnd_ - downloadStart_; }

void CDeviceRecordConsole::EndDownload() {
    // Makes repeated calls harmless: a second one, for example from Stop, must not put old saved
    // values over settings changed since.
    if (!downloading_) return;
    downloading_ = false;
    host_.SetRecFileTimeExt(savedRecFileTimeExt_);
    host_.SetEnableLiveViewRetry(savedLiveViewRetry_);
}

void CDeviceRecordConsole::PtzControl2(const std::string& command, int lastOut, int intervalMs) {
    const ChannelEndpoint camera = host_.CameraEndpoint();
    if (camera.host.empty()) return;  // no camera to send to
    // The sender stays for the control's life; a new Source's camera gets a new one.
    if (sender_ && (senderHost_ != camera.host || senderPort_ != camera.port)) {
        sender_->Stop();
        sender_.reset();
    }
    if (!sender_) {
        sender_ = std::make_unique<CHttpCommandSender>(camera);
        // Remembered so that the next call can tell whether the current source still names the
        // camera this sender was made for.
        senderHost_ = camera.host;
        senderPort_ = camera.port;
    }
    sender_->Queue(command, lastOut, intervalMs);
}

}  // namespace player
