#pragma once

#include <string_view>

#include "Interface/Frames.h"

/// Writes one picture of the stream that `info` describes, at its full size, as the ".jpg", ".bmp" or ".png" that
/// `path` ends in. False for any other ending, for a stream that is neither YUV nor "MJPG", and unless every byte was
/// written.
bool WriteSnapshot(std::wstring_view path, const MEDIA_FRAME& picture, const StreamInfo& info,
                   NLEScreenRecordingStreamType recordType);
