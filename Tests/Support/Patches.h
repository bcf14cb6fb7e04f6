// The known picture that the test displays show: square patches of colour, no two neighbours alike.
#pragma once

#include "Interface/Companions.h"
#include "Tests/Support/Probe.h"

inline constexpr int kPatchSize = 40;
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kMagenta{230, 30, 230};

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

/// The smallest rectangle around the pixels within `tolerance` of a colour. All zero if there are none.
IppiRect BoundsOf(const RgbPicture& picture, Rgb colour, int tolerance);
std::ostream& operator<<(std::ostream& out, const IppiRect& rect);

/// Writes an image file of one colour, for a click animation, and returns `file`.
fs::path WriteSquare(const fs::path& file, int side, Rgb colour);
