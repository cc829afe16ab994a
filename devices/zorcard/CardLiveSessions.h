#pragma once
// The live sessions: one channel over its own connection (mode 0), all
// channels over one connection shown in windows the host names (mode 2), and
// one channel through a mode-2 window (mode 3).

#include "devices/zorcard/CardAudio.h"
#include "devices/zorcard/CardDecoderThread.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "devices/zorcard/CardSession.h"

#include <QPointer>
#include <array>
#include <memory>

namespace zorcard {

class CCardLiveSession : public CCardSession {
public:
    explicit CCardLiveSession(CCardPlayer& player);
    ~CCardLiveSession() override;
    bool Start() override;
    void Stop() override;
    void SetEnableAudio(long enable) override;
    void PtzControl(int type, int value) override;

protected:
    void OnRecord(CardConnection& connection, std::string_view record, int code) override;
    void OnClosed(CardConnection& connection) override;

private:
    CardRingBuffer video_;
    CardRingBuffer audio_;
    CardDecoderContext context_;
    std::unique_ptr<CCardDecoderThread> decoder_;
    std::unique_ptr<CCardAudio> sound_;
    CardConnection* viewConnection_ = nullptr;  // for PtzControl
    int viewChannel_ = -1;
};

class CCardMultiLiveSession : public CCardSession {
public:
    explicit CCardMultiLiveSession(CCardPlayer& player);
    ~CCardMultiLiveSession() override;
    bool Start() override;
    void Stop() override;
    void SetEnableAudio(long enable) override;
    void PtzControl(int type, int value) override;
    void OnOpenVideo(int ch, CZORCardControlCtrl* window, int n) override;
    void OnCloseVideo(int ch, CZORCardControlCtrl* window) override;
    void OnOpenAudio(int ch) override;
    void OnCloseAudio(int ch) override;
    void OnPtzControl(int ch, int type, int value) override;

    CCardDecoderThread* Decoder(int ch) { return ch >= 0 && ch < 32 ? decoders_[static_cast<size_t>(ch)].get() : nullptr; }

protected:
    void OnRecord(CardConnection& connection, std::string_view record, int code) override;

private:
    void StartChannel(CardConnection& connection, int ch);

    std::array<CardRingBuffer, common::kCardMaxChannels> video_;
    CardRingBuffer audio_;
    std::array<CardDecoderContext, common::kCardMaxChannels> contexts_;
    std::array<std::unique_ptr<CCardDecoderThread>, common::kCardMaxChannels> decoders_;
    std::unique_ptr<CCardAudio> sound_;
    bool loggedInBefore_ = false;
};

// Modes 3, 5 and 6 share this: wait (on the window's thread) for the video
// source's login, 50 ms at a time, at most 100 times, then attach. The source
// is held so that its destruction is seen: calls to a gone source do nothing.
class CCardBoundSession : public CCardSession {
public:
    explicit CCardBoundSession(CCardPlayer& player, const char* word);
    bool Start() override;

protected:
    void OnRecord(CardConnection&, std::string_view, int) override {}
    virtual void OnSourceReady() = 0;
    CZORCardControlCtrl* SourceWindow() const;

private:
    void Poll(int round);
    const char* word_;
};

class CCardChannelLiveSession : public CCardBoundSession {
public:
    explicit CCardChannelLiveSession(CCardPlayer& player);
    ~CCardChannelLiveSession() override;
    void SetEnableAudio(long enable) override;
    void PtzControl(int type, int value) override;
    void OnCloseVideo(int ch, CZORCardControlCtrl* window) override;

protected:
    void OnSourceReady() override;

private:
    bool attached_ = false;
};

}  // namespace zorcard
