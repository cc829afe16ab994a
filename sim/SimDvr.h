#pragma once
// A simulated DVR of either family for the DVR SDK stand-ins: account, model
// code, MAC and model name, live streams in the DVR stream format with real
// H.264 and mu-law sound, record files on every day, and faults on demand.
// Register it with outside::dvr::RegisterDevice.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/dvr/DvrBackend.h"
#include "sim/DvrH264.h"

namespace sim {

struct SimDvrOptions {
    outside::dvr::DvrFamily family = outside::dvr::DvrFamily::Brax;
    std::string user = "admin";
    std::string password = "admin";
    std::uint32_t deviceKind = 0x1000101;
    std::uint32_t modelCode = 0x2026203;  // 8 channels
    int netDvrChannels = 8;               // channel count of a NetDvr2 device
    int width = 352;
    int height = 288;
    int frameRate = 25;
    int keyInterval = 25;
    int liveIntervalMs = 40;
    std::size_t maxPiece = 0;  // 0: one frame per piece; else pieces of at most this size
    std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::string modelName = "HA8-SIM";
    int filesPerDay = 4;        // Brax record files per channel and day
    int recordFrames = 50;      // frames in each record file
};

class CSimDvr : public outside::dvr::IDvrDevice {
public:
    explicit CSimDvr(SimDvrOptions options = {});

    // Faults.
    void FailLogins(int count) { failLogins_ = count; }
    void FailStarts(int count) { failStarts_ = count; }
    void RefuseDownloads(int error) { downloadError_ = error; }  // 0: accept
    void CutFirstTransferAt(std::size_t byte) { cutAt_ = byte; }
    // Transfers that resume the named file part way are refused with error
    // (0: accepted again).
    void RefuseResumes(const std::string& name, int error);
    void LoseStream(int channel);             // the next read reports a loss
    void HoldLive(bool hold) { holdLive_ = hold; }  // live reads deliver nothing while held
    void FailGetState(int count) { failStates_ = count; }
    void SetState(const std::uint8_t state[8]);
    void InjectGarbage(int channel, std::vector<std::uint8_t> bytes);
    // A solid picture (BT.601 full-range Y, Cb, Cr) instead of the pattern.
    void SetSolidColour(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);
    void AddNetDvrFiles(int channel, std::uint32_t firstStart, int count, std::uint32_t spacing);

    // The picture a channel shows (planar 4:2:0: luma, Cb, Cr).
    std::vector<std::uint8_t> SourcePicture(int channel) const;
    // The content of a record file, as a download delivers it.
    std::shared_ptr<const std::vector<std::uint8_t>> RecordFile(const std::string& name);
    int Logins() const { return logins_; }
    int Transfers() const { return transfers_; }

    // outside::dvr::IDvrDevice
    outside::dvr::DvrFamily Family() const override { return options_.family; }
    int Login(const std::string& user, const std::string& password, outside::dvr::DvrIdentity& identity) override;
    int ChannelCount() const override;
    int StartLive(int channel) override;
    void StopLive(int channel) override;
    int ReadLive(int channel, std::vector<std::uint8_t>& piece) override;
    int LiveIntervalMs() const override { return options_.liveIntervalMs; }
    int GetState(std::uint8_t state[8]) override;
    int Ptz(int channel, int code, int value) override;
    int OpenSound(int channel) override;
    int Calendar(int year, int month, std::uint32_t& dayMask) override;
    int Search(std::uint32_t channelMask, const HI_SEARCH_TIME& start, const HI_SEARCH_TIME& end,
               std::vector<HI_SEARCH_ENTRY>& entries) override;
    int BeginTransfer(const std::string& name, std::uint64_t offset, outside::dvr::DvrTransferPlan& plan) override;
    int Configuration(std::vector<std::uint8_t>& record) override;
    int SystemAttributes(std::uint8_t attributes[HI_SYSTEM_ATTR_SIZE]) override;
    int DeviceInfo(std::uint8_t* info, std::size_t size) override;
    int NetworkParams(std::uint8_t* params, std::size_t size) override;
    std::vector<outside::dvr::NetDvrFile> RecordFiles(int channel, std::uint32_t start, std::uint32_t end) override;
    std::vector<std::uint8_t> Picture(int channel, int& width, int& height) override;

    struct PtzCall {
        int channel, code, value;
    };
    std::vector<PtzCall> PtzCalls() const;

private:
    struct Channel {
        bool live = false;
        bool lose = false;
        bool headerSent = false;
        int frame = 0;
        std::vector<std::uint8_t> queue;
        std::vector<std::uint8_t> garbage;
        std::shared_ptr<CDvrH264Writer> writer;
    };
    std::vector<std::uint8_t> MakeStream(int channel, int frames);
    void AppendFrame(std::vector<std::uint8_t>& out, int channel, int frame, CDvrH264Writer& writer);
    static std::string FileName(int channel, int year, int month, int day, int hour);

    SimDvrOptions options_;
    mutable std::mutex mutex_;
    std::map<int, Channel> channels_;
    std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> files_;
    std::map<std::string, int> transfersOf_;
    std::vector<outside::dvr::NetDvrFile> netFiles_;
    std::vector<PtzCall> ptzCalls_;
    std::uint8_t state_[8] = {};
    bool solid_ = false;
    std::uint8_t solidColour_[3] = {};
    // Fault switches: set by tests while the SDK's threads read them.
    std::atomic<int> failLogins_{0};
    std::atomic<int> failStarts_{0};
    std::atomic<int> failStates_{0};
    std::atomic<int> downloadError_{0};
    std::atomic<std::size_t> cutAt_{0};
    std::string refusedResume_;  // guarded by mutex_
    int resumeError_ = 0;
    std::atomic<int> logins_{0};
    std::atomic<int> transfers_{0};
    std::atomic<bool> holdLive_{false};
};

}  // namespace sim
