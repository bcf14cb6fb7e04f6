#pragma once

#include <string_view>

#include "Common/Media/Resampler.h"

/// The first audio stream of a file that can be decoded, whole, as interleaved 16-bit samples.
struct SoundFile {
    enum Status { kLoaded, kMissing, kCannotOpen, kNoStreamInfo, kNoAudio };

    /// Reading stops once the sound fills 64 MiB.
    static constexpr size_t kMaxSamples = size_t{32} << 20;

    static SoundFile Load(std::wstring_view path, SoundFormat format);

    Status status = kLoaded;
    std::vector<int16_t> samples;
};
