#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "Common/Media/Time.h"
#include "Common/Text/Utf8.h"
#include "Common/Threading/BaseThread.h"
#include "Common/Threading/Guarded.h"
#include "Platform/Pulse/CaptureTimeline.h"
#include "Platform/Pulse/Devices.h"

namespace Platform::Pulse {
namespace {

/// How much sound the server gathers before it sends any: little to lose in a crash, and only fifty wake-ups a second.
constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;
constexpr int64_t kReadingInterval = 100 * kNanosecondsPerMillisecond;
constexpr int64_t kReadingIntervalInDoubt = 15 * kNanosecondsPerMillisecond;
/// Readings go on while no sound comes.
constexpr uint32_t kIdleWaitMs = 40;
/// How often a device that was lost is looked for.
constexpr int64_t kSearchInterval = 500 * kNanosecondsPerMillisecond;

int64_t MonotonicNs() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IsNumbered(pa_channel_position_t position) {
    return position >= PA_CHANNEL_POSITION_AUX0 && position <= PA_CHANNEL_POSITION_AUX31;
}

/// What a recording of `channels` asks the server for. The server mixes the device's channels into it by their
/// positions, so the usual layout of the count has left on the left in any order of the device's, and a change of
/// device changes nothing. Numbered channels lie on no side, and would be mixed into none: a device of those alone, as
/// a profile for studio interfaces has, gives its first ones as they are, and a single one twice.
pa_channel_map LayoutFor(const pa_channel_map& device, int channels) {
    pa_channel_map layout{};
    if (device.channels == 0 || !std::ranges::all_of(std::span(device.map, device.channels), IsNumbered))
        return *pa_channel_map_init_extend(&layout, channels, PA_CHANNEL_MAP_DEFAULT);
    layout.channels = static_cast<uint8_t>(channels);
    for (int i = 0; i < channels; ++i) layout.map[i] = device.map[i % device.channels];
    return layout;
}

/// Under a Lock. Null if the server refuses.
StreamPtr Record(Connection& connection, const Source& source, const pa_sample_spec& format, int moreFlags = 0) {
    const pa_channel_map layout = LayoutFor(source.channels, format.channels);
    StreamPtr stream(pa_stream_new(connection.Context(), "Recording", &format, &layout));
    const pa_buffer_attr buffer{.maxlength = kServersChoice,
                                .fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragment, &format))};
    const auto flags = static_cast<pa_stream_flags_t>(kStreamFlags | moreFlags);
    if (!stream || pa_stream_connect_record(stream.get(), source.name.c_str(), &buffer, flags) < 0) return nullptr;
    return connection.Await(stream.get()) ? std::move(stream) : nullptr;
}

/// One run of an input, from a start to its stop. The callback gets a thread of its own, so that it holds up no other
/// stream and may call into the platform.
///
/// While the device or the server is lost, silence keeps the time, and the device is looked for again and again: one
/// that comes back under its name, or on a server at the same address, is recorded on.
class Capture final : public std::enable_shared_from_this<Capture>, private BaseThread {
public:
    Capture(std::shared_ptr<Connection> connection, SoundDeviceId device, const pa_sample_spec& format,
            InputCallback callback)
        : BaseThread("sound-input"),
          m_loop(connection),
          m_device(device),
          m_bFollowsDefault(FollowsTheDefaultOutput(device)),
          m_format(format),
          m_callback(std::move(callback)),
          m_server(std::move(connection)),
          m_timeline(format.rate, format.channels) {}
    ~Capture() override { End(); }

    bool Begin(const Source& source) {
        const Connection::Lock lock(*m_loop);
        return Connect(source) && Start();
    }

    void End() {
        if (IsCurrentThread()) m_bEndedByCallback = true;
        Abort();
        m_wake.Set();
        Wait(INFINITE);
        const Connection::Lock lock(*m_loop);
        m_reading.reset();
        m_stream.reset();
    }

    bool IsLive() const {
        const Connection::Lock lock(*m_loop);
        return IsRunning() && !IsAborted() && HasDevice();
    }

private:
    enum class Loss { kNone, kDevice, kServer };

    void svc() override {
        // The callback may drop the owner's reference.
        const auto self = shared_from_this();
        while (!IsAborted()) {
            Collect();
            Deliver();
            if (!IsAborted()) m_wake.Wait(kIdleWaitMs);
        }
        FinishSilence();
    }

