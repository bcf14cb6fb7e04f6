#include "Common/Media/Ffmpeg.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"

const PixelFormatEntry formatlist[] = {
    {FourCC("UYVY"), AV_PIX_FMT_UYVY422, IMAGE_FORMAT_PLANES},
    {FourCC("YUY2"), AV_PIX_FMT_YUYV422, IMAGE_FORMAT_PLANES},
    {FourCC("yuv2"), AV_PIX_FMT_UYVY422, IMAGE_FORMAT_PLANES},
    {FourCC("YV12"), AV_PIX_FMT_YUV420P, IMAGE_FORMAT_PLANES},
    {FourCC("ABGR"), AV_PIX_FMT_ABGR, IMAGE_FORMAT_BITMAP},
    {FourCC("ARGB"), AV_PIX_FMT_ARGB, IMAGE_FORMAT_BITMAP},
    {FourCC("BGRA"), AV_PIX_FMT_BGRA, IMAGE_FORMAT_BITMAP},
    {FourCC("RGBA"), AV_PIX_FMT_RGBA, IMAGE_FORMAT_BITMAP},
    {FourCC("RGB "), AV_PIX_FMT_BGR24, IMAGE_FORMAT_BITMAP},
    {FourCC("NV12"), AV_PIX_FMT_NV12, IMAGE_FORMAT_PLANES},
    {FourCC("RB10"), AV_PIX_FMT_BGRA, IMAGE_FORMAT_BITMAP},
    {FourCC("YUV2"), AV_PIX_FMT_UYVY422, IMAGE_FORMAT_PLANES},
    {},
};

namespace {

PixelFormatEntry RowOf(uint32_t fourcc) {
    for (const PixelFormatEntry* row = formatlist; row->fourcc != 0; ++row) {
        if (row->fourcc == fourcc) return *row;
    }
    return {fourcc, AV_PIX_FMT_NONE, IMAGE_FORMAT_PLANES};
}

}  // namespace

int32_t mapFourCC2PixelFormat(uint32_t fourcc) {
    return RowOf(fourcc).pixelFormat;
}

IMAGE_FORMAT mapFourCC2ImageFormat(uint32_t fourcc) {
    return RowOf(fourcc).imageFormat;
}
