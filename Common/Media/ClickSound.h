#pragma once

#include <span>
#include <vector>

#include "Common/Threading/Locks.h"

/// A sound that plays once, from its start, at every click. Every operation may be called from any thread.
class ClickSound {
public:
    /// Replaces the sound, which is in the format of what it will be mixed into.
    void Set(std::vector<int16_t> samples);
    bool IsLoaded() const;

    /// Cuts short a click that is still playing.
    void Play();
    void Stop();
    /// Mixes the next samples in, if the sound is playing.
    void MixInto(std::span<int16_t> target);

private:
    mutable CCritical m_lock;
    std::vector<int16_t> m_samples;
    std::span<const int16_t> m_unplayed;
};
