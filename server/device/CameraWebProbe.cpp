/*
 * Fetches one web page from a camera and searches its text for a stream name. GetStreamName drives
 * the rest: OpenPage sends the request, ReadPage cuts the page into pieces of text, and NextByte
 * feeds it from a buffer refilled in blocks. Host and account must be set before the call.
 */
#include "server/device/CameraWebProbe.h"

#include "common/Base64.h"

#include <cstdint>

namespace server {

namespace {
constexpr platform::Milliseconds kTimeout{10000};
const char* const kStreamKeys[] = {"streamname1=",    "streamname2=",    "streamname3=",
                                   "webstreamname1=", "webstreamname2=", "webstreamname3="};
}  // namespace

CCameraWebProbe::~CCameraWebProbe() = default;

void CCameraWebProbe::SetHost(const std::string& host, int port) {
    host_ = host;
    port_ = port;
}

void CCameraWebProbe::SetAccount(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

bool CCameraWebProbe::OpenPage() {
    http_ = std::make_unique<platform::HttpClient>(platform::HttpTimeouts{kTimeout, kTimeout, kTimeout});
    buffer_.clear();
    bufferPos_ = 0;
    pageBytes_ = 0;
    // The port is an int but goes out as 16 bits: unchecked, 65616 would become 80.
    if (port_ < 1 || port_ > 65535) return false;
    platform::HttpGet get;
    get.path = "/ini.htm";
    get.authorization = common::BasicAuthorization(user_, password_);
    if (!http_->Get(host_, static_cast<uint16_t>(port_), get).Ok()) return false;
    return http_->Response().code == 200;
}

bool CCameraWebProbe::NextByte(char& byte) {
    if (bufferPos_ == buffer_.size()) {
        // The limit is tested before each block of up to 4096 bytes, so a page can pass kMaxPage
        // by at most 4095 bytes.
        if (!http_ || pageBytes_ >= kMaxPage) return false;
        buffer_.resize(4096);
        bufferPos_ = 0;
        const platform::HttpReadResult read = http_->Read(buffer_.data(), buffer_.size());
        if (read.status != platform::HttpStatus::Ok || read.size == 0) {
            buffer_.clear();
            return false;
        }
        buffer_.resize(read.size);
        pageBytes_ += read.size;
    }
    byte = buffer_[bufferPos_++];
    return true;
}

bool CCameraWebProbe::ReadPage(std::string& text) {
    text.clear();
    bool inTag = false;
    char byte = 0;
    while (NextByte(byte)) {
        if (byte == '>') return true;
        if (byte == '<') inTag = true;
        // Text beyond kMaxPiece is dropped, but reading goes on to the closing bracket so that the
        // next piece starts in the right place.
        if (!inTag && text.size() < kMaxPiece) text.push_back(byte);
    }
    return false;
}

std::string CCameraWebProbe::GetStreamName() {
    http_.reset();
    std::string result;
    if (OpenPage()) {
        std::string piece;
        while (result.empty() && ReadPage(piece)) {
            if (piece.find("PSIA") == std::string::npos) continue;
            for (const char* key : kStreamKeys) {
                if (piece.find(key) != std::string::npos) {
                    result = piece;
                    break;
                }
            }
        }
    }
    http_.reset();
    // From "<br>streamname1=a@PSIA/1<br>" the first piece is empty, the second is
    // "streamname1=a@PSIA/1", and "PSIA/1" is left here. Without an "@" the whole piece is
    // returned.
    if (const size_t at = result.find('@'); at != std::string::npos) result.erase(0, at + 1);
    return result;
}

std::string CCameraWebProbe::GetMacAddress() const {
    return "WEBMAC" + host_ + ":" + std::to_string(static_cast<uint16_t>(port_));
}

}  // namespace server
