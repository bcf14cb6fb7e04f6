#pragma once

#include "Common/Media/BitmapConverter.h"
#include "Common/Media/LatestPicture.h"
#include "Common/Threading/BaseThread.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"

/// Offers a stream of "BGRA" screen pictures as "YV12" at the encode size. A worker converts at the encode frame rate,
/// and the consumer is lent the latest picture, unstamped. The crop's right and bottom are exclusive; a picture that
/// has the encode size already is not cropped.
///
/// Source and encode parameters are set before Start, and a new source is refused from then on; the crop may come at
/// any time.
class CColorConverterSource final
    : public scombase::Component<ICaptureStream, ICaptureFilter, IColorConverterFilter, ICaptureStreamSetting>,
      private BaseThread {
public:
    CColorConverterSource();
    ~CColorConverterSource() override;

    HRESULT Init() override;
    HRESULT Start() override;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    StreamInfo* GetStreamInfo() override { return &m_streamInfo; }

    HRESULT SetInputStream(ICaptureStream* source) override;
    HRESULT GetOutputStream(ICaptureStream** out) override;
    HRESULT SetCropRect(tagRECT rect) override;
    HRESULT SetEncodeParam(const EncodeParam* param) override;

private:
    void svc() override;
    void ConvertFrame();
    /// Starts `source`, the input sealed for the run, and the worker.
    HRESULT StartRun(const ComPtr<ICaptureStream>& source);

    FilterInput<ICaptureStream> m_input{Identity(), L"[CColorConverterSource]"};
    StreamInfo m_streamInfo{};
    IppiSize m_encodeSize{};
    double m_frameRate = 0;

    // Set by Start, and from then on the worker's.
    ComPtr<ICaptureStream> m_pSrcStream;  ///< The input, sealed for the run.
    StreamInfo m_sourceInfo{};
    IppiSize m_outputSize{};
    int64_t m_interval = 0;
    bool m_bRefusing = false;

    BitmapConverter m_bitmaps{CropEdges::kExclusive};
    LatestPicture m_output;
};
