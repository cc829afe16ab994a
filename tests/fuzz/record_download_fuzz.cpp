// The record download's frame loop over any bytes a server may send: the
// first input byte picks the target (.av or AVI) and a split size; the rest
// is the stream after the count word. An .av target's parts joined hold
// exactly the pieces the loop took, in order.

#include "client/backup/RecordStreamSaver.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::vector<std::uint8_t> stream = input.Rest();
    const bool avi = (mode & 1) != 0;
    const std::uint64_t split = (mode & 2) ? 2000 : client::CRecordStreamSaver::kSplitBytes;
    const std::string target = fuzz::Scratch().File(avi ? "d.avi" : "d.av");

    std::size_t at = 0;
    const auto read = [&](void* to, std::size_t n) {
        if (n > stream.size() - at) return false;
        std::copy_n(stream.data() + at, n, static_cast<std::uint8_t*>(to));
        at += n;
        return true;
    };
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::atomic<bool> running{true};
    std::size_t taken = 0;  // bytes of the whole pieces handed on
    struct Parts : client::IDownloadObserver {
        std::vector<std::string> paths;
        void OnPieceTime(std::int32_t) override {}
        void OnPart(const std::string& path, std::uint64_t) override { paths.push_back(path); }
    } parts;
    {
        client::CRecordStreamSaver saver(target, avi ? client::CRecordStreamSaver::Target::Avi
                                                     : client::CRecordStreamSaver::Target::Av,
                                         INT32_MIN);
        saver.SetSplitBytes(split);
        FUZZ_CHECK(saver.Begin());
        // Count what the loop hands on: the bytes read up to the last whole piece.
        struct Counting : client::IDownloadObserver {
            IDownloadObserver* next;
            std::size_t* taken;
            const std::size_t* at;
            void OnPieceTime(std::int32_t) override { *taken = *at; }
            void OnPart(const std::string& path, std::uint64_t bytes) override { next->OnPart(path, bytes); }
        } counting;
        counting.next = &parts;
        counting.taken = &taken;
        counting.at = &at;
        saver.SetObserver(&counting);
        client::ReadRecordStream(read, saver, buffer, running);
        saver.End();
    }
    if (!avi) {
        std::vector<std::uint8_t> joined;
        for (const auto& path : parts.paths) {
            std::ifstream in(path, std::ios::binary);
            joined.insert(joined.end(), std::istreambuf_iterator<char>(in), {});
        }
        FUZZ_CHECK(joined.size() == taken);
        FUZZ_CHECK(std::equal(joined.begin(), joined.end(), stream.begin()));
    }
    for (const auto& path : parts.paths) std::remove(path.c_str());
    std::remove(target.c_str());
    return 0;
}
