// The server's sinks and sources as devices, and the system-audio driver's device among them.

#include "Platform/Pulse/Devices.h"

#include <cmath>
#include <map>
#include <set>

#include "Common/Text/Utf8.h"
#include "Common/Threading/Guarded.h"
#include "Common/Threading/Locks.h"

namespace Platform::Pulse {
namespace {

/// With a number after it, a name still fits a host's device record.
constexpr size_t kMaxNameBytes = 248;

enum class Kind { kSink, kSource, kRecorder };

/// What this process remembers from one connection to the next. Devices are known by name, since the server numbers
/// them anew when it is restarted or they are plugged in again.
class Registry {
public:
    static Registry& Get() {
        // Never destroyed: a host may release its components while the process exits.
        static auto& registry = *new Registry;
        return registry;
    }

    SoundDeviceId IdOf(Kind kind, const std::string& name) {
        const CSingleLock lock(m_lock);
        const auto known = std::ranges::find(m_devices, std::pair(kind, name));
        if (known != m_devices.end()) return known - m_devices.begin() + 1;
        m_devices.emplace_back(kind, name);
        return m_devices.size();
    }

    bool IsRecorder(SoundDeviceId id) {
        const CSingleLock lock(m_lock);
        return id != 0 && id <= m_devices.size() && m_devices[id - 1].first == Kind::kRecorder;
    }

    std::optional<std::string> SinkName(SoundDeviceId id) {
        const CSingleLock lock(m_lock);
        if (id == 0 || id > m_devices.size() || m_devices[id - 1].first != Kind::kSink) return std::nullopt;
        return m_devices[id - 1].second;
    }

    void SetRate(SoundDeviceId id, int sampleRate) {
        const CSingleLock lock(m_lock);
        m_rates[id] = sampleRate;
    }

    int RateOf(SoundDeviceId id, int ownRate) {
        const CSingleLock lock(m_lock);
        const auto set = m_rates.find(id);
        return set == m_rates.end() ? ownRate : set->second;
    }

