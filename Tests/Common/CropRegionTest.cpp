/*
 * Runs a table of crop rectangles through CropRegion and compares the part of a 640 by 480 picture
 * that each selects. A direction whose edges are reversed or start below zero falls back to its
 * full extent.
 */
#include "Common/Media/CropRegion.h"

#include <gtest/gtest.h>

namespace {

TEST(CropRegion, SelectsAPartOfThePictureOrAllOfIt) {
    using enum CropEdges;
    constexpr IppiRect kAll{0, 0, 640, 480};
    const struct {
        const char* what;
        tagRECT crop;
        CropEdges edges;
        double pixelsPerPoint;
        IppiRect region;
    } cases[] = {
        {"none", {}, kInclusive, 1, kAll},
        {"inclusive", {10, 20, 109, 69}, kInclusive, 1, {10, 20, 100, 50}},
        {"exclusive", {10, 20, 109, 69}, kExclusive, 1, {10, 20, 99, 49}},
        {"each direction by itself", {0, 20, 640, 70}, kExclusive, 1, {0, 20, 640, 50}},
        {"reversed, and from a negative origin", {100, -1, 50, 69}, kInclusive, 1, kAll},
        {"reaching outside", {600, 400, 699, 499}, kInclusive, 1, {600, 400, 40, 80}},
        {"wholly outside", {640, 480, 699, 499}, kInclusive, 1, kAll},
        {"absurd", {INT32_MIN, 1, INT32_MAX, INT32_MAX}, kInclusive, 2, kAll},
        {"in points", {10, 20, 110, 70}, kExclusive, 2, {20, 40, 200, 100}},
        {"applied by the source", {100, 50, 739, 529}, kInclusive, 1, kAll},
        {"applied by a source that magnifies", {100, 50, 419, 289}, kInclusive, 2, kAll},
        {"applied by a source that reduces", {100, 50, 1379, 1009}, kInclusive, 0.5, kAll},
    };
    for (const auto& [what, crop, edges, pixelsPerPoint, region] : cases) {
        // vidInfoSrc is the size in the crop's own units: at 2 pixels per point it is 320 by 240,
        // so the points 10 to 110 become the pixels 20 to 220. A crop of exactly that size counts
        // as already applied: 100 to 419 inclusive is 320 wide, and the whole picture is kept.
        const StreamInfo source{.vidInfo = {.width = 640, .height = 480},
                                .vidInfoSrc = {.width = static_cast<int>(640 / pixelsPerPoint),
                                               .height = static_cast<int>(480 / pixelsPerPoint)}};
        EXPECT_EQ(CropRegion(crop, edges, source, {640, 480}), region) << what;
    }
}

}  // namespace
