// Talk-back with the file input against a camera's talk-back receiver: the
// byte rate of each type, the tone in the mu-law bytes, PCM equal to the
// input, a refusal, Stop while capturing, types that do not start, and the
// ALSA capture backend where a null device exists.

#include "common/G711.h"
#include "platform/QueueReceiver.h"
#include "platform/Socket.h"
#include "player/PlayerMessages.h"
#include "player/TwoWayAudio.h"
#include "sim/SimCameraHttp.h"
#include "tests/common/MediaTools.h"
#include "tests/player/PauseLog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

using namespace player;
using Clock = std::chrono::steady_clock;

namespace {

using media_test::WriteTone;

// Takes talk-back connections: reads the login (a line, or an HTTP head),
// answers it, then records the bytes that follow with their arrival times.
class TalkBackReceiver {
public:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // Port() reads back the number that was chosen.
    TalkBackReceiver() : listener_(platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 8)) {
        // Started in the body rather than the initializer list: Serve uses mutex_, changed_ and
        // answer_, which are declared after thread_ and would not be constructed yet there.
        thread_ = std::thread([this] { Serve(); });
    }
    // The flag is set before the aborts, so a Serve loop that wakes up sees it and ends. The join
    // comes last because the thread uses the members until it returns.
    ~TalkBackReceiver() {
        stopping_ = true;
        listener_.Abort();
        {
            std::lock_guard lock(mutex_);
            if (current_) current_->Abort();
        }
        thread_.join();
    }
    std::uint16_t Port() const { return listener_.LocalPort(); }
    void SetAnswer(const std::string& answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }
    // Counts bytes over the receiver's whole life, since bytes_ is not cleared between
    // connections. Returns false if the total is still below n when the time runs out.
    bool WaitForBytes(size_t n, int ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes_.size() >= n; });
    }
    bool WaitForLogins(size_t n, int ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return logins_.size() >= n; });
    }
    std::vector<std::uint8_t> Bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<std::pair<std::string, Clock::time_point>> Logins() {
        std::lock_guard lock(mutex_);
        return logins_;
    }
    // Bytes a second between the first and the last arrival.
    double Rate() {
        // The first arrival only starts the clock, so its bytes are subtracted. Totals of 1000 at
        // 0 s and 49000 at 1 s give 48000, not 49000. With fewer than two arrivals there is no
        // time span to divide by, hence 0.
        std::lock_guard lock(mutex_);
        if (arrivals_.size() < 2) return 0;
        const double seconds = std::chrono::duration<double>(arrivals_.back().first - arrivals_.front().first).count();
        return static_cast<double>(arrivals_.back().second - arrivals_.front().second) / seconds;
    }

private:
    // Serves one connection at a time: a new login is accepted only after the previous sender has
    // been refused, has disconnected or has sent nothing for five seconds.
    void Serve() {
        while (!stopping_) {
            // Shared with current_, so the destructor can abort a socket this thread is blocked on
            // without its being destroyed under either of them.
            auto socket = std::make_shared<platform::Socket>(listener_.Accept());
            if (!socket->Valid()) return;
            {
                std::lock_guard lock(mutex_);
                current_ = socket;
            }
            std::string head, line;
            while (socket->ReadLine(line, 4096, platform::Milliseconds(5000)) == platform::IoStatus::Ok) {
                head += line + "\n";
                // A login that does not begin with GET is complete after one line. An HTTP head
                // runs on to its blank line, which is appended before the break, so a recorded
                // head ends in two newlines.
                if (!head.starts_with("GET ") || line.empty()) break;
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the answer goes out, so a test that wakes from WaitForLogins may
                // run before the sender has read its answer.
                logins_.emplace_back(head, Clock::now());
                // Copied under the lock so that the send below does not hold up the test thread. A
                // SetAnswer after this point affects the next login, not this one.
                answer = answer_;
                changed_.notify_all();
            }
            socket->SendAll(answer + "\r\n", platform::Milliseconds(5000));
            // A refused login records no bytes and goes back to Accept; current_ keeps its socket
            // until the next connection takes the place.
            if (answer != "OK") continue;
            std::uint8_t buffer[4096];
            size_t n = 0;
            while (socket->ReceiveSome(buffer, sizeof buffer, &n, platform::Milliseconds(5000)) == platform::IoStatus::Ok) {
                std::lock_guard lock(mutex_);
                bytes_.insert(bytes_.end(), buffer, buffer + n);
                // Stores the running total after this block, not the block's size; Rate depends on
                // that.
                arrivals_.emplace_back(Clock::now(), bytes_.size());
                changed_.notify_all();
            }
        }
    }

    platform::Socket listener_;
    // Atomic because Serve reads it without taking mutex_.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Guards current_, answer_, logins_, bytes_ and arrivals_, which the server thread and the
    // test thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<platform::Socket> current_;
    std::string answer_ = "OK";
    std::vector<std::pair<std::string, Clock::time_point>> logins_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::pair<Clock::time_point, size_t>> arrivals_;
};

