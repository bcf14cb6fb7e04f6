// Conversion through the exported tables (see Interface/Exports.h): full-range BT.601.
#pragma once

#include "Interface/Exports.h"

/// fast_R10G10B10A2ToYUV420 with the arguments and the layout of ippRGB32ToYUV420. `height` must be even.
HRESULT Rb10ToYv12(const uint8_t* src, uint8_t* dst, int width, int height);
