#pragma once

#include <atomic>
#include <cstdint>

#include "Common/Threading/Locks.h"

// Waits take milliseconds, on the monotonic clock.
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr int32_t WAIT_SIGNALLED = 0;
inline constexpr int32_t WAIT_TIMEOUT = 258;

/// A flag that threads wait for. It starts clear.
class SyncEvent {
public:
    enum ResetMode {
        kAutoReset,    ///< The wait that finds the event set clears it.
        kManualReset,  ///< It stays set until Reset().
    };

    explicit SyncEvent(ResetMode mode = kAutoReset) : m_bManualReset(mode == kManualReset) {}

    void Set();
    void Reset();
    /// Looks without clearing.
    bool IsSet() const { return m_bSignalled; }
    /// WAIT_SIGNALLED or WAIT_TIMEOUT.
    int32_t Wait(uint32_t ms);

private:
    posix_mutex m_mutex;
    posix_cond m_changed;
    std::atomic<bool> m_bSignalled = false;
    const bool m_bManualReset;
};

/// An event in its default form, which wakes one worker and resets itself.
using posix_event = SyncEvent;
