#include "Common/Media/PointScale.h"

#include <algorithm>

namespace {

float Ratio(int pixels, int points) {
    return points == 0 ? 0 : static_cast<float>(static_cast<double>(pixels) / points);
}

int64_t Scaled(int64_t points, float scale) {
    if (!(scale > 0) || points == 0) return points;
    return static_cast<int64_t>(std::clamp<double>(static_cast<float>(points) * scale, INT32_MIN, INT32_MAX));
}

}  // namespace

float ScaleOfAxis(int pixels, int points) {
    return pixels == points ? 0 : Ratio(pixels, points);
}

PointScale PointScale::Of(const StreamInfo& info) {
    const float x = ScaleOfAxis(info.vidInfo.width, info.vidInfoSrc.width);
    return {x, x == 0 ? 0 : Ratio(info.vidInfo.height, info.vidInfoSrc.height)};
}

Point PointScale::ToPixels(Point points) const {
    return {Scaled(points.x, x), Scaled(points.y, y)};
}
