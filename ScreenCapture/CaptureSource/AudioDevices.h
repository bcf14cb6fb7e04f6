// What the audio source, the level meter and the device managers ask of the sound devices.
#pragma once

#include <atomic>

#include "Interface/Exports.h"
#include "Platform/SoundDevices.h"

/// Set, for good, once the system-audio driver has been offered the real output.
extern std::atomic<bool> gAudioDeviceLaunched;

/// Has `device` run at the rate of `output`, so that sound passes between them unconverted. A missing output changes
/// nothing.
void CopySampleRate(AudioDeviceID output, AudioDeviceID device);
