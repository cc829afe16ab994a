// Feeds bytes to the card-server record splitter in reads of varying size and
// every record through each field reader.
#include "common/CardRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::CCardDropCounter drops;
    common::CCardRecordSplitter splitter(&drops);
    std::size_t at = 0;
    std::size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    while (at < size) {
        const std::size_t chunk = step < size - at ? step : size - at;
        at += splitter.Append(data + at, chunk);
        step = step * 3 + 1;
        if (step > 300000) step = 1;
        while (auto record = splitter.Next()) {
            (void)common::CardRecordCode(*record);
            (void)common::ParseCardLoginReply(*record);
            (void)common::ParseCardLiveData(*record);
            (void)common::ParseCardRecordedData(*record);
            (void)common::ParseCardPieceEnd(*record);
            (void)common::ParseCardDayMap(*record);
        }
    }
    return 0;
}
