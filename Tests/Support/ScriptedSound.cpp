/*
 * Carries out the platform's sound functions for a test, from one script object whose address the
 * constructor puts in a global. The functions at the end take devices, rates and failures from
 * that object, and hand out streams that enter its running list on Start and leave it on Stop.
 * Feed and Pull pick the running streams of one device and call their callbacks on the caller's
 * own thread. The running list and the volumes have separate locks, and callbacks run with neither
 * of them taken here.
 */
#include "Tests/Support/ScriptedSound.h"

#include <stdexcept>

namespace {

ScriptedSound* g_pScript = nullptr;

// Null without a script and also while it is not answering, so callers need to test only one
// pointer.
const Platform::SoundDevice* FindDevice(Platform::SoundDeviceId id) {
    return g_pScript && g_pScript->isAnswering ? g_pScript->list.Find(id) : nullptr;
}

}  // namespace

class ScriptedSound::Stream final : public Platform::SoundStream {
public:
    Stream(Id id, Platform::InputCallback input, Platform::OutputCallback output, int inputChannels = 0)
        : device(id), channels(inputChannels), onInput(std::move(input)), onOutput(std::move(output)) {}
    // The running list holds raw pointers, so a stream has to leave it before its memory goes.
    ~Stream() override { Stop(); }

    bool Start() override {
        if (!g_pScript) return false;
        {
            const CSingleLock lock(g_pScript->m_streamLock);
            if (!FindDevice(device) || !g_pScript->streamsStart) return false;
            // A second Start succeeds but adds nothing and skips onStart; a second entry would
            // make Feed deliver each block twice.
            if (std::ranges::count(g_pScript->m_running, this) > 0) return true;
            g_pScript->m_running.push_back(this);
        }
        // Comes after the lock's scope, since the hook may call Feed, which takes the same lock.
        // An output has no onInput and so never triggers it.
        if (onInput && g_pScript->onStart) g_pScript->onStart(device);
        return true;
    }

    void Stop() override {
        if (!g_pScript) return;
        const CSingleLock lock(g_pScript->m_streamLock);
        // Erases nothing if the stream is not running, so Stop may be repeated, as when the
        // destructor follows an explicit Stop.
        std::erase(g_pScript->m_running, this);
    }

    const Id device;
    const int channels;  ///< Of an input's blocks.
    const Platform::InputCallback onInput;
    const Platform::OutputCallback onOutput;
};

ScriptedSound::ScriptedSound() {
    // The order of the three Add calls matters: identifiers count up from 1 and must match
    // kRecorder, kSpeakers and kMicrophone.
    Device(Add(std::string(Platform::kSystemAudioRecorder), 2, 0)).sampleRate = 32000;
    Device(Add("Speakers", 0, 2)).sampleRate = 48000;
    Add("Microphone", 2, 0);
    list.defaultOutput = kSpeakers;
    g_pScript = this;
}

ScriptedSound::~ScriptedSound() {
    g_pScript = nullptr;
}

ScriptedSound::Id ScriptedSound::Add(const std::string& name, int inputChannels, int outputChannels) {
    Platform::SoundDevice device{++m_lastId,    name,           outputChannels > 0 ? "sink of " + name : "",
                                 inputChannels, outputChannels, 44100};
    // A device with both inputs and outputs gets neither mark, and nor does a virtual one.
    device.isMicrophone = outputChannels == 0 && !device.IsVirtual();
    device.isSpeaker = inputChannels == 0 && !device.IsVirtual();
    const CSingleLock lock(m_streamLock);
    return list.devices.emplace_back(device).id;
}

void ScriptedSound::Remove(Id id) {
    const CSingleLock lock(m_streamLock);
    std::erase_if(list.devices, [&](const Platform::SoundDevice& device) { return device.id == id; });
}

// The reference points into the list, so do not keep it across Add or Remove. An unknown
// identifier throws.
Platform::SoundDevice& ScriptedSound::Device(Id id) {
    const auto found = std::ranges::find(list.devices, id, &Platform::SoundDevice::id);
    if (found == list.devices.end()) throw std::out_of_range("no such sound device");
    return *found;
}

