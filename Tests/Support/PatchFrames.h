// The picture of Patches.h as a stream's frames, and frames read back. The colour arithmetic is the textbook's, and
// shares nothing with the library's.
#pragma once

#include "Common/Media/OwnedFrame.h"
#include "Interface/FourCC.h"
#include "Tests/Support/Patches.h"

enum class Matrix { kBt709, kBt601, kBt601FullRange };

/// In any pixel format, "MJPG" included. Planes have padded rows.
OwnedFrame PatchFrame(uint32_t fourcc, int width, int height, int64_t pts, Matrix matrix = Matrix::kBt709);

/// An "MJPG" frame of a "BGRA" one, with its stamp.
OwnedFrame JpegOf(const MEDIA_FRAME& bitmap);

RgbPicture ToRgb(int width, int height, const uint8_t* bgra);
/// Of a "BGRA", "YV12", "NV12" or "UYVY" frame.
RgbPicture ToRgb(const MEDIA_FRAME& frame, Matrix matrix = Matrix::kBt709);

RgbPicture UpsideDown(const RgbPicture& picture);