class TwoWayAudioTest : public ::testing::Test {
protected:
    TwoWayAudioTest() {
        endpoint.host = "127.0.0.1";
        endpoint.port = receiver.Port();
        // Short, so the retry test stays quick; its 290 ms and 300 ms checks depend on this value.
        endpoint.reconnectionMs = 300;
    }
    // Does not check the type or the file: a bad one shows up as Start returning false, which the
    // tests of failing starts rely on.
    std::unique_ptr<CTwoWayAudio> Make(int type, const std::string& wav) {
        return std::make_unique<CTwoWayAudio>(endpoint, ChannelAccount{"motion", "tavrim847"}, type,
                                              std::make_unique<CFileAudioInput>(wav), window.Id());
    }
    // Pumps first, because posted is filled by the window's handler. The count covers the whole
    // test, not just the messages since the last call.
    size_t Busy() {
        window.Pump();
        return static_cast<size_t>(std::count(posted.begin(), posted.end(), kMsgPlayerTwoWayBusy));
    }

    media_test::ScratchFolder dir{"talkback"};
    TalkBackReceiver receiver;
    ChannelEndpoint endpoint;
    std::vector<std::uint32_t> posted;
    platform::QueueReceiver window{[this](const platform::Message& m) {
        posted.push_back(m.number);
        return std::int64_t{0};
    }};
};

TEST_F(TwoWayAudioTest, TypeZeroSendsMuLawAt48000BytesASecondCarryingTheTone) {
    const auto input = WriteTone(dir.File("tone48k.wav"), 48000, 1000.0, 1.0);
    auto talk = Make(0, dir.File("tone48k.wav"));
    ASSERT_TRUE(talk->Start());
    // Mu-law takes one byte a sample, so this is two seconds of sound at 48000 samples a second.
    ASSERT_TRUE(receiver.WaitForBytes(48000 * 2));
    talk->Stop();
    EXPECT_EQ(receiver.Logins().front().first, "TWOWAYAUDIO motion:tavrim847\n");
    const double rate = receiver.Rate();
    const auto bytes = receiver.Bytes();
    std::vector<double> decoded;
    for (const auto byte : bytes) decoded.push_back(common::MuLawToLinear(byte));
    const auto [snr, hz] = media_test::MatchTone(decoded, input, 48000);
    std::printf("type 0: %.0f B/s, tone %.1f Hz, SNR %.1f dB over %zu bytes\n", rate, hz, snr, bytes.size());
    // Paced as the camera plays it: not unpaced, not at another type's rate
    // (the band is wide for a loaded machine, where the sender may lag).
    EXPECT_NEAR(rate, 48000, 12000);
    EXPECT_NEAR(hz, 1000, 5);
    EXPECT_GT(snr, 30);
    EXPECT_EQ(Busy(), 0u);
}