void ScriptedSound::Feed(Id id, std::span<const float> samples, int64_t capturedAt) {
    // Copies, since a callback may stop or destroy its stream.
    std::vector<std::pair<Platform::InputCallback, int>> callbacks;
    {
        const CSingleLock lock(m_streamLock);
        for (const Stream* stream : m_running) {
            if (stream->device == id && stream->onInput) callbacks.emplace_back(stream->onInput, stream->channels);
        }
    }
    // Looked up even when no input runs, so feeding a removed device throws instead of passing
    // unnoticed.
    const int deviceChannels = Device(id).inputChannels;
    for (const auto& [callback, channels] : callbacks) {
        if (channels == deviceChannels) {
            callback({samples, channels, capturedAt});
            continue;
        }
        // As a server does, but only for what these tests need.
        if (deviceChannels != 1) throw std::logic_error("the script mixes no device but a mono one");
        // Channels lie one after the other, so a mono block {a, b} for a stereo stream becomes {a,
        // b, a, b}.
        std::vector<float> mixed;
        for (int channel = 0; channel < channels; ++channel) mixed.insert(mixed.end(), samples.begin(), samples.end());
        callback({mixed, channels, capturedAt});
    }
}

std::vector<float> ScriptedSound::Pull(Id id, size_t samples) {
    std::vector<Platform::OutputCallback> callbacks;
    {
        const CSingleLock lock(m_streamLock);
        for (const Stream* stream : m_running) {
            if (stream->device == id && stream->onOutput) callbacks.push_back(stream->onOutput);
        }
    }
    // Starts as zeros, so a device without a running output plays silence. Several outputs get
    // this same buffer in turn, in the order in which they started.
    std::vector<float> played(samples);
    for (const auto& callback : callbacks) callback(played);
    return played;
}

size_t ScriptedSound::Running(Id id) const {
    const CSingleLock lock(m_streamLock);
    return std::ranges::count(m_running, id, &Stream::device);
}

std::optional<float> ScriptedSound::Volume(Id id) {
    const CSingleLock lock(m_volumeLock);
    // The lookup inserts an empty entry for a device not seen before, which reads as "no volume";
    // hence the method is not const.
    return m_volumes[id];
}

void ScriptedSound::SetVolume(Id id, std::optional<float> volume) {
    const CSingleLock lock(m_volumeLock);
    m_volumes[id] = volume;
}

namespace Platform {

std::optional<SoundDeviceList> ListSoundDevices() {
    return g_pScript && g_pScript->isAnswering ? std::optional(g_pScript->list) : std::nullopt;
}

bool SetDefaultOutput(SoundDeviceId output) {
    if (!FindDevice(output)) return false;
    g_pScript->list.defaultOutput = output;
    return true;
}

void SetSampleRate(SoundDeviceId device, int sampleRate) {
    if (FindDevice(device)) g_pScript->Device(device).sampleRate = sampleRate;
}

std::optional<float> OutputVolume(SoundDeviceId output) {
    // Counts the question even if the device turns out to have no volume.
    ++g_pScript->volumeReads;
    return g_pScript->Volume(output);
}

bool SetOutputVolume(SoundDeviceId output, float volume) {
    g_pScript->SetVolume(output, volume);
    return true;
}

std::optional<float> LoopbackInputGain(SoundDeviceId /*loopback*/) {
    return 1.0F;
}

void HandOverRealOutput(const std::string& enginePath) {
    g_pScript->handedOver.push_back(enginePath);
}

SoundInput OpenSoundInput(SoundDeviceId device, InputCallback callback, int channels) {
    if (!g_pScript || !g_pScript->isAnswering) return {.failure = SoundFailure::kNoServer};
    // A scripted failure wins over the check of the device, so it is reported for unknown devices
    // too.
    if (g_pScript->openFailure) return {.failure = *g_pScript->openFailure};
    const SoundDevice* found = FindDevice(device);
    if (!found || found->inputChannels == 0) return {.failure = SoundFailure::kNoDevice};
    // kDeviceChannels stands for the device's own count, which is 2 for kMicrophone. Another count
    // is accepted as asked, but Feed can serve a differing one only from a mono device.
    if (channels == kDeviceChannels) channels = found->inputChannels;
    return {.stream = std::make_unique<ScriptedSound::Stream>(device, std::move(callback), nullptr, channels),
            .sampleRate = found->sampleRate,
            .channels = channels,
            .deviceChannels = found->inputChannels};
}

std::unique_ptr<SoundStream> OpenSoundOutput(SoundDeviceId device, int /*sampleRate*/, int /*channels*/,
                                             OutputCallback callback) {
    // The device is not checked here: an unknown one shows only when Start returns false.
    return std::make_unique<ScriptedSound::Stream>(device, nullptr, std::move(callback));
}

}  // namespace Platform
