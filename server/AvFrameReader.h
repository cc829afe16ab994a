#pragma once
// Reader of .av record files: whole frames assembled from the stream pieces,
// stepped forwards and backwards by the key-frame index and sought by time.
//
// Modes of NextFrame/PreviousFrame: 1 every frame with sound; 2 and 3 every
// video frame; 4, 5, 6 the first half, quarter, eighth of each key frame's
// predicted frames, then the next key frame.

#include "server/RecordFileReader.h"

namespace server {

class CAvFrameReader : public CRecordFileReader {
public:
    bool StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) override;
    bool NextFrame(RecordFrame& frame, int mode, int wrap) override;
    bool PreviousFrame(RecordFrame& frame, int mode, int wrap) override;
    bool Seek(RecordFrame& frame, int seconds) override;

protected:
    void ScanIndex() override;
    bool ReadFrame(RecordFrame& frame) override;

private:
    // The jump of modes 4-6 to the next key frame once enough of this key
    // frame's predicted frames were answered.
    void CountPredicted(int mode);
    // Moves to index entry `entry` and reads the frame there; the empty
    // frame when the entry is missing or broken.
    bool AnswerEntry(RecordFrame& frame, std::size_t entry);

    // Key frames passed since the file's start, counting from 1 (0 before
    // the first); predicted frames read since the last key frame.
    std::size_t position_ = 0;
    int predicted_ = 0;
    bool configSeen_ = false;
};

}  // namespace server
