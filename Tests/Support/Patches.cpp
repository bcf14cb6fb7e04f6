#include "Tests/Support/Patches.h"

#include <algorithm>
#include <array>

Rgb PatchColourAt(int x, int y) {
    constexpr std::array<Rgb, 7> kColours = {
        {{220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {230, 220, 40}, {30, 200, 210}, {128, 128, 128}, {240, 140, 20}}};
    return kColours[(x / kPatchSize + 3 * (y / kPatchSize)) % kColours.size()];
}

int PatchError(const RgbPicture& picture, const DesktopView& view) {
    const auto firstCentre = [](int edge) {
        return (edge + kPatchSize / 2) / kPatchSize * kPatchSize + kPatchSize / 2;
    };
    const auto toPixels = [&](int points) { return static_cast<int>(points * view.pixelsPerPoint); };
    int error = -1;
    for (int y = firstCentre(view.top); toPixels(y - view.top) < picture.height; y += kPatchSize) {
        for (int x = firstCentre(view.left); toPixels(x - view.left) < picture.width; x += kPatchSize) {
            const Rgb found = picture.At(toPixels(x - view.left), toPixels(y - view.top));
            error = std::max(error, Distance(found, PatchColourAt(x, y)));
        }
    }
    return error < 0 ? 255 : error;
}
