#pragma once
// Reader that hands out a file as it lies on disk, 64 KiB a frame, each
// behind a made-up piece header (record files of devices whose format the
// server does not read). It has no index and goes forwards only.

#include "server/RecordFileReader.h"

namespace server {

class CRawFileReader : public CRecordFileReader {
public:
    static constexpr std::size_t kChunk = 65536;

    bool StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) override;
    bool NextFrame(RecordFrame& frame, int mode, int wrap) override;
    bool PreviousFrame(RecordFrame& frame, int mode, int wrap) override;
    bool Seek(RecordFrame& frame, int seconds) override;

protected:
    bool LoadTrailerIndex() override { return true; }
    void ScanIndex() override {}
    bool ReadFrame(RecordFrame& frame) override;

private:
    std::uint64_t rawPosition_ = 0;
};

}  // namespace server
