/*
 * Runs synthetic sound through the noise reducer and measures what comes out: level, delay, limits
 * and refusals. A test makes interleaved stereo, Reduce cuts it into blocks, and Process wraps a
 * block in an AudioFrame that points at the caller's samples, so the result replaces the input in
 * place. The reducer keeps state from block to block, so the blocks of a sound must go through one
 * instance in order, after Init.
 */
#include "ScreenCapture/CaptureSource/AudioNoise/AudioNoiseReduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "Tests/Support/Sound.h"

namespace {

using Samples = std::vector<int16_t>;

constexpr int kRate = AudioNoiseReduce::kSampleRate;
constexpr size_t kBlock = 2 * AudioNoiseReduce::kBlockSamples;

HRESULT Process(AudioNoiseReduce& reducer, std::span<int16_t> samples, int channels = 2) {
    AudioFrame frame{.sampleRate = kRate,
                     .channels = channels,
                     .bitsPerSample = 16,
                     .data = reinterpret_cast<uint8_t*>(samples.data()),
                     .size = static_cast<int32_t>(samples.size_bytes())};
    return reducer.Process(&frame);
}

Samples Reduce(AudioNoiseReduce& reducer, Samples stereo) {
    for (size_t at = 0; at < stereo.size(); at += kBlock) {
        // The length must be a whole number of blocks, since a subspan that reaches past the end
        // is undefined.
        EXPECT_EQ(Process(reducer, std::span(stereo).subspan(at, kBlock)), S_OK);
    }
    return stereo;
}

Sound Reduce(const Sound& sound, float intensity = 0) {
    AudioNoiseReduce reducer;
    reducer.Init();
    reducer.SetNoiseReduceIntensity(intensity);
    return Sound::FirstChannel(kRate, 2, Reduce(reducer, sound.Interleaved(2)));
}

/// Two seconds of white noise, `decibels` below full scale.
Sound Hiss(double decibels) {
    // The default seed gives the same noise on every call, so a test can compare a hiss with its
    // reduced twin.
    std::mt19937 random;
    // The deviation is the RMS level: 50 decibels down gives 32768 * 10^-2.5, about 104.
    std::normal_distribution<double> sample(0, 32768 * std::pow(10, -decibels / 20));
    Sound hiss{kRate, Samples(2 * kRate)};
    std::ranges::generate(hiss.samples, [&] { return static_cast<int16_t>(std::lround(sample(random))); });
    return hiss;
}

/// The power of the last second, in decibels.
double Loudness(const Sound& sound) {
    const Samples settled = sound.Between(1, 2).samples;
    // The sum is not divided by the sample count, which cancels out when two equally long sounds
    // are subtracted. Starting from 0.0 sums in double, as an int would overflow.
    return 10 * std::log10(std::inner_product(settled.begin(), settled.end(), settled.begin(), 0.0));
}

TEST(NoiseReduction, LowersSteadyNoiseAsFarAsTheIntensitySays) {
    const struct {
        double hiss;
        float intensity;
        double loweredBy;
    } cases[] = {{50, 0, 23.1}, {35, 0, 17.6}, {35, 1, 22.6}, {35, -20, 1.8}};
    for (const auto& [hiss, intensity, loweredBy] : cases) {
        EXPECT_NEAR(Loudness(Hiss(hiss)) - Loudness(Reduce(Hiss(hiss), intensity)), loweredBy, 0.5)
            << hiss << " dB down, at intensity " << intensity;
    }
}

TEST(NoiseReduction, KeepsALoudToneWithinOneAndAHalfDecibels) {
    const Sound tone = Reduce(Sound::Tone(kRate, 1000, 0.5, 2)).Between(1, 2);
    EXPECT_NEAR(20 * std::log10(tone.LevelAt(1000) / 0.5), -1.46, 0.05);
    EXPECT_LT(tone.LargestBreak(1000), 0.002);
}

TEST(NoiseReduction, DelaysAChannelBy30MillisecondsAndLeavesTheOtherSilent) {
    // An odd index is the second channel: 6001 is frame 3000. The peak comes out 1323 frames
    // later, twice that in interleaved samples.
    constexpr size_t kClick = 2 * 3000 + 1;
    Samples stereo(4 * kBlock);
    stereo[kClick] = 30000;
    AudioNoiseReduce reducer;
    reducer.Init();
    stereo = Reduce(reducer, stereo);
    EXPECT_EQ(std::ranges::max_element(stereo) - stereo.begin(), kClick + 2 * 1323);
    EXPECT_EQ(Sound::FirstChannel(kRate, 2, stereo).Peak(), 0);
}

TEST(NoiseReduction, LimitsAFullScaleWaveInsteadOfWrapping) {
    Sound square{kRate, Samples(5 * kBlock)};
    for (size_t i = 0; i < square.samples.size(); ++i) square.samples[i] = i / 50 % 2 ? 32767 : -32768;
    const auto [lowest, highest] = std::ranges::minmax(Reduce(square).samples);
    // 32735 is about 0.999 of 32768, on both sides.
    EXPECT_EQ(lowest, -32735);
    EXPECT_EQ(highest, 32735);
}

TEST(NoiseReduction, InitForgetsTheSoundAndTheIntensity) {
    const Samples hiss = Hiss(35).Between(0, 0.2).Interleaved(2);
    AudioNoiseReduce reducer;
    reducer.Init();
    const Samples first = Reduce(reducer, hiss);
    // Had this survived the second Init, the two results would differ.
    reducer.SetNoiseReduceIntensity(3);
    reducer.Init();
    EXPECT_EQ(Reduce(reducer, hiss), first);
}

TEST(NoiseReduction, TouchesOnlyWhatItCanProcess) {
    const Samples loud(2 * kBlock, 20000);
    Samples samples = loud;
    const auto block = std::span(samples).first(kBlock);
    AudioNoiseReduce reducer;
    EXPECT_EQ(Process(reducer, block), E_FAIL) << "before Init";
    reducer.Init();
    EXPECT_EQ(reducer.Process(nullptr), E_FAIL);
    EXPECT_EQ(Process(reducer, samples), E_FAIL) << "too long";
    EXPECT_EQ(Process(reducer, block, 1), E_FAIL) << "mono";
    EXPECT_EQ(Process(reducer, {}), S_OK);

    EXPECT_EQ(reducer.SetMethod(2), S_OK);
    EXPECT_EQ(reducer.SetMethod(3), E_FAIL);
    // Method 2 accepts the block and leaves it as it was; the refused method 3 changed nothing.
    EXPECT_EQ(Process(reducer, block), S_OK);
    EXPECT_EQ(samples, loud);

    reducer.SetMethod(NOISE_METHOD_SPECTRAL_GAIN);
    EXPECT_EQ(Process(reducer, block.first(kBlock / 2)), S_OK);
    EXPECT_NE(samples[kBlock / 2 - 1], 20000);
    EXPECT_EQ(samples[kBlock / 2], 20000) << "past the end of a short frame";
}

}  // namespace
