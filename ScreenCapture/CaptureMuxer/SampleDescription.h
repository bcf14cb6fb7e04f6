#pragma once

#include "ScreenCapture/CaptureMuxer/BoxWriter.h"
#include "ScreenCapture/CaptureMuxer/Track.h"

/// The "stsd" box, which tells a reader how to decode the track.
void WriteSTSDTag(BoxWriter& out, const Track& track);
