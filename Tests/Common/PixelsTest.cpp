/*
 * Checks the RGB to YUV 4:2:0 conversions and CopyVideoFrame by exact byte values. Convert runs
 * one conversion and returns Y, Cb and Cr as one run of bytes. Numbered makes source frames whose
 * running values show a byte copied to the wrong place, and the copy tests compare untouched bytes
 * with those of a fresh frame.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Exports.h"
#include "Tests/Support/Files.h"

using testing::Each;

namespace {

using Pixels = std::vector<uint32_t>;

Bytes Convert(decltype(fast_RGB32ToYUV420)* convert, const Pixels& pixels, int width, int height) {
    table_init();
    // Odd sizes are rounded up to even ones: 3 by 4 pixels give 16 bytes of Y and 4 each of Cb and
    // Cr, 24 in all.
    Bytes planes(6 * ChromaSize(width) * ChromaSize(height));
    EXPECT_EQ(convert(reinterpret_cast<const uint8_t*>(pixels.data()), planes.data(), width, height), 0);
    return planes;
}

TEST(RgbTables, GiveFullRangeBt601FromBothLayouts) {
    const struct {
        uint32_t bgra;
        // Red lies in bits 20 to 29 and blue in the lowest ten. The lowest two bits of a channel
        // are dropped: 0xC0300C03 has 3 in each colour and still gives black.
        uint32_t rb10;
        uint8_t y, cb, cr;
    } cases[] = {
        {0xFF000000, 0xC0300C03, 0, 128, 128},   {0x00FFFFFF, 0x3FFFFFFF, 255, 128, 128},
        {0x00808080, 0x20080200, 128, 128, 128}, {0x00FF0000, 0x3FF00000, 76, 85, 255},
        {0x0000FF00, 0x000FFC00, 150, 44, 21},   {0x000000FF, 0x000003FF, 29, 255, 107},
    };
    for (const auto& [bgra, rb10, y, cb, cr] : cases) {
        const Bytes expected{y, y, y, y, cb, cr};
        EXPECT_EQ(Convert(fast_RGB32ToYUV420, Pixels(4, bgra), 2, 2), expected);
        EXPECT_EQ(Convert(fast_R10G10B10A2ToYUV420, Pixels(4, rb10), 2, 2), expected);
    }
}

TEST(RgbTables, AverageEachBlockAndRepeatTheLastColumnOfAnOddWidth) {
    constexpr uint32_t R = 0xFF0000, B = 0xFF;
    // The first block holds two red and two blue pixels: Cb is (85 + 255) / 2 = 170 and Cr is (255
    // + 107) / 2 = 181.
    EXPECT_EQ(Convert(fast_RGB32ToYUV420, {R, R, B, B, B, B, 0, 0, R, 0, 0, R}, 3, 4),
              (Bytes{76,  76,  29,  29, 29, 29, 29, 29, 0, 0, 76, 76, 0, 0, 76, 76,  // Y
                     170, 255, 128, 85,                                              // Cb
                     181, 107, 128, 255}));                                          // Cr

    const Pixels pixels{R, R, R, R, 0, 0, 0, 0, B, B, B, B};
    Bytes cb(3);
    // The block consists of pixels 2, 3, 10 and 11, red above blue. Stepping by the width instead
    // of the 8 would read the zeros between them.
    calc_lum_u(pixels.data() + 2, cb.data(), 1, 1, 8, RU, GBU);
    EXPECT_EQ(cb, (Bytes{170, 0, 0})) << "the second row lies a stride away";
}

OwnedFrame Numbered(int width, int height, OwnedFrame::Alpha alpha) {
    auto frame = OwnedFrame::Yuv420(width, height, alpha);
    // One run of numbers goes through Y into Cb, which relies on Cb lying right behind Y in
    // memory.
    std::iota(frame.planes[0], frame.planes[1] + ChromaSize(width) * ChromaSize(height), 0);
    if (frame.planes[3]) std::fill_n(frame.planes[3], width * height, 7);
    return frame;
}

TEST(CopyVideoFrame, CopiesThePlanesAsFarAsBothPicturesReach) {
    const struct { int width, height; } targets[] = {{8, 5}, {4, 3}, {12, 5}, {8, 9}};
    const auto source = Numbered(8, 5, OwnedFrame::kWithAlpha);
    for (const auto& [width, height] : targets) {
        auto target = OwnedFrame::Yuv420(width, height, OwnedFrame::kWithAlpha);
        const auto before = OwnedFrame::Yuv420(width, height, OwnedFrame::kWithAlpha);
        CopyVideoFrame(&target, &source, 0);
        for (int plane = 0; plane < 4; ++plane) {
            const auto rows = [&](int lumaRows) { return plane % 3 == 0 ? lumaRows : ChromaSize(lumaRows); };
            const int pitch = target.pitches[plane];
            for (int i = 0; i < pitch * rows(height); ++i) {
                const bool copied = i % pitch < source.pitches[plane] && i / pitch < rows(source.height);
                ASSERT_EQ(target.planes[plane][i],
                          copied ? source.planes[plane][i / pitch * source.pitches[plane] + i % pitch]
                                 : before.planes[plane][i])
                    << width << " x " << height << ", plane " << plane << " at " << i;
            }
        }
    }
}

TEST(CopyVideoFrame, TakesTheHeaderOnlyWhenAskedAndThenTheSourcesLayout) {
    auto source = Numbered(4, 2, OwnedFrame::kWithAlpha);
    source.pts = 5;
    source.flags = kKeyFrame;
    auto target = OwnedFrame::Yuv420(4, 2);
    target.layoutTag = kLayoutInPlace;
    CopyVideoFrame(&target, nullptr, 1);
    CopyVideoFrame(nullptr, &source, 1);
    // The layouts differ and the header is not asked for, so not even the pixels are copied.
    CopyVideoFrame(&target, &source, 0);
    EXPECT_THAT(Bytes(target.planes[0], target.planes[0] + 8), Each(16));
    EXPECT_EQ(target.pts, -1);

    CopyVideoFrame(&target, &source, 1);
    EXPECT_EQ(target.planes[0][7], 7);
    EXPECT_EQ(target.pts, 5);
    EXPECT_EQ(target.flags, kKeyFrame);
}

TEST(CopyVideoFrame, RegrowsAPayloadOnlyWhenItIsTooSmall) {
    auto source = OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO, Bytes(5000, 9));
    source.layoutTag = kLayoutInPlace;
    MEDIA_FRAME target{};
    target.data = new uint8_t[100];
    target.capacity = 100;
    CopyVideoFrame(&target, &source, 0);
    // Takes ownership only now, because the copy above replaced the buffer of 100 bytes. The new
    // capacity is 5000 + 1024, so 6000 bytes fit later without another change of buffer.
    const std::unique_ptr<uint8_t[]> buffer(target.data);
    EXPECT_EQ(target.capacity, 6024);
    EXPECT_EQ(target.format, IMAGE_FORMAT_PAYLOAD);

    source.Assign(Bytes(6000, 3));
    CopyVideoFrame(&target, &source, 0);
    // A negative size leaves the target as the copy before left it.
    source.size = -1;
    CopyVideoFrame(&target, &source, 0);
    ASSERT_EQ(target.data, buffer.get());
    EXPECT_EQ(Bytes(target.data, target.data + target.size), Bytes(6000, 3));
}

}  // namespace
