#include "ScreenCapture/CaptureEngineEx/JpegCompressor.h"

#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

std::span<uint8_t> JpegCompressor::Compress(const AVFrame& picture, int quality, const tagRECT& crop) {
    if (!m_handle) return {};
    const TJPF format = picture.format == AV_PIX_FMT_RGB24 ? TJPF_RGB : TJPF_BGRX;
    const tagRECT kept = KeptByCrop(crop, picture.width, picture.height);
    const int pitch = picture.linesize[0];
    const uint8_t* corner = picture.data[0] + ptrdiff_t{pitch} * kept.top + ptrdiff_t{tjPixelSize[format]} * kept.left;

    uint8_t* output = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(m_handle.get(), corner, static_cast<int>(CropWidth(kept)), pitch,
                                   static_cast<int>(CropHeight(kept)), format, &output, &size, TJSAMP_420, quality, 0);
    m_output.reset(output);
    return {output, result == 0 ? size : 0};
}
