/*
 * Turns a crop in screen points into the region of the picture to keep. CropInPixels scales it
 * where the source's two widths differ, Select settles each direction by itself, and CropRegion
 * joins the results, after giving back the full side wherever the unscaled crop covers the
 * capture.
 */
#include "Common/Media/CropRegion.h"

#include <algorithm>

#include "Common/Media/PointScale.h"

namespace {

struct Span {
    int32_t start;
    int32_t length;
};

// The widths alone tell whether there is scaling; a captured size of zero counts as unscaled.
bool IsScaled(const StreamInfo& source) {
    return source.vidInfo.width != source.vidInfoSrc.width && source.vidInfoSrc.width != 0 &&
           source.vidInfoSrc.height != 0;
}

int64_t Length(int32_t first, int32_t last, CropEdges edges) {
    // Widened first, since the difference of two extreme edges would overflow int32_t. Edges 0 and
    // 99 give 100 if inclusive, else 99.
    return int64_t{last} - first + (edges == CropEdges::kInclusive ? 1 : 0);
}

Span Select(int32_t first, int32_t last, CropEdges edges, int32_t size) {
    const int64_t length = Length(first, last, edges);
    if (first < 0 || first >= size || last <= first || length >= size) return {0, size};
    // Cuts what passes the far edge: exclusive edges 90 and 120 on a side of 100 give 10 pixels
    // from 90.
    return {first, std::min(static_cast<int32_t>(length), size - first)};
}

}  // namespace

tagRECT CropInPixels(const tagRECT& crop, const StreamInfo& source) {
    if (!IsScaled(source)) return crop;
    const PointScale scale = PointScale::Of(source);
    const Point first = scale.ToPixels({crop.left, crop.top});
    const Point last = scale.ToPixels({crop.right, crop.bottom});
    return {static_cast<int32_t>(first.x), static_cast<int32_t>(first.y), static_cast<int32_t>(last.x),
            static_cast<int32_t>(last.y)};
}

IppiRect CropRegion(const tagRECT& crop, CropEdges edges, const StreamInfo& source, IppiSize size) {
    const tagRECT pixels = CropInPixels(crop, source);
    Span across = Select(pixels.left, pixels.right, edges, size.width);
    Span down = Select(pixels.top, pixels.bottom, edges, size.height);
    if (IsScaled(source)) {
        // Scaled, the whole captured area can come out a pixel short of the picture, and so look like a part of it.
        if (Length(crop.left, crop.right, edges) >= source.vidInfoSrc.width) across = {0, size.width};
        if (Length(crop.top, crop.bottom, edges) >= source.vidInfoSrc.height) down = {0, size.height};
    }
    return {across.start, down.start, across.length, down.length};
}