    /// The output that was handed over to the system-audio driver.
    std::atomic<SoundDeviceId> realOutput = 0;

private:
    CCritical m_lock;
    std::vector<std::pair<Kind, std::string>> m_devices;
    std::map<SoundDeviceId, int> m_rates;
};

/// What the server has at one moment.
struct Survey {
    SoundDeviceList list;
    /// Of each source itself, and of each sink its monitor.
    std::map<SoundDeviceId, Source> sources;
    bool isDamaged = false;
};

std::string Text(const char* text) {
    return text ? text : "";
}

/// Whether the socket in use is one of `types`. Most devices do not say, and get the benefit of the doubt.
template <class Info>
bool MayBe(const Info& info, std::initializer_list<uint32_t> types) {
    if (!info.active_port || info.active_port->type == PA_DEVICE_PORT_TYPE_UNKNOWN) return true;
    return std::ranges::count(types, info.active_port->type) > 0;
}

std::string NameFits(const char* text) {
    return ToUtf8(FromUtf8(Text(text)), kMaxNameBytes);
}

/// Its description, or else what the server calls it: a device that cannot be told from the rest cannot be chosen.
template <class Info>
std::string UserName(const Info& info) {
    std::string name = NameFits(info.description);
    return name.empty() ? NameFits(info.name) : name;
}

template <class Info>
SoundDevice& AddDevice(Survey& survey, Kind kind, const Info& info, const char* source) {
    SoundDevice& device = survey.list.devices.emplace_back();
    device.id = Registry::Get().IdOf(kind, Text(info.name));
    device.name = UserName(info);
    device.sampleRate = Registry::Get().RateOf(device.id, info.sample_spec.rate);
    survey.sources[device.id] = {Text(source), info.channel_map, device.sampleRate};
    return device;
}

void Add(Survey& survey, const pa_sink_info& sink) {
    SoundDevice& device = AddDevice(survey, Kind::kSink, sink, sink.monitor_source_name);
    device.enginePath = Text(sink.name);
    device.outputChannels = sink.sample_spec.channels;
    device.inputChannels = device.IsVirtual() ? device.outputChannels : 0;
    device.isSpeaker = !device.IsVirtual() && MayBe(sink, {PA_DEVICE_PORT_TYPE_SPEAKER, PA_DEVICE_PORT_TYPE_ANALOG});
}

void Add(Survey& survey, const pa_source_info& source) {
    if (source.monitor_of_sink != PA_INVALID_INDEX) return;
    SoundDevice& device = AddDevice(survey, Kind::kSource, source, source.name);
    device.inputChannels = source.sample_spec.channels;
    device.isMicrophone =
        !device.IsVirtual() &&
        MayBe(source, {PA_DEVICE_PORT_TYPE_MIC, PA_DEVICE_PORT_TYPE_HEADSET, PA_DEVICE_PORT_TYPE_HANDSET,
                       PA_DEVICE_PORT_TYPE_HANDSFREE, PA_DEVICE_PORT_TYPE_USB, PA_DEVICE_PORT_TYPE_BLUETOOTH,
                       PA_DEVICE_PORT_TYPE_ANALOG});
}

template <class Info>
void OnDevice(pa_context* /*context*/, const Info* info, int end, void* user) {
    auto& survey = *static_cast<Survey*>(user);
    if (end < 0 || (info && !Guarded("the list of sound devices", [&] { Add(survey, *info); })))
        survey.isDamaged = true;
}

void OnServer(pa_context* /*context*/, const pa_server_info* info, void* user) {
    if (!info || !info->default_sink_name) return;
    SoundDeviceList& list = static_cast<Survey*>(user)->list;
    const auto isDefault = [&](const SoundDevice& device) { return device.enginePath == info->default_sink_name; };
    if (const SoundDevice* output = list.FindIf(isDefault)) list.defaultOutput = output->id;
}

/// Inputs are chosen by name, so the second of two microphones of one make needs a name of its own: the first number
/// that gives a name which no device has, so that the numbering never makes a namesake of its own.
void NumberNamesakes(SoundDeviceList& list) {
    std::set<std::string> taken;
    for (const SoundDevice& device : list.devices) taken.insert(device.name);
    std::set<std::string> seen;
    for (SoundDevice& device : list.devices) {
        if (device.inputChannels == 0 || seen.insert(device.name).second) continue;
        const auto numbered = [&](int number) { return device.name + " (" + std::to_string(number) + ")"; };
        int number = 2;
        while (taken.contains(numbered(number))) ++number;
        device.name = numbered(number);
        taken.insert(device.name);
        seen.insert(device.name);
    }
}

const SoundDevice* RecordedOutput(const SoundDeviceList& list) {
    const SoundDevice* real = list.RealOutput();
    if (!real || real->id == list.defaultOutput) return real;
    const SoundDevice* handedOver = list.Find(Registry::Get().realOutput);
    return handedOver ? handedOver : real;
}

void PublishRecorder(Survey& survey) {
    const SoundDevice* output = RecordedOutput(survey.list);
    if (!output) return;

    SoundDevice recorder{.id = Registry::Get().IdOf(Kind::kRecorder, ""), .name = std::string(kSystemAudioRecorder)};
    recorder.inputChannels = output->outputChannels;
    recorder.sampleRate = Registry::Get().RateOf(recorder.id, output->sampleRate);
    survey.sources[recorder.id] = survey.sources[output->id];
    survey.sources[recorder.id].sampleRate = recorder.sampleRate;
    survey.list.devices.insert(survey.list.devices.begin(), std::move(recorder));
}

std::optional<Survey> TakeSurvey(Connection& connection) {
    Survey survey;
    const Connection::Lock lock(connection);
    pa_context* context = connection.Context();
    if (!connection.Await(pa_context_get_sink_info_list(context, OnDevice, &survey)) ||
        !connection.Await(pa_context_get_source_info_list(context, OnDevice, &survey)) ||
        !connection.Await(pa_context_get_server_info(context, OnServer, &survey)) || survey.isDamaged) {
        return std::nullopt;
    }
    PublishRecorder(survey);
    NumberNamesakes(survey.list);
    return survey;
}

/// Runs `work(connection, sink)` under a Lock. Without a server or such an output, the result is empty or false.
template <class Work>
auto WithSink(SoundDeviceId output, Work&& work) -> std::invoke_result_t<Work, Connection&, const char*> {
    const auto sink = SinkName(output);
    const auto connection = sink ? Connection::Get() : nullptr;
    if (!connection) return {};
    const Connection::Lock lock(*connection);
    return work(*connection, sink->c_str());
}

std::optional<pa_cvolume> ReadVolume(Connection& connection, const char* sink) {
    const auto store = [](pa_context*, const pa_sink_info* info, int /*end*/, void* user) {
        if (info) *static_cast<std::optional<pa_cvolume>*>(user) = info->volume;
    };
    std::optional<pa_cvolume> volume;
    connection.Await(pa_context_get_sink_info_by_name(connection.Context(), sink, store, &volume));
    return volume;
}

void StoreSuccess(pa_context* /*context*/, int success, void* user) {
    *static_cast<bool*>(user) = success != 0;
}

}  // namespace

std::optional<Source> FindSource(Connection& connection, SoundDeviceId device) {
    auto survey = TakeSurvey(connection);
    if (!survey) return std::nullopt;
    const SoundDevice* found = survey->list.Find(device);
    if (!found || found->inputChannels == 0) return std::nullopt;
    return survey->sources[device];
}

bool FollowsTheDefaultOutput(SoundDeviceId device) {
    return Registry::Get().IsRecorder(device);
}

std::optional<std::string> SinkName(SoundDeviceId output) {
    return Registry::Get().SinkName(output);
}

}  // namespace Platform::Pulse

