#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <latch>
#include <thread>
#include <vector>

/// Waits for another thread or process to make `condition` true. The limit is no assertion about speed: it only turns a
/// hang into a failure, so it is generous.
template <class Condition>
[[nodiscard]] bool WaitUntil(Condition&& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Runs each of `calls` on a thread of its own, all let go at once so that they meet, and waits for them all.
inline void RunTogether(std::initializer_list<std::function<void()>> calls) {
    std::latch ready(std::ssize(calls));
    std::vector<std::thread> threads;
    for (const auto& call : calls) {
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            call();
        });
    }
    for (auto& thread : threads) thread.join();
}
