// The audio player over the capturing output: decoding by format, silence,
// draining without a device, volume and a prompt stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/G711.h"
#include "player/AudioPlayer.h"

namespace {

using namespace std::chrono_literals;

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(queue.Init(64u << 10, 8u << 10, false));
        queue.GetWritePos(writer);
    }
    void Push(int format, const std::vector<std::uint8_t>& bytes) {
        if (!bytes.empty()) std::memcpy(writer.data, bytes.data(), bytes.size());
        writer.type = static_cast<std::uint32_t>(format);
        writer.length = static_cast<std::uint32_t>(bytes.size());
        queue.Push(writer);
    }
    // The samples after the leading silence the player made while the queue was empty.
    static std::vector<std::int16_t> Sound(const std::vector<std::int16_t>& all) {
        std::size_t i = 0;
        while (i < all.size() && all[i] == 0) ++i;
        return {all.begin() + static_cast<long>(i), all.end()};
    }

    player::DataPathState state;
    player::CABuffer queue;
    player::FrameRecord writer;
};

TEST_F(AudioPlayerTest, DecodesRecordsInOrderByTheirFormat) {
    auto output = std::make_unique<player::CCaptureAudioOutput>();
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output));
    std::vector<std::uint8_t> mulaw(400);
    for (std::size_t i = 0; i < mulaw.size(); ++i) mulaw[i] = static_cast<std::uint8_t>(i * 3 + 1);
    Push(65, {});     // the format record of a configuration: nothing to play
    Push(65, mulaw);  // 400 samples
    Push(66, {0xD5, 0x55, 0x2A});
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(capture->WaitForSamples(4000, 5s));
    player.Stop();
    const auto sound = Sound(capture->Samples());
    ASSERT_GE(sound.size(), 403u);
    for (std::size_t i = 0; i < 400; ++i) {
        if (common::MuLawToLinear(mulaw[i]) == 0) continue;  // may be taken for leading silence
        ASSERT_EQ(sound[i], common::MuLawToLinear(mulaw[i])) << i;
    }
    EXPECT_EQ(sound[400], common::AlawToLinear(0xD5));
    EXPECT_EQ(sound[401], common::AlawToLinear(0x55));
    EXPECT_EQ(sound[402], common::AlawToLinear(0x2A));
    for (std::size_t i = 403; i < sound.size(); ++i) ASSERT_EQ(sound[i], 0) << i;  // then silence
    EXPECT_EQ(capture->Samples().size() % 384, 0u);  // whole 768-byte blocks
    EXPECT_GE(capture->Resets(), 1);
}

TEST_F(AudioPlayerTest, G726RecordsOf24kbitGiveTenSamplesAWord) {
    auto output = std::make_unique<player::CCaptureAudioOutput>();
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output));
    std::vector<std::uint8_t> codes(8, 0x5A);
    Push(33, codes);  // 20 samples
    Push(33, std::vector<std::uint8_t>(6, 0x5A));  // 10 samples, 2 bytes left over
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(capture->WaitForSamples(2000, 5s));
    player.Stop();
    const auto sound = Sound(capture->Samples());
    std::size_t last = sound.size();
    while (last > 0 && sound[last - 1] == 0) --last;
    EXPECT_GE(last, 25u);
    EXPECT_LE(last, 30u);
}

TEST_F(AudioPlayerTest, SwitchedOffOrHeldItDrainsAndPlaysSilence) {
    for (const bool hold : {false, true}) {
        auto output = std::make_unique<player::CCaptureAudioOutput>();
        auto* capture = output.get();
        player::CAudioPlayer player(queue, state, std::move(output));
        state.enableAudio = hold;
        ASSERT_TRUE(player.Start());  // Start clears the hold flag ...
        state.audioHold = hold;       // ... which the video player then sets
        for (int i = 0; i < 5; ++i) Push(65, std::vector<std::uint8_t>(300, 0x10));
        ASSERT_TRUE(capture->WaitForSamples(3000, 5s));
        // Drained all the same. Silence blocks go on while the queue is empty,
        // so the samples alone do not show that the records were taken.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (queue.Count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        player.Stop();
        EXPECT_EQ(queue.Count(), 0u) << hold;
        for (const auto s : capture->Samples()) ASSERT_EQ(s, 0) << hold;
        queue.GetWritePos(writer);
        state.audioHold = false;
    }
}

