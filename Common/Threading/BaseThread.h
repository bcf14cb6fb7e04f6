#pragma once

#include <thread>

#include "Common/Threading/SyncEvent.h"

/// A worker: idle, then running svc() on its own thread, then finished, after which it can be started again.
///
/// The body uses the members of the derived class, so the destructor of the class that defines svc() begins with
/// StopThread(). Every operation may be called from any thread.
class BaseThread {
public:
    /// `name` (at most 15 characters, never freed) is what debuggers and profilers call the thread.
    explicit BaseThread(const char* name) : m_name(name) {}
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;
    virtual ~BaseThread();

    /// False if the worker is running or no thread can be created.
    bool Start();
    /// Asks the body to end. False if it is not running.
    bool Abort();
    /// Joins the thread once the body has ended: WAIT_SIGNALLED, or WAIT_TIMEOUT. The body cannot wait for itself, as a
    /// host's callback might make it do; it gets WAIT_TIMEOUT at once.
    int32_t Wait(uint32_t ms);
    /// Abort, then Wait without limit.
    void StopThread();

    bool IsRunning() const { return !m_exitEvent.IsSet() && m_bStarted; }
    bool IsAborted() const { return m_abortEvent.IsSet(); }
    /// Whether the caller is this worker's own thread.
    bool IsCurrentThread() const;

protected:
    /// The body, which returns soon after IsAborted(). An exception that leaves it is logged and ends the worker.
    virtual void svc();
    /// How a body with nothing to do waits. Ends early, with true, when the worker is aborted.
    bool WaitForAbort(uint32_t ms) { return m_abortEvent.Wait(ms) == WAIT_SIGNALLED; }

private:
    static void thread_func(BaseThread* worker);

    const char* const m_name;
    SyncEvent m_abortEvent{SyncEvent::kManualReset};
    SyncEvent m_exitEvent{SyncEvent::kManualReset};
    std::atomic<bool> m_bStarted = false;
    CCritical m_threadLock;
    std::thread m_thread;
};
