/*
 * Finds devices by broadcasting two text queries and turns each reply into a record for the owner
 * window; it also builds the text of the set commands. Start opens the sockets, starts the receive
 * thread and then sends the queries. From there the thread carries each datagram through a length
 * check, the parser and a duplicate test to the result list and a posted message. The result list
 * is shared between threads and guarded by a mutex. The sockets and the owner have no lock: they
 * change only while the receive thread is stopped, so Start, Stop and Broadcast belong on one
 * calling thread.
 */
#include "server/device/DeviceSearch.h"

#include "server/device/DeviceText.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace server {

namespace {

constexpr std::string_view kQuorelReply = "QUORELREPLY";
constexpr std::string_view kBraxReply = "BRAXREPLY";
constexpr std::string_view kQuorelQuery = "QUORELQUERY,0";
constexpr std::string_view kBraxQuery = "BRAXQUERY,0";
// Highest field index that is walked, counting the reply keyword as 0. Anything after the eleventh
// field is ignored.
constexpr int kLastField = 10;

// The comma test matters because the device splits the command at commas: one inside a name would
// shift every field after it.
bool SafeSetField(const std::string& text) {
    return text.size() <= CDeviceSearch::kMaxSetField && IsSafeValue(text, true) &&
           text.find(',') == std::string::npos;
}

// The scrambled password goes in as a zero-terminated byte string. Its bytes
// are data, except a comma: the command has no escaping, so the device would
// split the field there and read another password.
std::optional<std::string> PasswordField(std::string_view scrambled) {
    const std::string field(scrambled.substr(0, scrambled.find('\0')));
    // The length is measured after the cut at the zero byte, so a 64-byte buffer whose text ends
    // after 16 bytes counts as 16 and passes.
    if (field.size() > CDeviceSearch::kMaxSetField || field.find(',') != std::string::npos) return std::nullopt;
    return field;
}

}  // namespace

CDeviceSearch::CDeviceSearch(platform::WindowId owner, DiscoveryEndpoints endpoints)
    : endpoints_(endpoints), owner_(owner) {}

// The thread uses the sockets, the mutex and the results, so it has to be joined before any of
// them is destroyed.
CDeviceSearch::~CDeviceSearch() { Stop(); }

void CDeviceSearch::CloseSockets() {
    sendSocket_.Close();
    receiveSocket_.Close();
}

void CDeviceSearch::Stop() {
    // Join first, close after: the receive thread must never see a descriptor
    // that was closed (and maybe reused) under it.
    receiver_.Stop();
    CloseSockets();
}

bool CDeviceSearch::Start(platform::WindowId owner) {
    Stop();
    // The receive thread reads the owner without a lock, so it may change only here, after Stop
    // has joined the thread.
    if (owner != platform::kNoWindow) owner_ = owner;
    // By this point an earlier scan has already been stopped, but its results are still there.
    if (owner_ == platform::kNoWindow) return false;
    {
        std::lock_guard lock(resultsMutex_);
        results_.clear();
    }
    sendSocket_ = platform::Socket::Udp();
    receiveSocket_ = platform::Socket::Udp();
    if (!sendSocket_.Valid() || !receiveSocket_.Valid() || !sendSocket_.SetBroadcast(true) ||
        !receiveSocket_.SetBroadcast(true) ||
        !receiveSocket_.Bind(endpoints_.replyBindAddress, endpoints_.replyPort)) {
        CloseSockets();
        return false;
    }
    // With a configured reply port of 0 the system picks the port during the bind, so the real
    // number has to be read back from the socket.
    boundReplyPort_ = receiveSocket_.LocalPort();
    // Every device on the network answers at once: room for a burst of
    // replies while the receive thread hands them on (the system caps it).
    const int replyBuffer = kReplyBufferBytes;
    ::setsockopt(receiveSocket_.Fd(), SOL_SOCKET, SO_RCVBUF, &replyBuffer, sizeof replyBuffer);
    // The thread runs before the queries go out, so replies are drained from the first one on.
    // Until it has started, closing the sockets is enough to undo the work above.
    if (!receiver_.Start()) {
        CloseSockets();
        return false;
    }
    // One failed query fails the whole start. The thread is already running here, so the way back
    // is Stop, which joins it before closing the sockets.
    if (!Broadcast(kQuorelQuery.data(), kQuorelQuery.size()) || !Broadcast(kBraxQuery.data(), kBraxQuery.size())) {
        Stop();
        return false;
    }
    return true;
}