TEST_F(AudioPlayerTest, OpensItsDeviceOnlyOnceTheSoundIsOn) {
    auto output = std::make_unique<player::CCaptureAudioOutput>();
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output), player::CAudioPlayer::OpenWhen::SoundOn);
    state.enableAudio = false;
    ASSERT_TRUE(player.Start());
    const auto half = static_cast<std::size_t>(queue.MaxCount() / 2);
    for (std::size_t i = 0; i < half; ++i) Push(65, std::vector<std::uint8_t>(100, 0x20));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (queue.Count() >= half && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_LT(queue.Count(), half) << "drained without a device";
    EXPECT_FALSE(capture->IsOpen());
    EXPECT_TRUE(capture->Samples().empty());
    // Sound on: the records that go on arriving wake the player, which opens
    // the device and plays. They come one by one as from a live stream: the
    // player may still be draining when the sound goes on and take some of
    // them, so a fixed count would not always fill half the queue again.
    state.enableAudio = true;
    deadline = std::chrono::steady_clock::now() + 5s;
    bool played = false;
    while (!played && std::chrono::steady_clock::now() < deadline) {
        Push(65, std::vector<std::uint8_t>(100, 0x20));
        played = capture->WaitForSamples(100, 5ms);
    }
    ASSERT_TRUE(played);
    EXPECT_TRUE(capture->IsOpen());
    player.Stop();
}

TEST_F(AudioPlayerTest, WithoutADeviceTheQueueIsDrained) {
    player::CAudioPlayer player(queue, state, std::make_unique<player::CNullAudioOutput>());
    for (int i = 0; i < 6; ++i) Push(65, std::vector<std::uint8_t>(100, 0x20));
    ASSERT_TRUE(player.Start());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (queue.Count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(queue.Count(), 0u);
    player.Stop();
}

TEST_F(AudioPlayerTest, WithoutADeviceALiveQueueIsDrainedWhenHalfFullAndStopEndsTheWait) {
    player::CAudioPlayer player(queue, state, std::make_unique<player::CNullAudioOutput>());
    ASSERT_TRUE(player.Start());
    // Pushed while the player waits for records: the push that fills half
    // the queue wakes it, and it empties the queue. (Records pushed after
    // that stay until the queue is half full again.)
    const auto half = static_cast<std::size_t>(queue.MaxCount() / 2);
    ASSERT_GT(half, 1u);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < half; ++i) Push(65, std::vector<std::uint8_t>(100, 0x20));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (queue.Count() >= half && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_LT(queue.Count(), half) << round;
    }
    // Stop wakes the waiting player (it would hang here otherwise).
    EXPECT_TRUE(player.Stop(5000));
}

TEST_F(AudioPlayerTest, VolumeAttenuatesInHundredthsOfADecibel) {
    auto output = std::make_unique<player::CCaptureAudioOutput>();
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output));
    player.SetVolume(-602);  // half the amplitude
    Push(64, {0x00, 0x40, 0x00, 0xC0});  // 16384, -16384
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(capture->WaitForSamples(1000, 5s));
    player.Stop();
    const auto sound = Sound(capture->Samples());
    ASSERT_GE(sound.size(), 2u);
    EXPECT_NEAR(sound[0], 8192, 5);
    EXPECT_NEAR(sound[1], -8192, 5);
    player.SetVolume(5);
    EXPECT_EQ(player.Volume(), 0);
    player.SetVolume(-20000);
    EXPECT_EQ(player.Volume(), -10000);
}

// The source drops the queue for a jump while the player is in the middle of
// a record: neither the rest of that record nor the one queued behind it is
// played, only the sound queued after the jump. The device takes a block
// every 30 ms, so the two records before the jump would last about 1.3 s.
TEST_F(AudioPlayerTest, SoundQueuedBeforeAJumpIsNotPlayedAfterIt) {
    auto output = std::make_unique<player::CCaptureAudioOutput>(30ms);
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output));
    constexpr std::uint8_t kBefore = 0x10;
    constexpr std::uint8_t kAfter = 0x90;
    const std::int16_t before = common::MuLawToLinear(kBefore);
    const std::int16_t after = common::MuLawToLinear(kAfter);
    ASSERT_NE(before, after);
    ASSERT_NE(before, 0);
    ASSERT_NE(after, 0);
    Push(65, std::vector<std::uint8_t>(8000, kBefore));
    Push(65, std::vector<std::uint8_t>(8000, kBefore));
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(capture->WaitForSamples(384, 5s));  // playing the first record
    queue.DropForJump(writer);
    const std::size_t atJump = capture->Samples().size();
    Push(65, std::vector<std::uint8_t>(800, kAfter));
    ASSERT_TRUE(capture->WaitForSamples(atJump + 16000, 30s));
    player.Stop();
    const auto samples = capture->Samples();
    // The block the player may have been decoding at the jump may still
    // hold sound from before; a margin of two blocks.
    const std::size_t cut = atJump + 2 * 384;
    ASSERT_GT(samples.size(), cut);
    for (std::size_t i = cut; i < samples.size(); ++i) ASSERT_NE(samples[i], before) << i;
    EXPECT_EQ(std::count(samples.begin(), samples.end(), after), 800);
}

TEST_F(AudioPlayerTest, StopsPromptlyWhileTheDeviceIsSlow) {
    auto output = std::make_unique<player::CCaptureAudioOutput>(std::chrono::milliseconds(60000));
    auto* capture = output.get();
    player::CAudioPlayer player(queue, state, std::move(output));
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(capture->WaitForSamples(384, 5s));  // the first block waits for a minute
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(player.Stop(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
