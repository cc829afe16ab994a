/*
 * Plays a whole DVR in memory: it checks logins, makes H.264 and mu-law streams from a computed
 * test picture, serves record files that come into being when first asked for, and fails on
 * request. Live reads and record files share one frame builder, AppendFrame, which draws on
 * SourcePicture. A channel must pass through StartLive before ReadLive yields bytes. One mutex
 * guards the channels, the file cache and the scripted state; SourcePicture takes it too, so code
 * that holds it must let go before building frames.
 */
#include "sim/SimDvr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/DvrStream.h"
#include "common/G711.h"

namespace sim {

using outside::dvr::DvrFamily;

namespace {

int ChannelCountOf(std::uint32_t modelCode) {
    static const std::map<std::uint32_t, int> table = {
        {0x1020500, 1}, {0x1020501, 1}, {0x2026201, 1}, {0x2026211, 1}, {0x2026221, 1}, {0x2026231, 1},
        {0x2026241, 1}, {0x2026251, 1}, {0x1010200, 4}, {0x1030607, 4}, {0x2016100, 4}, {0x2026202, 4},
        {0x2026212, 4}, {0x2026222, 4}, {0x2026232, 4}, {0x2026242, 4}, {0x2026252, 4}, {0x2046300, 4},
        {0x2066602, 4}, {0x2079602, 4}, {0x2079612, 4}, {0x2091112, 4}, {0x1010300, 8}, {0x1030601, 8},
        {0x1030606, 8}, {0x2026203, 8}, {0x2026213, 8}, {0x2026223, 8}, {0x2026233, 8}, {0x2026243, 8},
        {0x2026253, 8}, {0x2066603, 8}, {0x2079603, 8}, {0x2079613, 8}, {0x1030600, 16}};
    const auto it = table.find(modelCode);
    // A model the SDK does not know still streams a channel in the simulator.
    return it == table.end() ? 1 : it->second;
}

// Callers check that month is 1 to 12 first, since month 0 would index in front of the table.
// February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[(month - 1) % 12];
}

}  // namespace

CSimDvr::CSimDvr(SimDvrOptions options) : options_(std::move(options)) {
    // Sizes go down to whole 16-pixel macroblocks, at least one: 360 becomes 352 and 10 becomes
    // 16. This also keeps them even for the halved chroma planes.
    options_.width = std::max(16, options_.width / 16 * 16);
    options_.height = std::max(16, options_.height / 16 * 16);
    options_.keyInterval = std::max(1, options_.keyInterval);
    options_.frameRate = std::clamp(options_.frameRate, 1, 31);
}

// Takes no lock: options_ does not change after the constructor. StartLive and Ptz rely on this,
// as they call here with mutex_ held.
int CSimDvr::ChannelCount() const {
    return options_.family == DvrFamily::NetDvr2 ? options_.netDvrChannels : ChannelCountOf(options_.modelCode);
}

// A scripted failure is used up before the account is looked at, so after FailLogins(2) the next
// two logins fail even with the right password.
int CSimDvr::Login(const std::string& user, const std::string& password, outside::dvr::DvrIdentity& identity) {
    ++logins_;
    std::lock_guard lock(mutex_);
    if (failLogins_ > 0) {
        --failLogins_;
        return int(HI_ERR_FAILED);
    }
    if (user != options_.user || password != options_.password) return int(HI_ERR_FAILED);
    identity.deviceKind = options_.deviceKind;
    identity.modelCode = options_.modelCode;
    identity.third = 0;
    return 0;
}

void CSimDvr::SetSolidColour(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    std::lock_guard lock(mutex_);
    solid_ = true;
    solidColour_[0] = y;
    solidColour_[1] = cb;
    solidColour_[2] = cr;
}

// Luma climbs from left to right, alternate 32-row bands are 20 brighter, and the channel number
// adds 3 per step, so channels can be told apart unless a solid colour is set. Locks mutex_, which
// is not recursive, so the caller must not hold it.
std::vector<std::uint8_t> CSimDvr::SourcePicture(int channel) const {
    const int w = options_.width, h = options_.height;
    std::vector<std::uint8_t> picture(std::size_t(w) * h * 3 / 2);
    std::uint8_t* luma = picture.data();
    std::uint8_t* cb = luma + std::size_t(w) * h;
    std::uint8_t* cr = cb + std::size_t(w / 2) * (h / 2);
    std::lock_guard lock(mutex_);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            luma[std::size_t(y) * w + x] =
                solid_ ? solidColour_[0] : std::uint8_t(24 + (x * 180) / w + ((y / 32) % 2) * 20 + channel * 3);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            cb[std::size_t(y) * (w / 2) + x] = solid_ ? solidColour_[1] : std::uint8_t(64 + (y * 128) / (h / 2));
            cr[std::size_t(y) * (w / 2) + x] = solid_ ? solidColour_[2] : std::uint8_t(192 - (x * 128) / (w / 2));
        }
    return picture;
}

