#pragma once

#include <pthread.h>

#include <cstddef>

/// While it lives, this process can start no new thread: each would ask for more stack than there is memory, and the
/// system refuses it as it refuses a thread beyond its limits.
class ThreadShortage {
public:
    ThreadShortage() {
        constexpr size_t kImpossibleStack = size_t{1} << 60;
        pthread_getattr_default_np(&m_before);
        pthread_attr_t shortage;
        pthread_attr_init(&shortage);
        pthread_attr_setstacksize(&shortage, kImpossibleStack);
        pthread_setattr_default_np(&shortage);
        pthread_attr_destroy(&shortage);
    }
    ThreadShortage(const ThreadShortage&) = delete;
    ThreadShortage& operator=(const ThreadShortage&) = delete;
    ~ThreadShortage() {
        pthread_setattr_default_np(&m_before);
        pthread_attr_destroy(&m_before);
    }

private:
    pthread_attr_t m_before{};
};