    /// A device that is lost at the stop leaves silence up to the stop, as its sound would have run. A callback that
    /// stopped the capture gets no more.
    void FinishSilence() {
        if (m_bEndedByCallback) return;
        {
            const Connection::Lock lock(*m_loop);
            if (HasDevice()) return;
            m_timeline.FillSilence(MonotonicNs());
        }
        while (DeliverBlock()) {
        }
    }

    bool HasDevice() const { return m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY; }

    /// Under a Lock.
    bool Connect(const Source& source) {
        m_stream = Record(*m_server, source, m_format);
        if (!m_stream) return false;
        m_sourceName = FromUtf8(source.name);
        pa_stream_set_read_callback(m_stream.get(), OnSound, this);
        return true;
    }

    void Collect() {
        {
            const Connection::Lock lock(*m_loop);
            const int64_t now = MonotonicNs();
            const bool isDue = now - m_soughtAt >= kSearchInterval;
            if (isDue) m_soughtAt = now;
            if (HasDevice()) {
                ReadSound();
                AskForReading();
                if (!isDue || !m_bFollowsDefault) return;
            } else {
                NoteLoss();
                // Silence keeps the recording, and whatever is mixed with this device, going.
                m_timeline.FillSilence(now);
                if (!isDue) return;
            }
        }
        m_loss == Loss::kNone ? FollowDefaultOutput() : TakeBack();
    }

    /// Without a Lock: the survey waits for the server.
    void FollowDefaultOutput() {
        const auto source = FindSource(*m_server, m_device);
        if (!source || FromUtf8(source->name) == m_sourceName) return;
        const Connection::Lock lock(*m_loop);
        m_reading.reset();
        if (Connect(*source)) ZRLogEx(L"Info: [Pulse] The system's sound now comes from %ls", m_sourceName.c_str());
    }

    /// Under a Lock.
    void NoteLoss() {
        if (m_loss != Loss::kNone) return;
        m_loss = m_server->IsAlive() ? Loss::kDevice : Loss::kServer;
        if (m_loss == Loss::kServer) {
            ZRLogEx(L"Error: [Pulse] Lost the sound server while recording %ls", m_sourceName.c_str());
        } else {
            ZRLogEx(L"Error: [Pulse] Lost the device %ls", m_sourceName.c_str());
        }
        m_reading.reset();
        m_stream.reset();
    }

    /// Looks for the device, without a Lock: connecting to a server waits for it.
    void TakeBack() {
        std::shared_ptr<Connection> connection;
        {
            const Connection::Lock lock(*m_loop);
            if (m_server->IsAlive()) connection = m_server;
        }
        if (!connection) connection = Connection::Get();
        const auto source = connection ? FindSource(*connection, m_device) : std::nullopt;
        if (!source) return;

        const Connection::Lock lock(*m_loop);
        m_server = connection;
        if (!Connect(*source)) return;
        if (m_loss == Loss::kServer) {
            ZRLogEx(L"Info: [Pulse] The sound server is back, recording %ls again", m_sourceName.c_str());
        } else {
            ZRLogEx(L"Info: [Pulse] The device %ls is back", m_sourceName.c_str());
        }
        m_loss = Loss::kNone;
    }

