#pragma once

#include <atomic>
#include <limits>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PictureDecoder.h"
#include "Common/Media/Scaler.h"
#include "Common/Threading/Locks.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"

/// Offers an "MJPG" stream as "BGRA", top row first. It decodes inside LockFrame, on the consumer's thread, and lends
/// each picture once: without a new one LockFrame fails. Its source is given when it is made, and never changes.
class CCaptureDecoder final : public scombase::Component<ICaptureStreamEx, ICaptureStreamControl> {
public:
    explicit CCaptureDecoder(ICaptureStreamEx* source);

    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;
    HRESULT Control(int code, void* arg) override;

private:
    HRESULT OpenDecoder();
    /// A copy of the source's picture, if it is new. On the consumer's thread.
    AVPtr<AVPacket> TakeNewPacket();
    MEDIA_FRAME* DecodePicture(AVPacket& packet) REQUIRES(m_frameLock);

    FilterInput<ICaptureStreamEx> m_input{Identity(), L"[Capture-Decoder]"};

    /// The pts of the last picture taken. Before the first, one that no picture has.
    std::atomic<int64_t> m_lastPts = std::numeric_limits<int64_t>::min();

    CFrameLock m_frameLock;  ///< Held from LockFrame to UnlockFrame.
    bool m_bOpen GUARDED_BY(m_frameLock) = false;
    PictureDecoder m_decoder GUARDED_BY(m_frameLock);
    Scaler m_scaler GUARDED_BY(m_frameLock);
    OwnedFrame m_picture GUARDED_BY(m_frameLock);
};
