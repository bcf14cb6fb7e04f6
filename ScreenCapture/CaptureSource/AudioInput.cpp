#include "ScreenCapture/CaptureSource/AudioInput.h"

#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"
#include "ScreenCapture/CaptureSource/AudioDevices.h"

namespace {

/// What the log calls the step that failed. Programs that read the log know these words.
const wchar_t* StepOf(Platform::SoundFailure failure) {
    switch (failure) {
        case Platform::SoundFailure::kNoServer: return L"AudioComponentInstanceNew";
        case Platform::SoundFailure::kNoDevice: return L"AudioUnitSetProperty CurrentDevice Global";
        case Platform::SoundFailure::kBadFormat: return L"AudioUnitSetProperty StreamFormat Output";
        case Platform::SoundFailure::kRefused: break;
    }
    return L"AudioUnitInitialize";
}

}  // namespace

AudioInput::AudioInput(const wchar_t* tag, EAudioDeviceType type, const wchar_t* name) : m_tag(tag), m_type(type) {
    const std::string deviceName = ToUtf8(name ? name : L"");
    m_id = getInPutAudioDeviceIDForName(deviceName.c_str());
    if (m_id != 0 && type == AUDIO_DEVICE_OUTPUT && deviceName == Platform::kSystemAudioRecorder) {
        m_defaultOutput = getDefaultAudieoDevice();
    }
}

bool AudioInput::Open(Platform::InputCallback callback) {
    ZRLogEx(L"Info 2021-11-08: %ls Init %ls Audio Device ID: %d", m_tag, Side(), m_id);
    CopySampleRate(m_defaultOutput, m_id);
    m_input = Platform::OpenSoundInput(m_id, std::move(callback), kChannels);
    if (!IsOpen()) {
        ZRLogEx(L"Error: %ls Init %ls Failed Device ID: %d", m_tag, StepOf(m_input.failure), m_id);
        return false;
    }
    ZRLogEx(L"Info: %ls Init Channels:%d, ChannelsPerFrame:%d, SampleRate:%d, Device ID: %d", m_tag, m_input.channels,
            m_input.deviceChannels, m_input.sampleRate, m_id);
    return true;
}

bool AudioInput::Start() {
    ZRLogEx(L"Info: %ls Start %ls Audio Device ID: %d", m_tag, Side(), m_id);
    if (IsOpen() && m_input.stream->Start()) return true;
    ZRLogEx(L"Error: %ls Start AudioOutputUnitStart Failed Device ID: %d", m_tag, m_id);
    return false;
}

void AudioInput::Stop() {
    if (IsOpen()) m_input.stream->Stop();
}
