#pragma once

#include <condition_variable>
#include <mutex>

/// A lock. It is not recursive.
using CCritical = std::mutex;
/// Holds a lock to the end of the scope.
using CSingleLock = std::lock_guard<CCritical>;

/// A lock and a condition, where a thread waits for more than a flag.
using posix_mutex = std::mutex;
using posix_cond = std::condition_variable;
