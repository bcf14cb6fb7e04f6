#pragma once

#include "Common/Media/Blend.h"
#include "Common/Media/Scaler.h"

/// Blends `image` into a complete three-plane 4:2:0 or "UYVY" picture, cut at all four edges. Pixels are taken in the
/// pairs that share their chroma: `corner` moves back to the start of one, and an odd last column is left out.
void MixBGRAtoUYVY422Image(const PictureView& picture, const Overlay& image, Point corner);
