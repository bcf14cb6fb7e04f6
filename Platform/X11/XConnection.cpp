#include "Platform/X11/XConnection.h"

#include <X11/Xauth.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <csignal>
#include <cstring>
#include <set>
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

/// The handshakes under way, one at most with each server. One with a server that hangs waits until it answers or
/// dies, and holds up only the next connections to that server.
class Handshakes {
public:
    /// Never destroyed: a thread that is left waiting on a hung server may end after the process's static objects.
    static Handshakes& Get() {
        static Handshakes& handshakes = *std::make_unique<Handshakes>().release();
        return handshakes;
    }

    /// Waits until no handshake with `server` is under way, and counts this one. False if the time is up first.
    bool Begin(const std::string& server, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_lock);
        if (!m_ended.wait_until(lock, deadline, [&] { return !m_underWay.contains(server); })) return false;
        m_underWay.insert(server);
        return true;
    }
    void End(const std::string& server) {
        {
            const CSingleLock lock(m_lock);
            m_underWay.erase(server);
        }
        m_ended.notify_all();
    }

private:
    posix_mutex m_lock;
    posix_cond m_ended;
    std::set<std::string> m_underWay;
};

/// Ends the count of a handshake, however it ended.
class EndOfHandshake {
public:
    explicit EndOfHandshake(const std::string& server) : m_server(server) {}
    EndOfHandshake(const EndOfHandshake&) = delete;
    EndOfHandshake& operator=(const EndOfHandshake&) = delete;
    ~EndOfHandshake() { Handshakes::Get().End(m_server); }

private:
    const std::string& m_server;
};

/// What the user's authority file holds for a server, found as XCB would find it. XCB reads the file through a static
/// buffer of libXau, so it is read here, under a lock, and not while the handshake waits for the server.
class Authority {
public:
    explicit Authority(const std::string& server) {
        char* host = nullptr;
        int display = 0;
        if (!xcb_parse_display(server.c_str(), &host, &display, nullptr)) return;
        const XPtr<char> hostText(host);
        const auto address = AddressOf(host);
        if (!address) return;
        const std::string number = std::to_string(display);
        char cookieName[] = "MIT-MAGIC-COOKIE-1";
        char* names[] = {cookieName};
        const int lengths[] = {static_cast<int>(std::strlen(cookieName))};

        static CCritical fileLock;
        const CSingleLock lock(fileLock);
        m_entry.reset(XauGetBestAuthByAddr(address->family, address->bytes.size(), address->bytes.data(), number.size(),
                                           number.data(), 1, names, lengths));
        if (!m_entry) return;
        m_info = {m_entry->name_length, m_entry->name, m_entry->data_length, m_entry->data};
    }

    /// None if the file names nothing for the server: the handshake then offers none, as XCB's own does.
    xcb_auth_info_t* Info() { return &m_info; }

private:
    struct Address {
        unsigned family = FamilyLocal;
        std::string bytes;
    };
    struct Dispose {
        void operator()(Xauth* entry) const { XauDisposeAuth(entry); }
    };

    /// As the authority file names the server: a local one by this machine's name, another by its network address.
    static std::optional<Address> AddressOf(const char* host) {
        const std::string_view name = host;
        if (name.empty() || name == "unix" || name.starts_with('/')) return LocalAddress();
        addrinfo* found = nullptr;
        const addrinfo hints{.ai_flags = AI_ADDRCONFIG, .ai_family = AF_UNSPEC, .ai_socktype = SOCK_STREAM};
        if (getaddrinfo(host, nullptr, &hints, &found) != 0) return std::nullopt;
        const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
        if (found->ai_family == AF_INET) {
            const in_addr& ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            if (ip.s_addr == htonl(INADDR_LOOPBACK)) return LocalAddress();
            return Address{XCB_FAMILY_INTERNET, {reinterpret_cast<const char*>(&ip), sizeof ip}};
        }
        if (found->ai_family == AF_INET6) {
            const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&ip)) return LocalAddress();
            return Address{XCB_FAMILY_INTERNET_6, {reinterpret_cast<const char*>(&ip), sizeof ip}};
        }
        return std::nullopt;
    }
    static std::optional<Address> LocalAddress() {
        char name[HOST_NAME_MAX + 1]{};
        if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
        return Address{FamilyLocal, name};
    }

    std::unique_ptr<Xauth, Dispose> m_entry;
    xcb_auth_info_t m_info{};
};

}  // namespace

std::string CurrentServerName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

XConnection::XConnection(std::string name) : m_name(std::move(name)) {
    if (m_name.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    if (!Handshakes::Get().Begin(m_name, deadline)) {
        m_bWaitingTurn = true;
        return;
    }
    std::thread connector = StartHandshake();
    if (connector.joinable() && m_overdueLink.wait_until(deadline) == std::future_status::ready) {
        connector.join();
        m_link = m_overdueLink.get();
    } else if (connector.joinable()) {
        connector.detach();
    }
}

std::thread XConnection::StartHandshake() {
    // XCB cannot give up on a handshake, so a thread makes it that can be left behind, and then cleans up by itself.
    std::thread connector;
    Guarded("XConnection", [&] {
        std::packaged_task<Link()> connect([server = m_name] {
            const EndOfHandshake end(server);
            Link link;
            Guarded("the X server's handshake", [&] { link = Connect(server); });
            return link;
        });
        auto link = connect.get_future();
        connector = std::thread(std::move(connect));
        m_overdueLink = std::move(link);
    });
    if (!connector.joinable()) Handshakes::Get().End(m_name);
    return connector;
}

XConnection::Link XConnection::Connect(const std::string& name) {
    const SigpipeShield shield;
    Authority authority(name);
    int screenIndex = 0;
    Link link;
    link.connection.reset(xcb_connect_to_display_with_auth_info(name.c_str(), authority.Info(), &screenIndex));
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
    // Its turn comes when the handshake that held it up has ended; the next call sees how this one went.
    if (m_bWaitingTurn && Handshakes::Get().Begin(m_name, {})) {
        std::thread connector = StartHandshake();
        m_bWaitingTurn = !connector.joinable();
        if (connector.joinable()) connector.detach();
    }
    if (m_overdueLink.valid() && m_overdueLink.wait_for(0s) == std::future_status::ready) m_link = m_overdueLink.get();
    if (m_overdueReply && PollReply(*m_overdueReply)) m_overdueReply.reset();
    return Get() && !IsBroken() && !m_overdueReply;
}

bool XConnection::IsBroken() const {
    return Get() ? xcb_connection_has_error(Get()) != 0 : !m_overdueLink.valid() && !m_bWaitingTurn;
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
