#include "Tests/Support/Sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kFullScale = 32768.0;

double RadiansPerSample(double frequency, int sampleRate) {
    return 2 * std::numbers::pi * frequency / sampleRate;
}

}  // namespace

Sound Sound::Tone(int sampleRate, double frequency, double level, double seconds) {
    Sound tone{sampleRate, std::vector<int16_t>(std::lround(seconds * sampleRate))};
    const double step = RadiansPerSample(frequency, sampleRate);
    for (size_t i = 0; i < tone.samples.size(); ++i) {
        tone.samples[i] = static_cast<int16_t>(std::lround(level * (kFullScale - 1) * std::sin(step * i)));
    }
    return tone;
}

Sound Sound::FirstChannel(int sampleRate, int channels, std::span<const int16_t> interleaved) {
    Sound sound{sampleRate};
    for (size_t i = 0; i < interleaved.size(); i += channels) sound.samples.push_back(interleaved[i]);
    return sound;
}

Sound Sound::Between(double from, double to) const {
    const auto at = [&](double time) {
        return samples.begin() + std::lround(std::clamp(time, 0.0, Seconds()) * sampleRate);
    };
    return {sampleRate, {at(from), at(std::max(from, to))}};
}

std::vector<int16_t> Sound::Interleaved(int channels) const {
    std::vector<int16_t> interleaved;
    for (const int16_t sample : samples) interleaved.insert(interleaved.end(), channels, sample);
    return interleaved;
}

double Sound::Peak() const {
    int peak = 0;
    for (const int16_t sample : samples) peak = std::max(peak, std::abs(sample));
    return peak / kFullScale;
}

double Sound::LevelAt(double frequency) const {
    const size_t window = std::min<size_t>(sampleRate / 20, samples.size());
    if (window == 0) return 0;

    const double step = RadiansPerSample(frequency, sampleRate);
    std::vector<double> levels;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        std::complex<double> sum;
        for (size_t i = 0; i < window; ++i) {
            const double hann = 1 - std::cos(2 * std::numbers::pi * i / window);
            sum += std::polar(1.0, step * i) * (hann * samples[start + i]);
        }
        levels.push_back(2 * std::abs(sum) / window / kFullScale);
    }
    std::sort(levels.begin(), levels.end());
    return levels[levels.size() / 2];
}

double Sound::LargestBreak(double frequency) const {
    // In a pure tone, each sample follows from the two before it.
    const double factor = 2 * std::cos(RadiansPerSample(frequency, sampleRate));
    double largest = 0;
    for (size_t i = 2; i < samples.size(); ++i) {
        largest = std::max(largest, std::abs(samples[i] - factor * samples[i - 1] + samples[i - 2]));
    }
    return largest / kFullScale;
}

std::vector<double> Sound::Onsets(double level) const {
    const int quietNeeded = sampleRate / 10;
    std::vector<double> onsets;
    int quiet = quietNeeded;
    for (size_t i = 0; i < samples.size(); ++i, ++quiet) {
        if (std::abs(samples[i]) < level * kFullScale) continue;
        if (quiet >= quietNeeded) onsets.push_back(static_cast<double>(i) / sampleRate);
        quiet = 0;
    }
    return onsets;
}

void Sound::WriteWave(const fs::path& path, int channels) const {
    std::string file;
    const auto put = [&](size_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file += static_cast<char>(value >> (8 * i));
    };
    const size_t dataBytes = samples.size() * channels * 2;
    file += "RIFF";
    put(36 + dataBytes, 4);
    file += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(sampleRate, 4);
    put(sampleRate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    file += "data";
    put(dataBytes, 4);
    for (const int16_t sample : Interleaved(channels)) put(static_cast<uint16_t>(sample), 2);
    WriteText(path, file);
}
