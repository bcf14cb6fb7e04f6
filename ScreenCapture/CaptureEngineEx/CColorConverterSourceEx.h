#pragma once

#include "Common/Media/BitmapConverter.h"
#include "Common/Media/LatestPicture.h"
#include "Common/Media/LockedFrame.h"
#include "Common/Media/Scaler.h"
#include "Common/Threading/BaseThread.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"

/// Offers a video stream as "YV12" or "BGRA" at a chosen size. A worker converts each new picture, at the source's
/// frame rate, and the consumer is lent the latest. Only 32-bit pictures on their way to "YV12" are cropped.
///
/// Source, format, size and flip are set before Start, and a new source is refused from then on; the crop may come at
/// any time. After a stop it does not start again.
class CColorConverterSourceEx final
    : public scombase::Component<ICaptureStreamEx, scombase::Unlisted<ICaptureFilterEx>, IColorConverterFilter,
                                 ICaptureStreamControl, ICaptureStreamProperty>,
      private BaseThread {
public:
    CColorConverterSourceEx();
    ~CColorConverterSourceEx() override;

    HRESULT SetOutputFormat(uint32_t fourcc);
    /// A side that is not positive is that of the first picture.
    HRESULT SetOutputResolution(int width, int height);
    /// Non-zero stores "BGRA" output bottom row first.
    HRESULT SetFlip(int flip);
    /// After SetInputStream: if the source answers ICaptureStreamControlEx, becomes its parent for as long as this
    /// filter lives, and gives it `crop`. A filter that never was the parent leaves the source's parent alone.
    void BecomeParent(const tagRECT& crop);

    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;

    HRESULT SetInputStream(ICaptureStreamEx* source) override;
    HRESULT GetOutputStream(ICaptureStreamEx** out) override;
    HRESULT SetCropRect(tagRECT rect) override;
    HRESULT Control(int code, void* arg) override;
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) override;

private:
    void svc() override;
    bool WaitForGameFormat();
    bool CanConvert() const;

    /// False if the source has no picture.
    bool ConvertFrame();
    OwnedFrame* ConvertBitmap(LockedFrame<ICaptureStreamEx>& frame);
    OwnedFrame* ConvertWithScaler(LockedFrame<ICaptureStreamEx>& frame);
    PictureView SourceView(const MEDIA_FRAME& frame) const;
    PictureView CopyOf(const PictureView& picture);
    bool NoteSourceSize(IppiSize size, const wchar_t* changeText);
    OwnedFrame* Refuse(const wchar_t* text);

    /// Starts `source`, the input sealed for the run, and the worker.
    HRESULT StartRun(const ComPtr<ICaptureStreamEx>& source);

    FilterInput<ICaptureStreamEx> m_input{Identity(), L"[Color-Converter]"};
    ComPtr<ICaptureStreamControlEx> m_pChild;
    uint32_t m_outputFourCC = 0;
    IppiSize m_requestedSize{-1, -1};
    bool m_bFlipOutput = false;

    // Set by Start, and from then on the worker's.
    ComPtr<ICaptureStreamEx> m_pSrcStream;  ///< The input, sealed for the run.
    StreamInfo m_sourceInfo{};
    NLEScreenRecordingStreamType m_recordType = RECORD_TYPE_UNKNOWN;
    bool m_bFlipInput = false;
    bool m_bNeedCrop = false;
    bool m_bRefusing = false;
    std::optional<int64_t> m_lastPts;
    std::optional<IppiSize> m_sourceSize;
    IppiSize m_outputSize{};
    Scaler m_scaler;
    AVPtr<AVFrame> m_sourceCopy = NewFrame();
    OwnedFrame m_scaled;

    BitmapConverter m_bitmaps{CropEdges::kInclusive};
    LatestPicture m_output;
};
