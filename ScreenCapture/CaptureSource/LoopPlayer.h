#pragma once

#include <atomic>
#include <deque>

#include "Common/Threading/BaseThread.h"
#include "Platform/SoundDevices.h"

/// For as long as it lives, plays what arrives at a loopback device on the real output, and has that output follow the
/// volume which the user sets on the loopback device. What is heard is turned down by that volume once, and a move of
/// the slider is never heard louder than where it went.
class LoopPlayer final : private BaseThread {
public:
    /// Whose volume is the user's slider: the real output's, when this takes over from it, or the loopback device's,
    /// when that has been the default output already.
    enum class Slider { kRealOutput, kLoopDevice };

    LoopPlayer(Platform::SoundDeviceId loopDevice, Platform::SoundDeviceId realOutput, Slider slider);
    ~LoopPlayer() override;

    /// Also connects streams anew that have lost their server. False unless both run.
    [[nodiscard]] bool Play();

private:
    void OnInput(const Platform::SoundBlock& block);
    void OnOutput(std::span<float> samples);
    /// Drops the oldest sound beyond so many samples, as though it had been played. Under m_queueLock.
    void KeepNewest(size_t samples);
    void FollowSlider(float volume, bool isRise);
    /// Waits until what was queued so far has been heard, or the thread is asked to end.
    void AwaitQueued();
    void svc() override;

    const Platform::SoundDeviceId m_loopDevice;
    const Platform::SoundDeviceId m_realOutput;
    std::atomic<float> m_inputGain = 1;  ///< How far the loopback device's input side is turned down already.

    CCritical m_queueLock;
    std::deque<float> m_queue;  ///< Interleaved.
    uint64_t m_queued = 0;      ///< Samples, since the start.
    uint64_t m_played = 0;      ///< Or dropped.
    bool m_bRanDry = true;
    bool m_bDropping = false;

    Platform::SoundInput m_input;
    std::unique_ptr<Platform::SoundStream> m_output;
};
