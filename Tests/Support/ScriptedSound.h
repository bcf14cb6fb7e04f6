#pragma once

#include <atomic>
#include <map>

#include "Common/Threading/Locks.h"
#include "Platform/SoundDevices.h"

/// The sound system of the components in a test that links ScriptedSound, for as long as it lives. Without one, there
/// is no sound server. Sound moves only when the test moves it, and the devices change only on the test's thread; a
/// component may start and stop its streams, and ask for volumes, from any thread.
class ScriptedSound {
public:
    using Id = Platform::SoundDeviceId;

    // The devices that it starts with.
    static constexpr Id kRecorder = 1;    ///< "System Audio Recorder", stereo at 32000 Hz.
    static constexpr Id kSpeakers = 2;    ///< "Speakers", stereo at 48000 Hz, the default output.
    static constexpr Id kMicrophone = 3;  ///< "Microphone", stereo at 44100 Hz.

    ScriptedSound();
    ~ScriptedSound();

    /// Adds a device at 44100 Hz. With inputs only it is a microphone, with outputs only a speaker.
    Id Add(const std::string& name, int inputChannels, int outputChannels);
    void Remove(Id id);
    Platform::SoundDevice& Device(Id id);

    Platform::SoundDeviceList list;
    std::atomic<bool> isAnswering = true;
    std::optional<Platform::SoundFailure> openFailure;
    std::atomic<bool> streamsStart = true;
    /// Runs when an input has started, and may feed it.
    std::function<void(Id)> onStart;
    /// The engine paths that the driver was given.
    std::vector<std::string> handedOver;

    /// Hands one block to the running inputs of a device. `samples` has one channel after the other.
    void Feed(Id id, std::span<const float> samples, int64_t capturedAt = 0);
    /// What the running output on a device plays next.
    std::vector<float> Pull(Id id, size_t samples);
    /// How many streams run on a device.
    size_t Running(Id id) const;

    // These may be called from any thread. A device has no volume until it is given one.
    std::optional<float> Volume(Id id);
    void SetVolume(Id id, std::optional<float> volume);

    /// How often a component has asked for a volume.
    std::atomic<int> volumeReads = 0;

    class Stream;

private:
    /// Over the running streams, and over the list of devices while Add or Remove changes it.
    mutable CCritical m_streamLock;
    std::vector<Stream*> m_running GUARDED_BY(m_streamLock);
    CCritical m_volumeLock;
    std::map<Id, std::optional<float>> m_volumes GUARDED_BY(m_volumeLock);
    Id m_lastId = 0;
};
