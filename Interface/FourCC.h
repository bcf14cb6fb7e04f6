// Four-character codes.
//
// Pixel formats   "YV12", "NV12", "YUV2" / "yuv2" / "UYVY" (all U, Y, V, Y), "YUY2", "BGRA", "ARGB", "ABGR", "RGBA",
//                 "RGB " (24 bits), "RB10" (10 bits each of blue, green and red), "MJPG"
// Video codecs    "C264" (software H.264); "E264", "I264", "N264", "AAVC", "CAMF", "IXBX", "VTHW", "VT64", "CVTB",
//                 "HWEC" (hardware H.264, falling back to software); "VTYV" (the same, in the older engine);
//                 "FJPG" (JPEG, frame by frame); "MJPG"
// Audio codecs    "AAC ", "MP3 ", "S16L", "PCM "
// Data streams    "keyb", "mark", "mice"
// Containers      "CMP4", "SMP4" (with side data), "MP3 ", "WAV ", "FLV ", "AVI ", "M4A "
#pragma once

#include <cstdint>

/// The 32-bit value whose bytes in memory spell `code`.
consteval uint32_t FourCC(const char (&code)[5]) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(code[i]);
    return value;
}
static_assert(FourCC("YV12") == 0x32315659);
