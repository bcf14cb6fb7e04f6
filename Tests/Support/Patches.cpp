/*
 * Defines the patch pattern by arithmetic on desktop coordinates and measures pictures against it.
 * PatchError compares patch centres with PatchColourAt, away from edges that scaling or
 * compression blurs, while BoundsOf finds what was drawn in another colour.
 */
#include "Tests/Support/Patches.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "Tests/Support/Process.h"

Rgb PatchColourAt(int x, int y) {
    constexpr std::array<Rgb, 7> kColours = {
        {{220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {230, 220, 40}, {30, 200, 210}, {128, 128, 128}, {240, 140, 20}}};
    // A step right moves one colour on and a step down three, so neighbours differ, diagonal ones
    // too. Point (90, 50) is in column 2, row 1: 2 + 3 = 5, the grey.
    return kColours[(x / kPatchSize + 3 * (y / kPatchSize)) % kColours.size()];
}

int PatchError(const RgbPicture& picture, const DesktopView& view) {
    const auto firstCentre = [](int edge) {
        // Gives the first centre beyond the edge: 20 for an edge at 0, 60 for one at 30.
        return (edge + kPatchSize / 2) / kPatchSize * kPatchSize + kPatchSize / 2;
    };
    const auto toPixels = [&](int points) { return static_cast<int>(points * view.pixelsPerPoint); };
    // Stays -1 if no centre is visited, which 0, a perfect match, must not be mistaken for.
    int error = -1;
    for (int y = firstCentre(view.top); toPixels(y - view.top) < picture.height; y += kPatchSize) {
        for (int x = firstCentre(view.left); toPixels(x - view.left) < picture.width; x += kPatchSize) {
            const Rgb found = picture.At(toPixels(x - view.left), toPixels(y - view.top));
            error = std::max(error, Distance(found, PatchColourAt(x, y)));
        }
    }
    return error < 0 ? 255 : error;
}

IppiRect BoundsOf(const RgbPicture& picture, Rgb colour, int tolerance) {
    // The limits start inside out. A match makes `right` at least 1, so 0 means there was none.
    int left = picture.width, top = picture.height, right = 0, bottom = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (Distance(picture.At(x, y), colour) > tolerance) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    return right == 0 ? IppiRect{} : IppiRect{left, top, right - left, bottom - top};
}

std::ostream& operator<<(std::ostream& out, const IppiRect& rect) {
    return out << rect.width << "x" << rect.height << " at " << rect.x << ", " << rect.y;
}

fs::path WriteSquare(const fs::path& file, int side, Rgb colour) {
    std::array<char, 64> source{};
    std::snprintf(source.data(), source.size(), "color=0x%02x%02x%02x:s=%dx%d,format=rgb24", colour.red, colour.green,
                  colour.blue, side, side);
    RunTool({"ffmpeg", "-y", "-f", "lavfi", "-i", source.data(), "-frames:v", "1", file});
    return file;
}
