#pragma once

#include <algorithm>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Companions.h"

/// The part of `region` that lies inside a picture; without width and height if there is none.
constexpr IppiRect ClipToPicture(const IppiRect& region, int width, int height) {
    const auto clip = [](int64_t edge, int size) { return static_cast<int32_t>(std::clamp<int64_t>(edge, 0, size)); };
    const int32_t left = clip(region.x, width);
    const int32_t top = clip(region.y, height);
    const int32_t right = clip(int64_t{region.x} + region.width, width);
    const int32_t bottom = clip(int64_t{region.y} + region.height, height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

/// Fills the three-plane picture `target` with the part of `region` that lies inside `source`, scaled linearly.
/// False, with the target unchanged, if there is no such part.
bool CropAndScale(const MEDIA_FRAME& source, const IppiRect& region, const MEDIA_FRAME& target);
