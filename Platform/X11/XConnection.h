#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace Platform {

struct XFree {
    void operator()(void* block) const { std::free(block); }
};

/// A reply, an error or an event.
template <class T>
using XPtr = std::unique_ptr<T, XFree>;

/// The server that DISPLAY names. Empty if it is not set.
std::string CurrentServerName();

/// A connection that cannot hang or kill its user. XCB's own waits have no limit and its writes can raise SIGPIPE, so
/// requests are made with Get() and sent and answered only through Await(). For one thread at a time.
///
/// A server gets two seconds for an answer. After that it counts as hung, and is not waited for until it has answered.
/// A hung server holds up only the connections to it, and keeps at most one thread of the process waiting on it.
class XConnection {
public:
    /// What the server offers beyond the core protocol.
    struct Features {
        bool sharedMemory = false;
        bool monitors = false;
        bool cursorImage = false;
    };

    explicit XConnection(std::string name);

    const std::string& Name() const { return m_name; }
    /// Whether requests may be made: the server is neither missing, gone nor hung. It does not wait.
    bool IsAnswering();
    /// Whether the server is missing or gone, which is for good.
    bool IsBroken() const;

    // These need a connection that has been answering.
    xcb_connection_t* Get() const { return m_link.connection.get(); }
    const xcb_screen_t& Screen() const { return *m_link.screen; }
    const Features& Offers() const { return m_link.features; }

    /// Sends what has been requested and waits for the reply to `cookie`. Null on failure.
    template <class Reply, class Cookie>
    XPtr<Reply> Await(Cookie cookie) {
        return XPtr<Reply>(static_cast<Reply*>(AwaitReply(cookie.sequence).release()));
    }
    /// The code of the error with which the server answered the last Await, or 0.
    uint8_t LastError() const { return m_lastError; }

    /// Breaks the connection, which ends a wait. May be called from any thread.
    void Break() const;

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    struct Link {
        std::unique_ptr<xcb_connection_t, Disconnect> connection;
        const xcb_screen_t* screen = nullptr;
        Features features;
        int socket = -1;
    };

    /// Not joinable if it could not be started.
    std::thread StartHandshake();
    static Link Connect(const std::string& name);
    XPtr<void> AwaitReply(unsigned sequence);
    std::optional<XPtr<void>> PollReply(unsigned sequence);

    std::string m_name;
    Link m_link;
    std::future<Link> m_overdueLink;
    bool m_bWaitingTurn = false;  ///< For the handshake with the server that another connection has under way.
    std::optional<unsigned> m_overdueReply;
    uint8_t m_lastError = 0;
};

}  // namespace Platform
