// Every decoder of the record server's remote protocol. The first byte picks
// the structure, the rest is its bytes (zero-filled when short). Promise:
// once written, a decoded value reads back and writes again unchanged.

#include <array>
#include <cstring>

#include "common/RemoteProtocol.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

template <typename Row>
void RoundTrip(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, Row::kSize> bytes{};
    std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    // A text that fills its whole field is read whole but written with its
    // terminator, one byte shorter; after one write every value must stay.
    const Row row = Row::Decode(std::span<const std::uint8_t, Row::kSize>(bytes));
    const auto encoded = row.Encode();
    const Row written = Row::Decode(std::span<const std::uint8_t, Row::kSize>(encoded));
    const auto again = written.Encode();
    FUZZ_CHECK(again == encoded);
    FUZZ_CHECK(Row::Decode(std::span<const std::uint8_t, Row::kSize>(again)) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 10;
    ++data;
    --size;
    switch (pick) {
        case 0: RoundTrip<common::RemoteRequest>(data, size); break;
        case 1: RoundTrip<common::UserRow>(data, size); break;
        case 2: RoundTrip<common::GroupRow>(data, size); break;
        case 3: RoundTrip<common::CameraRow>(data, size); break;
        case 4: RoundTrip<common::PermissionRow>(data, size); break;
        case 5: RoundTrip<common::EMapRow>(data, size); break;
        case 6: RoundTrip<common::RecordFileEntry>(data, size); break;
        case 7: RoundTrip<common::RecordStreamRange>(data, size); break;
        case 8: {
            std::array<std::uint8_t, common::LoginReply::kSize - 4> bytes{};
            std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
            const common::LoginReply reply = common::LoginReply::DecodeAfterStatus(bytes);
            const auto encoded = reply.Encode();
            FUZZ_CHECK(common::DecodeInt32(std::span<const std::uint8_t, 4>(encoded.data(), 4)) == 1);
            const auto written = common::LoginReply::DecodeAfterStatus(
                std::span<const std::uint8_t, common::LoginReply::kSize - 4>(encoded.data() + 4, encoded.size() - 4));
            FUZZ_CHECK(written.user.USER_PassWord.empty());  // never sent
            FUZZ_CHECK(written.Encode() == encoded);
            break;
        }
        default: {
            std::array<std::uint8_t, 4> word{};
            std::memcpy(word.data(), data, std::min<std::size_t>(size, 4));
            const std::int32_t value = common::DecodeInt32(word);
            FUZZ_CHECK(common::EncodeInt32(value) == word);
            (void)common::RecordStreamEndHeader::IsEnd(word);
            break;
        }
    }
    return 0;
}
