#pragma once
// Reader of .avs record files (JPEG pictures in stream pieces): every unit is
// a frame; fast play skips 2, 4, 8, 16 or 32 pictures by the index.

#include "server/RecordFileReader.h"

namespace server {

class CJpegFrameReader : public CRecordFileReader {
public:
    bool StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) override;
    bool NextFrame(RecordFrame& frame, int mode, int wrap) override;
    bool PreviousFrame(RecordFrame& frame, int mode, int wrap) override;
    bool Seek(RecordFrame& frame, int seconds) override;

protected:
    void ScanIndex() override;
    bool ReadFrame(RecordFrame& frame) override;

private:
    // How many pictures one step moves in a mode.
    static std::size_t StepOf(int mode);

    std::size_t position_ = 0;  // the next entry to read
};

}  // namespace server
