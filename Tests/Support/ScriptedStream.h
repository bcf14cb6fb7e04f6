#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"
#include "Interface/FourCC.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"

StreamInfo VideoStreamInfo(uint32_t fourcc, int width, int height, double frameRate = 0);
StreamInfo AudioStreamInfo(int sampleRate, int channels, EAudioDeviceType deviceType = AUDIO_DEVICE_OUTPUT);
StreamInfo DataStreamInfo(uint32_t fourcc);

/// A stream of both generations that delivers what the test gives it. It fails the test unless each LockFrame is
/// followed by one UnlockFrame. Give it more faces with scombase::Extends.
class ScriptedStream
    : public scombase::Component<ICaptureStreamEx, ICaptureStream, ICaptureStreamControl, ICaptureStreamProperty> {
public:
    explicit ScriptedStream(const StreamInfo& description, NLEScreenRecordingStreamType type = RECORD_TYPE_UNKNOWN)
        : info(description), recordType(type) {}
    ~ScriptedStream() override;

    // The script. Set it before another thread has the stream.
    StreamInfo info;
    NLEScreenRecordingStreamType recordType;
    HRESULT initResult = S_OK;
    HRESULT startResult = S_OK;
    std::atomic<HRESULT> lockResult = S_OK;
    /// Runs first in each LockFrame, on the consumer's thread. It may call Show or Queue.
    std::function<void()> onLock;
    std::function<void(int code, void* arg)> onControl;

    /// What every LockFrame lends from now on, while nothing is queued: a screen's latest picture.
    void Show(OwnedFrame frame);
    /// Lent once, oldest first: sound, or records.
    void Queue(OwnedFrame frame);
    /// Queues interleaved samples in the stream's format, stamped `pts` and with their duration.
    void QueueSound(std::span<const int16_t> samples, int64_t pts);

    /// Whether all that was queued has been lent and given back.
    bool IsDrained() const;
    /// The control codes received, in order.
    std::vector<int> Controls() const;
    std::atomic<int> inits = 0;
    std::atomic<int> starts = 0;
    std::atomic<int> locks = 0;

    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* out) override;
    StreamInfo* GetStreamInfo() override { return &info; }
    HRESULT Control(int code, void* arg) override;
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) override;

    /// This object as one stream or the other, where a call would be ambiguous.
    ICaptureStreamEx* Ex() { return this; }
    ICaptureStream* Older() { return this; }

private:
    mutable CCritical m_lock;
    std::shared_ptr<OwnedFrame> m_shown;
    std::deque<std::shared_ptr<OwnedFrame>> m_queued;
    std::shared_ptr<OwnedFrame> m_lent;
    bool m_bLocked = false;
    std::vector<int> m_controls;
};
