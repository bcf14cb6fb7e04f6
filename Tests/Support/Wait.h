#pragma once

#include <chrono>
#include <thread>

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