// Adds one video chunk and one audio chunk. With a key interval of 25, frames 0, 25 and 50 carry
// the picture and the rest are skip frames, so a change of picture waits for the next key frame.
// The chunk's channel number keeps two bits: channel 5 goes out as 1.
void CSimDvr::AppendFrame(std::vector<std::uint8_t>& out, int channel, int frame, CDvrH264Writer& writer) {
    const bool key = frame % options_.keyInterval == 0;
    const auto video = key ? writer.KeyFrame(SourcePicture(channel)) : writer.SkipFrame();
    const auto chunk = common::MakeDvrVideoChunk(channel & 3, key, video);
    out.insert(out.end(), chunk.begin(), chunk.end());
    // One frame's worth of sound: a 440 Hz tone in mu-law voice frames.
    const int samples = std::min(510, 8000 / options_.frameRate / 2 * 2);
    std::vector<std::uint8_t> voice(4 + std::size_t(samples));
    voice[0] = 0;
    voice[1] = 1;
    // This byte holds half the sample count, which is why the count is even and capped at 510,
    // whose half is 255. At 25 frames a second there are 320 samples, stored as 160; at 10 the cap
    // turns 800 into 510.
    voice[2] = std::uint8_t(samples / 2);
    for (int i = 0; i < samples; ++i) {
        const int n = frame * samples + i;
        const int phase = (n * 440 * 16 / 8000) % 16;
        const int level = phase < 8 ? phase * 1000 - 4000 : (15 - phase) * 1000 - 3500;
        voice[4 + std::size_t(i)] = common::LinearToMuLaw(std::int16_t(level));
    }
    const auto audio = common::MakeDvrAudioChunk(channel & 3, voice);
    out.insert(out.end(), audio.begin(), audio.end());
}

std::vector<std::uint8_t> CSimDvr::MakeStream(int channel, int frames) {
    common::DvrStreamInfo info;
    info.frameRate = options_.frameRate;
    info.resolutionCode = options_.width == 352 && options_.height == 288 ? 2
                          : options_.width == 176 && options_.height == 144 ? 3
                          : options_.width == 720 && options_.height == 576 ? 0
                                                                             : 7;
    auto out = common::MakeDvrHeader(info);
    CDvrH264Writer writer(options_.width, options_.height);
    for (int f = 0; f < frames; ++f) AppendFrame(out, channel, f, writer);
    return out;
}

// The channel is checked first, so a bad one does not use up a scripted failure. A restart drops
// queued bytes and counts from frame 0 again with a new header, but garbage injected beforehand
// stays and goes out with the first frame.
int CSimDvr::StartLive(int channel) {
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel >= ChannelCount()) return int(HI_ERR_BAD_ARGUMENT);
    if (failStarts_ > 0) {
        --failStarts_;
        return int(HI_ERR_FAILED);
    }
    Channel& ch = channels_[channel];
    ch.live = true;
    ch.lose = false;
    ch.headerSent = false;
    ch.frame = 0;
    ch.queue.clear();
    // A new object rather than a reset: a ReadLive that is building a frame outside the lock keeps
    // the old writer alive through its own shared_ptr.
    ch.writer = std::make_shared<CDvrH264Writer>(options_.width, options_.height);
    return 0;
}

void CSimDvr::StopLive(int channel) {
    std::lock_guard lock(mutex_);
    channels_[channel].live = false;
}

void CSimDvr::LoseStream(int channel) {
    std::lock_guard lock(mutex_);
    channels_[channel].lose = true;
}

void CSimDvr::InjectGarbage(int channel, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    channels_[channel].garbage = std::move(bytes);
}

