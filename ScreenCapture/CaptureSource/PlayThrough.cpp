/*
 * Routes sound through a loopback device and back. CheckAndChangeDevice and the system-audio mode
 * decide what the default output shall be, and ResetDefaultDevice then makes the player match
 * whatever the default output is. All of it works from the ids that LearnDevices stores, so that
 * has to run first; an id of 0 means not seen yet. m_bDefaultChanged remembers that the real
 * output still has to be put back.
 */
#include "ScreenCapture/CaptureSource/PlayThrough.h"

#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"

using Platform::SoundDevice;

namespace {

std::optional<SoundDevice> DefaultOutput() {
    const auto list = Platform::ListSoundDevices();
    const SoundDevice* output = list ? list->Find(list->defaultOutput) : nullptr;
    return output ? std::optional(*output) : std::nullopt;
}

}  // namespace

// An id stays stored when its device is missing from a later list. The pointer returned points
// into `list` and lives no longer than it.
const SoundDevice* PlayThrough::LearnDevices(const Platform::SoundDeviceList& list) {
    const SoundDevice* speakerRecorder = nullptr;
    const SoundDevice* backgroundMusic = nullptr;
    for (const SoundDevice& device : list.devices) {
        if (device.inputChannels == 0) continue;
        if (device.NameHolds(Platform::kSpeakerRecorder)) {
            speakerRecorder = &device;
            m_speakerRecorder = device.id;
        } else if (device.NameHolds(Platform::kBackgroundMusic)) {
            backgroundMusic = &device;
            m_backgroundMusic = device.id;
        }
    }

    // The real output is kept for as long as it is there.
    const SoundDevice* output = list.RealOutput();
    if (output && !list.Find(m_realOutput)) {
        // The player was built for the earlier output, so it ends here; a later ResetDefaultDevice
        // can make one for the new id.
        StopOldDevice();
        m_realOutput = output->id;
    }
    return speakerRecorder ? speakerRecorder : backgroundMusic;
}

void PlayThrough::ResetDefaultDevice() {
    if (m_speakerRecorder == 0 && m_backgroundMusic == 0) return;
    const auto current = DefaultOutput();
    const auto wanted = current ? LoopDeviceNamed(current->name) : std::nullopt;
    if (!wanted) return StopOldDevice();

    // A player is bound to one loopback device, so a change of device needs a new player, while
    // the same device keeps the running one.
    if (m_loopDevice != *wanted) StopOldDevice();
    m_loopDevice = *wanted;
    if (m_loopDevice == 0 || m_realOutput == 0) return;

    if (!m_player) {
        ZRLogEx(L"CCaptureMgrEx::ResetDefaultDevice");
        // Unless this manager made the loopback device the default output, the user has been moving its slider.
        m_player.emplace(m_loopDevice, m_realOutput,
                         m_bDefaultChanged ? LoopPlayer::Slider::kRealOutput : LoopPlayer::Slider::kLoopDevice);
        Platform::SetDefaultOutput(m_loopDevice);
    }
    // Called for a kept player too, since Play also reconnects streams that lost their server.
    if (!m_player->Play()) ZRLogEx(L"Error: [CCaptureMgrEx] The play-through did not start");
}

void PlayThrough::CheckAndChangeDevice(const _CaptureDeviceInfo& entry) {
    if (entry.type != CAPTURE_DEVICE_SYSTEM_AUDIO) return;
    const auto target = LoopDeviceNamed(ToUtf8(FieldText(entry.name)));
    if (!target) return GiveBackDefault();
    if (m_bSystemAudioMode || *target == 0) return;
    const auto current = DefaultOutput();
    if (!current || current->id == *target) return;

    StopOldDevice();
    // Say the speakers are 40 and the chosen loopback device is 52: the default becomes 52,
    // m_realOutput 40, and the reset plays 52 through to 40. If the switch fails, the reset finds
    // 40 still the default and makes no player.
    if (Platform::SetDefaultOutput(*target)) m_bDefaultChanged = true;
    // A virtual device is passed over, and the output known so far stays.
    if (!current->IsVirtual()) m_realOutput = current->id;
    ResetDefaultDevice();
}

void PlayThrough::SetSystemAudioMode(bool isOn) {
    m_bSystemAudioMode = isOn;
    isOn ? GiveBackDefault() : ResetDefaultDevice();
}

void PlayThrough::DestroyDevice() {
    GiveBackDefault();
}

std::optional<Platform::SoundDeviceId> PlayThrough::LoopDeviceNamed(std::string_view name) const {
    if (name.find(Platform::kSpeakerRecorder) != std::string_view::npos) return m_speakerRecorder;
    if (name.find(Platform::kBackgroundMusic) != std::string_view::npos) return m_backgroundMusic;
    return std::nullopt;
}

void PlayThrough::GiveBackDefault() {
    // Without the play-through nobody would hear a loopback device, whoever made it the default: the user, or a run of
    // this manager that crashed. Nor would the system-audio driver's device record anything.
    if (!m_bDefaultChanged && (m_speakerRecorder != 0 || m_backgroundMusic != 0)) {
        const auto current = DefaultOutput();
        m_bDefaultChanged = current && (current->id == m_speakerRecorder || current->id == m_backgroundMusic);
    }
    RestoreRealOutput();
}

void PlayThrough::RestoreRealOutput() {
    StopOldDevice();
    // The flag falls only once the switch has worked, so a later call tries again after a failure.
    if (m_realOutput != 0 && m_bDefaultChanged && Platform::SetDefaultOutput(m_realOutput)) m_bDefaultChanged = false;
}
