#pragma once
// Turns a record file pair (.mv4 video, .ma4 16-bit PCM at 8000 Hz) into an
// AVI file on a worker thread: one video chunk per picture, cut where the
// decoder cuts (the first holding every header before the first picture),
// DIVX/DX50 at the stream's own rate, key-frame flags on I pictures only,
// then the sound. When the AVI was written and closed without error the pair
// is deleted; MsgRecordFileDone goes to the parent with lParam 0, or 1 when
// the export failed (the pair is kept). Destroying the exporter stops the
// worker: the partial AVI and the pair stay, and nothing is posted.

#include "devices/common/CardThread.h"
#include "platform/Message.h"

#include <string>

namespace zorcard {

// The pair ToAvi picks from a source path: "…mv4" is the video and "…ma4"
// the sound, either way round; any other path is the video without sound.
void CardRecordPair(const std::string& source, std::string* video, std::string* sound);

class CCardAviExporter : public devices::CCardThread {
public:
    CCardAviExporter(platform::WindowId window, platform::WindowId parent);
    ~CCardAviExporter() override;

    int ToAvi(const std::string& source, const std::string& target);
    int Run() override;

private:
    // 0 done, 1 failed, -1 aborted, -2 no video file.
    int Export();

    const platform::WindowId window_;
    const platform::WindowId parent_;
    std::string target_, video_, sound_;
};

}  // namespace zorcard
