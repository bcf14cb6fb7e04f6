/*
 * Makes test tones as 16-bit samples and measures what became of them. Tone and Chord build sines,
 * other methods cut or reshape samples, and the measurements mostly scale their results back so
 * that full scale is 1. Those that look for known tones turn a frequency into an angle per sample
 * with the same helper as the makers, so both sides agree on the curve.
 */
#include "Tests/Support/Sound.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The size of the lowest 16-bit value. The makers scale by one less, so that a tone of level 1
// peaks at 32767 and still fits.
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

Sound Sound::Chord(int sampleRate, std::span<const double> frequencies, double level, double seconds) {
    Sound chord{sampleRate, std::vector<int16_t>(std::lround(seconds * sampleRate))};
    for (size_t i = 0; i < chord.samples.size(); ++i) {
        double sum = 0;
        for (const double frequency : frequencies) sum += std::sin(RadiansPerSample(frequency, sampleRate) * i);
        // Each tone has the full `level`, so the levels must add up to no more than 1: three tones
        // at 0.3 can reach 0.9.
        chord.samples[i] = static_cast<int16_t>(std::lround(level * (kFullScale - 1) * sum));
    }
    return chord;
}

Sound Sound::FirstChannel(int sampleRate, int channels, std::span<const int16_t> interleaved) {
    Sound sound{sampleRate};
    // `channels` must be at least 1, or the loop would not advance.
    for (size_t i = 0; i < interleaved.size(); i += channels) sound.samples.push_back(interleaved[i]);
    return sound;
}

Sound Sound::Between(double from, double to) const {
    const auto at = [&](double time) {
        return samples.begin() + std::lround(std::clamp(time, 0.0, Seconds()) * sampleRate);
    };
    // Times outside the sound are clamped to its ends, and a `to` before `from` gives an empty
    // sound.
    return {sampleRate, {at(from), at(std::max(from, to))}};
}

std::vector<int16_t> Sound::Interleaved(int channels) const {
    std::vector<int16_t> interleaved;
    for (const int16_t sample : samples) interleaved.insert(interleaved.end(), channels, sample);
    return interleaved;
}

double Sound::Peak() const {
    // An int, since the absolute value of -32768 does not fit in 16 bits.
    int peak = 0;
    for (const int16_t sample : samples) peak = std::max(peak, std::abs(sample));
    return peak / kFullScale;
}

double Sound::LevelAt(double frequency) const {
    // 2400 samples at 48000 Hz. A shorter sound forms a single window, and a remainder after the
    // last whole window is ignored.
    const size_t window = std::min<size_t>(sampleRate / 20, samples.size());
    if (window == 0) return 0;

    const double step = RadiansPerSample(frequency, sampleRate);
    std::vector<double> levels;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        std::complex<double> sum;
        for (size_t i = 0; i < window; ++i) {
            // A Hann window, which keeps other frequencies from leaking in. Without the usual
            // factor of one half its mean is 1, so the level needs no correction for it.
            const double hann = 1 - std::cos(2 * std::numbers::pi * i / window);
            sum += std::polar(1.0, step * i) * (hann * samples[start + i]);
        }
        // A real tone puts half its amplitude into this sum, hence the 2: an amplitude of 16384
        // sums to about 8192 * window and gives 0.5.
        levels.push_back(2 * std::abs(sum) / window / kFullScale);
    }
    std::sort(levels.begin(), levels.end());
    // The median lets a click or gap in a few windows pass without moving the result.
    return levels[levels.size() / 2];
}

double Sound::LargestBreak(double frequency) const {
    // In a pure tone, each sample follows from the two before it.
    const double factor = 2 * std::cos(RadiansPerSample(frequency, sampleRate));
    double largest = 0;
    for (size_t i = 2; i < samples.size(); ++i) {
        // At a quarter of the sample rate the factor is 0: 0, 100, 0, -100 gives 0 throughout, but
        // without the second 0 the result is 100. Rounding to 16 bits alone leaves up to about 2
        // units.
        largest = std::max(largest, std::abs(samples[i] - factor * samples[i - 1] + samples[i - 2]));
    }
    return largest / kFullScale;
}

std::vector<double> Sound::Onsets(double level) const {
    const int quietNeeded = sampleRate / 10;
    std::vector<double> onsets;
    // Begins as if silence had gone before, so a sound that is loud from its first sample has an
    // onset at 0.
    int quiet = quietNeeded;
    for (size_t i = 0; i < samples.size(); ++i, ++quiet) {
        // The loop still advances `quiet` here. A tone's own dips through zero are far shorter
        // than 100 ms, so they start no new onset.
        if (std::abs(samples[i]) < level * kFullScale) continue;
        if (quiet >= quietNeeded) onsets.push_back(static_cast<double>(i) / sampleRate);
        quiet = 0;
    }
    return onsets;
}

double Sound::ThdN(std::span<const double> frequencies) const {
    // The tones are the least-squares fit of a cosine and a sine at each frequency: the normal equations, solved by
    // elimination. What the fit leaves is the rest.
    const size_t count = 2 * frequencies.size();
    // Even k is the cosine and odd k the sine of frequency k / 2; together they fit a tone of any
    // phase.
    const auto basis = [&](size_t k, size_t i) {
        const double phase = RadiansPerSample(frequencies[k / 2], sampleRate) * static_cast<double>(i);
        return k % 2 == 0 ? std::cos(phase) : std::sin(phase);
    };
    // The extra last column holds the right-hand side.
    std::vector<std::vector<double>> equations(count, std::vector<double>(count + 1));
    for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<double> row(count);
        for (size_t k = 0; k < count; ++k) row[k] = basis(k, i);
        for (size_t r = 0; r < count; ++r) {
            for (size_t c = 0; c < count; ++c) equations[r][c] += row[r] * row[c];
            equations[r][count] += row[r] * samples[i];
        }
    }
    // Clears each column above and below its pivot, so every unknown is then its last column over
    // its diagonal. Rows are not swapped, so pivots must not be zero: give each frequency once,
    // above 0 and below half the sample rate.
    for (size_t pivot = 0; pivot < count; ++pivot) {
        for (size_t r = 0; r < count; ++r) {
            if (r == pivot) continue;
            const double factor = equations[r][pivot] / equations[pivot][pivot];
            for (size_t c = pivot; c <= count; ++c) equations[r][c] -= factor * equations[pivot][c];
        }
    }
    double tones = 0;
    double rest = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double fit = 0;
        for (size_t k = 0; k < count; ++k) fit += equations[k][count] / equations[k][k] * basis(k, i);
        tones += fit * fit;
        rest += (samples[i] - fit) * (samples[i] - fit);
    }
    // A ratio of energies, hence 10 and not 20: a rest of a thousandth of the tones' amplitude
    // gives -60 dB.
    return 10 * std::log10(rest / tones);
}

void Sound::WriteWave(const fs::path& path, int channels) const {
    std::string file;
    const auto put = [&](size_t value, int bytes) {
        // Lowest byte first, as the format demands, whatever the machine's own order.
        for (int i = 0; i < bytes; ++i) file += static_cast<char>(value >> (8 * i));
    };
    const size_t dataBytes = samples.size() * channels * 2;
    file += "RIFF";
    // Counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and 8 of the data
    // header, then the samples.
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
