#pragma once

#include "ScreenCapture/CaptureMuxer/BoxWriter.h"
#include "ScreenCapture/CaptureMuxer/Track.h"

inline constexpr uint32_t kFixedOne = 0x00010000;  ///< 1.0 in 16.16 fixed point.
inline constexpr uint16_t kFullVolume = 0x0100;

/// The "trak" box of a track that has samples. `creationTime` counts seconds from 1904.
void WriteTrackTag(BoxWriter& out, const Track& track, uint64_t creationTime);

/// The matrix that leaves a picture as it is.
void write_matrix(BoxWriter& out);
