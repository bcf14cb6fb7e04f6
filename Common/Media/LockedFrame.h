#pragma once

#include <type_traits>

#include "Interface/Streams.h"

/// Borrows a frame from a stream of either generation to the end of the scope. The stream gets its UnlockFrame
/// whether or not a frame came: screen sources hold their lock until then.
template <class Stream>
class LockedFrame {
public:
    explicit LockedFrame(Stream& stream) : m_pStream(&stream) {
        if constexpr (std::is_base_of_v<ICaptureStreamEx, Stream>) {
            m_result = stream.LockFrame(&m_pFrame);
        } else {
            m_pFrame = stream.LockFrame();
        }
    }
    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;
    ~LockedFrame() { Unlock(); }

    /// Gives the frame back early.
    void Unlock() {
        if (m_pStream) m_pStream->UnlockFrame(m_pFrame);
        m_pStream = nullptr;
        m_pFrame = nullptr;
    }

    /// What LockFrame answered.
    HRESULT Result() const { return m_result; }

    explicit operator bool() const { return m_pFrame != nullptr; }
    MEDIA_FRAME* Get() const { return m_pFrame; }
    MEDIA_FRAME* operator->() const { return m_pFrame; }
    MEDIA_FRAME& operator*() const { return *m_pFrame; }

private:
    Stream* m_pStream;
    MEDIA_FRAME* m_pFrame = nullptr;
    HRESULT m_result = S_OK;
};