TEST_F(TwoWayAudioTest, TypeOneSendsTheCapturedPcmAt16000BytesASecond) {
    const auto input = WriteTone(dir.File("tone8k.wav"), 8000, 440.0, 0.5);
    auto talk = Make(1, dir.File("tone8k.wav"));
    ASSERT_TRUE(talk->Start());
    ASSERT_TRUE(receiver.WaitForBytes(16000 * 2));
    talk->Stop();
    EXPECT_EQ(receiver.Logins().front().first,
              "GET /2way.a HTTP/1.1\nAccept: text/*\nUser-Agent: VidrelControl\nHost: 127.0.0.1:" +
                  std::to_string(receiver.Port()) + "\nCache-Control: no-cache\nAuthorization: motion:tavrim847\n\n");
    const double rate = receiver.Rate();
    std::printf("type 1: %.0f B/s\n", rate);
    // 8000 samples a second at two bytes each make 16000; the band accepts 12000 to 20000.
    EXPECT_NEAR(rate, 16000, 4000);
    const auto bytes = receiver.Bytes();
    ASSERT_EQ(bytes.size() % 2, 0u);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 0x34 then 0x12 gives 0x1234, and 0xFF 0xFF becomes -1 through the cast.
        const auto sample = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
        // The index wraps because the input starts again from its first sample when the file runs
        // out.
        ASSERT_EQ(sample, input[(i / 2) % input.size()]) << i;
    }
}

