// Making and measuring tones. Levels are amplitudes, with full scale at 1.
#pragma once

#include <cstdint>
#include <vector>

#include "Tests/Support/Files.h"

/// One channel.
struct Sound {
    int sampleRate = 0;
    std::vector<int16_t> samples;

    static Sound Tone(int sampleRate, double frequency, double level, double seconds);
    /// Tones of one level each, played together.
    static Sound Chord(int sampleRate, std::span<const double> frequencies, double level, double seconds);
    /// The first channel of interleaved samples.
    static Sound FirstChannel(int sampleRate, int channels, std::span<const int16_t> interleaved);

    double Seconds() const { return static_cast<double>(samples.size()) / sampleRate; }
    /// What lies between two times, in seconds.
    Sound Between(double from, double to) const;
    /// The same sound on each of `channels`.
    std::vector<int16_t> Interleaved(int channels) const;

    double Peak() const;
    /// The level of the tone at `frequency`, as the median over windows of 50 ms.
    double LevelAt(double frequency) const;
    /// For a sound that should be one pure tone: the largest step away from its curve. A sample that was dropped,
    /// repeated or invented shows here.
    double LargestBreak(double frequency) const;
    /// The times at which the sound passes `level` after at least 100 ms below it.
    std::vector<double> Onsets(double level) const;
    /// For a sound that should hold only tones of these frequencies: what else it holds, distortion and noise, against
    /// the tones, in decibels.
    double ThdN(std::span<const double> frequencies) const;

    void WriteWave(const fs::path& path, int channels = 1) const;
};
