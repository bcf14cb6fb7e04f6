#include "ScreenCapture/CaptureSource/YuvMixer.h"

#include <gtest/gtest.h>

#include "Tests/Support/Files.h"

namespace {

using Pixels = std::vector<uint32_t>;

Overlay OverlayOf(const Pixels& pixels, int width) {
    return {reinterpret_cast<const uint8_t*>(pixels.data()), width, static_cast<int>(pixels.size()) / width};
}

TEST(YuvMixer, BlendsAPairThroughRgb) {
    const std::pair<Pixels, Bytes> cases[] = {
        {{0, 0}, {100, 90, 150, 200}},
        {{0xFFFFFFFF, 0xFF000000}, {128, 235, 128, 16}},
        {{0xFFFF0000, 0xFFFF0000}, {98, 54, 240, 54}},
        {{0x80008000, 0}, {81, 135, 114, 199}},
        {{0x01FFFFFF, 0x01FFFFFF}, {128, 235, 128, 235}},
    };
    for (const auto& [image, expected] : cases) {
        Bytes pair{100, 90, 150, 200};
        MixBGRAtoUYVY422Image({AV_PIX_FMT_UYVY422, 2, 1, {pair.data()}, {4}}, OverlayOf(image, 2), {});
        EXPECT_EQ(pair, expected) << std::hex << image[0];
    }
}

TEST(YuvMixer, StartsAtAWholePairAndCutsAtEveryEdge) {
    // A 5 by 3 image of the greys 20 to 34, so that each luma says which of its pixels landed there.
    Pixels image;
    for (uint32_t grey = 20; grey < 35; ++grey) image.push_back(0xFF000000 | grey * 0x010101);
    const struct {
        Point corner;
        int left, top, columns, rows, firstGrey;
    } cases[] = {{{3, 3}, 2, 2, 4, 3, 20},
                 {{-1, -2}, 0, 0, 4, 1, 31},
                 {{5, 4}, 4, 4, 2, 1, 20},
                 {{-5, 0}},
                 {{0, -3}},
                 {{8, 0}},
                 {{0, 6}},
                 {{INT32_MIN, INT32_MAX}}};
    for (const auto& c : cases) {
        Bytes luma(7 * 5), cb(4 * 3), cr(4 * 3);
        const PictureView picture{AV_PIX_FMT_YUV420P, 7, 5, {luma.data(), cb.data(), cr.data()}, {7, 4, 4}};
        MixBGRAtoUYVY422Image(picture, OverlayOf(image, 5), c.corner);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                SCOPED_TRACE(testing::Message() << x << ", " << y << " from " << c.corner.x << ", " << c.corner.y);
                const bool isDrawn = x >= c.left && x < c.left + c.columns && y >= c.top && y < c.top + c.rows;
                EXPECT_NEAR(luma[7 * y + x], isDrawn ? c.firstGrey + 5 * (y - c.top) + x - c.left - 0.5 : 0, 0.5);
                if (y % 2 == 0) {
                    EXPECT_NEAR(cr[4 * (y / 2) + x / 2], isDrawn ? 128 : 0, 1);
                }
            }
        }
    }
}

}  // namespace
