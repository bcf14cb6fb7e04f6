#pragma once

#include "Common/Media/FramePool.h"
#include "Common/Media/Resampler.h"
#include "Platform/SoundDevices.h"

/// Makes the frames of one recording out of a device's blocks: 16-bit stereo, stamped by counting from the first block.
/// Used on the device's thread.
class AudioFramer {
public:
    static constexpr int kChannels = 2;
    static constexpr int kFrameSamples = 1764;  ///< For each channel.

    /// The frames go to `pool`, which is limited to a minute of them. `deviceId` is for the log.
    AudioFramer(FramePool& pool, int inputRate, int outputRate, uint32_t deviceId);

    /// Takes a stereo block of any size, as AudioInput has the server mix it. A single channel is doubled.
    void Add(const Platform::SoundBlock& block);

private:
    void Convert(std::span<const float> left, std::span<const float> right);
    void PutFrame(std::span<const int16_t> samples);
    OwnedFrame* TakeFrame();

    FramePool& m_pool;
    const int m_inputRate;
    const int m_outputRate;
    const uint32_t m_deviceId;
    Resampler m_resampler;
    std::vector<int16_t> m_pending;
    std::optional<int64_t> m_startOffset;
    int64_t m_inputSamples = 0;
    int64_t m_outputSamples = 0;
    bool m_bDropping = false;
};
