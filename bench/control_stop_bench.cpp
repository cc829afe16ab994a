// How long the player control's Stop takes while its peer stalls (goal:
// under 200 ms): a camera that stops sending in mid-stream, and peers that
// take the connection and never answer (an http camera, a record server, a
// UDP session camera). Each iteration plays, lets the peer stall, and times
// Stop alone. Run with --benchmark_repetitions=N for min, median and max.

#include "platform/QueueReceiver.h"
#include "player/PlayerMessages.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace player;

namespace {

using Clock = std::chrono::steady_clock;

// Times Stop on one control that is kept through all passes of a benchmark, each pass playing,
// waiting for the stall and stopping again. Fixture owns the control and a message queue through
// which it learns that video has arrived; the mid-stream case needs that message before it stalls
// the camera. The silent-peer cases can get no such message and wait a fixed time instead. Only
// the span measured in TimeStop reaches the reported time.
void Pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    // Runs at least once, even for 0 ms; the short sleep keeps the wait from using a whole
    // processor.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < until);
}

// A peer that lets connections in (they wait in its backlog) and never
// says a word.
class SilentPeer {
public:
    // The port is left at 0, so the system picks a free one, and getsockname then reads it back
    // into the same structure. Nothing calls accept: the kernel completes the connection by
    // itself, so the client connects and then waits for data that does not come.
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(fd_); }
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Forged on the first call and then shared, so repetitions of the benchmark do not build the
// stream again.
const sim::SimStreamContent& Content() {
    static const sim::SimStreamContent content = [] {
        sim::ForgeOptions o;
        o.keyInterval = 25;
        return sim::CSimCameraHttp::ForgeFramed(o, 25);
    }();
    return content;
}

struct Fixture {
    // Declared before the control and therefore destroyed after it, so the receiver whose id the
    // control holds outlives it.
    platform::QueueReceiver host{[this](const platform::Message& m) {
        if (m.number == kMsgPlayerVideoRestored) restored = true;
        return std::int64_t{0};
    }};
    bool restored = false;
    std::unique_ptr<CVidrelcontrolctrl1> control;

    Fixture() {
        control = std::make_unique<CVidrelcontrolctrl1>(nullptr);
        control->resize(320, 240);
        // Must be in place before Play, or WaitRestored would miss the message it waits for.
        control->SetNotifyWindow(host.Id());
        if (control->Create(VIDREL_LIBRARY) != CVidrelcontrolctrl1::CreateStatus::Ok) std::abort();
        control->show();
        control->SetAccountsPassword("admin", "secret");
    }
    // Both queues need serving: host.Pump hands the control's messages to the handler above, Pump
    // runs the Qt events. Returns false if the message has not come within the given time.
    bool WaitRestored(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!restored && Clock::now() < until) {
            host.Pump();
            Pump(5);
        }
        return restored;
    }
    // Times Stop alone.
    void TimeStop(benchmark::State& state) {
        const auto start = Clock::now();
        control->Stop();
        // The library takes seconds here; Register chooses milliseconds for the display only.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // A flag left set would let the next WaitRestored return at once, before the new stream
        // shows anything.
        restored = false;
    }
};

void BM_StopCameraStalledMidStream(benchmark::State& state) {
    sim::CSimCameraHttp camera;
    // Has to match the account that Fixture gives the control.
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(25);
    camera.SetFramedStream(Content());
    if (!camera.Start()) std::abort();
    Fixture f;
    f.control->SetSource("http://127.0.0.1:" + std::to_string(camera.Port()) + "/vdata.v");
    for (auto _ : state) {
        // Lifts the stall left by the previous pass, so the same control can play again.
        camera.SetStalled(false);
        if (f.control->Play() != 1 || !f.WaitRestored(10000)) {
            state.SkipWithError("the camera did not play");
            break;
        }
        Pump(300);
        // The pauses on both sides matter: the first lets the stream run, the second lets Stop
        // meet a stream that has already gone quiet.
        camera.SetStalled(true);
        Pump(300);
        f.TimeStop(state);
    }
    camera.Stop();
}

// A peer that never answers: the source waits in its first read.
void StopAgainstSilentPeer(benchmark::State& state, const char* scheme, const char* path) {
    // Declared before the fixture, so the listening socket stays open until the control is gone.
    SilentPeer peer;
    Fixture f;
    f.control->SetSource(std::string(scheme) + "://127.0.0.1:" + std::to_string(peer.Port()) + path);
    // Far above the pause before Stop, so that a timeout does not end the wait first and leave
    // Stop nothing to interrupt.
    f.control->SetDisconnectionTimeOut(30000);
    for (auto _ : state) {
        if (f.control->Play() != 1) {
            state.SkipWithError("Play failed");
            break;
        }
        Pump(300);
        f.TimeStop(state);
    }
}

// The three wrappers differ only in the scheme and path put around the peer's port; the udp one
// adds no path.
void BM_StopHttpPeerSilent(benchmark::State& state) { StopAgainstSilentPeer(state, "http", "/vdata.v"); }
void BM_StopRecordServerSilent(benchmark::State& state) { StopAgainstSilentPeer(state, "rmtp", "/cam.av"); }
void BM_StopUdpCameraSilent(benchmark::State& state) { StopAgainstSilentPeer(state, "udp", ""); }

// Dereferences the result directly, so the list must not be empty.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("BM_StopCameraStalledMidStream", BM_StopCameraStalledMidStream),
                    benchmark::RegisterBenchmark("BM_StopHttpPeerSilent", BM_StopHttpPeerSilent),
                    benchmark::RegisterBenchmark("BM_StopRecordServerSilent", BM_StopRecordServerSilent),
                    benchmark::RegisterBenchmark("BM_StopUdpCameraSilent", BM_StopUdpCameraSilent)}) {
        // The statistics run over repetitions, and each repetition contributes the mean of its 5
        // Stops. With 3 repetitions, min is the lowest of three means, not the fastest of 15
        // Stops.
        b->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min)->ComputeStatistics(
            "max", Max);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Only a default: a platform already chosen by the caller stays. It must be set before
    // QApplication is created.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    // Registration happens at run time here, so it has to come before RunSpecifiedBenchmarks or
    // there would be nothing to run.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
