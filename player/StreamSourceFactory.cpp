/*
 * Turns a control's Source text into a typed address and builds the matching stream source.
 * ParseSource picks the type from a scheme or a file suffix, looks up the default port in the type
 * table, and ParseNetworkSource copies an accepted address into the settings that Create later
 * hands to the source's constructor. Two readers fill in the event account and the relay detour
 * from the settings store, with fallbacks for missing values. A network type has to appear in the
 * type table, in SchemeType and in Create's switch to work from text to source.
 */
#include "player/StreamSourceFactory.h"

#include "player/AvFileSource.h"
#include "player/AviFileSource.h"
#include "player/HttpSource.h"
#include "player/LocalFileSource.h"
#include "player/MjpegHttpSource.h"
#include "player/MulticastSource.h"
#include "player/PushSource.h"
#include "player/TcpStreamSource.h"
#include "player/UdpSessionSource.h"
#include "relay/common/StreamUrl.h"

#include <utility>

namespace player {

const std::array<SourceTypeInfo, 9>& SourceTypeTable() {
    // Built once on first use and kept for the rest of the run, so the pointers FindSourceType
    // hands out stay valid. Row order is free, since lookups go by the type number.
    static const std::array<SourceTypeInfo, 9> table = {{
        {source_type::kAvFile, "record file (.av)", "CAvFileSource", 0, true, true},
        {source_type::kAviFile, "AVI file (.avi)", "CAviFileSource", 0, true, true},
        {source_type::kUdpSession, "udp", "CUdpSessionSource", 0, true, false},
        {source_type::kHttp, "http", "CHttpSource", 80, true, false},
        {source_type::kPush, "stream", "CPushSource", 0, false, false},
        {source_type::kMulticast, "mcast", "CMulticastSource", 0, true, false},
        {source_type::kRecordServer, "rmtp", "CTcpStreamSource", 10001, true, true},
        {source_type::kMjpegHttp, "mjpg", "CMjpegHttpSource", 80, true, false},
        {source_type::kPictureFile, "picture file", "CLocalFileSource", 0, true, true},
    }};
    return table;
}

const SourceTypeInfo* FindSourceType(int type) {
    for (const SourceTypeInfo& info : SourceTypeTable())
        if (info.type == type) return &info;
    return nullptr;
}

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction is unsigned: a text shorter than the
    // suffix would wrap to a huge offset and make substr throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int SchemeType(std::string_view scheme) {
    // Kept apart from the table's form column, whose file rows hold descriptions that must not be
    // accepted as schemes. An unlisted scheme, "HTTP" included, gives 0, the type ParseSource
    // reports as unplayable.
    static constexpr std::pair<std::string_view, int> kSchemes[] = {
        {"http", source_type::kHttp},      {"udp", source_type::kUdpSession},
        {"rmtp", source_type::kRecordServer}, {"mcast", source_type::kMulticast},
        {"stream", source_type::kPush},    {"mjpg", source_type::kMjpegHttp},
    };
    for (const auto& [name, type] : kSchemes)
        if (scheme == name) return type;
    return 0;
}

}  // namespace

int DeviceChannelOfPath(std::string_view path) {
    // Two numberings meet here: vdata counts from 0 and mdata from 1, so "/vdata1.v" and
    // "/mdata2.v" are both channel 1. The whole path has to match; anything appended to it gives
    // -1.
    static constexpr std::pair<std::string_view, int> kPaths[] = {
        {"/vdata0.v", 0}, {"/mdata1.v", 0}, {"/vdata1.v", 1}, {"/mdata2.v", 1},
        {"/vdata2.v", 2}, {"/mdata3.v", 2}, {"/vdata3.v", 3}, {"/mdata4.v", 3},
    };
    for (const auto& [name, channel] : kPaths)
        if (path == name) return channel;
    return -1;
}