bool CDeviceSearch::Broadcast(const void* bytes, size_t length) {
    if (!sendSocket_.Valid()) return false;
    return sendSocket_.SendTo(bytes, length, endpoints_.queryAddress, endpoints_.queryPort);
}

std::vector<DiscoveredDevice> CDeviceSearch::Results() const {
    std::lock_guard lock(resultsMutex_);
    return results_;
}

int CDeviceSearch::Receiver::Run() {
    search_.ReceiveLoop();
    return 0;
}

void CDeviceSearch::ReceiveLoop() {
    // One byte more than the largest datagram taken, so a longer one is seen
    // as too long instead of being cut to fit.
    char buffer[kMaxDatagram + 1];
    // The receive waits without a timeout; Wake aborts the socket to end that wait. Running is
    // tested again right after it, so data arriving during a stop is dropped.
    while (receiver_.Running()) {
        size_t received = 0;
        sockaddr_in from{};
        const platform::IoStatus status =
            receiveSocket_.ReceiveFrom(buffer, sizeof buffer, &received, &from, platform::kNoTimeout);
        if (!receiver_.Running()) break;
        if (status == platform::IoStatus::TimedOut) continue;
        if (status != platform::IoStatus::Ok) {
            if (status == platform::IoStatus::Error && errno == EMSGSIZE) continue;
            // An unexpected error: do not spin on it.
            receiver_.Sleep(50);
            continue;
        }
        // With a 512-byte buffer, a count of 511 is a complete datagram, while 512 means it was
        // longer than allowed.
        if (received == 0 || received > kMaxDatagram) continue;
        HandleDatagram(std::string_view(buffer, received), from);
    }
}

void CDeviceSearch::HandleDatagram(std::string_view datagram, const sockaddr_in& from) {
    DiscoveredDevice device;
    if (!ParseReply(datagram, device)) return;
    device.senderAddress = platform::AddressText(from.sin_addr.s_addr);
    // This compares text, so the same address written differently by the device counts as a
    // mismatch. The record is reported either way.
    device.addressMatchesSender = device.address == device.senderAddress;
    int64_t index = 0;
    {
        std::lock_guard lock(resultsMutex_);
        // The first reply for a MAC wins; a later one is dropped even if its other fields differ.
        for (const auto& known : results_)
            if (known.mac == device.mac) return;  // one report per device and scan
        results_.push_back(device);
        // Taken under the same lock as the insertion, so it belongs to this record: the third
        // device found gets 2.
        index = static_cast<int64_t>(results_.size()) - 1;
    }
    platform::Message message;
    message.number = kMsgDeviceFound;
    message.lParam = index;
    message.payload = platform::MessagePayload::Of(std::move(device));
    // Posted after the lock is released, so the mutex is not held while the message is queued.
    platform::PostMessage(owner_, std::move(message));
}

