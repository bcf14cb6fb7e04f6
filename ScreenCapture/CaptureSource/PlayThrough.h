#pragma once

#include "Interface/Devices.h"
#include "ScreenCapture/CaptureSource/LoopPlayer.h"

/// Makes a loopback device the default output when it is chosen for recording, keeps what is played into it audible,
/// and puts the real output back afterwards. One thread at a time.
class PlayThrough {
public:
    /// Learns the loopback devices and the real output. Returns the better of the loopback devices, or null.
    const Platform::SoundDevice* LearnDevices(const Platform::SoundDeviceList& list);
    /// Plays through if the default output is a loopback device, and otherwise stops.
    void ResetDefaultDevice();
    /// Before a stream or a meter is made for `entry`. One of the system-audio driver's device leaves no loopback
    /// device as the default output.
    void CheckAndChangeDevice(const _CaptureDeviceInfo& entry);
    /// In this mode no loopback device is left as the default output, and none is made it.
    void SetSystemAudioMode(bool isOn);
    /// Its owner's last call: stops, and leaves no loopback device as the default output.
    void DestroyDevice();

private:
    /// The loopback device that a name stands for, 0 if that has not been seen. Nothing for any other name.
    std::optional<Platform::SoundDeviceId> LoopDeviceNamed(std::string_view name) const;
    void StopOldDevice() { m_player.reset(); }
    /// Stops, and leaves no loopback device as the default output.
    void GiveBackDefault();
    void RestoreRealOutput();

    bool m_bSystemAudioMode = false;
    Platform::SoundDeviceId m_realOutput = 0;
    Platform::SoundDeviceId m_speakerRecorder = 0;
    Platform::SoundDeviceId m_backgroundMusic = 0;
    Platform::SoundDeviceId m_loopDevice = 0;
    bool m_bDefaultChanged = false;
    std::optional<LoopPlayer> m_player;
};
