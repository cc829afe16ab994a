/*
 * Run is the reader thread: it connects, posts the outcome to the owner window, then alternates
 * between waiting for room, receiving and posting. waiting_ links the two threads, raised by Run
 * for each chunk and lowered by the owner through Handled. Wake ends both places where the reader
 * can block, the socket call and the wait for room.
 */
#include "devices/zorcard/CardSocket.h"

#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zorcard {

namespace {
std::atomic<std::uint64_t> nextSocketId{1};

void SetKeepAlive(int fd) {
    // A silent peer is probed after 3 s and given up after 3 unanswered probes 3 s apart, about 12
    // s in all.
    const int on = 1, seconds = 3, probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}
}  // namespace

// A port outside 1 to 65535 becomes 5566. The atomic counter gives each socket of the process its
// own id.
CCardSocket::CCardSocket(platform::WindowId owner, std::string host, int port,
                         platform::Milliseconds connectTimeout)
    : owner_(owner),
      host_(std::move(host)),
      port_(port < 1 || port > 65535 ? 5566 : port),
      connectTimeout_(connectTimeout),
      id_(nextSocketId.fetch_add(1)) {}

// Stopping has to happen here, while the members Run uses and the Wake override still exist.
CCardSocket::~CCardSocket() { Stop(); }

void CCardSocket::Wake() {
    socket_.Abort();
    // With the mutex held, the signal cannot fall between the reader's test of Running() and its
    // going to sleep.
    std::lock_guard lock(mutex_);
    drained_.notify_all();
}

void CCardSocket::Post(std::uint32_t number, int error, std::string bytes) {
    CardSocketEvent event{id_, error, std::move(bytes)};
    platform::PostMessage(owner_, platform::Message(number, platform::kNoWindow, error,
                                                    platform::MessagePayload::Of(std::move(event))));
}

bool CCardSocket::IsConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool CCardSocket::Send(std::string_view bytes) {
    if (!IsConnected()) return false;
    return socket_.SendAll(bytes.data(), bytes.size(), platform::Milliseconds(5000)) == platform::IoStatus::Ok;
}

void CCardSocket::Handled(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // The smaller value keeps the unsigned count from wrapping: 150 handled with 100 waiting
    // leaves 0.
    waiting_ -= std::min(bytes, waiting_);
    drained_.notify_all();
}

int CCardSocket::Run() {
    platform::Socket socket = platform::Socket::Tcp();
    const int fd = socket.Fd();
    if (fd >= 0) SetKeepAlive(fd);
    // The socket is published before connecting so that Stop can abort a
    // connect in progress.
    {
        std::lock_guard lock(mutex_);
        socket_ = std::move(socket);
    }
    // A stop that came before the socket was published had nothing to abort, so it is caught here.
    if (!Running()) return 0;
    errno = 0;
    if (fd < 0 || !socket_.ConnectHost(host_, static_cast<std::uint16_t>(port_), connectTimeout_)) {
        // Error 0 would mean success to the owner, so a failure that left no errno is given one.
        if (Running()) Post(kMsgSockClientConnect, errno != 0 ? errno : ECONNREFUSED);
        return 0;
    }
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
    }
    Post(kMsgSockClientConnect, 0);
    std::string chunk(kReadSize, '\0');
    while (Running()) {
        {
            std::unique_lock lock(mutex_);
            // Tested before reading, so the count can pass the limit by up to one chunk.
            drained_.wait(lock, [this] { return waiting_ < kMaxWaiting || !Running(); });
        }
        if (!Running()) break;
        std::size_t received = 0;
        errno = 0;
        const platform::IoStatus status = socket_.ReceiveSome(chunk.data(), chunk.size(), &received);
        if (status != platform::IoStatus::Ok) {
            {
                std::lock_guard lock(mutex_);
                connected_ = false;
            }
            if (Running()) Post(kMsgSockClientClose, status == platform::IoStatus::Closed ? 0 : errno);
            break;
        }
        {
            // Counted before posting: otherwise the owner could report the bytes first, and the
            // count would stay too high.
            std::lock_guard lock(mutex_);
            waiting_ += received;
        }
        Post(kMsgSockClientReceive, 0, chunk.substr(0, received));
    }
    return 0;
}

}  // namespace zorcard
