#pragma once

#include <vector>

#include "Common/Media/Ffmpeg.h"
#include "Common/Media/SoundFormat.h"

/// Converts one continuous sound to interleaved 16-bit samples of another rate and channel count. It takes all of its
/// input and appends just what comes out, so blocks of any size join without a seam.
class Resampler {
public:
    /// Starts afresh. Returns 0, or FFmpeg's error.
    [[nodiscard]] int Open(SoundFormat from, AVSampleFormat sampleFormat, SoundFormat to);
    bool IsOpen() const { return m_context != nullptr; }

    /// Converts `count` samples of each channel. `planes` has one pointer, or one per channel for a planar format.
    void Convert(const uint8_t* const* planes, int count, std::vector<int16_t>& out);
    /// The same for interleaved samples.
    template <class Sample>
    void Convert(std::span<Sample> samples, std::vector<int16_t>& out) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
        if (IsOpen() && !samples.empty()) Convert(&bytes, static_cast<int>(samples.size()) / m_from.channels, out);
    }
    /// At the end of the sound: appends the tail that the filter still holds.
    void Flush(std::vector<int16_t>& out) { Convert(nullptr, 0, out); }

private:
    AVPtr<SwrContext> m_context;
    SoundFormat m_from;
    SoundFormat m_to;
};
