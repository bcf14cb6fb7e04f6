#pragma once

#include <optional>
#include <string>

#include "ScreenCapture/CaptureMuxer/Track.h"

/// One pair of a recording's metadata, in UTF-8.
struct CaptureMetaValue_ {
    std::string key;
    std::optional<std::string> value;
};

struct Movie {
    uint64_t creationTime;  ///< In seconds from 1904.
    std::vector<Track> tracks;
    std::span<const CaptureMetaValue_> metadata;
};

/// The "moov" box. A track without samples is left out.
std::vector<uint8_t> WriteMoov(const Movie& movie);
