#include <gtest/gtest.h>

#include "Interface/Exports.h"
#include "Tests/Support/ScriptedDisplays.h"

namespace {

using Pixels = std::vector<uint32_t>;

uint8_t* Raw(Pixels& pixels) {
    return reinterpret_cast<uint8_t*>(pixels.data());
}

TEST(BlendRule, KeepsReplacesOrMixesAndSaturates) {
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {0x11C8C8C8, 0x00646464, 0x11C8C8C8},  // Transparent, whatever its colour
        {0x11C8C8C8, 0xFF010203, 0xFF010203},  // Opaque, alpha included
        {0x11C800FF, 0x80646400, 0x11C7647E},  // 200 and 100 give 199; the picture's alpha stays
        {0x11FFFFFF, 0x10FF8000, 0x11FFFFEF},  // Brighter than its alpha allows
    };
    for (const auto& [under, over, expected] : cases) {
        Pixels frame{under}, image{over};
        MACMixImage(Raw(frame), 1, 1, Raw(image), 1, 1, 0, 0);
        EXPECT_EQ(frame[0], expected) << std::hex << over;
    }
}

TEST(BlendRule, ShiftsAtTheLeftAndTopAndCutsAtTheRightAndBottom) {
    constexpr uint32_t a = 0xFF000001, b = 0xFF000002, c = 0xFF000003, d = 0xFF000004;
    const std::tuple<int, int, Pixels> cases[] = {{1, 0, {0, a, b, 0, c, d}}, {-5, INT32_MIN, {a, b, 0, c, d, 0}},
                                                  {2, 0, {0, 0, a, 0, 0, c}}, {0, 1, {0, 0, 0, a, b, 0}},
                                                  {3, 0, Pixels(6)},          {INT32_MAX, INT32_MAX, Pixels(6)}};
    for (const auto& [x, y, expected] : cases) {
        Pixels frame(6), image{a, b, c, d};
        MACMixImage(Raw(frame), 3, 2, Raw(image), 2, 2, x, y);
        EXPECT_EQ(frame, expected) << x << ", " << y;
    }
}

TEST(CursorImage, LiesAtThePointerLessTheHotSpotTimesEachPositiveScale) {
    ScriptedDisplays screen;
    screen.SetCursor({{.x = 5, .y = 4, .hotX = 2, .hotY = 1, .width = 1, .height = 2}}, 0xFF123456);
    const std::tuple<float, float, int, int> cases[] = {{0, -1, 3, 3}, {2, 0, 6, 3}, {0.5F, 1.9F, 1, 5}};
    for (const auto& [xScale, yScale, left, top] : cases) {
        Pixels frame(8 * 8), expected(8 * 8), image(kCursorImageCapacity / 4);
        expected[top * 8 + left] = expected[top * 8 + 8 + left] = 0xFF123456;
        MixCursorImage(Raw(frame), 8, 8, xScale, yScale);
        EXPECT_EQ(frame, expected);

        int x = 0, y = 0, width = 0, height = 0;
        EXPECT_EQ(CopyFromCursorImage(Raw(image), &x, &y, &width, &height, xScale, yScale), 0);
        EXPECT_EQ(std::tie(x, y, width, height, image[1], image[2]), std::tuple(left, top, 1, 2, 0xFF123456, 0U));
    }
}

TEST(CursorImage, IsNotCopiedIfItIsMissingOrExceedsThePromisedRoom) {
    ScriptedDisplays screen;
    Pixels image(kCursorImageCapacity / 4);
    int out = 77;
    const auto copy = [&] { return CopyFromCursorImage(Raw(image), &out, &out, &out, &out, 0, 0); };
    EXPECT_EQ(copy(), -1);
    MixCursorImage(Raw(image), 256, 256, 0, 0);
    screen.SetCursor({{.width = 256, .height = 257}});
    EXPECT_EQ(copy(), -1);
    EXPECT_EQ(std::tuple(out, image[0]), std::tuple(77, 0U));

    screen.SetCursor({{.width = 256, .height = 256}});
    EXPECT_EQ(copy(), 0);
    EXPECT_EQ(image.back(), 0xFFFFFFFF);
}

}  // namespace