bool CDeviceSearch::ParseReply(std::string_view datagram, DiscoveredDevice& device) {
    // The datagram is text: it ends at its first zero byte.
    datagram = datagram.substr(0, datagram.find('\0'));
    if (datagram.empty() || datagram.size() > kMaxDatagram) return false;
    bool quorel;
    // The keyword found anywhere only picks the grammar; field 0 must then equal it exactly. Every
    // rejection comes before the first write to device, so a false return leaves it unchanged.
    if (datagram.find(kQuorelReply) != std::string_view::npos) quorel = true;
    else if (datagram.find(kBraxReply) != std::string_view::npos) quorel = false;
    else return false;

    int index = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = datagram.find(',', start);
        // Without another comma the rest of the text is the field. A trailing comma gives one last
        // empty field.
        const std::string field(datagram.substr(start, comma == std::string_view::npos ? comma : comma - start));
        switch (index) {
        case 0:
            if (field != (quorel ? kQuorelReply : kBraxReply)) return false;
            break;
        case 1: device.type = LeadingInt(field); break;
        // Blanks become zeros, so " 0: 1" is stored as "00:01". The duplicate test compares this
        // form.
        case 2:
            device.mac = field;
            for (char& c : device.mac)
                if (c == ' ') c = '0';
            break;
        case 3: {
            const size_t colon = field.find(':');
            device.address = field.substr(0, colon);
            if (quorel && colon != std::string::npos) device.port = LeadingInt(std::string_view(field).substr(colon + 1));
            break;
        }
        // From here the grammars diverge: the second one sends its two ports as separate fields,
        // so its netmask, gateway and name come two places later.
        case 4:
            if (quorel) device.netmask = field;
            else device.port = LeadingInt(field);
            break;
        case 5:
            if (quorel) device.gateway = field;
            else device.commandPort = LeadingInt(field);
            break;
        case 6:
            if (quorel) device.name = field;
            else device.netmask = field;
            break;
        // The meaning depends on the type read in field 1, so the fields must be handled in order.
        case 7:
            if (!quorel) device.gateway = field;
            else if (device.type == 0) device.extraText2 = field;
            else device.extraText1 = field;
            break;
        case 8:
            if (!quorel) device.name = field;
            else if (device.type == 8) device.extraText2 = field;
            break;
        case 9:
            if (!quorel) device.channelCount = LeadingInt(field);
            break;
        default: break;
        }
        // A reply may end early; fields it lacks keep their defaults and it still counts as
        // parsed.
        if (comma == std::string_view::npos || index == kLastField) break;
        start = comma + 1;
        ++index;
    }
    return true;
}

std::optional<std::string> CDeviceSearch::SetNetworkCommand(const std::string& mac, const std::string& address,
                                                            const std::string& netmask, const std::string& gateway,
                                                            const std::string& user,
                                                            std::string_view scrambledPassword) {
    const auto password = PasswordField(scrambledPassword);
    // All fields are checked before any text is joined, so a caller gets a complete command or
    // none.
    if (!password || !SafeSetField(mac) || !SafeSetField(address) || !SafeSetField(netmask) ||
        !SafeSetField(gateway) || !SafeSetField(user))
        return std::nullopt;
    return "QUORELQUERY,1," + mac + "," + address + "," + netmask + "," + gateway + "," + user + "," + *password;
}

std::optional<std::string> CDeviceSearch::SetNameCommand(const std::string& mac, const std::string& name,
                                                         const std::string& user, std::string_view scrambledPassword) {
    const auto password = PasswordField(scrambledPassword);
    if (!password || !SafeSetField(mac) || !SafeSetField(name) || !SafeSetField(user)) return std::nullopt;
    return "QUORELQUERY,3," + mac + "," + name + "," + user + "," + *password;
}

std::optional<std::string> CDeviceSearch::SetPortCommand(const std::string& mac, int port, const std::string& user,
                                                         std::string_view scrambledPassword) {
    const auto password = PasswordField(scrambledPassword);
    if (!password || !SafeSetField(mac) || !SafeSetField(user)) return std::nullopt;
    // Port 8080 goes out as the decimal text 8080 between the MAC and the user; being a number, it
    // cannot bring in a comma.
    return "QUORELQUERY,4," + mac + "," + std::to_string(port) + "," + user + "," + *password;
}

}  // namespace server