// Returns the size of the piece, 0 when there is nothing to send, or -1 once for a lost stream.
// The queue gets one more frame only when it is empty and is then cut up by maxPiece: 2500 bytes
// with a limit of 1000 leave in reads of 1000, 1000 and 500.
int CSimDvr::ReadLive(int channel, std::vector<std::uint8_t>& piece) {
    piece.clear();
    std::unique_lock lock(mutex_);
    Channel& ch = channels_[channel];
    if (!ch.live || holdLive_) return 0;
    if (ch.lose) {
        ch.lose = false;
        ch.live = false;
        return -1;
    }
    if (ch.queue.empty()) {
        if (!ch.headerSent) {
            common::DvrStreamInfo info;
            info.frameRate = options_.frameRate;
            info.resolutionCode = options_.width == 352 ? 2 : options_.width == 176 ? 3 : 0;
            ch.queue = common::MakeDvrHeader(info);
            ch.headerSent = true;
        }
        const int frame = ch.frame++;
        std::vector<std::uint8_t> garbage = std::exchange(ch.garbage, {});
        std::shared_ptr<CDvrH264Writer> writer = ch.writer;
        // Needed for more than speed: SourcePicture locks mutex_ again on key frames and would
        // deadlock here. ch stays valid meanwhile, as map nodes do not move and nothing here
        // erases from channels_.
        lock.unlock();
        // Only the SDK's live thread of this channel reads it, so the frame is
        // made outside the lock.
        std::vector<std::uint8_t> bytes;
        AppendFrame(bytes, channel, frame, *writer);
        lock.lock();
        ch.queue.insert(ch.queue.end(), garbage.begin(), garbage.end());
        ch.queue.insert(ch.queue.end(), bytes.begin(), bytes.end());
    }
    const std::size_t n = options_.maxPiece ? std::min(options_.maxPiece, ch.queue.size()) : ch.queue.size();
    piece.assign(ch.queue.begin(), ch.queue.begin() + std::ptrdiff_t(n));
    ch.queue.erase(ch.queue.begin(), ch.queue.begin() + std::ptrdiff_t(n));
    return int(n);
}

void CSimDvr::SetState(const std::uint8_t state[8]) {
    std::lock_guard lock(mutex_);
    std::memcpy(state_, state, 8);
}

int CSimDvr::GetState(std::uint8_t state[8]) {
    std::lock_guard lock(mutex_);
    if (failStates_ > 0) {
        --failStates_;
        return int(HI_ERR_FAILED);
    }
    std::memcpy(state, state_, 8);
    return 0;
}

int CSimDvr::Ptz(int channel, int code, int value) {
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel >= ChannelCount()) return int(HI_ERR_BAD_ARGUMENT);
    ptzCalls_.push_back({channel, code, value});
    return 0;
}

std::vector<CSimDvr::PtzCall> CSimDvr::PtzCalls() const {
    std::lock_guard lock(mutex_);
    return ptzCalls_;
}

int CSimDvr::OpenSound(int channel) {
    return channel >= 0 && channel < ChannelCount() ? 0 : int(HI_ERR_BAD_ARGUMENT);
}

int CSimDvr::Calendar(int year, int month, std::uint32_t& dayMask) {
    if (month < 1 || month > 12) return int(HI_ERR_BAD_ARGUMENT);
    const int days = DaysInMonth(year, month);
    // Bit 0 is day 1, and the whole month is marked because RecordFile can make a file for any
    // day: 29 days give 0x1FFFFFFF.
    dayMask = days >= 32 ? 0xFFFFFFFFu : (1u << days) - 1;
    return 0;
}

std::string CSimDvr::FileName(int channel, int year, int month, int day, int hour) {
    char name[64];
    std::snprintf(name, sizeof name, "/mnt/rec/ch%02d_%04d%02d%02d_%02d00.nvr", channel, year, month, day, hour);
    return name;
}

// Gives null for a name that does not scan or a channel out of range. Content is built without the
// lock because MakeStream needs it free; if two threads build the same file, emplace keeps the
// first and both get that one. The cache keeps the bytes the same between a transfer and its
// resume.
std::shared_ptr<const std::vector<std::uint8_t>> CSimDvr::RecordFile(const std::string& name) {
    int channel = 0, year = 0, month = 0, day = 0, hour = 0;
    if (std::sscanf(name.c_str(), "/mnt/rec/ch%2d_%4d%2d%2d_%2d00.nvr", &channel, &year, &month, &day, &hour) != 5 ||
        channel < 0 || channel >= ChannelCount())
        return nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(name);
        if (it != files_.end()) return it->second;
    }
    auto content = std::make_shared<const std::vector<std::uint8_t>>(MakeStream(channel, options_.recordFrames));
    std::lock_guard lock(mutex_);
    return files_.emplace(name, content).first->second;
}

int CSimDvr::Search(std::uint32_t channelMask, const HI_SEARCH_TIME& start, const HI_SEARCH_TIME&,
                    std::vector<HI_SEARCH_ENTRY>& entries) {
    // The year counts from 1900 and the month from 0, as in struct tm. Only the start's day is
    // searched.
    const int year = start.year + 1900, month = start.month + 1, day = start.day;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return int(HI_ERR_BAD_ARGUMENT);
    const int seconds = std::max(1, options_.recordFrames / options_.frameRate);
    for (int channel = 0; channel < std::min(32, ChannelCount()); ++channel) {
        if (!(channelMask & (1u << channel))) continue;
        for (int i = 0; i < options_.filesPerDay; ++i) {
            // Spreads the files over the day: 4 files start at hours 0, 6, 12 and 18.
            const int hour = i * 24 / std::max(1, options_.filesPerDay);
            const std::string name = FileName(channel, year, month, day, hour);
            const auto content = RecordFile(name);
            HI_SEARCH_ENTRY entry{};
            entry.size = std::uint32_t(content->size());
            entry.value = std::uint32_t(channel);
            std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
            entry.startHour = std::uint8_t(hour);
            entry.endHour = std::uint8_t(hour);
            entry.endMinute = std::uint8_t(seconds / 60);
            entry.endSecond = std::uint8_t(seconds % 60);
            entries.push_back(entry);
        }
    }
    return 0;
}

