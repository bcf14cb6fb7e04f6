#pragma once

#include <deque>

#include "Platform/SoundDevices.h"

namespace Platform::Pulse {

/// What the server says of a stream's progress: its frame number `frame` is heard between two times. The question and
/// the answer are the bounds, so a busy machine makes a reading wider, but never wrong.
struct ClockReading {
    int64_t frame;
    int64_t earliest;  ///< In nanoseconds of CLOCK_MONOTONIC.
    int64_t latest;
};

/// Cuts a device's sound into blocks that keep step with the clock, so that counting frames tells the time for hours.
///
/// It goes by readings alone, never by when the sound arrives. Where they show that sound is missing, silence of that
/// length takes its place. Where the device's clock has drifted, single frames are eased in or out. Drift is what has
/// changed since the first readings: how far a server misjudges a device's latency stays the same, and is left alone.
class CaptureTimeline {
public:
    CaptureTimeline(int sampleRate, int channels) : m_sampleRate(sampleRate), m_channels(channels) {}

    /// Takes the device's next frames, interleaved.
    void Append(std::span<const float> samples);
    /// How many frames were appended.
    int64_t Received() const { return m_taken + FramesIn(m_input); }

    void Observe(const ClockReading& reading);
    /// The device is gone: silence keeps the time up to `now`, in nanoseconds of CLOCK_MONOTONIC.
    void FillSilence(int64_t now);
    /// Whether sound is held back until more readings have come: at the start, and after what may be a gap.
    bool IsInDoubt() const { return m_startReadings > 0 || m_suspect; }

    /// The next kSoundBlockFrames frames, if they are there. Valid until the next call.
    std::optional<SoundBlock> TakeBlock();

private:
    /// Sound that is missing before one of the device's frames.
    struct Gap {
        int64_t frame;
        int64_t length;  ///< In frames.
    };

    /// A gap that the last few readings all speak of.
    struct Suspect {
        int64_t frame;
        bool isStalled = true;  ///< No sound has come after it yet.
        int readings = 0;
        int64_t leastLate = INT64_MAX;
    };

    template <class Samples>
    int64_t FramesIn(const Samples& samples) const {
        return std::ssize(samples) / m_channels;
    }
    int64_t ToNanoseconds(int64_t frames) const;
    int64_t ToFrames(int64_t nanoseconds) const;

    void FindStart(const ClockReading& reading);
    void WeighGap(int64_t frame, int64_t late);
    /// `late` and `early` are against the clock, and counted from the usual.
    void WeighDrift(int64_t late, int64_t early);
    /// Moves some more sound or silence to the output. False if there is none.
    bool Advance();
    void Stretch(int64_t from, int64_t to);

    const int m_sampleRate;
    const int m_channels;

    int64_t m_start = INT64_MAX;  ///< When frame 0 was heard.
    int m_startReadings = 5;      ///< How many more may be spent on finding that out.
    int64_t m_added = 0;          ///< Frames put in less frames taken out, whether done or only decided.
    std::optional<Suspect> m_suspect;
    std::deque<Gap> m_gaps;
    std::vector<int64_t> m_late;
    std::vector<int64_t> m_early;
    /// How late the first readings after the start found the sound. Later ones are weighed against it.
    int64_t m_usualLateness = 0;
    bool m_bKnowsUsualLateness = false;
    int64_t m_toEase = 0;  ///< Frames still to be eased in, or out if negative.

    std::deque<float> m_input;
    int64_t m_taken = 0;
    std::vector<float> m_output;
    int64_t m_delivered = 0;
    std::vector<float> m_block;
};

}  // namespace Platform::Pulse
