#include "Common/Media/Yuv420.h"

namespace {

void ScalePlane(const MEDIA_FRAME& source, IppiSize sourceSize, IppiRect region, const MEDIA_FRAME& target,
                IppiSize targetSize, int plane) {
    zr_ippiResize_8u_C1R(source.planes[plane], sourceSize, source.pitches[plane], region, target.planes[plane],
                         target.pitches[plane], targetSize, static_cast<double>(targetSize.width) / region.width,
                         static_cast<double>(targetSize.height) / region.height, kInterpolationLinear);
}

}  // namespace

bool CropAndScale(const MEDIA_FRAME& source, const IppiRect& region, const MEDIA_FRAME& target) {
    const IppiRect luma = ClipToPicture(region, source.width, source.height);
    if (luma.width == 0) return false;
    ScalePlane(source, {source.width, source.height}, luma, target, {target.width, target.height}, 0);

    // Halving rounds up, which at the far edge can push the region one sample out of the plane.
    const IppiSize plane{ChromaSize(source.width), ChromaSize(source.height)};
    IppiRect chroma{.width = ChromaSize(luma.width), .height = ChromaSize(luma.height)};
    chroma.x = std::min(ChromaSize(luma.x), plane.width - chroma.width);
    chroma.y = std::min(ChromaSize(luma.y), plane.height - chroma.height);
    for (const int index : {1, 2}) {
        ScalePlane(source, plane, chroma, target, {ChromaSize(target.width), ChromaSize(target.height)}, index);
    }
    return true;
}
