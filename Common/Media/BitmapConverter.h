#pragma once

#include <optional>

#include "Common/Media/CropRegion.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Locks.h"

/// The size of a bitmap frame with 32 bits a pixel. Nothing if it is any other frame, or lacks some of its pixels.
std::optional<IppiSize> BitmapSize(const MEDIA_FRAME& frame);

/// Turns 32-bit pictures into cropped and scaled 4:2:0 ones, in two steps so that the source can have its frame back in
/// between. The crop may be set from any thread; all else is for one thread at a time.
class BitmapConverter {
public:
    using Conversion = decltype(ippRGB32ToYUV420);

    explicit BitmapConverter(CropEdges edges) : m_edges(edges) {}

    void SetCrop(const tagRECT& crop);
    tagRECT Crop() const;

    /// Converts a whole picture, which takes about as long as copying it.
    void Read(Conversion* convert, const uint8_t* pixels, IppiSize size);

    /// What was read, at the `output` size. A picture that has that size already is cropped only with `alwaysCrop`.
    /// The caller may swap the result for any other 4:2:0 frame, or an empty one.
    OwnedFrame& Fit(const StreamInfo& source, IppiSize output, bool alwaysCrop);

private:
    const CropEdges m_edges;
    mutable CCritical m_cropLock;
    tagRECT m_crop{};
    OwnedFrame m_whole;
    OwnedFrame m_fitted;
};
