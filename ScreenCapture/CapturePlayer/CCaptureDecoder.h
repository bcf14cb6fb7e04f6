#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PictureDecoder.h"
#include "Common/Media/Scaler.h"
#include "Common/Threading/Locks.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"

/// Offers an "MJPG" stream as "BGRA", top row first. It decodes inside LockFrame, on the consumer's thread, and lends
/// each picture once: without a new one LockFrame fails.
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
    AVPtr<AVPacket> TakeNewPacket();
    MEDIA_FRAME* DecodeNewPicture();

    const ComPtr<ICaptureStreamEx> m_pSrcStream;
    SourceLinks m_links{Identity(), L"[Capture-Decoder]"};

    CCritical m_frameLock;  ///< Guards all below. Held from LockFrame to UnlockFrame.
    bool m_bOpen = false;
    PictureDecoder m_decoder;
    Scaler m_scaler;
    std::optional<int64_t> m_lastPts;
    OwnedFrame m_picture;
};
