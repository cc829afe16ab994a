#include "player/StreamSourceFactory.h"

#include "player/HttpSource.h"
#include "player/MjpegHttpSource.h"
#include "player/MulticastSource.h"
#include "player/PushSource.h"
#include "player/TcpStreamSource.h"
#include "player/UdpSessionSource.h"
#include "relay/common/StreamUrl.h"

namespace player {

const std::array<SourceTypeInfo, 9>& SourceTypeTable() {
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

bool ParseNetworkSource(std::string_view text, int type, SourceSettings& settings) {
    const SourceTypeInfo* info = FindSourceType(type);
    if (info == nullptr || text.find("://") == std::string_view::npos) return false;
    std::string credentials, host, path;
    int port = -1;
    // A record-server path is a file path of up to 259 bytes (the source
    // refuses longer ones); the address parser's field width is the relay's,
    // so the path is split off first.
    if (type == source_type::kRecordServer) {
        const size_t slash = text.find('/', text.find("://") + 3);
        if (slash != std::string_view::npos) {
            path = std::string(text.substr(slash));
            text = text.substr(0, slash);
        }
    }
    if (!relay::ParseStreamUrl(text, credentials, host, port, type == source_type::kRecordServer ? nullptr : &path))
        return false;
    if (host.empty()) return false;
    if (port < 0) port = info->defaultPort;
    if (port <= 0 || port > 65535) return false;
    settings.host = host;
    settings.port = static_cast<std::uint16_t>(port);
    settings.path = path.empty() ? "/vdata.v" : path;
    return true;
}

void ReadRelayDetour(const platform::SettingsStore& store, SourceSettings& settings) {
    settings.relayDetour = store.GetInt(kPlayerSettingsKey, kRelayDetourName).value_or(0) != 0;
    const int port = store.GetInt(kPlayerSettingsKey, kRelayPortName).value_or(10002);
    settings.relayPort = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 10002;
}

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
        default:
            return nullptr;
    }
}

}  // namespace player
