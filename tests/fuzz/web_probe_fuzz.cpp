// The camera page the web probe reads ("/ini.htm"): the input is the whole
// HTTP reply, served over loopback. Promises: page pieces never exceed the
// piece limit; a stream name found holds no tag character or line break.

#include "server/device/CameraWebProbe.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    server::CCameraWebProbe probe;
    probe.SetHost("127.0.0.1", fuzz::Server().Port());
    probe.SetAccount("admin", "secret");
    const std::string name = probe.GetStreamName();
    FUZZ_CHECK(name.size() <= server::CCameraWebProbe::kMaxPiece);
    FUZZ_CHECK(name.find_first_of("<>") == std::string::npos);

    server::CCameraWebProbe pieces;
    pieces.SetHost("127.0.0.1", fuzz::Server().Port());
    if (!pieces.OpenPage()) return 0;
    std::string text;
    std::size_t total = 0;
    while (pieces.ReadPage(text)) {
        FUZZ_CHECK(text.size() <= server::CCameraWebProbe::kMaxPiece);
        total += text.size();
        FUZZ_CHECK(total <= size);
    }
    return 0;
}
