// The known picture that the test displays show: square patches of colour, no two neighbours alike.
#pragma once

#include "Tests/Support/Probe.h"

inline constexpr int kPatchSize = 40;

/// The colour at a point of the desktop. None is black, white or magenta, which are left for what is drawn over them.
Rgb PatchColourAt(int x, int y);

/// Which part of the desktop a picture shows.
struct DesktopView {
    int left = 0;
    int top = 0;
    double pixelsPerPoint = 1;
};

/// The largest Distance from its colour at the centre of any patch in the picture. 255 if the picture has no centre.
int PatchError(const RgbPicture& picture, const DesktopView& view = {});
