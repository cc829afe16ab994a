/*
 * Plays a record file from this PC. Start trims the source to a path and starts a worker, whose
 * Run finds the audio channel, measures the file and hands both to playback_. Run ends once play
 * has begun; from then on the jump, pause, speed and sound calls act on playback_ directly. Stop
 * ends the worker before it closes the decoder.
 */
#include "devices/dravon/DvrFilePlaySession.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrSessionFactory.h"

namespace dravon {

namespace {
CDvrPlaybackControl::Options FileOptions(const CDvrPlayer& player) {
    CDvrPlaybackControl::Options options;
    options.parent = player.Settings().parent;
    options.control = player.Settings().window;
    options.postLengthWithPosition = true;
    options.initialLengthValue = 1000;
    return options;
}
}  // namespace

std::unique_ptr<CDvrSession> MakeDvrFilePlaySession(CDvrPlayer& player) {
    return std::make_unique<CDvrFilePlaySession>(player);
}

CDvrFilePlaySession::CDvrFilePlaySession(CDvrPlayer& player)
    : CDvrSession(player), playback_(FileOptions(player)) {}

// The worker uses playback_, which is destroyed before the base class part, so the worker has to
// be ended here.
CDvrFilePlaySession::~CDvrFilePlaySession() {
    CDvrFilePlaySession::Stop();
}

bool CDvrFilePlaySession::Start() {
    Stop();
    std::size_t first = 0;
    const std::string& source = player_.Source();
    while (first < source.size() && std::isspace(static_cast<unsigned char>(source[first]))) ++first;
    path_ = source.substr(first);
    // Cleared after the old worker has gone and before the new one starts, so the new run's own
    // mark is not wiped.
    runEnded_ = false;
    return StartWorker();
}

bool CDvrFilePlaySession::Stop(int waitMs) {
    // The worker goes first: it may be opening the decoder.
    const bool inTime = CDvrSession::Stop(waitMs);
    playback_.StopPlayback();
    return inTime;
}

int CDvrFilePlaySession::AudioChannelOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    in.seekg(512);
    if (!in) return -1;
    static const char* const kTags[] = {"0dcH264", "1dcH264", "1wb", "2wb", "3wb"};
    // Blocks of 8192 bytes, searched as one stream: a tag may span two blocks
    // and its channel digit lie in the block before, so the last 8 bytes stay.
    std::vector<char> window;
    std::vector<char> block(8192);
    for (;;) {
        in.read(block.data(), std::streamsize(block.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        window.insert(window.end(), block.begin(), block.begin() + got);
        // Starts at 1 because the byte before a tag is its channel digit: "21wb" matches "1wb"
        // with '2' before it and gives channel 2.
        for (std::size_t at = 1; at < window.size(); ++at) {
            for (const char* tag : kTags) {
                const std::size_t length = std::strlen(tag);
                if (at + length > window.size() || std::memcmp(window.data() + at, tag, length) != 0)
                    continue;
                const int channel = window[at - 1] - '0';
                // Only a channel digit starts a chunk; anything else is data that looks like a tag.
                if (channel >= 0 && channel <= 3) return channel;
            }
        }
        // The longest tag has 7 bytes, so 8 hold it together with its digit.
        window.erase(window.begin(), window.end() - std::ptrdiff_t(std::min<std::size_t>(window.size(), 8)));
    }
    return -1;
}

int CDvrFilePlaySession::Run() {
    // Sets the flag on every way out of Run, the early returns included.
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = true; }
    } ended{runEnded_};
    const int channel = AudioChannelOf(path_);
    if (channel == -1) return 0;
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    if (error) return 0;
    playback_.SetFile(path_, std::int64_t(size), path_, channel);
    playback_.StopPlayback();
    playback_.Play();
    return 0;
}

int CDvrFilePlaySession::SnapShot(long, long, long, const std::string& path) {
    return playback_.SnapShot(path);
}

}  // namespace dravon
