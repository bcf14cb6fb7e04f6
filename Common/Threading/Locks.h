#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// What a lock guards, and in which order locks are taken, written so that Clang checks it (-Wthread-safety). Other
// compilers read the marks as nothing.
#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) THREAD_ANNOTATION(pt_guarded_by(lock))
#define ACQUIRED_BEFORE(...) THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(lock) THREAD_ANNOTATION(lock_returned(lock))
/// For a function whose locking the analysis cannot follow, such as a lock taken in LockFrame and let go in
/// UnlockFrame. Its comment says why.
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

/// A lock. It is not recursive.
class CAPABILITY("mutex") CCritical {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

/// The lock that a stream holds from LockFrame to UnlockFrame, lent to the consumer's thread; others hold it as a
/// CCritical. Given back from a thread that does not hold it through Lend, as a second UnlockFrame or one from another
/// thread would, it lets nothing go, where a plain lock would be let go by a thread that does not hold it.
class CAPABILITY("mutex") CFrameLock : public CCritical {
public:
    void Lend() ACQUIRE() {
        lock();
        m_holder = std::this_thread::get_id();
    }
    /// False, with nothing let go, unless the calling thread holds the lock through Lend.
    bool GiveBack() RELEASE() {
        if (m_holder != std::this_thread::get_id()) return false;
        m_holder = std::thread::id();
        unlock();
        return true;
    }

private:
    std::atomic<std::thread::id> m_holder;
};

/// Holds a lock to the end of the scope.
class SCOPED_CAPABILITY CSingleLock {
public:
    explicit CSingleLock(CCritical& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~CSingleLock() RELEASE() { m_lock.unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCritical& m_lock;
};

/// Holds a lock to the end of the scope, but may let it go earlier, or meanwhile, as a condition's wait does.
class SCOPED_CAPABILITY CUniqueLock {
public:
    explicit CUniqueLock(CCritical& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~CUniqueLock() RELEASE() {
        if (m_bOwned) m_lock.unlock();
    }
    CUniqueLock(const CUniqueLock&) = delete;
    CUniqueLock& operator=(const CUniqueLock&) = delete;

    void lock() ACQUIRE() {
        m_lock.lock();
        m_bOwned = true;
    }
    void unlock() RELEASE() {
        m_bOwned = false;
        m_lock.unlock();
    }

private:
    CCritical& m_lock;
    bool m_bOwned = true;
};

/// A lock and a condition, where a thread waits for more than a flag. The condition waits with a CUniqueLock.
using posix_mutex = CCritical;
using posix_cond = std::condition_variable_any;
