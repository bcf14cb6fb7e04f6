// B, G, R, A to 4:2:0, BT.709 in limited range. Every picture of the screen passes through here.
//
// The two loops are plain integer code for the compiler to vectorise. Red and blue lie 16 bits apart in a pixel, so
// one mask takes both, and one addition or multiplication works on both.

#include <algorithm>
#include <cstring>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Companions.h"

namespace {

constexpr uint32_t kRedAndBlue = 0x00FF00FF;
constexpr uint32_t kGreen = 0x0000FF00;

[[gnu::always_inline]] inline uint32_t PixelAt(const uint8_t* row, ptrdiff_t x) {
    uint32_t pixel;
    std::memcpy(&pixel, row + x * kBytesPerPixel, sizeof pixel);
    return pixel;
}

/// Y = 16 + (47 R + 157 G + 16 B) / 256, rounded. The sum forms in the upper half of the word.
[[gnu::always_inline]] inline void ConvertLuma(const uint8_t* __restrict row, uint8_t* __restrict luma, int width) {
    constexpr uint32_t kOffsetAndHalf = (16 * 256 + 128) << 16;
    for (ptrdiff_t x = 0; x < width; ++x) {
        const uint32_t pixel = PixelAt(row, x);
        const uint32_t sum = (pixel & kRedAndBlue) * (47 + (16 << 16)) + (pixel & kGreen) * (157 << 8);
        luma[x] = static_cast<uint8_t>((sum + kOffsetAndHalf) >> 24);
    }
}

/// The chroma of four pixels. Each sum of coefficients is 0, so that grey stays grey.
[[gnu::always_inline]] inline void ConvertBlock(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t& cb,
                                                uint8_t& cr) {
    constexpr int kShift = 14 + 2;  // 14 bits of fraction, four pixels
    constexpr int32_t kOffsetAndHalf = (128 << kShift) + (1 << (kShift - 1));
    const uint32_t redAndBlue = (a & kRedAndBlue) + (b & kRedAndBlue) + (c & kRedAndBlue) + (d & kRedAndBlue);
    const auto green = static_cast<int32_t>(((a & kGreen) + (b & kGreen) + (c & kGreen) + (d & kGreen)) >> 8);
    const int32_t red = static_cast<int32_t>(redAndBlue >> 16) - green;
    const int32_t blue = static_cast<int32_t>(redAndBlue & 0xFFFF) - green;
    cb = static_cast<uint8_t>((7196 * blue - 1649 * red + kOffsetAndHalf) >> kShift);
    cr = static_cast<uint8_t>((7196 * red - 660 * blue + kOffsetAndHalf) >> kShift);
}

[[gnu::always_inline]] inline void ConvertChroma(const uint8_t* __restrict upper, const uint8_t* __restrict lower,
                                                 uint8_t* __restrict cb, uint8_t* __restrict cr, int width) {
    const ptrdiff_t pairs = width / 2;
    for (ptrdiff_t x = 0; x < pairs; ++x) {
        ConvertBlock(PixelAt(upper, 2 * x), PixelAt(upper, 2 * x + 1), PixelAt(lower, 2 * x), PixelAt(lower, 2 * x + 1),
                     cb[x], cr[x]);
    }
    if (width % 2 != 0) {
        const uint32_t above = PixelAt(upper, width - 1);
        const uint32_t below = PixelAt(lower, width - 1);
        ConvertBlock(above, above, below, below, cb[pairs], cr[pairs]);
    }
}

[[gnu::always_inline]] inline void ConvertPicture(const uint8_t* source, ptrdiff_t pitch, const MEDIA_FRAME& target) {
    const auto rowOf = [&](int plane, ptrdiff_t y) { return target.planes[plane] + y * target.pitches[plane]; };
    for (int y = 0; y < target.height; y += 2) {
        const int next = std::min(y + 1, target.height - 1);
        ConvertLuma(source + y * pitch, rowOf(0, y), target.width);
        ConvertLuma(source + next * pitch, rowOf(0, next), target.width);
        ConvertChroma(source + y * pitch, source + next * pitch, rowOf(1, y / 2), rowOf(2, y / 2), target.width);
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void ConvertWithAvx2(const uint8_t* source, ptrdiff_t pitch, const MEDIA_FRAME& target) {
    ConvertPicture(source, pitch, target);
}
#endif

}  // namespace

HRESULT zr_RGB32ToPlanes709(const uint8_t* src, int srcPitch, const MEDIA_FRAME* dst) {
    if (!src || !dst || !dst->planes[0] || !dst->planes[1] || !dst->planes[2]) return E_FAIL;
    if (!IsPictureSize(dst->width, dst->height)) return E_FAIL;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        ConvertWithAvx2(src, srcPitch, *dst);
        return S_OK;
    }
#endif
    ConvertPicture(src, srcPitch, *dst);
    return S_OK;
}

HRESULT ippRGB32ToYUV420CSC709(const uint8_t* src, uint8_t* dst, int width, int height) {
    if (!dst || !IsPictureSize(width, height)) return E_FAIL;
    MEDIA_FRAME target{};
    target.width = target.pitches[0] = width;
    target.height = height;
    target.pitches[1] = target.pitches[2] = ChromaSize(width);
    target.planes[0] = dst;
    target.planes[2] = target.planes[0] + width * height;
    target.planes[1] = target.planes[2] + ChromaSize(width) * ChromaSize(height);
    return zr_RGB32ToPlanes709(src, width * kBytesPerPixel, &target);
}

HRESULT ippRGB32ToYUV420(const uint8_t* src, uint8_t* dst, int width, int height) {
    return ippRGB32ToYUV420CSC709(src, dst, width, height);
}
