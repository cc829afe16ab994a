// A first-family DVR device against the simulated DVR: the stream header
// split, recording with its trailer, loss and reconnection on virtual time,
// shared-stream devices and unknown models.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "common/AvRecordFile.h"
#include "common/DvrStream.h"
#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSnapshot.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/QueueReceiver.h"
#include "sim/SimDvr.h"

using namespace dravon;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The times of a record file as the recording server's tail reader sees them.
std::optional<common::RecordTail> Tail(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    auto tail = common::ReadRecordTail(fd);
    ::close(fd);
    return tail;
}

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// PSNR of two pictures of the same size in the same byte form.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return squared == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / squared);
}

class DvrDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::dvr::ClearRegistry();
        folder_ = std::filesystem::temp_directory_path() / ("dravon_device_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        device_.reset();
        if (handle_) HI_DVR_NET_Close_Device(handle_);
        outside::dvr::ClearRegistry();
        std::filesystem::remove_all(folder_);
    }
    void Open(sim::SimDvrOptions options = {}) {
        dvr_ = std::make_shared<sim::CSimDvr>(options);
        outside::dvr::RegisterDevice("192.168.1.10", 9000, dvr_);
        std::uint32_t kind = 0, model = 0, third = 0;
        handle_ = HI_DVR_NET_Open_Device("192.168.1.10", 9000, 9000, "admin", "admin", &kind, &model, &third, 0,
                                         nullptr, 10003, 1);
        ASSERT_NE(handle_, 0u);
        device_ = std::make_unique<CDvrDevice>(handle_, kind, model, clock_, waits_);
        device_->SetWindows(receiver_.Id(), 77);
        device_->SetAccount("admin", "admin", false);
    }
    // Handles posted messages until `done` holds (hang bound only).
    template <typename Pred>
    bool PumpUntil(Pred done) {
        for (int i = 0; i < 2000 && !done(); ++i) receiver_.Receive(10ms);
        return done();
    }

    platform::ManualClock clock_{std::time_t(1000)};
    CVirtualWaits waits_;
    std::vector<std::uint32_t> messages_;
    platform::QueueReceiver receiver_{[this](const platform::Message& m) {
        EXPECT_EQ(m.sender, 77u);
        messages_.push_back(m.number);
        return std::int64_t(0);
    }};
    std::shared_ptr<sim::CSimDvr> dvr_;
    HI_HANDLE handle_ = 0;
    std::unique_ptr<CDvrDevice> device_;
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(DvrDeviceTest, HeaderSplitRecordLayoutAndTrailer) {
    sim::SimDvrOptions options;
    Open(options);
    dvr_->HoldLive(true);
    ASSERT_EQ(device_->StartChannel(2), 0);
    const std::string path = (folder_ / "rec.264").string();
    ASSERT_EQ(device_->StartRecord(2, path), 1);
    std::vector<std::uint8_t> first(300), second(300);
    for (std::size_t i = 0; i < 300; ++i) {
        first[i] = std::uint8_t(i);
        second[i] = std::uint8_t(i + 300);
    }
    device_->OnData(2, first.data(), 300);  // header only
    EXPECT_EQ(device_->RecordedBytes(2), 0);
    clock_.SetNow(std::time_t(1600));
    device_->OnData(2, second.data(), 300);  // 212 complete the header, 88 follow
    EXPECT_EQ(device_->RecordedBytes(2), 600);
    EXPECT_EQ(device_->RecordedSeconds(), 600);
    ASSERT_EQ(device_->StopRecord(2), 1);
    const auto file = ReadFile(path);
    ASSERT_EQ(file.size(), 600u + 16u);
    for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(file[i], std::uint8_t(i)) << i;
    const auto times = Tail(path);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->firstTime, 1000u);
    EXPECT_EQ(times->lastTime, 1600u);

    // A record started again on an existing longer file is cut at its end;
    // one stopped before the header completed holds only the trailer.
    device_->OnData(2, nullptr, -1);  // loss resets the header
    EXPECT_EQ(device_->StopChannel(2), 1);
    ASSERT_EQ(device_->StartChannel(2), 0);
    ASSERT_EQ(device_->StartRecord(2, path), 1);
    device_->OnData(2, first.data(), 100);
    ASSERT_EQ(device_->StartRecord(2, path), 1);  // recording already: stops it
    EXPECT_FALSE(device_->IsRecording(2));
    EXPECT_EQ(ReadFile(path).size(), 16u);
}

// What a record holds on disk while it is written: bytes wait in the file's
// buffer for at most a second of arrivals, so a crash loses at most that.
TEST_F(DvrDeviceTest, RecordedBytesReachTheFileWithinASecond) {
    Open();
    dvr_->HoldLive(true);
    ASSERT_EQ(device_->StartChannel(1), 0);
    const std::string path = (folder_ / "flush.264").string();
    ASSERT_EQ(device_->StartRecord(1, path), 1);
    const std::vector<std::uint8_t> bytes(CDvrDevice::kHeaderSize + 100, 0x31);
    auto onDisk = [&] { return std::filesystem::file_size(path); };
    device_->OnData(1, bytes.data(), static_cast<int>(bytes.size()));  // the header and 100 bytes
    EXPECT_EQ(onDisk(), 0u) << "buffered";
    clock_.Advance(999ms);
    device_->OnData(1, bytes.data(), 100);
    EXPECT_EQ(onDisk(), 0u) << "the oldest bytes are not a second old yet";
    clock_.Advance(1ms);
    device_->OnData(1, bytes.data(), 100);
    EXPECT_EQ(onDisk(), CDvrDevice::kHeaderSize + 300) << "a second after the oldest, everything is written";
    clock_.Advance(500ms);
    device_->OnData(1, bytes.data(), 100);
    clock_.Advance(999ms);
    device_->OnData(1, bytes.data(), 100);
    EXPECT_EQ(onDisk(), CDvrDevice::kHeaderSize + 300);
    clock_.Advance(1ms);
    device_->OnData(1, bytes.data(), 100);
    EXPECT_EQ(onDisk(), CDvrDevice::kHeaderSize + 600);
    ASSERT_EQ(device_->StopRecord(1), 1);
    EXPECT_EQ(onDisk(), CDvrDevice::kHeaderSize + 600 + common::kRecordTailSize);
}

