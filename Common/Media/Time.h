// Nanoseconds (the clock), ticks (time stamps), samples and frame rates.
#pragma once

#include <algorithm>

#include "Interface/Frames.h"

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;

constexpr int64_t ToTicks(int64_t nanoseconds) {
    return nanoseconds / kNanosecondsPerTick;
}

/// Exact, rounded toward zero.
constexpr int64_t SamplesToTicks(int64_t samples, int sampleRate) {
    return samples / sampleRate * kTicksPerSecond + samples % sampleRate * kTicksPerSecond / sampleRate;
}

/// Exact, rounded toward zero.
constexpr int64_t TicksToSamples(int64_t ticks, int sampleRate) {
    return ticks / kTicksPerSecond * sampleRate + ticks % kTicksPerSecond * sampleRate / kTicksPerSecond;
}

inline constexpr double kDefaultFrameRate = 30.0;

/// The rate that a host's setting stands for: one that is no positive number (below 0.001) means the default.
constexpr double FrameRateOrDefault(double frameRate) {
    return frameRate >= 0.001 ? frameRate : kDefaultFrameRate;
}

/// The nanoseconds from one picture to the next. Never under a millisecond, so that no rate makes a loop spin.
constexpr int64_t FrameInterval(double frameRate) {
    return std::max(static_cast<int64_t>(1e9 / FrameRateOrDefault(frameRate)), kNanosecondsPerMillisecond);
}

/// How often a stream is asked for a picture, given the rate that it reports. Without a usable one, 25 times a second.
constexpr int64_t PullInterval(double reportedRate) {
    return FrameInterval(reportedRate >= 5.0 ? reportedRate : 25.0);
}
