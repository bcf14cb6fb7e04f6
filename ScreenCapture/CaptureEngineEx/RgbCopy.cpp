#include "ScreenCapture/CaptureEngineEx/RgbCopy.h"

#include "Interface/Exports.h"
#include "Interface/FourCC.h"

PictureView ViewOfSource(const MEDIA_FRAME& frame, const StreamInfo& info, NLEScreenRecordingStreamType recordType) {
    const bool isBitmap = frame.format == IMAGE_FORMAT_BITMAP;
    const bool isUnlabelled = isBitmap && mapFourCC2PixelFormat(info.fourcc) == AV_PIX_FMT_NONE;
    const uint32_t fourcc = isUnlabelled ? FourCC("BGRA") : info.fourcc;
    // "RB10" is listed as "BGRA" for its size only; read so, its colours would be noise.
    if (frame.format != mapFourCC2ImageFormat(fourcc) || fourcc == FourCC("RB10")) return {};

    const bool isWebcam = recordType == RECORD_TYPE_WEBCAM;
    const auto view = PictureView::Of(frame, static_cast<AVPixelFormat>(mapFourCC2PixelFormat(fourcc)), !isWebcam);
    return isWebcam && isBitmap && info.orientation != kTopRowFirst ? view.Flipped() : view;
}

bool RgbCopy::CopyFrom(const PictureView& source) {
    if (!source.IsComplete()) return false;
    Reshape(*m_frame, m_format, source.width, source.height);
    return m_scaler.Scale(source, PictureView::Of(*m_frame));
}
