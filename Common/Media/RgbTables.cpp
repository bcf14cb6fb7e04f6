#include "Common/Media/RgbTables.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Common/Media/OwnedFrame.h"

int32_t bTableInitted = 0;
int32_t RY[256], GY[256], BY[256], RU[256], GU[256], BU[256], RV[256], GV[256], BV[256];
int32_t GBY[65536], GBU[65536], GBV[65536];

namespace {

constexpr int kFractionBits = 16;
constexpr int32_t kHalf = 1 << (kFractionBits - 1);
constexpr int32_t kChromaOffsetAndHalf = (128 << kFractionBits) + kHalf;

void BuildTables() {
    for (int32_t i = 0; i < 256; ++i) {
        RY[i] = 19595 * i + kHalf;
        GY[i] = 38469 * i;
        BY[i] = 7471 * i;
        RU[i] = -11055 * i + kChromaOffsetAndHalf;
        GU[i] = -21712 * i;
        BU[i] = 32768 * i;
        RV[i] = 32768 * i + kChromaOffsetAndHalf;
        GV[i] = -27439 * i;
        BV[i] = -5328 * i;
    }
    for (int green = 0, index = 0; green < 256; ++green) {
        for (int blue = 0; blue < 256; ++blue, ++index) {
            GBY[index] = GY[green] + BY[blue];
            GBU[index] = GU[green] + BU[blue];
            GBV[index] = GV[green] + BV[blue];
        }
    }
    bTableInitted = 1;
}

// The two layouts of a pixel: where its indices into the tables lie.
struct Bgra {
    static uint32_t Red(uint32_t pixel) { return pixel >> 16 & 0xFF; }
    static uint32_t GreenAndBlue(uint32_t pixel) { return pixel & 0xFFFF; }
};

struct Rb10 {
    static uint32_t Red(uint32_t pixel) { return pixel >> 22 & 0xFF; }
    static uint32_t GreenAndBlue(uint32_t pixel) { return (pixel >> 4 & 0xFF00) | (pixel >> 2 & 0xFF); }
};

/// One of Y, Cb and Cr, for each pixel of a picture.
template <class Layout>
struct Channel {
    const void* pixels;
    const int32_t* rTable;
    const int32_t* gbTable;

    uint32_t At(ptrdiff_t index) const {
        uint32_t pixel;
        std::memcpy(&pixel, static_cast<const uint8_t*>(pixels) + index * kBytesPerPixel, sizeof pixel);
        return rTable[Layout::Red(pixel)] + gbTable[Layout::GreenAndBlue(pixel)];
    }

    /// The mean of the pixels at `left` and `right` and of the two below them. Pure blue and red round up to 256.
    uint8_t Mean(ptrdiff_t left, ptrdiff_t right, ptrdiff_t stride) const {
        const uint32_t sum = At(left) + At(right) + At(left + stride) + At(right + stride);
        return static_cast<uint8_t>(std::min(sum >> (kFractionBits + 2), 255U));
    }
};

template <class Layout>
void ConvertLuma(const void* pixels, uint8_t* luma, int width, int height) {
    if (!pixels || !luma || height <= 0) return;
    const Channel<Layout> channel{pixels, RY, GBY};
    for (ptrdiff_t i = 0; i < ptrdiff_t{width} * height; ++i) luma[i] = channel.At(i) >> kFractionBits;
}

template <class Layout>
void ConvertChroma(const Channel<Layout>& channel, uint8_t* plane, int width, int halfHeight, ptrdiff_t stride,
                   ptrdiff_t pairStride) {
    if (!channel.pixels || !channel.rTable || !channel.gbTable || !plane) return;
    for (ptrdiff_t y = 0; y < halfHeight; ++y) {
        const ptrdiff_t last = y * pairStride + width - 1;
        for (ptrdiff_t at = y * pairStride; at <= last; at += 2) {
            *plane++ = channel.Mean(at, std::min(at + 1, last), stride);
        }
    }
}

template <class Layout>
void ConvertChromaPlanes(const uint8_t* pixels, uint8_t* cb, uint8_t* cr, int width, int halfHeight) {
    ConvertChroma<Layout>({pixels, RU, GBU}, cb, width, halfHeight, width, 2 * width);
    ConvertChroma<Layout>({pixels, RV, GBV}, cr, width, halfHeight, width, 2 * width);
}

template <class Layout>
int ConvertPicture(const uint8_t* pixels, uint8_t* target, int width, int height) {
    if (!pixels || !target || !IsPictureSize(width, height)) return 0;
    const int halfWidth = ChromaSize(width);
    const int halfHeight = ChromaSize(height);

    uint8_t* row = target;
    for (int y = 0; y < 2 * halfHeight; ++y, row += 2 * halfWidth) {
        ConvertLuma<Layout>(pixels + y * width * kBytesPerPixel, row, width, 1);
        row[2 * halfWidth - 1] = row[width - 1];
    }
    ConvertChromaPlanes<Layout>(pixels, row, row + halfWidth * halfHeight, width, halfHeight);
    return 0;
}

template <class Layout>
void ConvertBlocks(const Channel<Layout>& channel, uint8_t* plane, int halfWidth, int halfHeight, ptrdiff_t stride) {
    if (!IsPictureSize(halfWidth, halfHeight)) return;
    ConvertChroma(channel, plane, 2 * halfWidth, halfHeight, stride, 2 * halfWidth + stride);
}

}  // namespace

void table_init() {
    static std::once_flag built;
    std::call_once(built, BuildTables);
}

int fast_RGB32ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height) {
    return ConvertPicture<Bgra>(src, dst, width, height);
}

int fast_R10G10B10A2ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height) {
    return ConvertPicture<Rb10>(src, dst, width, height);
}

void calc_lum_y(const uint32_t* pixels, uint8_t* dstY, int width, int height) {
    ConvertLuma<Bgra>(pixels, dstY, width, height);
}

void calc_lum_y_r10g10b10a2(const uint32_t* pixels, uint8_t* dstY, int width, int height) {
    ConvertLuma<Rb10>(pixels, dstY, width, height);
}

void calc_lum_u(const uint32_t* pixels, uint8_t* dstPlane, int halfWidth, int halfHeight, int srcStride,
                const int32_t* rTable, const int32_t* gbTable) {
    ConvertBlocks<Bgra>({pixels, rTable, gbTable}, dstPlane, halfWidth, halfHeight, srcStride);
}

void calc_lum_u_r10g10b10a2(const uint32_t* pixels, uint8_t* dstPlane, int halfWidth, int halfHeight, int srcStride,
                            const int32_t* rTable, const int32_t* gbTable) {
    ConvertBlocks<Rb10>({pixels, rTable, gbTable}, dstPlane, halfWidth, halfHeight, srcStride);
}

HRESULT Rb10ToYv12(const uint8_t* src, uint8_t* dst, int width, int height) {
    ConvertLuma<Rb10>(src, dst, width, height);
    uint8_t* const cr = dst + width * height;
    ConvertChromaPlanes<Rb10>(src, cr + ChromaSize(width) * (height / 2), cr, width, height / 2);
    return S_OK;
}
