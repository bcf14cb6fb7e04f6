// What the components need of a sound system. Every function may be called from any thread. When the sound server is
// missing or hangs, a call fails within seconds, and the next one tries again.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Platform {

// ---- Devices ----

/// The device of the system-audio driver, which records the default output, or the real one behind a loopback device.
inline constexpr std::string_view kSystemAudioRecorder = "System Audio Recorder";
// Loopback devices: outputs whose input side carries what is played into them.
inline constexpr std::string_view kSpeakerRecorder = "Speaker Audio Recorder";
inline constexpr std::string_view kBackgroundMusic = "Background Music";
inline constexpr std::array<std::string_view, 4> kVirtualDeviceNames{kSystemAudioRecorder, kBackgroundMusic,
                                                                     "ACE Sound", kSpeakerRecorder};

/// 0 is none. A device keeps its number for the life of the process, also when it goes away and comes back.
using SoundDeviceId = uint32_t;

struct SoundDevice {
    SoundDeviceId id = 0;
    std::string name;        ///< What the user calls it, in UTF-8.
    std::string enginePath;  ///< What the sound server calls an output.
    int inputChannels = 0;
    int outputChannels = 0;
    int sampleRate = 0;
    bool isMicrophone = false;  ///< A real input that is not known to be something else, such as a line socket.
    bool isSpeaker = false;     ///< A real output that is not known to be something else, such as headphones.

    bool NameHolds(std::string_view text) const { return name.find(text) != std::string::npos; }
    bool IsVirtual() const {
        return std::ranges::any_of(kVirtualDeviceNames, [&](std::string_view text) { return NameHolds(text); });
    }
    bool IsRealOutput() const { return outputChannels > 0 && !IsVirtual(); }
};

/// The devices at one moment. A search that finds nothing gives null.
struct SoundDeviceList {
    std::vector<SoundDevice> devices;
    SoundDeviceId defaultOutput = 0;

    template <class Predicate>
    const SoundDevice* FindIf(Predicate&& matches) const {
        const auto found = std::ranges::find_if(devices, matches);
        return found == devices.end() ? nullptr : &*found;
    }
    const SoundDevice* Find(SoundDeviceId id) const {
        return FindIf([&](const SoundDevice& device) { return device.id == id; });
    }
    /// The default output, or the first real one if the default is a loopback device.
    const SoundDevice* RealOutput() const {
        const SoundDevice* chosen = Find(defaultOutput);
        return chosen && chosen->IsRealOutput() ? chosen : FindIf(std::mem_fn(&SoundDevice::IsRealOutput));
    }
};

std::optional<SoundDeviceList> ListSoundDevices();
bool SetDefaultOutput(SoundDeviceId output);
/// The rate of the streams that this process opens on a device from now on. Other programs are not affected.
void SetSampleRate(SoundDeviceId device, int sampleRate);
/// Volumes go from 0 to 1, as the user's slider does.
std::optional<float> OutputVolume(SoundDeviceId output);
bool SetOutputVolume(SoundDeviceId output, float volume);
/// The factor by which the input side of a loopback device carries what is played into it: a server may turn it down
/// with the device's volume. 0 while the device is muted.
std::optional<float> LoopbackInputGain(SoundDeviceId loopback);

// ---- The system-audio driver, which is this layer itself ----

inline constexpr auto kSystemAudioDriverClass = "com_Talvore_Driver_SystemAudioRecorderEngine";

/// Names the output that kSystemAudioRecorder records while the default output is a loopback device.
void HandOverRealOutput(const std::string& enginePath);

// ---- Streams ----

/// A stream stays on its device, and is stopped when it is destroyed.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    /// Changes nothing while the stream runs. One that has lost its device or its server is connected anew.
    [[nodiscard]] virtual bool Start() = 0;
    /// After it, the callback is not called any more and, unless it is the caller, has returned.
    virtual void Stop() = 0;
};

inline constexpr int kSoundBlockFrames = 512;

/// Samples with full scale at 1, one channel after the other. Valid during the call that passes it.
struct SoundBlock {
    std::span<const float> samples;
    int channels = 0;
    int64_t capturedAt = 0;  ///< When its first frame was heard, in nanoseconds of CLOCK_MONOTONIC.

    size_t Frames() const { return samples.size() / channels; }
    std::span<const float> Channel(int index) const { return samples.subspan(index * Frames(), Frames()); }
};

/// Called on a thread of the stream's own, where it may also stop or destroy the stream. The blocks keep step with the
/// clock: sound that was lost, and that of a device which is suspended or unplugged, comes as silence.
using InputCallback = std::function<void(const SoundBlock& block)>;

enum class SoundFailure { kNoServer, kNoDevice, kBadFormat, kRefused };

struct SoundInput {
    std::unique_ptr<SoundStream> stream;  ///< Not started yet. Null for the reason in `failure`.
    SoundFailure failure = SoundFailure::kNoServer;
    int sampleRate = 0;
    int channels = 0;        ///< Of each block.
    int deviceChannels = 0;  ///< Of the device itself.
};

/// For OpenSoundInput: the blocks have as many channels as the device.
inline constexpr int kDeviceChannels = 0;

/// The device's channels are mixed into `channels` in the usual order of that count, so that each of them is heard on
/// its own side: a many-channel output taken as stereo has its centre in both sides and its rear ones on theirs, and
/// a stereo device that lists its right channel first still has its left on the left. Channels that lie on no side, as
/// a studio interface numbers them, are taken in their order.
SoundInput OpenSoundInput(SoundDeviceId device, InputCallback callback, int channels = kDeviceChannels);

/// Writes interleaved samples over the silence that it is given. It must neither block nor call into the platform.
using OutputCallback = std::function<void(std::span<float> samples)>;

/// How long an output holds what it is given before it is heard, about.
inline constexpr int kOutputLatencyMs = 60;

/// Never null: it is Start that fails. Start and Stop may be called from any thread.
std::unique_ptr<SoundStream> OpenSoundOutput(SoundDeviceId device, int sampleRate, int channels,
                                             OutputCallback callback);

}  // namespace Platform
