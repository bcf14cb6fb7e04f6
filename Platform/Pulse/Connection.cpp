#include "Platform/Pulse/Connection.h"

#include <atomic>

#include "Common/Threading/Locks.h"

namespace Platform::Pulse {
namespace {

constexpr pa_usec_t kLongestWait = 3 * PA_USEC_PER_SEC;
constexpr auto kLongestStart = std::chrono::seconds(3);

/// One main loop serves all connections, so that one lock covers everything that libpulse shares between them.
class SharedLoop {
public:
    /// Null if the system has no thread or descriptor to spare.
    pa_threaded_mainloop* Join() {
        const CSingleLock lock(m_lock);
        if (!m_pLoop) Create();
        if (m_pLoop) ++m_users;
        return m_pLoop;
    }

    void Leave() {
        const CSingleLock lock(m_lock);
        if (--m_users == 0) Destroy();
    }

private:
    void Create() {
        m_pLoop = pa_threaded_mainloop_new();
        if (!m_pLoop) return;
        pa_threaded_mainloop_set_name(m_pLoop, "sound-server");

        // As it starts, the thread sets up parts of libpulse outside the loop's lock. Nobody gets in before that is
        // done.
        m_bStarted = false;
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(m_pLoop), OnStarted, this);
        if (pa_threaded_mainloop_start(m_pLoop) < 0) return Destroy();
        // A thread whose loop cannot run, as when memory is short, ends without a word.
        std::unique_lock started(m_startLock);
        if (!m_startChanged.wait_for(started, kLongestStart, [this] { return m_bStarted; })) Destroy();
    }

    static void OnStarted(pa_mainloop_api* /*api*/, void* user) {
        auto& loop = *static_cast<SharedLoop*>(user);
        {
            const CSingleLock lock(loop.m_startLock);
            loop.m_bStarted = true;
        }
        loop.m_startChanged.notify_one();
    }

    void Destroy() {
        pa_threaded_mainloop_free(m_pLoop);
        m_pLoop = nullptr;
    }

    CCritical m_lock;
    pa_threaded_mainloop* m_pLoop = nullptr;
    CCritical m_startLock;
    posix_cond m_startChanged;
    bool m_bStarted = false;
    int m_users = 0;
};

SharedLoop g_loop;

template <class Object>
void WakeWaiters(Object* /*changed*/, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void DisconnectIfReady(pa_stream* stream, void* /*unused*/) {
    if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
}

}  // namespace

std::shared_ptr<Connection> Connection::Get() {
    // Never destroyed: a host may release its components while the process exits.
    static auto& current = *new std::weak_ptr<Connection>;
    static CCritical currentLock;

    std::shared_ptr<Connection> connection;
    {
        const CSingleLock lock(currentLock);
        connection = current.lock();
        if (!connection || !connection->IsUsable()) current = connection = std::make_shared<Connection>();
    }
    return connection->AwaitReady() ? connection : nullptr;
}

Connection::Connection() : m_pLoop(g_loop.Join()) {
    if (!m_pLoop) return;
    const Lock lock(*this);
    m_pContext = pa_context_new(pa_threaded_mainloop_get_api(m_pLoop), "ScreenCapture");
    if (!m_pContext) return;
    pa_context_set_state_callback(m_pContext, WakeWaiters, m_pLoop);
    pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

Connection::~Connection() {
    if (m_pContext) {
        const Lock lock(*this);
        pa_context_disconnect(m_pContext);
        pa_context_unref(m_pContext);
    }
    if (m_pLoop) g_loop.Leave();
}

bool Connection::IsAlive() const {
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext));
}

bool Connection::Await(pa_operation* request) {
    if (!request) return false;
    const RequestPtr owned(request);
    pa_operation_set_state_callback(request, WakeWaiters, m_pLoop);
    WaitUntil([&] { return pa_operation_get_state(request) != PA_OPERATION_RUNNING; });
    return pa_operation_get_state(request) == PA_OPERATION_DONE;
}

bool Connection::Await(pa_stream* stream) {
    pa_stream_set_state_callback(stream, WakeWaiters, m_pLoop);
    WaitUntil([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

bool Connection::IsUsable() const {
    if (!m_pContext) return false;
    const Lock lock(*this);
    return IsAlive();
}

bool Connection::AwaitReady() {
    if (!m_pContext) return false;
    const Lock lock(*this);
    return WaitUntil([&] { return pa_context_get_state(m_pContext) == PA_CONTEXT_READY; });
}

bool Connection::WaitUntil(const std::function<bool()>& done) {
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rang = false;
    } alarm{m_pLoop};
    const auto ring = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        static_cast<Alarm*>(user)->rang = true;
        pa_threaded_mainloop_signal(static_cast<Alarm*>(user)->loop, 0);
    };

    pa_time_event* timer = pa_context_rttime_new(m_pContext, pa_rtclock_now() + kLongestWait, ring, &alarm);
    while (!done() && IsAlive() && !alarm.rang) pa_threaded_mainloop_wait(m_pLoop);
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(timer);
    return done();
}

void StreamCloser::operator()(pa_stream* stream) const {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    // A stream that a slow server is still creating can only be ended once it is there.
    pa_stream_set_state_callback(stream, DisconnectIfReady, nullptr);
    DisconnectIfReady(stream, nullptr);
    pa_stream_unref(stream);
}

void RequestCanceller::operator()(pa_operation* request) const {
    if (pa_operation_get_state(request) == PA_OPERATION_RUNNING) pa_operation_cancel(request);
    pa_operation_unref(request);
}

}  // namespace Platform::Pulse
