#pragma once

#include "Common/Media/MetaData.h"
#include "ScreenCapture/CaptureMuxer/Track.h"

struct Movie {
    uint64_t creationTime;  ///< In seconds from 1904.
    std::vector<Track> tracks;
    std::span<const CaptureMetaValue_> metadata;
};

/// The "moov" box. A track without samples is left out.
std::vector<uint8_t> WriteMoov(const Movie& movie);
