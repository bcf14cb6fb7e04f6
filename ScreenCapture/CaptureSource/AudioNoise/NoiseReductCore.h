#pragma once

#include <fftw3.h>

#include <array>
#include <complex>
#include <memory>
#include <span>

/// A spectral-gain noise reducer for stereo at 44100 Hz. Each block is taken as four overlapping frames, and each bin
/// of a frame's spectrum is turned down by how little it stands out from a fixed spectrum of noise.
class NoiseReductCore {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBlock = 1764;
    static constexpr int kFftSize = 2048;
    static constexpr int kBins = kFftSize / 2 + 1;
    /// How many samples the output lags the input: a block, less the step from one of its frames to the next.
    static constexpr int kLag = kBlock - kBlock / 4;

    using Block = std::array<float, kBlock>;
    using PerBin = std::array<float, kBins>;

    NoiseReductCore();
    NoiseReductCore(const NoiseReductCore&) = delete;
    NoiseReductCore& operator=(const NoiseReductCore&) = delete;

    /// Turns `input` into `output`, which lags it by kLag. Full scale is 1.
    void audio_block_processing(float intensity);

    std::array<Block, kChannels> input{};
    std::array<Block, kChannels> output{};

private:
    struct Channel {
        std::array<float, 2 * kBlock> history{};  ///< The block before, then this one.
        std::array<float, 2 * kBlock> overlapAdd{};
        PerBin snr{};  ///< The smoothed ratio of signal to noise.
    };

    struct PlanDeleter {
        void operator()(fftwf_plan plan) const { fftwf_destroy_plan(plan); }
    };
    using Plan = std::unique_ptr<fftwf_plan_s, PlanDeleter>;

    void ProcessChannel(Channel& channel, const Block& in, Block& out, float intensity);
    /// The frame with less noise, valid until the next call.
    std::span<const float> audio_TF_processing_NR(const float* frame, PerBin& snr, float intensity);
    PerBin Gains(PerBin& snr, float intensity) const;

    const Block m_window;
    const PerBin m_noise;
    std::array<Channel, kChannels> m_channels{};

    // The plans are bound to these two, and use vector code when they are aligned.
    alignas(64) std::array<float, kFftSize> m_samples{};
    alignas(64) std::array<std::complex<float>, kBins> m_spectrum{};
    Plan m_forward;
    Plan m_inverse;
};