TEST_F(DvrDeviceTest, LiveLossReconnectsOnVirtualTimeAndRecordsAStreamFfmpegDecodes) {
    sim::SimDvrOptions options;
    options.liveIntervalMs = 2;
    options.keyInterval = 10;
    Open(options);
    const std::string path = (folder_ / "live.264").string();
    bool wantRecord = false;
    std::mutex wishLock;
    device_->SetRecordWish([&] {
        std::lock_guard lock(wishLock);
        return std::make_pair(wantRecord, path);
    });
    ASSERT_EQ(device_->StartChannel(1), 0);
    {
        std::lock_guard lock(wishLock);
        wantRecord = true;  // the data callback opens the record itself
    }
    ASSERT_TRUE(PumpUntil([&] { return device_->RecordedBytes(1) > 400000; }));
    std::vector<unsigned char> image(HI_CAPTURE_BUFFER_SIZE);
    int width = 0, height = 0;
    ASSERT_TRUE(device_->CaptureImage(1, image.data(), width, height));
    EXPECT_EQ(width, 352);
    EXPECT_EQ(height, 288);
    // The live snapshot, as the session saves it.
    const std::string shot = (folder_ / "shot.jpg").string();
    ASSERT_TRUE(SaveDvrJpeg(image.data(), width, height, shot));

    const auto waitsBefore = waits_.Total();
    dvr_->LoseStream(1);
    ASSERT_TRUE(PumpUntil([&] {
        return std::count(messages_.begin(), messages_.end(), kMsgPlayerVideoRestored) == 1;
    }));
    ASSERT_GE(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], kMsgPlayerVideoLost);
    EXPECT_EQ(messages_[1], kMsgPlayerVideoRestored);
    EXPECT_GE(waits_.Total() - waitsBefore, 3000ms);  // the first reconnect waits 3 s
    EXPECT_GE(device_->Reconnects(1), 1);
    {
        std::lock_guard lock(wishLock);
        wantRecord = false;
    }
    ASSERT_EQ(device_->StopRecord(1), 1);
    ASSERT_EQ(device_->StopChannel(1), 1);

    const auto file = ReadFile(path);
    ASSERT_GT(file.size(), 512u + 16u);
    ASSERT_TRUE(Tail(path));
    common::CDvrChunkReader reader(std::span<const std::uint8_t>(file).subspan(512, file.size() - 512 - 16));
    std::vector<std::uint8_t> h264;
    int video = 0;
    while (auto chunk = reader.Next()) {
        if (chunk->kind != common::DvrChunkKind::Video) continue;
        ++video;
        h264.insert(h264.end(), chunk->payload.begin(), chunk->payload.end());
    }
    // After the loss the stream starts again with a new header: its 512
    // bytes are not chunks and are skipped.
    EXPECT_GT(video, 2);
    const std::string raw = (folder_ / "video.h264").string();
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(h264.data()), std::streamsize(h264.size()));
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -f h264 -i " + raw + " -f null -"), "");

    // The snapshot shows what a reader of the record sees: the stream's
    // samples in the range it declares, not another.
    const std::string recordRgb = (folder_ / "record.rgb").string(), shotRgb = (folder_ / "shot.rgb").string();
    const std::string toRgb = " -frames:v 1 -f rawvideo -pix_fmt rgb24 ";
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f h264 -i " + raw + toRgb + recordRgb), "");
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + shot + toRgb + shotRgb), "");
    const double psnr = Psnr(ReadFile(recordRgb), ReadFile(shotRgb));
    std::printf("live snapshot against ffmpeg's decoding of the record: %.2f dB\n", psnr);
    EXPECT_GT(psnr, 45.0);
}

TEST_F(DvrDeviceTest, UnknownModelSharedStreamAndIdleChannels) {
    sim::SimDvrOptions unknown;
    unknown.modelCode = 0x7777777;
    Open(unknown);
    EXPECT_EQ(device_->ChannelCount(), 0);
    EXPECT_NE(device_->StartChannel(0), 0);
    EXPECT_EQ(device_->StartRecord(0, (folder_ / "x").string()), 0);
    EXPECT_EQ(device_->PtzAction(0, 1, 1), 0);
    device_.reset();
    HI_DVR_NET_Close_Device(handle_);
    handle_ = 0;

    sim::SimDvrOptions shared;
    shared.deviceKind = kSharedStreamKind;
    Open(shared);
    dvr_->HoldLive(true);
    outside::dvr::TakeCallLog();
    EXPECT_EQ(device_->OpenStreamSound(3), 1);
    const auto log = outside::dvr::TakeCallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "HI_DVR_NET_OpenStreamSound " + std::to_string(handle_) + " 0");
    // A loss on a channel that is not live is ignored.
    device_->OnData(5, nullptr, -1);
    receiver_.Pump();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(device_->SetSound(4, 1), -1);  // channel 0 has no decoder yet
}
