/*
 * Plays and records a camera stream by passing calls to the player control inside window_, and
 * reads the times of record files directly from disk. Playing, stopping, recording and the text
 * overlay do nothing or return 0 unless created_ is set; the file time queries work without it.
 * Play needs a stream address set beforehand.
 */
#include "outside/pelvane/IPCameraDecoder.h"

#include "outside/pelvane/AvsFile.h"

#include <algorithm>

namespace outside {

CIPCameraDecoder::CIPCameraDecoder(QWidget* parent, const std::string& playerLibrary)
    : window_(parent), created_(window_.Create(playerLibrary)) {}

CIPCameraDecoder::~CIPCameraDecoder() {
    if (!created_) return;
    // A record still open gets its trailer before the control goes.
    window_.Control().Record2(0, {}, 0, 0);
    window_.Stop();
}

void CIPCameraDecoder::SetAccountsPassword(const std::string& user, const std::string& password) {
    window_.SetAccountsPassword(user, password);
}

int CIPCameraDecoder::Play(int frameRate) {
    if (!created_ || streamAddress_.empty()) return 0;
    // The old playback ends before the source changes.
    window_.Stop();
    window_.SetSource(streamAddress_);
    return window_.Play(frameRate);
}

void CIPCameraDecoder::Stop() {
    if (created_) window_.Stop();
}

void CIPCameraDecoder::ShowOSD(int on, const std::string& text) {
    if (created_) window_.ShowOSD(on, text);
}

int CIPCameraDecoder::Record2(int start, const char* path) {
    if (!created_) return 0;
    if (start == 0) return window_.Control().Record2(0, {}, 0, 0);
    if (path == nullptr || *path == '\0') return 0;
    return window_.Control().Record2(1, path, 0, 0);
}

std::int64_t CIPCameraDecoder::GetRecTotalSize() {
    return created_ ? window_.Control().GetRecTotalSize() : 0;
}

std::uint32_t CIPCameraDecoder::GetFileStartTime(const std::string& path) const {
    const auto times = ReadAvsFileTimes(path);
    return times ? times->firstTime : 0;
}

std::int32_t CIPCameraDecoder::GetFileRecTime(const std::string& path) const {
    const auto times = ReadAvsFileTimes(path);
    // The times are unsigned, so a last time before the first would wrap to a huge length; the cap
    // below keeps the result within a positive int32_t.
    if (!times || times->lastTime < times->firstTime) return 0;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(times->lastTime - times->firstTime, 0x7FFFFFFF));
}

}  // namespace outside
