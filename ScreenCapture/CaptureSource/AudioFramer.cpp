#include "ScreenCapture/CaptureSource/AudioFramer.h"

#include <cmath>
#include <utility>

#include "Common/Media/SoundFormat.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

constexpr int kQueuedSeconds = 60;

/// Ties round to even.
int16_t ToSample(float value) {
    if (std::isnan(value)) return 0;
    return static_cast<int16_t>(std::lrint(std::clamp(value * kFullScale, -kFullScale, kFullScale - 1)));
}

}  // namespace

AudioFramer::AudioFramer(FramePool& pool, int inputRate, int outputRate, uint32_t deviceId)
    : m_pool(pool), m_inputRate(inputRate), m_outputRate(outputRate), m_deviceId(deviceId) {
    m_pool.SetLimit(int64_t{kQueuedSeconds} * outputRate / kFrameSamples);
    if (inputRate == outputRate) return;
    if (m_resampler.Open({inputRate, kChannels}, AV_SAMPLE_FMT_FLTP, {outputRate, kChannels}) < 0) {
        ZRLogEx(L"Error: [MAC-Audio] SetOutputSampleRate AvResample Alloc Context Failed Device ID: %d", deviceId);
    }
}

void AudioFramer::Add(const Platform::SoundBlock& block) {
    if (block.samples.empty()) return;
    if (!m_startOffset) m_startOffset = ToTicks(FromMonotonicNs(block.capturedAt));
    Convert(block.Channel(0), block.Channel(std::min(block.channels, kChannels) - 1));

    constexpr size_t kWhole = size_t{kFrameSamples} * kChannels;
    std::span<const int16_t> rest = m_pending;
    for (; rest.size() >= kWhole; rest = rest.subspan(kWhole)) PutFrame(rest.first(kWhole));
    m_pending.erase(m_pending.begin(), m_pending.end() - std::ssize(rest));
}

void AudioFramer::Convert(std::span<const float> left, std::span<const float> right) {
    m_inputSamples += std::ssize(left);
    if (m_inputRate == m_outputRate) {
        for (size_t i = 0; i < left.size(); ++i) {
            m_pending.push_back(ToSample(left[i]));
            m_pending.push_back(ToSample(right[i]));
        }
    } else if (m_resampler.IsOpen()) {
        const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(left.data()),
                                   reinterpret_cast<const uint8_t*>(right.data())};
        m_resampler.Convert(planes, static_cast<int>(left.size()), m_pending);
    } else {
        // Silence, so that time goes on.
        m_pending.resize((m_inputSamples * m_outputRate / m_inputRate - m_outputSamples) * kChannels);
    }
}

void AudioFramer::PutFrame(std::span<const int16_t> samples) {
    const int64_t begin = SamplesToTicks(m_outputSamples, m_outputRate);
    m_outputSamples += kFrameSamples;
    OwnedFrame* frame = TakeFrame();
    if (!frame) return;

    frame->audio = {.sampleRate = m_outputRate, .channels = kChannels, .bitsPerSample = kBitsPerSample};
    frame->Resize(samples.size_bytes());
    std::ranges::copy(samples, SamplesOf(*frame).begin());
    frame->pts = frame->dts = m_startOffset.value_or(0) + begin;
    frame->duration = static_cast<int32_t>(SamplesToTicks(m_outputSamples, m_outputRate) - begin);
    m_pool.PutFrame(frame);
}

OwnedFrame* AudioFramer::TakeFrame() {
    if (OwnedFrame* frame = m_pool.GetEmptyFrame()) {
        m_bDropping = false;
        return frame;
    }
    if (!std::exchange(m_bDropping, true)) {
        ZRLogEx(L"Error: [MAC-Audio] A minute of sound was not taken, dropping the oldest Device ID: %d", m_deviceId);
    }
    return m_pool.GetFrame();
}