namespace Platform {

using namespace Pulse;

std::optional<SoundDeviceList> ListSoundDevices() {
    const auto connection = Connection::Get();
    auto survey = connection ? TakeSurvey(*connection) : std::nullopt;
    if (!survey) return std::nullopt;
    return std::move(survey->list);
}

bool SetDefaultOutput(SoundDeviceId output) {
    return WithSink(output, [](Connection& connection, const char* sink) {
        bool done = false;
        connection.Await(pa_context_set_default_sink(connection.Context(), sink, StoreSuccess, &done));
        return done;
    });
}

void SetSampleRate(SoundDeviceId device, int sampleRate) {
    Registry::Get().SetRate(device, sampleRate);
}

std::optional<float> OutputVolume(SoundDeviceId output) {
    const auto volume = WithSink(output, ReadVolume);
    if (!volume) return std::nullopt;
    return static_cast<float>(pa_cvolume_max(&*volume)) / PA_VOLUME_NORM;
}

bool SetOutputVolume(SoundDeviceId output, float volume) {
    return WithSink(output, [&](Connection& connection, const char* sink) {
        auto channels = ReadVolume(connection, sink);
        // Scaling keeps the user's balance.
        if (!channels || !pa_cvolume_scale(&*channels, std::lround(volume * PA_VOLUME_NORM))) return false;
        bool done = false;
        connection.Await(
            pa_context_set_sink_volume_by_name(connection.Context(), sink, &*channels, StoreSuccess, &done));
        return done;
    });
}

std::optional<float> LoopbackInputGain(SoundDeviceId loopback) {
    struct Answers {
        std::optional<pa_cvolume> volume;
        bool isMuted = false;
        bool hasOwnControl = false;
    };
    const auto store = [](pa_context*, const pa_sink_info* info, int /*end*/, void* user) {
        if (!info) return;
        auto& answers = *static_cast<Answers*>(user);
        answers.volume = info->volume;
        answers.isMuted = info->mute != 0;
        answers.hasOwnControl = (info->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
    };
    return WithSink(loopback, [&](Connection& connection, const char* sink) -> std::optional<float> {
        Answers answers;
        connection.Await(pa_context_get_sink_info_by_name(connection.Context(), sink, store, &answers));
        if (!answers.volume) return std::nullopt;
        if (answers.isMuted) return 0.0F;
        // A sink's monitor carries the sound after the part of the volume that the server applies itself: all of it for
        // a sink without a control of its own, as a null sink is, with PulseAudio and with PipeWire alike.
        if (answers.hasOwnControl) return 1.0F;
        return static_cast<float>(pa_sw_volume_to_linear(pa_cvolume_max(&*answers.volume)));
    });
}

void HandOverRealOutput(const std::string& enginePath) {
    Registry::Get().realOutput = Registry::Get().IdOf(Kind::kSink, enginePath);
}

}  // namespace Platform
