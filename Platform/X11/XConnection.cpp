#include "Platform/X11/XConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <csignal>
#include <thread>

#include "Common/Threading/Guarded.h"
#include "Common/Threading/Locks.h"

namespace Platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 2s;

/// Keeps this thread's writes to a dead server from raising SIGPIPE, without touching the host's handler.
class SigpipeShield {
public:
    SigpipeShield() {
        sigemptyset(&m_sigpipe);
        sigaddset(&m_sigpipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_sigpipe, &m_previous);
    }
    SigpipeShield(const SigpipeShield&) = delete;
    SigpipeShield& operator=(const SigpipeShield&) = delete;

    ~SigpipeShield() {
        if (sigismember(&m_previous, SIGPIPE)) return;
        const timespec noWait{};
        sigtimedwait(&m_sigpipe, nullptr, &noWait);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_sigpipe{};
    sigset_t m_previous{};
};

/// Whether the server has `extension` in at least this version. Asking also tells it which version we speak.
template <auto Query, auto Reply, class... Version>
bool HasExtension(xcb_connection_t* connection, xcb_extension_t& extension, std::pair<uint32_t, uint32_t> least,
                  Version... spoken) {
    const auto* data = xcb_get_extension_data(connection, &extension);
    if (!data || !data->present) return false;
    auto* const answer = Reply(connection, Query(connection, spoken...), nullptr);
    const XPtr<void> owner(answer);
    return answer && std::pair<uint32_t, uint32_t>(answer->major_version, answer->minor_version) >= least;
}

/// Only a local socket can carry the descriptor of shared memory.
bool IsLocal(int socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    return getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.ss_family == AF_UNIX;
}

XConnection::Features FeaturesOf(xcb_connection_t* c) {
    return {
        .sharedMemory = IsLocal(xcb_get_file_descriptor(c)) &&
                        HasExtension<xcb_shm_query_version, xcb_shm_query_version_reply>(c, xcb_shm_id, {1, 2}),
        .monitors = HasExtension<xcb_randr_query_version, xcb_randr_query_version_reply>(c, xcb_randr_id, {1, 5}, 1, 5),
        .cursorImage =
            HasExtension<xcb_xfixes_query_version, xcb_xfixes_query_version_reply>(c, xcb_xfixes_id, {1, 0}, 4, 0)};
}

}  // namespace

std::string CurrentServerName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

XConnection::XConnection(std::string name) : m_name(std::move(name)) {
    if (m_name.empty()) return;
    // XCB cannot give up on a handshake, so a thread makes it that can be left behind, and then cleans up by itself.
    Guarded("XConnection", [this] {
        std::packaged_task<Link()> connect([server = m_name] { return Connect(server); });
        auto link = connect.get_future();
        std::thread connector(std::move(connect));
        if (link.wait_for(kPatience) == std::future_status::ready) {
            connector.join();
            m_link = link.get();
        } else {
            connector.detach();
            m_overdueLink = std::move(link);
        }
    });
}

XConnection::Link XConnection::Connect(const std::string& name) {
    // XCB finds the user's authority file through a static buffer.
    static CCritical connectLock;
    const CSingleLock lock(connectLock);
    const SigpipeShield shield;
    int screenIndex = 0;
    Link link;
    link.connection.reset(xcb_connect(name.c_str(), &screenIndex));
    xcb_connection_t* const connection = link.connection.get();
    if (xcb_connection_has_error(connection)) return {};

    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screenIndex > 0; --screenIndex) xcb_screen_next(&screens);
    link.screen = screens.data;
    link.socket = xcb_get_file_descriptor(connection);
    link.features = FeaturesOf(connection);
    return link;
}

bool XConnection::IsAnswering() {
    if (m_overdueLink.valid() && m_overdueLink.wait_for(0s) == std::future_status::ready) m_link = m_overdueLink.get();
    if (m_overdueReply && PollReply(*m_overdueReply)) m_overdueReply.reset();
    return Get() && !IsBroken() && !m_overdueReply;
}

bool XConnection::IsBroken() const {
    return Get() ? xcb_connection_has_error(Get()) != 0 : !m_overdueLink.valid();
}

void XConnection::Break() const {
    shutdown(m_link.socket, SHUT_RDWR);
}

XPtr<void> XConnection::AwaitReply(unsigned sequence) {
    m_lastError = 0;
    if (m_overdueReply) {
        xcb_discard_reply(Get(), sequence);
        return nullptr;
    }
    {
        const SigpipeShield shield;
        xcb_flush(Get());
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (auto reply = PollReply(sequence)) return std::move(*reply);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd input{.fd = m_link.socket, .events = POLLIN};
        poll(&input, 1, static_cast<int>(left.count()));
    }
    m_overdueReply = sequence;
    return nullptr;
}

/// Nothing while the answer is outstanding; null if it is an error, or will never come.
std::optional<XPtr<void>> XConnection::PollReply(unsigned sequence) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(Get(), sequence, &reply, &error) && !IsBroken()) return std::nullopt;
    if (const XPtr<xcb_generic_error_t> failure{error}) m_lastError = failure->error_code;
    return XPtr<void>(reply);
}

}  // namespace Platform