TEST_F(TwoWayAudioTest, ARefusalIsBusyAndRetriedAfterThePause) {
    WriteTone(dir.File("tone.wav"), 48000, 1000.0, 0.1);
    receiver.SetAnswer("BUSY");
    auto talk = std::make_unique<player_test::PauseLog<CTwoWayAudio>>(
        endpoint, ChannelAccount{"motion", "tavrim847"}, 0, std::make_unique<CFileAudioInput>(dir.File("tone.wav")),
        window.Id());
    ASSERT_TRUE(talk->Start());
    ASSERT_TRUE(receiver.WaitForLogins(2));
    const auto logins = receiver.Logins();
    // Ten milliseconds below the 300 ms pause, since the times are taken on the receiver's thread
    // and not where the pause is made.
    EXPECT_GE(logins[1].second - logins[0].second, std::chrono::milliseconds(290));
    // The pause is one wait that Stop ends, not a count of short sleeps.
    const auto pauses = talk->Pauses();
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses, std::vector<int>(pauses.size(), 300));
    // Polls for up to about ten seconds, as seeing a login at the receiver does not mean the busy
    // message has reached the window.
    for (int i = 0; i < 5000 && Busy() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(Busy(), 1u);
    receiver.SetAnswer("OK");
    // Bytes arrive only after an accepted login, so from here Stop interrupts a running capture
    // and not a pause.
    ASSERT_TRUE(receiver.WaitForBytes(4096));
    const auto start = Clock::now();
    EXPECT_TRUE(talk->Stop(2000));
    std::printf("stop while capturing: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

TEST_F(TwoWayAudioTest, TypesAndInputsThatDoNotStart) {
    WriteTone(dir.File("tone8k.wav"), 8000, 440.0, 0.1);
    EXPECT_FALSE(Make(2, dir.File("tone8k.wav"))->Start());
    EXPECT_FALSE(Make(-1, dir.File("tone8k.wav"))->Start());
    // Type 0 needs 48000 samples a second and this file has 8000.
    EXPECT_FALSE(Make(0, dir.File("tone8k.wav"))->Start()) << "the file's rate is not the type's";
    EXPECT_FALSE(Make(1, dir.File("missing.wav"))->Start());
    CTwoWayAudio none(endpoint, {"motion", "x"}, 1, std::make_unique<CNullAudioInput>(), window.Id());
    EXPECT_FALSE(none.Start());
    // The login joins name and password with a colon, so a colon inside the name would move the
    // point where they are split.
    CTwoWayAudio injected(endpoint, {"mo:tion", "x"}, 1, std::make_unique<CFileAudioInput>(dir.File("tone8k.wav")),
                          window.Id());
    EXPECT_FALSE(injected.Start());
    // The starts above must fail before anything is sent, so the receiver has seen no login.
    EXPECT_TRUE(receiver.Logins().empty());
}

TEST(AlsaAudioInput, NullDeviceCaptures) {
    CAlsaAudioInput input("null");
    if (!input.Open(8000)) GTEST_SKIP() << "ALSA's null device does not open for capture here";
    std::vector<std::int16_t> block(512);
    EXPECT_TRUE(input.Read(block.data(), block.size()));
    input.Close();
}

// Both forms against the camera's talk-back receiver on its stream port.
TEST(TwoWayAudioCamera, BothFormsReachTheCameraAndARefusalIsBusy) {
    media_test::ScratchFolder dir("talkback_camera");
    const auto input = WriteTone(dir.File("tone8k.wav"), 8000, 440.0, 0.5);
    WriteTone(dir.File("tone48k.wav"), 48000, 1000.0, 0.5);
    sim::CSimCameraHttp camera;
    camera.Console().SetEventAccount("motion", "tavrim847");
    ASSERT_TRUE(camera.Start());
    std::vector<std::uint32_t> posted;
    platform::QueueReceiver window([&](const platform::Message& m) {
        posted.push_back(m.number);
        return std::int64_t{0};
    });
    ChannelEndpoint endpoint{"127.0.0.1", camera.Port(), 5000, 300};
    const ChannelAccount account{"motion", "tavrim847"};
    {
        CTwoWayAudio talk(endpoint, account, 1, std::make_unique<CFileAudioInput>(dir.File("tone8k.wav")), window.Id());
        ASSERT_TRUE(talk.Start());
        // One second of type 1 sound.
        ASSERT_TRUE(camera.WaitForTalkBackBytes(16000, 10000));
        talk.Stop();
    }
    {
        CTwoWayAudio talk(endpoint, account, 0, std::make_unique<CFileAudioInput>(dir.File("tone48k.wav")), window.Id());
        ASSERT_TRUE(talk.Start());
        // The camera counts sessions from its start, so the second one is this talk's first.
        ASSERT_TRUE(camera.WaitForTalkBackSessions(2, 10000));
        for (int i = 0; i < 5000 && camera.TalkBackChunks().empty() ; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        talk.Stop();
    }
    const auto sessions = camera.TalkBackSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].type, 1);
    EXPECT_EQ(sessions[1].type, 0);
    EXPECT_TRUE(sessions[0].accepted && sessions[1].accepted);
    std::string pcm;
    // Only the first session carries PCM; mu-law bytes from the second would break the sample
    // comparison.
    for (const auto& chunk : camera.TalkBackChunks())
        if (chunk.session == 0) pcm += chunk.bytes;
    ASSERT_GE(pcm.size(), 16000u);
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // The bytes are plain char here, which may be signed. Without the inner casts a low byte
        // of 0x80 would extend to 0xFF80 and overwrite the high byte.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | static_cast<std::uint8_t>(pcm[i + 1]) << 8);
        ASSERT_EQ(sample, input[(i / 2) % input.size()]) << i;
    }

    camera.SetTalkBackRefusal("BUSY");
    CTwoWayAudio refused(endpoint, account, 0, std::make_unique<CFileAudioInput>(dir.File("tone48k.wav")), window.Id());
    ASSERT_TRUE(refused.Start());
    // Two accepted sessions came before, so four means a first refusal and one retry, at indexes 2
    // and 3.
    ASSERT_TRUE(camera.WaitForTalkBackSessions(4, 10000));
    refused.Stop();
    const auto all = camera.TalkBackSessions();
    EXPECT_FALSE(all[2].accepted);
    EXPECT_GE(all[3].arrival - all[2].arrival, std::chrono::milliseconds(290));
    window.Pump();
    // At least one, since how many refusals are reported depends on when Stop lands.
    EXPECT_GE(std::count(posted.begin(), posted.end(), kMsgPlayerTwoWayBusy), 1);
}

}  // namespace
