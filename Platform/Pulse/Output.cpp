#include "Common/Threading/Guarded.h"
#include "Common/Threading/Locks.h"
#include "Platform/Pulse/Devices.h"

namespace Platform::Pulse {
namespace {

constexpr pa_usec_t kLatency = kOutputLatencyMs * PA_USEC_PER_MSEC;

class OutputStream final : public SoundStream {
public:
    OutputStream(SoundDeviceId device, const pa_sample_spec& format, OutputCallback callback)
        : m_device(device), m_format(format), m_callback(std::move(callback)) {}
    ~OutputStream() override { Stop(); }

    bool Start() override {
        const CSingleLock lock(m_lock);
        if (IsLive()) return true;
        Disconnect();
        const auto sink = SinkName(m_device);
        if (!sink || !pa_sample_spec_valid(&m_format)) return false;
        m_connection = Connection::Get();
        return m_connection && Connect(*sink);
    }

    void Stop() override {
        const CSingleLock lock(m_lock);
        Disconnect();
    }

private:
    bool IsLive() const {
        if (!m_stream) return false;
        const Connection::Lock lock(*m_connection);
        return pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
    }

    bool Connect(const std::string& sink) {
        const Connection::Lock lock(*m_connection);
        pa_channel_map layout;
        pa_channel_map_init_extend(&layout, m_format.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream.reset(pa_stream_new(m_connection->Context(), "Play-through", &m_format, &layout));
        if (!m_stream) return false;

        pa_stream_set_write_callback(m_stream.get(), OnRoom, this);
        const pa_buffer_attr buffer{.maxlength = kServersChoice,
                                    .tlength = static_cast<uint32_t>(pa_usec_to_bytes(kLatency, &m_format)),
                                    .prebuf = kServersChoice,
                                    .minreq = kServersChoice};
        return pa_stream_connect_playback(m_stream.get(), sink.c_str(), &buffer, kStreamFlags, nullptr, nullptr) == 0 &&
               m_connection->Await(m_stream.get());
    }

    void Disconnect() {
        if (m_stream) {
            const Connection::Lock lock(*m_connection);
            m_stream.reset();
        }
        m_connection.reset();
    }

    static void OnRoom(pa_stream* stream, size_t bytes, void* user) {
        auto& output = *static_cast<OutputStream*>(user);
        Guarded("a sound output's callback", [&] {
            std::vector<float>& samples = output.m_samples;
            samples.assign(bytes / pa_frame_size(&output.m_format) * output.m_format.channels, 0.0F);
            output.m_callback(samples);
            pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        });
    }

    const SoundDeviceId m_device;
    const pa_sample_spec m_format;
    const OutputCallback m_callback;
    std::vector<float> m_samples;
    CCritical m_lock;
    std::shared_ptr<Connection> m_connection;
    StreamPtr m_stream;
};

}  // namespace
}  // namespace Platform::Pulse

namespace Platform {

std::unique_ptr<SoundStream> OpenSoundOutput(SoundDeviceId device, int sampleRate, int channels,
                                             OutputCallback callback) {
    return std::make_unique<Pulse::OutputStream>(device, Pulse::FloatSamples(sampleRate, channels),
                                                 std::move(callback));
}

}  // namespace Platform
