#pragma once

#include <memory>

#include "Interface/Com.h"
#include "Interface/Frames.h"

class NoiseReductCore;

enum AudioNoiseReduceMethodEnum : uint32_t {
    NOISE_METHOD_SPECTRAL_GAIN = 0,
    NOISE_METHOD_LAST = 2,  ///< 1 and 2 are accepted, and leave the sound as it is.
};

/// Lowers the steady noise in frames of 16-bit stereo at 44100 Hz, and delays their sound by Lag(). The order of calls
/// is SetMethod, Init, then Process for each frame. One thread at a time.
class AudioNoiseReduce {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kBlockSamples = 1764;  ///< For each channel: 40 ms.

    AudioNoiseReduce();
    ~AudioNoiseReduce();

    /// An AudioNoiseReduceMethodEnum. Any other value gives E_FAIL and changes nothing.
    HRESULT SetMethod(uint32_t method);
    /// Forgets the sound so far, and the intensity.
    HRESULT Init();
    /// Above 0 reduces more; below 0 lowers the estimate of the noise by that many decibels.
    void SetNoiseReduceIntensity(float intensity) { m_intensity = intensity; }
    /// Replaces the frame's samples. A frame shorter than a block still takes a block's time. One that is longer, or
    /// is not 16-bit stereo, is left as it is with E_FAIL.
    HRESULT Process(AudioFrame* frame);
    /// By how many samples the sound of a frame that Process replaced lags what came in: 30 ms.
    int Lag() const;

private:
    void NoiseReductProcess(int16_t* samples, int pairs);

    uint32_t m_method = NOISE_METHOD_SPECTRAL_GAIN;
    std::unique_ptr<NoiseReductCore> m_pCore;
    float m_intensity = 0;
};
