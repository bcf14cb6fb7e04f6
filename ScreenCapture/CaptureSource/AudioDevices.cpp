#include "ScreenCapture/CaptureSource/AudioDevices.h"

#include <cstring>

#include "Interface/Companions.h"

using Platform::SoundDevice;

std::atomic<bool> gAudioDeviceLaunched = false;

namespace {

std::atomic<bool> gBAppStore = false;

std::optional<SoundDevice> RealOutput() {
    const auto list = Platform::ListSoundDevices();
    if (!list) {
        ZRLogEx(L"Error: [MAC-Audio] getDefaultAudieoDevice AudioObjectGetPropertyData Failed");
        return std::nullopt;
    }
    const SoundDevice* output = list->RealOutput();
    return output ? std::optional(*output) : std::nullopt;
}

std::optional<std::string> RealEnginePath() {
    const auto output = RealOutput();
    if (!output || output->enginePath.empty()) return std::nullopt;
    return output->enginePath;
}

}  // namespace

void CopySampleRate(AudioDeviceID output, AudioDeviceID device) {
    const auto list = output && device ? Platform::ListSoundDevices() : std::nullopt;
    if (const SoundDevice* found = list ? list->Find(output) : nullptr)
        Platform::SetSampleRate(device, found->sampleRate);
}

void CaptureInit(int appStore) {
    gBAppStore = appStore != 0;
}

int isSupportSystemAudioRecorder() {
    return RealEnginePath() ? 1 : 0;
}

void ResetSystemRecordAudioDevice() {
    const auto list = Platform::ListSoundDevices();
    if (!list) return;

    const SoundDevice* recorder = nullptr;
    int speakerRate = 0;
    for (const SoundDevice& device : list->devices) {
        if (device.name == Platform::kSystemAudioRecorder) recorder = &device;
        if (device.isSpeaker) speakerRate = device.sampleRate;
    }
    if (recorder && speakerRate > 0 && recorder->sampleRate != speakerRate) {
        Platform::SetSampleRate(recorder->id, speakerRate);
    }
}

AudioDeviceID getDefaultAudieoDevice() {
    const auto output = RealOutput();
    return output ? output->id : 0;
}

AudioDeviceID getInPutAudioDeviceIDForName(const char* name) {
    const auto list = name && *name ? Platform::ListSoundDevices() : std::nullopt;
    if (!list) return 0;
    const SoundDevice* input =
        list->FindIf([&](const SoundDevice& device) { return device.inputChannels > 0 && device.name == name; });
    return input ? input->id : 0;
}

char* getDefaultAuidoEnginePath() {
    const auto path = RealEnginePath();
    return path ? strdup(path->c_str()) : nullptr;
}

uint32_t getServicesObjectByClass(const char* className) {
    return className && strcmp(className, Platform::kSystemAudioDriverClass) == 0;
}

int32_t launchAudioDeviceWithClassName(const char* className) {
    if (gAudioDeviceLaunched) return 1;
    const auto path = RealEnginePath();
    if (!path) return 0;

    gAudioDeviceLaunched = true;
    if (!getServicesObjectByClass(className)) return 0;
    Platform::HandOverRealOutput(*path);
    // A sandboxed host's query is answered with yes, any other's setting with a result code.
    return gBAppStore ? 1 : S_OK;
}
