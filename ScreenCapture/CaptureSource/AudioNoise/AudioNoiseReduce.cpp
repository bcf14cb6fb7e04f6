#include "ScreenCapture/CaptureSource/AudioNoise/AudioNoiseReduce.h"

#include "Common/Media/SoundFormat.h"
#include "Interface/Companions.h"
#include "ScreenCapture/CaptureSource/AudioNoise/NoiseReductCore.h"

namespace {

constexpr int kChannels = NoiseReductCore::kChannels;
constexpr int kBytesPerPair = kChannels * sizeof(int16_t);

static_assert(AudioNoiseReduce::kBlockSamples == NoiseReductCore::kBlock);

bool FitsBlock(const AudioFrame& frame) {
    return frame.data && frame.channels == kChannels && frame.bitsPerSample == 8 * sizeof(int16_t) && frame.size > 0 &&
           frame.size / kBytesPerPair <= NoiseReductCore::kBlock;
}

}  // namespace

AudioNoiseReduce::AudioNoiseReduce() = default;
AudioNoiseReduce::~AudioNoiseReduce() = default;

HRESULT AudioNoiseReduce::SetMethod(uint32_t method) {
    if (method > NOISE_METHOD_LAST) return E_FAIL;
    m_method = method;
    return S_OK;
}

HRESULT AudioNoiseReduce::Init() {
    if (m_method != NOISE_METHOD_SPECTRAL_GAIN) return S_OK;
    m_pCore = std::make_unique<NoiseReductCore>();
    m_intensity = 0;
    return S_OK;
}

HRESULT AudioNoiseReduce::Process(AudioFrame* frame) {
    if (m_method != NOISE_METHOD_SPECTRAL_GAIN || (frame && frame->size == 0)) return S_OK;
    if (!m_pCore || !frame || !FitsBlock(*frame)) {
        ZRLogEx(L"Error: [AudioNoiseReduce] Process needs Init, and at most 1764 pairs of 16-bit samples");
        return E_FAIL;
    }
    NoiseReductProcess(reinterpret_cast<int16_t*>(frame->data), frame->size / kBytesPerPair);
    return S_OK;
}

int AudioNoiseReduce::Lag() const {
    return m_method == NOISE_METHOD_SPECTRAL_GAIN ? NoiseReductCore::kLag : 0;
}

void AudioNoiseReduce::NoiseReductProcess(int16_t* samples, int pairs) {
    for (int i = 0; i < pairs * kChannels; ++i) m_pCore->input[i % kChannels][i / kChannels] = samples[i] / kFullScale;
    m_pCore->audio_block_processing(m_intensity);
    for (int i = 0; i < pairs * kChannels; ++i) {
        samples[i] = static_cast<int16_t>(m_pCore->output[i % kChannels][i / kChannels] * kFullScale);
    }
}
