// From a crop in screen points to a region of a source's picture.
#pragma once

#include "Interface/Companions.h"

/// Whether a crop's right and bottom edges belong to it. They do not for the older engine.
enum class CropEdges { kExclusive, kInclusive };

/// `crop` in the pixels of a source that delivers more or fewer of them than it captures points.
tagRECT CropInPixels(const tagRECT& crop, const StreamInfo& source);

/// The part of a picture of `size` that `crop` selects; never empty, and never outside the picture. In each direction,
/// a crop that is empty, starts outside the picture or is as large as the captured area selects all of it. So a crop
/// that the source has applied itself is not applied again.
IppiRect CropRegion(const tagRECT& crop, CropEdges edges, const StreamInfo& source, IppiSize size);
