/*
 * Scales the part of an 8-bit plane that lies inside the picture to fill the whole target; the
 * scale follows from the sizes alone, not from the factors passed in.
 */
#include <libyuv/scale.h>

#include "Common/Media/Yuv420.h"

HRESULT zr_ippiResize_8u_C1R(const uint8_t* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, uint8_t* dst,
                             int dstStep, IppiSize dstSize, double /*xFactor*/, double /*yFactor*/,
                             int /*interpolation*/) {
    if (!src || !dst || !IsPictureSize(srcSize.width, srcSize.height) ||
        !IsPictureSize(dstSize.width, dstSize.height)) {
        return E_FAIL;
    }
    const IppiRect region = ClipToPicture(srcRoi, srcSize.width, srcSize.height);
    if (region.width == 0) return E_FAIL;

    // One byte per sample: with a step of 640, region (10, 2) starts at byte 1290.
    libyuv::ScalePlane(src + ptrdiff_t{region.y} * srcStep + region.x, srcStep, region.width, region.height, dst,
                       dstStep, dstSize.width, dstSize.height, libyuv::kFilterBilinear);
    return S_OK;
}
