#pragma once

#include "Platform/Pulse/Connection.h"
#include "Platform/SoundDevices.h"

namespace Platform::Pulse {

/// Where a device's input side is recorded from.
struct Source {
    std::string name;
    pa_channel_map channels;
    int sampleRate;
};

/// Nothing if the device is not there or has no input side. Called without a Lock.
std::optional<Source> FindSource(Connection& connection, SoundDeviceId device);

/// Whether the device is the system-audio driver's, whose input side moves with the default output.
bool FollowsTheDefaultOutput(SoundDeviceId device);

/// The server's name for an output. Nothing for any other device.
std::optional<std::string> SinkName(SoundDeviceId output);

}  // namespace Platform::Pulse
