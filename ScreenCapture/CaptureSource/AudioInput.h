#pragma once

#include "Interface/Exports.h"
#include "Platform/SoundDevices.h"

/// The input side of a sound device, as the audio source and the level meter open it and speak of it in the log.
class AudioInput {
public:
    /// Of the blocks: the server mixes every channel of the device into these two, and doubles a single one.
    static constexpr int kChannels = 2;

    /// Finds the device by its name, which may be null. `tag` ("[MAC-Audio]") names the user in the log.
    AudioInput(const wchar_t* tag, EAudioDeviceType type, const wchar_t* name);

    /// Once, before all below. A failure is logged with its reason, and may be tried again.
    [[nodiscard]] bool Open(Platform::InputCallback callback);
    bool IsOpen() const { return m_input.stream != nullptr; }
    /// A failure is logged. An input that is not open fails.
    [[nodiscard]] bool Start();
    /// As Platform::SoundStream::Stop.
    void Stop();

    EAudioDeviceType Type() const { return m_type; }
    /// "Input" or "Output".
    const wchar_t* Side() const { return m_type == AUDIO_DEVICE_INPUT ? L"Input" : L"Output"; }
    /// 0 if no device has the name.
    AudioDeviceID Id() const { return m_id; }
    int SampleRate() const { return m_input.sampleRate; }

private:
    const wchar_t* const m_tag;
    const EAudioDeviceType m_type;
    AudioDeviceID m_id = 0;
    /// The output whose rate the system-audio driver's device takes on; 0 for any other device.
    AudioDeviceID m_defaultOutput = 0;
    Platform::SoundInput m_input;
};
