#include "Common/Threading/SyncEvent.h"

#include <chrono>

void SyncEvent::Set() {
    // Notified under the lock, so that a waiter may destroy the event as soon as it wakes.
    const CSingleLock lock(m_mutex);
    m_bSignalled = true;
    m_changed.notify_all();
}

void SyncEvent::Reset() {
    const CSingleLock lock(m_mutex);
    m_bSignalled = false;
}

int32_t SyncEvent::Wait(uint32_t ms) {
    std::unique_lock lock(m_mutex);
    const auto signalled = [this] { return IsSet(); };
    if (ms == INFINITE) {
        m_changed.wait(lock, signalled);
    } else if (ms > 0) {
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), signalled);
    }
    if (!m_bSignalled) return WAIT_TIMEOUT;
    m_bSignalled = m_bManualReset;
    return WAIT_SIGNALLED;
}
