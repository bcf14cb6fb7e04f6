#pragma once

#include <turbojpeg.h>

#include <memory>
#include <span>

#include "Common/Media/Ffmpeg.h"

/// Compresses pictures to baseline JPEG with 4:2:0 chroma.
class JpegCompressor {
public:
    /// `picture` is AV_PIX_FMT_RGB24 or AV_PIX_FMT_BGRA; of it, what `crop` keeps is compressed (see KeptByCrop).
    /// The bytes are valid until the next call, and none on failure.
    std::span<uint8_t> Compress(const AVFrame& picture, int quality, const tagRECT& crop = {});

private:
    std::unique_ptr<void, decltype(&tjDestroy)> m_handle{tjInitCompress(), tjDestroy};
    std::unique_ptr<uint8_t, decltype(&tjFree)> m_output{nullptr, tjFree};
};