ParsedSource ParseSource(std::string_view text) {
    ParsedSource out;
    const std::size_t d = text.find("://");
    // File names get a type and nothing else: host and path stay empty, so whoever calls Create
    // for a file has to put the name into settings.path. Any suffix not listed, ".AVI" included,
    // counts as a record file, and only an empty text gives 0.
    if (d == std::string_view::npos) {
        if (EndsWith(text, ".avi"))
            out.type = source_type::kAviFile;
        else if (EndsWith(text, ".mjpg") || EndsWith(text, ".jpg") || EndsWith(text, ".jpeg"))
            out.type = source_type::kPictureFile;
        else
            out.type = text.empty() ? 0 : source_type::kAvFile;
        return out;
    }
    out.type = SchemeType(text.substr(0, d));
    // Null for an unknown scheme, which is why the default port below is guarded. Parsing still
    // goes on, and type 0 tells the caller to ignore the other fields.
    const SourceTypeInfo* info = FindSourceType(out.type);
    const std::size_t start = d + 3;
    const std::size_t colon = text.find(':', start);
    const std::size_t slash = text.find('/', start);
    const bool portGiven = colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
    bool portValid = true;
    if (portGiven) {
        std::uint32_t port = 0;
        for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            port = port * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // Checked after each digit, so the value never exceeds 655359 and a long run of digits
            // cannot overflow 32 bits.
            if (port > 65535) {
                portValid = false;
                break;
            }
        }
        // An oversized port is truncated here, 70000 becoming 4464, but portValid then forces type
        // 0 further down.
        out.port = static_cast<std::uint16_t>(port);
    } else {
        out.port = static_cast<std::uint16_t>(info != nullptr ? info->defaultPort : 0);
    }
    if (slash == std::string_view::npos || slash + 1 == text.size())
        out.path = "/vdata.v";
    else
        out.path = std::string(text.substr(slash));
    std::size_t hostEnd = text.size();
    if (portGiven) hostEnd = colon;
    else if (slash != std::string_view::npos) hostEnd = slash;
    out.host = std::string(text.substr(start, hostEnd - start));
    if (out.type == source_type::kHttp) {
        // Set for every http address, also when the path names no channel and deviceChannel
        // becomes -1.
        out.setsDeviceChannel = true;
        out.deviceChannel = DeviceChannelOfPath(out.path);
    }
    // The fields are 260 characters and the port 16 bits: anything larger
    // would name a different camera than the host asked for.
    if (!portValid || out.host.size() > kMaxSourcePart || out.path.size() > kMaxSourcePart) {
        out.type = 0;
        // A rejected address must not change the control's channel either.
        out.setsDeviceChannel = false;
    }
    return out;
}

bool ParseNetworkSource(std::string_view text, int type, SourceSettings& settings) {
    // File names also parse to a nonzero type, so they are turned away before the type comparison.
    // Settings are written only after all checks pass; on false they keep their old values.
    if (text.find("://") == std::string_view::npos) return false;
    const ParsedSource parsed = ParseSource(text);
    if (parsed.type == 0 || parsed.type != type || parsed.host.empty()) return false;
    settings.host = parsed.host;
    settings.port = parsed.port;
    settings.path = parsed.path;
    return true;
}

EventAccount ReadEventAccount(const platform::SettingsStore& store) {
    EventAccount account;
    auto cut = [](std::string text) {
        // The device's fields hold 31 bytes; a character is never split.
        if (text.size() > 31) {
            // Looks at the first byte that would be cut off and steps back while it is a UTF-8
            // continuation byte. With 30 ASCII bytes and a two-byte character, byte 31 is a
            // continuation, so end moves to 30 and the whole character goes.
            std::size_t end = 31;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
            text.resize(end);
        }
        return text;
    };
    // User and password fall back separately, so a store holding just one of them yields a mix of
    // stored and default values.
    if (auto user = store.GetString(kPlayerSettingsKey, kEventUserName)) account.user = cut(*user);
    if (auto password = store.GetString(kPlayerSettingsKey, kEventPasswordName)) account.password = cut(*password);
    return account;
}

void ReadRelayDetour(const platform::SettingsStore& store, SourceSettings& settings) {
    settings.relayDetour = store.GetInt(kPlayerSettingsKey, kRelayDetourName).value_or(0) != 0;
    const int port = store.GetInt(kPlayerSettingsKey, kRelayPortName).value_or(10002);
    // A stored port outside 1 to 65535 is treated like a missing one, before the narrowing cast
    // could turn it into another port.
    settings.relayPort = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 10002;
}

// The caller owns the result and has to test for null, which is what type 0 from a rejected text
// gives. Push and multicast sources are built without the settings, so an address stored there
// does not reach them through this call.
std::unique_ptr<CStreamSource> CStreamSourceFactory::Create(int type, const Parts& parts,
                                                            const SourceSettings& settings) {
    switch (type) {
        case source_type::kHttp:
            return std::make_unique<CHttpSource>(parts.state, parts.video, parts.audio, parts.recorder, settings,
                                                 parts.clock);
        case source_type::kMjpegHttp:
            return std::make_unique<CMjpegHttpSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                      settings, parts.clock);
        case source_type::kUdpSession:
            return std::make_unique<CUdpSessionSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                       settings, parts.clock);
        case source_type::kPush:
            return std::make_unique<CPushSource>(parts.state, parts.video, parts.audio, parts.recorder, parts.clock);
        case source_type::kMulticast:
            return std::make_unique<CMulticastSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                      parts.clock);
        case source_type::kRecordServer:
            return std::make_unique<CTcpStreamSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                      settings, parts.clock);
        // File sources: the path is the whole Source text.
        case source_type::kAvFile:
            return std::make_unique<CAvFileSource>(parts.state, parts.video, parts.audio, parts.recorder, settings.path,
                                                   parts.clock);
        case source_type::kAviFile:
            return std::make_unique<CAviFileSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                    settings.path, parts.clock);
        case source_type::kPictureFile:
            return std::make_unique<CLocalFileSource>(parts.state, parts.video, parts.audio, parts.recorder,
                                                      settings.path, parts.clock);
        default:
            return nullptr;
    }
}

}  // namespace player
