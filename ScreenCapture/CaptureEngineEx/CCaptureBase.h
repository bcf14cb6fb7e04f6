#pragma once

#include <memory>

#include "Common/Threading/BaseThread.h"
#include "Interface/Engines.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/PlugInEncoder.h"
#include "ScreenCapture/CaptureEngineEx/MessageTarget.h"
#include "ScreenCapture/CaptureEngineEx/Timeline.h"

namespace CaptureEngineEx {

/// What all encode filters have: an input, a track, an encoder plug-in, and a thread that lives from Init to Close.
///
/// One thread sets a filter up, before Start. Start, Pause, Resume and Abort act on the timeline, and so on every
/// filter of the recording; they may come from any thread.
class CCaptureBase : public scombase::Component<IEncodeFilter, IEncodeFilterEx>, protected BaseThread {
public:
    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT Pause() override;
    HRESULT Resume() override;
    HRESULT Abort() override;
    HRESULT StopAbort() override;
    HRESULT StopNotice() override;
    HRESULT Close() override;

    HRESULT SetInputStream(ICaptureStreamEx* stream) override;
    HRESULT GetInputStream(ICaptureStreamEx** stream) override;
    HRESULT SetOutputStream(ICaptureESStream* track) override;
    HRESULT SetEncodeSetting(const _StreamEncodeSetting* setting) override;
    HRESULT GetEncodeSetting(_StreamEncodeSetting* setting) override;
    HRESULT SetFileFormat(uint32_t fourcc) override;
    HRESULT GetFileFormat(uint32_t* fourcc) override;
    HRESULT SetRecordType(NLEScreenRecordingStreamType type) override;
    HRESULT GetRecordType(NLEScreenRecordingStreamType* type) override;
    HRESULT SetQuality(CaptureQuality quality) override;
    HRESULT SetCropRect(tagRECT rect) override;
    HRESULT GetExtradata(_EncoderExtradata** extradata) override;
    HRESULT SetCallback(CaptureMessageCallback callback, void* user) override;

    const _StreamEncodeSetting& Setting() const { return m_EncodeSetting; }
    bool IsInitialised() const { return m_bInited; }
    /// Whether it has all that it needs to record: a successful Init, and a track.
    bool CanRecord() const { return m_bInited && m_pOutputESStream; }
    /// Whether Init failed for want of a thread.
    bool LacksThread() const { return m_bLacksThread; }
    /// Whether the track has been given anything.
    bool HasWritten() const { return m_bHasWritten; }

protected:
    /// How long a filter waits before it asks an empty source again.
    static constexpr uint32_t kPollMilliseconds = 1;

    CCaptureBase(const char* threadName, std::shared_ptr<Timeline> timeline)
        : BaseThread(threadName), m_pTimeline(std::move(timeline)) {}

    /// The filter's work, on its thread, from Start until soon after IsAborted(). Not run if Close comes first.
    virtual void Record() = 0;
    /// Ends the thread and nothing else. The destructor of the class that defines Record() begins with it.
    void EndThread();

    /// After a normal stop: calls `take` until it answers that the source holds nothing more. It also begins the
    /// ending, which the drain after it shares.
    template <class Take>
    void TakeTail(Take take) {
        // Far more than a source queues. One that never runs dry must not keep the recording from ending.
        constexpr int kMostFrames = 4096;
        BeginEnding();
        for (int taken = 0; taken < kMostFrames && !m_bStopAbort && !IsEndingOverdue("tail"); ++taken) {
            if (!take()) return;
        }
    }
    /// The tail and the drain of a stop take no longer than kLongestEnding together, so that a slow encoder cannot
    /// hold Stop up: the track is closed with what it has by then.
    void BeginEnding();
    /// Whether the ending has taken too long. Logs that, and what was being done, once.
    bool IsEndingOverdue(const char* what);

    bool HasEncoder() const { return m_encoder.CanEncode(); }
    /// Whether the last input given to Encode is lost: see PlugInEncoder::HasLostLast.
    bool HasLostEncoded() const { return m_encoder.HasLostLast(); }
    /// The encoder's output, valid until the next call; null if it has none yet, or there is no encoder.
    const MEDIA_FRAME* Encode(const MEDIA_FRAME* input, int** packetSizes = nullptr) {
        return m_encoder.Encode(input, packetSizes);
    }
    /// Reads the encoder's configuration anew into m_extradata.
    void CreateExtraData();
    /// Does nothing without a track.
    void Write(const MEDIA_FRAME& frame, const int* packetSizes = nullptr);
    void ReportRecordTime(int64_t ticks) const;

    const std::shared_ptr<Timeline> m_pTimeline;
    ComPtr<ICaptureStreamEx> m_pSrcStream;
    ComPtr<ICaptureESStream> m_pOutputESStream;
    _StreamEncodeSetting m_EncodeSetting{};
    NLEScreenRecordingStreamType m_nRecordType = RECORD_TYPE_UNKNOWN;
    CaptureQuality m_nQuality = CAPTURE_QUALITY_NORMAL;
    tagRECT m_rcCrop{};
    OwnedExtradata m_extradata;
    std::atomic<bool> m_bStopAbort = false;

private:
    void svc() final;

    bool PrepareInput();
    void CompleteVideoSetting(const StreamInfo& source);
    bool NeedsEncoder(const StreamInfo& source) const;
    bool OpenEncoder();
    /// False if no plug-in has the codec.
    bool CallInit(uint32_t entry);

    uint32_t m_nFileFormat = 0;
    MessageTarget m_callback;
    PlugInEncoder m_encoder;
    bool m_bInited = false;
    bool m_bLacksThread = false;
    std::atomic<bool> m_bStartCalled = false;
    std::atomic<bool> m_bHasWritten = false;
    int64_t m_llEndingDeadline = INT64_MAX;  ///< On the filter's thread.
    bool m_bEndingCut = false;
    posix_event m_startEvent;
};

}  // namespace CaptureEngineEx
