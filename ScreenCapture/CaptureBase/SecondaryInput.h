#pragma once

#include "Common/Media/LockedFrame.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PendingSound.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/ComPtr.h"
#include "ScreenCapture/CaptureBase/Clock.h"

/// An audio stream, of either generation, that is mixed into the frames of another. For one thread.
template <class Stream>
class SecondaryInput {
public:
    explicit SecondaryInput(ComPtr<Stream> stream) : m_pStream(std::move(stream)) {}

    /// Mixes the input into `target`, whose samples have `format`.
    ///
    /// Two devices never end their blocks together, so the sound that belongs to a fresh frame may be yet to come.
    /// `wait` is then called to pass a few milliseconds, and answers false to go on without that sound.
    template <class Wait>
    void MixInto(const MEDIA_FRAME& target, SoundFormat format, Wait&& wait) {
        while (!m_pending.Covers(target)) {
            if (Fetch(format)) {
                m_bExpected = true;
            } else if (!m_bExpected || m_bCannotConvert || !IsFresh(target, format) || !wait()) {
                m_bExpected = !m_pending.IsEmpty();  // An input that has died must not delay every frame.
                break;
            }
        }
        m_pending.MixInto(target);
    }

    /// Whether the last frame fetched had a format that cannot be converted.
    bool CannotConvert() const { return m_bCannotConvert; }

private:
    /// The longest that the mix is held back, and so the most that waiting adds to what a crash loses.
    static constexpr int64_t kPatience = 200 * kTicksPerMillisecond;

    static bool IsFresh(const MEDIA_FRAME& frame, SoundFormat format) {
        if (!format.IsValid() || !g_IsInitBaseOk) return false;
        const int64_t length = SamplesToTicks(std::ssize(SamplesOf(frame)) / format.channels, format.sampleRate);
        return std::abs(ToTicks(NowNs()) - (frame.pts + length)) < kPatience;
    }

    bool Fetch(SoundFormat format) {
        const LockedFrame frame(*m_pStream);
        if (!frame) return false;
        const SoundFormat own = SoundFormatOf(*m_pStream);
        if (std::ssize(SamplesOf(*frame)) < own.channels) return false;
        m_bCannotConvert = !m_pending.Append(*frame, own, format);
        return !m_bCannotConvert;
    }

    ComPtr<Stream> m_pStream;
    PendingSound m_pending;
    bool m_bExpected = true;
    bool m_bCannotConvert = false;
};
