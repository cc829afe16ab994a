#pragma once
// Asks a stream-name camera for its stream name: fetches "/ini.htm" with the
// camera's account (Basic authorisation) and takes the first piece of page
// text, between two tags, that names a stream ("streamname1=" ...
// "webstreamname3=") and holds "PSIA"; the name is what follows its first "@".

#include "platform/HttpClient.h"

#include <cstddef>
#include <memory>
#include <string>

namespace server {

class CCameraWebProbe {
public:
    static constexpr size_t kMaxPiece = 64 * 1024;
    static constexpr size_t kMaxPage = 4 * 1024 * 1024;

    CCameraWebProbe() = default;
    ~CCameraWebProbe();
    CCameraWebProbe(const CCameraWebProbe&) = delete;
    CCameraWebProbe& operator=(const CCameraWebProbe&) = delete;

    void SetHost(const std::string& host, int port);
    void SetAccount(const std::string& user, const std::string& password);

    // Requests the page; true when the camera answers 200.
    bool OpenPage();
    // The text up to the next tag, the tag consumed; false at the end of the
    // page (text after the last tag is never delivered) or on an error.
    bool ReadPage(std::string& text);

    // Empty when the page cannot be fetched or names no stream.
    std::string GetStreamName();
    // A key that stands in for the MAC address of such a camera, derived from
    // its address and port so that two cameras get two keys.
    std::string GetMacAddress() const;

private:
    bool NextByte(char& byte);

    std::unique_ptr<platform::HttpClient> http_;
    std::string buffer_;
    size_t bufferPos_ = 0;
    size_t pageBytes_ = 0;
    std::string host_;
    int port_ = 80;
    std::string user_;
    std::string password_;
};

}  // namespace server
