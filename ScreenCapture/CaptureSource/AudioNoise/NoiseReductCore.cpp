#include "ScreenCapture/CaptureSource/AudioNoise/NoiseReductCore.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace {

using Block = NoiseReductCore::Block;
using PerBin = NoiseReductCore::PerBin;

constexpr int kBlock = NoiseReductCore::kBlock;
constexpr int kBins = NoiseReductCore::kBins;

constexpr float pi_M_PI = 3.1415927F;
constexpr float overlap_NR = 0.75F;
constexpr float gain_output_NR = 0.7F;
constexpr int kHop = static_cast<int>(kBlock * (1 - overlap_NR));
static_assert(NoiseReductCore::kLag == kBlock - kHop);

constexpr float kSnrMemory = 0.6F;
constexpr double kLeastNoise = 1e-12;
constexpr float kLeastGain = 0.07F;
constexpr float kOutputLimit = 0.999F;

/// A periodic Hann window, applied before the transform and again after it.
Block hanningz_win_gen() {
    Block window;
    for (int n = 0; n < kBlock; ++n) window[n] = 0.5F * (1 - std::cos(n * (2 * pi_M_PI) / kBlock));
    return window;
}

/// The power of the noise in each bin: straight lines, on logarithmic scales, through a few of them.
PerBin PSD_average_preset() {
    struct Point {
        int bin;
        float power;
    };
    constexpr Point kPoints[] = {{1, 2.7336e-4F},   {2, 7.3057e-5F},   {4, 3.0358e-5F},   {8, 1.6566e-5F},
                                 {16, 8.1104e-6F},  {64, 1.9106e-6F},  {256, 4.5476e-7F}, {512, 2.4204e-7F},
                                 {960, 1.0989e-7F}, {1024, 1.2288e-7F}};
    PerBin power{5.5182e-4F, kPoints[0].power};
    for (size_t i = 1; i < std::size(kPoints); ++i) {
        const Point& from = kPoints[i - 1];
        const Point& to = kPoints[i];
        const double slope = std::log(double{to.power} / from.power) / std::log(1.0 * to.bin / from.bin);
        for (int bin = from.bin + 1; bin <= to.bin; ++bin) {
            power[bin] = static_cast<float>(to.power * std::pow(1.0 * bin / to.bin, slope));
        }
    }
    return power;
}

/// A gain that jumps from bin to bin is heard as twittering. The four bins at either end stay as they are.
PerBin SmoothAcrossBins(const PerBin& gains) {
    constexpr std::array kWeights{0.0191F, 0.0691F, 0.1309F, 0.1809F, 0.2F, 0.1809F, 0.1309F, 0.0691F, 0.0191F};
    constexpr int kReach = kWeights.size() / 2;
    PerBin smooth = gains;
    for (int bin = kReach; bin < kBins - kReach; ++bin) {
        smooth[bin] = std::inner_product(kWeights.begin(), kWeights.end(), &gains[bin - kReach], 0.0F);
    }
    return smooth;
}

}  // namespace

NoiseReductCore::NoiseReductCore() : m_window(hanningz_win_gen()), m_noise(PSD_average_preset()) {
    // Other reducers, and the host, may be planning on other threads.
    static std::once_flag once;
    std::call_once(once, fftwf_make_planner_thread_safe);

    auto* const spectrum = reinterpret_cast<fftwf_complex*>(m_spectrum.data());
    m_forward.reset(fftwf_plan_dft_r2c_1d(kFftSize, m_samples.data(), spectrum, FFTW_ESTIMATE));
    m_inverse.reset(fftwf_plan_dft_c2r_1d(kFftSize, spectrum, m_samples.data(), FFTW_ESTIMATE));
}

void NoiseReductCore::audio_block_processing(float intensity) {
    for (int c = 0; c < kChannels; ++c) ProcessChannel(m_channels[c], input[c], output[c], intensity);
}

void NoiseReductCore::ProcessChannel(Channel& channel, const Block& in, Block& out, float intensity) {
    std::ranges::copy(in, std::shift_left(channel.history.begin(), channel.history.end(), kBlock));
    for (int offset = kHop; offset <= kBlock; offset += kHop) {
        const auto frame = audio_TF_processing_NR(&channel.history[offset], channel.snr, intensity);
        for (int i = 0; i < kBlock; ++i) channel.overlapAdd[offset + i] += gain_output_NR * frame[i];
    }
    for (int i = 0; i < kBlock; ++i) out[i] = std::clamp(channel.overlapAdd[kHop + i], -kOutputLimit, kOutputLimit);
    std::fill_n(std::shift_left(channel.overlapAdd.begin(), channel.overlapAdd.end(), kBlock), kBlock, 0.0F);
}

std::span<const float> NoiseReductCore::audio_TF_processing_NR(const float* frame, PerBin& snr, float intensity) {
    for (int i = 0; i < kBlock; ++i) m_samples[i] = frame[i] * m_window[i];
    std::fill(m_samples.begin() + kBlock, m_samples.end(), 0.0F);
    fftwf_execute(m_forward.get());

    const PerBin gains = SmoothAcrossBins(Gains(snr, intensity));
    for (int bin = 0; bin < kBins; ++bin) m_spectrum[bin] *= gains[bin];

    fftwf_execute(m_inverse.get());
    for (int i = 0; i < kBlock; ++i) m_samples[i] = m_samples[i] / kFftSize * m_window[i];
    return {m_samples.data(), kBlock};
}

NoiseReductCore::PerBin NoiseReductCore::Gains(PerBin& snr, float intensity) const {
    const double noiseScale = intensity < 0 ? std::pow(10.0, double{intensity / 10.0F}) : 1.0;
    PerBin gains;
    for (int bin = 0; bin < kBins; ++bin) {
        const std::complex<float> amplitude = m_spectrum[bin] / float{kBlock};
        const float power = amplitude.real() * amplitude.real() + amplitude.imag() * amplitude.imag();
        const auto noise = static_cast<float>(noiseScale * m_noise[bin]);
        const float excess = static_cast<float>(power / (noise + kLeastNoise)) - 1;
        if (excess > 0) snr[bin] = static_cast<float>(snr[bin] * kSnrMemory + double{excess} * (1 - kSnrMemory));

        const auto gain = static_cast<float>(1 - std::sqrt(1 / (double{snr[bin]} + 1)));
        gains[bin] = std::max(intensity > 0 ? std::pow(gain, 1 + intensity) : gain, kLeastGain);
    }
    return gains;
}
