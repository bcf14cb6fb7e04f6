#include "Common/Threading/BaseThread.h"

#include <pthread.h>

#include <system_error>

#include "Common/Threading/Guarded.h"

namespace {

thread_local const BaseThread* t_pCurrentWorker = nullptr;

}  // namespace

BaseThread::~BaseThread() {
    if (!IsCurrentThread()) {
        StopThread();
        return;
    }
    // The body's last act was to drop the last reference to its own object.
    t_pCurrentWorker = nullptr;
    const CSingleLock lock(m_threadLock);
    m_thread.detach();
}

bool BaseThread::Start() {
    const CSingleLock lock(m_threadLock);
    if (IsRunning()) return false;
    if (m_thread.joinable()) m_thread.join();

    // The worker counts as running before its thread exists, so a body that ends at once still has the last word.
    m_abortEvent.Reset();
    m_exitEvent.Reset();
    m_bStarted = true;
    try {
        m_thread = std::thread(thread_func, this);
    } catch (const std::system_error& error) {
        ZRLogEx(L"[BaseThread] Error: Start Failed for %s: %s", m_name, error.what());
        m_exitEvent.Set();
        return false;
    }
    return true;
}

bool BaseThread::Abort() {
    if (!IsRunning()) return false;
    m_abortEvent.Set();
    return true;
}

int32_t BaseThread::Wait(uint32_t ms) {
    if (!m_bStarted) return WAIT_SIGNALLED;
    if (IsCurrentThread() || m_exitEvent.Wait(ms) == WAIT_TIMEOUT) return WAIT_TIMEOUT;

    const CSingleLock lock(m_threadLock);
    if (!IsRunning() && m_thread.joinable()) m_thread.join();
    return WAIT_SIGNALLED;
}

void BaseThread::StopThread() {
    Abort();
    Wait(INFINITE);
}

bool BaseThread::IsCurrentThread() const {
    return t_pCurrentWorker == this;
}

void BaseThread::svc() {
    WaitForAbort(INFINITE);
}

void BaseThread::thread_func(BaseThread* worker) {
    t_pCurrentWorker = worker;
    pthread_setname_np(pthread_self(), worker->m_name);
    Guarded(worker->m_name, [worker] { worker->svc(); });
    if (t_pCurrentWorker) worker->m_exitEvent.Set();
}