void CSimDvr::RefuseResumes(const std::string& name, int error) {
    std::lock_guard lock(mutex_);
    refusedResume_ = name;
    resumeError_ = error;
}

// Refusals come first and leave plan untouched. RecordFile locks mutex_ itself, so it is called
// between the two locked parts. transfers_ counts accepted transfers only.
int CSimDvr::BeginTransfer(const std::string& name, std::uint64_t offset, outside::dvr::DvrTransferPlan& plan) {
    {
        std::lock_guard lock(mutex_);
        if (downloadError_ != 0) return downloadError_;
        if (offset > 0 && resumeError_ != 0 && name == refusedResume_) return resumeError_;
    }
    auto content = RecordFile(name);
    if (!content) return int(HI_ERR_BAD_ARGUMENT);
    ++transfers_;
    plan.content = content;
    plan.endAt = content->size();
    std::lock_guard lock(mutex_);
    const std::size_t cutAt = cutAt_.load();
    // While a cut is set, a file's first transfer ends there and later ones run on. With a cut at
    // 1000 in a file of 5000 bytes, the first stops at 1000 and a resume gets the other 4000. A
    // first transfer starting at or past the cut stays whole.
    if (cutAt != 0 && transfersOf_[name]++ == 0 && cutAt > offset) plan.endAt = std::min(cutAt, content->size());
    return 0;
}

int CSimDvr::Configuration(std::vector<std::uint8_t>& record) {
    record.assign(HI_CONFIG_SIZE, 0);
    std::memcpy(&record[4], options_.mac, 6);
    std::snprintf(reinterpret_cast<char*>(&record[8200]), 64, "%s", options_.modelName.c_str());
    return 0;
}

int CSimDvr::SystemAttributes(std::uint8_t attributes[HI_SYSTEM_ATTR_SIZE]) {
    std::memset(attributes, 0, HI_SYSTEM_ATTR_SIZE);
    std::memcpy(attributes + 9, options_.mac, 6);
    return 0;
}

int CSimDvr::DeviceInfo(std::uint8_t* info, std::size_t size) {
    if (size < 71) return 1;
    std::memset(info, 0, size);
    info[70] = std::uint8_t(ChannelCount());
    return 0;
}

int CSimDvr::NetworkParams(std::uint8_t* params, std::size_t size) {
    if (size < 18) return 1;
    std::memset(params, 0, size);
    std::snprintf(reinterpret_cast<char*>(params), 18, "%02X:%02X:%02X:%02X:%02X:%02X", options_.mac[0],
                  options_.mac[1], options_.mac[2], options_.mac[3], options_.mac[4], options_.mac[5]);
    return 0;
}

void CSimDvr::AddNetDvrFiles(int channel, std::uint32_t firstStart, int count, std::uint32_t spacing) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t start = firstStart + std::uint32_t(i) * spacing;
        // Ends are inclusive, so neighbours touch without overlapping: from 600 with spacing 60
        // come 600 to 659 and 660 to 719. The last field starts at 1000 again with each call.
        netFiles_.push_back({channel, start, start + spacing - 1, 1000u + std::uint32_t(i)});
    }
}

std::vector<outside::dvr::NetDvrFile> CSimDvr::RecordFiles(int channel, std::uint32_t start, std::uint32_t end) {
    std::lock_guard lock(mutex_);
    std::vector<outside::dvr::NetDvrFile> found;
    for (const auto& file : netFiles_)
        if (file.channel == channel && file.startTime <= end && file.endTime >= start) found.push_back(file);
    return found;
}

std::vector<std::uint8_t> CSimDvr::Picture(int channel, int& width, int& height) {
    if (channel < 0 || channel >= ChannelCount()) return {};
    auto picture = SourcePicture(channel);
    width = options_.width;
    height = options_.height;
    // Format 6 carries Cr before Cb.
    const std::size_t lumaSize = std::size_t(width) * height, chromaSize = lumaSize / 4;
    std::vector<std::uint8_t> yv12(picture.size());
    std::memcpy(yv12.data(), picture.data(), lumaSize);
    std::memcpy(yv12.data() + lumaSize, picture.data() + lumaSize + chromaSize, chromaSize);
    std::memcpy(yv12.data() + lumaSize + chromaSize, picture.data() + lumaSize, chromaSize);
    return yv12;
}

}  // namespace sim
