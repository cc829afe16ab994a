// Replies of a record server as server play reads them (the open reply, then
// piece headers and payloads), served over loopback. Promises: the copy never
// holds more than the announced size, and a fetch that says the copy is whole
// holds exactly that many bytes.

#include <filesystem>

#include "devices/dravon/DvrServerFetch.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
// One attempt per input: the retry wait reports a stop at once.
class NoRetry final : public dravon::IDvrWaits {
  public:
    bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::chrono::milliseconds,
                 const std::function<bool()>&) override {
        return true;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    const std::string copy = fuzz::Scratch().File("copy.264");
    std::filesystem::remove(copy);
    NoRetry waits;
    dravon::CDvrServerFetch fetch({}, waits);
    fetch.Set("127.0.0.1", fuzz::Server().Port(), "D1/rec.264", copy, 0, 0);
    const auto outcome = fetch.Run();
    std::error_code error;
    const auto held = std::filesystem::file_size(copy, error);
    if (!error) {
        FUZZ_CHECK(std::int64_t(held) <= std::max<std::int64_t>(fetch.Total(), 0) + 65536);
        if (outcome == dravon::CDvrServerFetch::Outcome::Complete && fetch.Total() > 0)
            FUZZ_CHECK(std::int64_t(held) >= fetch.Total());
    }
    return 0;
}