    void ReadSound() {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_peek(m_stream.get(), &data, &bytes) == 0 && bytes > 0) {
            const size_t count = bytes / sizeof(float);
            if (data) {
                m_timeline.Append({static_cast<const float*>(data), count});
            } else {
                m_timeline.Append(std::vector<float>(count));
            }
            pa_stream_drop(m_stream.get());
        }
    }

    void AskForReading() {
        // A device that is still waking up does not know its latency yet.
        if (m_reading || m_timeline.Received() == 0) return;
        const int64_t now = MonotonicNs();
        if (now - m_askedAt < (m_timeline.IsInDoubt() ? kReadingIntervalInDoubt : kReadingInterval)) return;
        m_askedAt = now;
        m_reading.reset(pa_stream_update_timing_info(m_stream.get(), OnReading, this));
    }

    void Observe(const pa_timing_info& timing) {
        // A microphone heard its latest frame some time ago. An output's monitor has it before it is played.
        const int64_t ahead = (static_cast<int64_t>(timing.sink_usec) - static_cast<int64_t>(timing.source_usec)) *
                              static_cast<int64_t>(PA_NSEC_PER_USEC);
        const int64_t unread =
            (timing.write_index - timing.read_index) / static_cast<int64_t>(pa_frame_size(&m_format));
        const bool wasInDoubt = m_timeline.IsInDoubt();
        m_timeline.Observe({m_timeline.Received() + unread, m_askedAt + ahead, MonotonicNs() + ahead});
        if (wasInDoubt) m_wake.Set();
    }

    void Deliver() {
        while (!IsAborted() && DeliverBlock()) {
        }
    }

    /// False if there is no block to give.
    bool DeliverBlock() {
        const auto block = TakeBlock();
        if (!block) return false;
        Guarded("a sound input's callback", [&] { m_callback(*block); });
        return true;
    }

    std::optional<SoundBlock> TakeBlock() {
        const Connection::Lock lock(*m_loop);
        return m_timeline.TakeBlock();
    }

    static void OnSound(pa_stream* /*stream*/, size_t /*bytes*/, void* user) {
        static_cast<Capture*>(user)->m_wake.Set();
    }

    static void OnReading(pa_stream* stream, int success, void* user) {
        auto& capture = *static_cast<Capture*>(user);
        const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (timing) Guarded("a sound input's timing", [&] { capture.Observe(*timing); });
        capture.m_reading.reset();
    }

    /// Keeps the main loop that every connection shares, whose lock is that of them all.
    const std::shared_ptr<Connection> m_loop;
    const SoundDeviceId m_device;
    const bool m_bFollowsDefault;
    const pa_sample_spec m_format;
    const InputCallback m_callback;
    SyncEvent m_wake;
    bool m_bEndedByCallback = false;  ///< On the capture's thread only.

    // Under the connection's lock.
    std::shared_ptr<Connection> m_server;
    StreamPtr m_stream;
    std::wstring m_sourceName;
    Loss m_loss = Loss::kNone;
    int64_t m_soughtAt = 0;
    RequestPtr m_reading;
    int64_t m_askedAt = 0;
    CaptureTimeline m_timeline;
};

class InputStream final : public SoundStream {
public:
    InputStream(SoundDeviceId device, const pa_sample_spec& format, InputCallback callback)
        : m_device(device), m_format(format), m_callback(std::move(callback)) {}
    ~InputStream() override { Stop(); }

    bool Start() override {
        const auto previous = Latest();
        if (previous && previous->IsLive()) return true;
        if (previous) previous->End();

        const CSingleLock lock(m_lock);
        if (m_capture != previous) return m_capture->IsLive();
        // Looked up now, because what the system-audio driver records goes with the default output.
        const auto connection = Connection::Get();
        const auto source = connection ? FindSource(*connection, m_device) : std::nullopt;
        if (!source) return false;
        m_capture = std::make_shared<Capture>(connection, m_device, m_format, m_callback);
        return m_capture->Begin(*source);
    }

    // The wait for the callback holds no lock, since the callback may be calling Stop too. The capture is kept, so that
    // a later call can still wait for a callback that stopped it.
    void Stop() override {
        if (const auto capture = Latest()) capture->End();
    }

private:
    std::shared_ptr<Capture> Latest() {
        const CSingleLock lock(m_lock);
        return m_capture;
    }

    const SoundDeviceId m_device;
    const pa_sample_spec m_format;
    const InputCallback m_callback;
    CCritical m_lock;
    std::shared_ptr<Capture> m_capture;
};

/// Tries a stream without taking any sound, so that a refusal shows before a recording depends on it.
bool MayRecord(Connection& connection, const Source& source, const pa_sample_spec& format) {
    const Connection::Lock lock(connection);
    return Record(connection, source, format, PA_STREAM_START_CORKED) != nullptr;
}

}  // namespace
}  // namespace Platform::Pulse

namespace Platform {

SoundInput OpenSoundInput(SoundDeviceId device, InputCallback callback, int channels) {
    if (channels < 0 || channels > static_cast<int>(PA_CHANNELS_MAX)) return {.failure = SoundFailure::kBadFormat};
    const auto connection = Pulse::Connection::Get();
    if (!connection) return {.failure = SoundFailure::kNoServer};
    const auto source = Pulse::FindSource(*connection, device);
    if (!source) return {.failure = SoundFailure::kNoDevice};
    const int deviceChannels = source->channels.channels;
    const pa_sample_spec format =
        Pulse::FloatSamples(source->sampleRate, channels == kDeviceChannels ? deviceChannels : channels);
    if (!pa_sample_spec_valid(&format)) return {.failure = SoundFailure::kBadFormat};
    if (!Pulse::MayRecord(*connection, *source, format)) return {.failure = SoundFailure::kRefused};

    return {.stream = std::make_unique<Pulse::InputStream>(device, format, std::move(callback)),
            .sampleRate = source->sampleRate,
            .channels = format.channels,
            .deviceChannels = deviceChannels};
}

}  // namespace Platform
