// HTTP replies as the platform client reads them (status line, headers, body
// by length, chunks or until close), served over loopback. Promises: an
// accepted head has a three-digit code and at most the header limit; a body
// read whole with a plain Content-Length has exactly that length.

#include <charconv>

#include "platform/HttpClient.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    platform::HttpLimits limits;
    limits.maxLineLength = 1024;
    limits.maxHeaderCount = 20;
    platform::HttpClient client(platform::HttpTimeouts{platform::Milliseconds{5000}, platform::Milliseconds{5000},
                                                       platform::Milliseconds{5000}},
                                limits);
    platform::HttpGet get;
    get.path = "/vdata.v";
    if (!client.Get("127.0.0.1", static_cast<std::uint16_t>(fuzz::Server().Port()), get).Ok()) return 0;
    const platform::HttpResponse& response = client.Response();
    FUZZ_CHECK(response.code >= 100 && response.code <= 999);
    FUZZ_CHECK(response.headers.size() <= limits.maxHeaderCount);
    std::string body;
    if (!client.ReadAll(body, 1u << 20).Ok()) return 0;
    const auto length = response.Header("Content-Length");
    const auto coding = response.Header("Transfer-Encoding");
    const bool noBody = response.code < 200 || response.code == 204 || response.code == 304;
    if (length && !coding && !noBody) {
        std::size_t expected = 0;
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), expected);
        if (error == std::errc() && end == length->data() + length->size()) FUZZ_CHECK(body.size() == expected);
    }
    if (noBody) FUZZ_CHECK(body.empty());
    return 0;
}
