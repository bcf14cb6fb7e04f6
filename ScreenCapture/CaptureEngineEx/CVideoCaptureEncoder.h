#pragma once

#include <deque>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/OwnedFrame.h"
#include "ScreenCapture/CaptureEngineEx/CCaptureBase.h"
#include "ScreenCapture/CaptureEngineEx/JpegCompressor.h"
#include "ScreenCapture/CaptureEngineEx/RgbCopy.h"
#include "ScreenCapture/CaptureEngineEx/SnapshotQueue.h"
#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"

/// Records a video stream. Its thread pulls one picture per frame interval and serves snapshots between them; in push
/// mode the source's thread does the encoding instead, and there are no snapshots.
class CVideoCaptureEncoder final
    : public scombase::Extends<CaptureEngineEx::CCaptureBase, ICaptureStreamPushFrameHandler, ICaptureSnapshot> {
public:
    explicit CVideoCaptureEncoder(std::shared_ptr<Timeline> timeline)
        : Extends("sc-video-encode", std::move(timeline)) {}
    ~CVideoCaptureEncoder() override { EndThread(); }

    /// S_FALSE if the input or the encoder cannot be started.
    HRESULT Init() override;
    /// S_FALSE without a track.
    HRESULT Start() override;
    /// Lets the first picture be taken beforehand, so that even the shortest recording has one.
    HRESULT StopNotice() override;
    HRESULT Close() override;
    HRESULT SetCallback(CaptureMessageCallback callback, void* user) override;
    /// The snapshot results and the disk's state, for a filter that is not the one to report the record time.
    void ReportEventsTo(MessageTarget target) {
        m_snapshots.ReportTo(target);
        m_events = target;
    }

    HRESULT EnablePushMode() override;
    HRESULT PushFrame(MEDIA_FRAME* frame) override;
    HRESULT SetNextPushFrameHandler(ICaptureStreamPushFrameHandler* handler) override;

    HRESULT Snapshot(IUnknown* stream, const wchar_t* path, int id, int wait, int timeout) override;

private:
    /// What "FJPG" needs, made for its first picture.
    struct FastJpeg {
        RgbCopy staging{AV_PIX_FMT_BGRA};
        JpegCompressor compressor;
    };

    uint32_t Codec() const { return m_EncodeSetting.param.fourcc; }
    bool Pulls() const { return CanRecord() && !m_bPushMode; }

    void Record() override;
    void PullPictures();
    void TakeDuePicture();
    bool EncodePicture(int64_t pts);
    bool EncodeMJPG(const MEDIA_FRAME& picture, int64_t pts);
    bool EncodeFastJPG(LockedFrame<ICaptureStreamEx>& picture, int64_t pts);
    bool EncodeFrame(LockedFrame<ICaptureStreamEx>& picture, int64_t pts);
    bool NeedsWorkFrame(const MEDIA_FRAME& picture) const;
    void CopyToWorkFrame(MEDIA_FRAME picture);
    bool WriteJpeg(std::span<uint8_t> jpeg, int64_t pts);

    bool IsDiskBehind();
    void Submit(MEDIA_FRAME picture, int64_t pts);
    void WriteOneLate(const MEDIA_FRAME& packet);
    void Drain();
    void FlushEncoder();

    bool m_bPushMode = false;
    std::atomic<bool> m_bStarted = false;
    SyncEvent m_firstPassEvent{SyncEvent::kManualReset};
    SnapshotQueue m_snapshots;
    MessageTarget m_events;
    ComPtr<IPacketBacklog> m_pBacklog;  ///< Of the track, if it is one of ours.

    CCritical m_pushLock;
    bool m_bClosed = false;
    ComPtr<ICaptureStreamPushFrameHandler> m_pNextPushHandler;

    // These belong to whoever encodes: the filter's thread, or in push mode the holder of m_pushLock.
    int64_t m_nNextFrameTime = 0;  ///< In recorded nanoseconds, so that a pause does not move it.
    int64_t m_nLastTimePts = 0;    ///< The record time last reported.
    bool m_bFirstFrame = true;
    bool m_bDiskBehind = false;
    std::unique_ptr<FastJpeg> m_pFastJpeg;
    std::optional<OwnedFrame> m_workFrame;
    std::deque<int64_t> m_inputTimes;  ///< Of the pictures whose packets the encoder still owes.
    std::optional<OwnedFrame> m_pendingPacket;
};
