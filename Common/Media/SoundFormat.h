#pragma once

/// A 16-bit sample of this magnitude stands for 1.0 in a float one.
inline constexpr float kFullScale = 32768.0F;

struct SoundFormat {
    int sampleRate = 0;
    int channels = 0;

    /// The limits lie far beyond any device. They keep a damaged description from asking for all memory.
    constexpr bool IsValid() const {
        return sampleRate >= 100 && sampleRate <= 4'000'000 && channels >= 1 && channels <= 64;
    }

    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};
