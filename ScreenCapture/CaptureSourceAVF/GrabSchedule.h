#pragma once

#include <cstdint>
#include <optional>

/// The nanoseconds between the pictures of a capture object that is asked for this rate. Nothing for a rate below 1.
std::optional<int64_t> GrabInterval(double framesPerSecond);

/// When to grab the screen: at absolute deadlines, one interval apart. All times are nanoseconds of one clock.
///
/// A consumer that pulls at the same rate has deadlines of its own. Were those to fall just where pictures arrive, it
/// would see one picture twice and miss the next, for as long as the recording lasts. So the deadlines ease into step
/// with such a consumer, until each picture is ready a third of an interval before it is pulled. No other moves them.
class GrabSchedule {
public:
    GrabSchedule(int64_t start, int64_t interval) : m_interval(interval), m_deadline(start), m_lastGrab(start) {}

    /// The deadline that follows a grab which ended at `now`. Of those that have passed, all but the last are dropped.
    int64_t AfterGrab(int64_t now);
    /// The consumer has pulled a picture.
    void NotePull(int64_t now);

private:
    int64_t m_interval;
    int64_t m_deadline;
    int64_t m_lastGrab;
    std::optional<int64_t> m_lastPull;
};
