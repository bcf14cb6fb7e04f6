// The streams that a filter takes its frames from.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Common/Threading/Locks.h"
#include "Interface/ComPtr.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"

/// The inputs of one filter, in slots. An input is linked into the table of links and kept in one step under one lock,
/// and let go and unlinked in one step too, so that two callers can never leave the table naming another input than
/// the filter holds, and no wiring closes a loop that the table does not see.
///
/// Every operation may be called from any thread. None calls a stream while the lock is held, and an input that is let
/// go is released after it, so that a host's stream may call back.
template <class Stream>
class FilterInput {
public:
    enum Added { kAdded, kWouldLoop, kFull };

    /// `filter` is the identity of the owner. `tag` begins the log lines, as in "[CCursorAnimation]".
    FilterInput(IUnknown* filter, const wchar_t* tag) : m_links(filter, tag) {}

    /// Takes `stream` as input `slot`, in place of the one before; null lets the input go. False, with a log line that
    /// names `operation` and nothing changed, if `stream` is the filter itself or takes its frames from it on some way.
    /// Sealed, it refuses without a log line.
    [[nodiscard]] bool Set(ComPtr<Stream> stream, const wchar_t* operation, size_t slot = 0) {
        // The input before leaves with `stream`, once the lock is let go.
        return Exchange(stream, IdentityOf(stream), operation, slot);
    }

    /// Set, for a caller that holds a lock of its own: `identity` is the stream's IUnknown face, asked for before that
    /// lock was taken, and on success `stream` holds the input before, for the caller to let go once it holds none.
    [[nodiscard]] bool Exchange(ComPtr<Stream>& stream, const ComPtr<IUnknown>& identity, const wchar_t* operation,
                                size_t slot = 0) {
        const CSingleLock lock(m_lock);
        if (m_bSealed || !m_links.Set(slot, identity.Get(), operation)) return false;
        if (slot >= m_streams.size()) m_streams.resize(slot + 1);
        std::swap(m_streams[slot], stream);
        return true;
    }

    /// Lets input `slot` go.
    void Reset(size_t slot = 0) { [[maybe_unused]] const bool unlinked = Set(nullptr, L"Reset", slot); }

    /// Takes `stream` as one more input, unless there are `limit` already, with Set's refusal.
    [[nodiscard]] Added Add(ComPtr<Stream> stream, const wchar_t* operation, size_t limit) {
        const ComPtr<IUnknown> identity = IdentityOf(stream);
        const CSingleLock lock(m_lock);
        if (m_streams.size() >= limit) return kFull;
        if (!m_links.Set(m_streams.size(), identity.Get(), operation)) return kWouldLoop;
        m_streams.push_back(std::move(stream));
        return kAdded;
    }

    /// Lets every input go, and gives them, for a caller that holds a lock of its own to release once it holds none.
    [[nodiscard]] std::vector<ComPtr<Stream>> Clear() {
        const CSingleLock lock(m_lock);
        m_links.Clear();
        return std::exchange(m_streams, {});
    }

    /// Input `slot`, held for a call made without the lock; empty if there is none.
    ComPtr<Stream> Get(size_t slot = 0) const {
        const CSingleLock lock(m_lock);
        return slot < m_streams.size() ? m_streams[slot] : nullptr;
    }

    /// For a filter that takes no new input once it runs: from now on Set refuses, and the input of `slot` is given
    /// for the run. Empty if there is none, or if the inputs are sealed already.
    ComPtr<Stream> Seal(size_t slot = 0) {
        const CSingleLock lock(m_lock);
        if (m_bSealed || slot >= m_streams.size() || !m_streams[slot]) return nullptr;
        m_bSealed = true;
        return m_streams[slot];
    }

    /// Set takes inputs again.
    void Unseal() {
        const CSingleLock lock(m_lock);
        m_bSealed = false;
    }

    /// A Start that seals the inputs and runs `start` with input `slot`; an answer other than S_OK unseals them. Of
    /// several Starts only the first runs it, and the others answer S_OK; without an input, E_FAIL.
    template <class Start>
    HRESULT StartSealed(Start&& start, size_t slot = 0) {
        const ComPtr<Stream> stream = Seal(slot);
        if (!stream) return Get(slot) ? S_OK : E_FAIL;
        const HRESULT result = start(stream);
        if (result != S_OK) Unseal();
        return result;
    }

    /// Every input, in order.
    std::vector<ComPtr<Stream>> All() const {
        const CSingleLock lock(m_lock);
        return m_streams;
    }

    /// For a filter that lends its input's frames: the input that LockFrame is to go to. It is remembered as the lender
    /// until Lender() gives it for the UnlockFrame, so that the frame goes back to the stream that lent it, which lives
    /// until then, also when a new input has come meanwhile. One frame is lent at a time, as a stream has one consumer.
    ComPtr<Stream> Lend(size_t slot = 0) {
        ComPtr<Stream> before;  // Released once the lock is let go.
        const CSingleLock lock(m_lock);
        before = std::exchange(m_pLender, slot < m_streams.size() ? m_streams[slot] : nullptr);
        m_bLent = true;
        return m_pLender;
    }

    /// The stream that lent the frame being given back, which is no longer remembered: empty if the filter had no input
    /// then. Nothing if no frame is lent, as for a second UnlockFrame: the input's own would let go of a frame, and of
    /// a lock, that it does not lend.
    std::optional<ComPtr<Stream>> Lender() {
        const CSingleLock lock(m_lock);
        if (!std::exchange(m_bLent, false)) return std::nullopt;
        return std::exchange(m_pLender, nullptr);
    }

    /// Logs, as the filter's line, that `operation` was given no stream.
    void RefuseNoStream(const wchar_t* operation) const {
        const CSingleLock lock(m_lock);
        m_links.RefuseNoStream(operation);
    }

    /// Asked before any lock is taken: a host's object may do anything in its QueryInterface.
    static ComPtr<IUnknown> IdentityOf(const ComPtr<Stream>& stream) { return Query<IUnknown>(stream); }

private:
    mutable CCritical m_lock;
    SourceLinks m_links GUARDED_BY(m_lock);
    std::vector<ComPtr<Stream>> m_streams GUARDED_BY(m_lock);
    ComPtr<Stream> m_pLender GUARDED_BY(m_lock);
    bool m_bLent GUARDED_BY(m_lock) = false;
    bool m_bSealed GUARDED_BY(m_lock) = false;
};
