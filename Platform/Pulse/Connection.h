#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>

namespace Platform::Pulse {

/// A connection to the sound server, shared by all who need one at the same time. When the last of them lets go, no
/// thread and no descriptor is left.
///
/// Every call into libpulse is made under a Lock. Its callbacks come on the main loop's thread, which holds that lock
/// already; they only store what they are given and wake whoever waits for it.
class Connection {
public:
    /// Null if no server answers in time. Never starts one.
    static std::shared_ptr<Connection> Get();

    Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    class Lock {
    public:
        explicit Lock(const Connection& connection) : m_pLoop(connection.m_pLoop) {
            pa_threaded_mainloop_lock(m_pLoop);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { pa_threaded_mainloop_unlock(m_pLoop); }

    private:
        pa_threaded_mainloop* m_pLoop;
    };

    // The rest is called under one Lock, which the waits give up for their duration.

    pa_context* Context() const { return m_pContext; }
    bool IsAlive() const;
    /// Waits for the answer to a request, and takes over its reference. After false, its callback is not called.
    bool Await(pa_operation* request);
    /// Waits until a stream that is being connected is ready.
    bool Await(pa_stream* stream);

private:
    bool IsUsable() const;
    bool AwaitReady();
    /// False if the connection fails, or the server takes too long.
    bool WaitUntil(const std::function<bool()>& done);

    pa_threaded_mainloop* const m_pLoop;
    pa_context* m_pContext = nullptr;
};

/// Ends a stream, under a Lock. Its callbacks are not called any more.
struct StreamCloser {
    void operator()(pa_stream* stream) const;
};
using StreamPtr = std::unique_ptr<pa_stream, StreamCloser>;

/// Gives up a request, under a Lock. Its callback is not called any more.
struct RequestCanceller {
    void operator()(pa_operation* request) const;
};
using RequestPtr = std::unique_ptr<pa_operation, RequestCanceller>;

/// Interleaved floats, the form of all sound between the server and us.
constexpr pa_sample_spec FloatSamples(int sampleRate, int channels) {
    return {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(sampleRate), static_cast<uint8_t>(channels)};
}

/// In pa_buffer_attr: left to the server.
inline constexpr uint32_t kServersChoice = UINT32_MAX;
/// The latency asked for holds for the device too, and the server ends a stream whose device goes away. It would
/// otherwise pick another: a microphone that nobody chose, or the very loopback device that is being played through.
inline constexpr auto kStreamFlags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

}  // namespace Platform::Pulse
