// The arithmetic of recording video: codec families, bitrate, crop and pacing.
#pragma once

#include "Common/Media/CodecTraits.h"
#include "Common/Media/Time.h"
#include "Interface/FourCC.h"
#include "Interface/Settings.h"

/// Whether `fourcc` is one of `Codes`.
template <uint32_t... Codes>
constexpr bool IsOneOf(uint32_t fourcc) {
    return ((fourcc == Codes) || ...);
}

/// The pixel formats that "C264" takes as they are.
constexpr bool IsEncoderInput(uint32_t fourcc) {
    return IsOneOf<FourCC("YV12"), FourCC("NV12"), FourCC("YUV2")>(fourcc);
}

inline constexpr double kMaxHardwareFrameRate = 60.0;

/// Bits per second: a fixed share of the raw 4:2:0 pictures, larger up to 1280 by 720.
constexpr int32_t HardwareBitrate(int width, int height, double frameRate, CaptureQuality quality) {
    constexpr double kQualityStep = 1.5;
    const auto whole = [](double bits) { return static_cast<int32_t>(std::clamp<double>(bits, 0, INT32_MAX)); };
    const double rawBits = static_cast<double>(width) * height * 1.5 * 8.0 * frameRate;
    const int32_t bitrate = whole(rawBits / (width <= 1280 && height <= 720 ? 80.0 : 120.0));
    switch (quality) {
        case CAPTURE_QUALITY_LOWER: return whole(bitrate / kQualityStep);
        case CAPTURE_QUALITY_HIGHER: return whole(bitrate * kQualityStep);
        default: return bitrate;
    }
}

constexpr int JpegQuality(CaptureQuality quality) {
    return quality == CAPTURE_QUALITY_HIGHER ? 95 : quality == CAPTURE_QUALITY_LOWER ? 42 : 85;
}

constexpr int64_t CropWidth(const tagRECT& crop) {
    return int64_t{crop.right} - crop.left + 1;
}

constexpr int64_t CropHeight(const tagRECT& crop) {
    return int64_t{crop.bottom} - crop.top + 1;
}

/// The crop, less one column or row where that makes its size even.
constexpr tagRECT EvenCrop(tagRECT crop) {
    if (crop.right > 0 && CropWidth(crop) % 2 != 0) --crop.right;
    if (crop.bottom > 0 && CropHeight(crop) % 2 != 0) --crop.bottom;
    return crop;
}

/// The pixels of a picture that a crop keeps. It keeps all if it is as large as the picture, or lies outside it.
constexpr tagRECT KeptByCrop(const tagRECT& crop, int width, int height) {
    const tagRECT all{0, 0, width - 1, height - 1};
    const tagRECT inside{std::max(crop.left, 0), std::max(crop.top, 0), std::min(crop.right, all.right),
                         std::min(crop.bottom, all.bottom)};
    const bool cuts = crop != tagRECT{} && (CropWidth(crop) < width || CropHeight(crop) < height);
    return cuts && CropWidth(inside) > 0 && CropHeight(inside) > 0 ? inside : all;
}

/// When the picture after the one at `deadline` is due. A filter that is a little behind catches up; after a stall it
/// goes on from `now`, because a burst of equal pictures would only prolong the stall.
constexpr int64_t NextDeadline(int64_t deadline, int64_t interval, int64_t now) {
    constexpr int64_t kMostBehind = 100 * kNanosecondsPerMillisecond;
    return deadline + interval + kMostBehind >= now ? deadline + interval : now;
}
