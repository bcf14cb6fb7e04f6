#pragma once

#include "Platform/Displays.h"

/// Copies the part that `screenshot` holds to its place in an unpadded "BGRA" picture, as far as that reaches, and
/// makes it opaque. The rest of the picture stays as it is.
void CopyScreenshot(const Platform::Screenshot& screenshot, uint8_t* picture, IppiSize size);
