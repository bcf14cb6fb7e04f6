#pragma once

#include <atomic>
#include <deque>

#include "Common/Threading/BaseThread.h"
#include "Platform/SoundDevices.h"

/// For as long as it lives, plays what arrives at a loopback device on the real output, and has that output follow the
/// volume which the user sets on the loopback device. What is heard is turned down by that volume once.
class LoopPlayer final : private BaseThread {
public:
    LoopPlayer(Platform::SoundDeviceId loopDevice, Platform::SoundDeviceId realOutput);
    ~LoopPlayer() override;

    /// Also connects streams anew that have lost their server. False unless both run.
    [[nodiscard]] bool Play();

private:
    void OnInput(const Platform::SoundBlock& block);
    void OnOutput(std::span<float> samples);
    void FollowInputGain();
    void svc() override;

    const Platform::SoundDeviceId m_loopDevice;
    const Platform::SoundDeviceId m_realOutput;
    std::atomic<float> m_inputGain = 1;  ///< How far the loopback device's input side is turned down already.

    CCritical m_queueLock;
    std::deque<float> m_queue;  ///< Interleaved.
    bool m_bRanDry = true;
    bool m_bDropping = false;

    Platform::SoundInput m_input;
    std::unique_ptr<Platform::SoundStream> m_output;
};
