/*
 * Plays one stored sound: Play points m_unplayed at all the samples, and MixInto drops from its
 * front as many as MixVoice returns.
 */
#include "Common/Media/ClickSound.h"

#include "Common/Media/Mixing.h"

void ClickSound::Set(std::vector<int16_t> samples) {
    const CSingleLock lock(m_lock);
    // The span points into m_samples, so it is emptied before they are replaced.
    m_unplayed = {};
    m_samples = std::move(samples);
}

bool ClickSound::IsLoaded() const {
    const CSingleLock lock(m_lock);
    return !m_samples.empty();
}

void ClickSound::Play() {
    const CSingleLock lock(m_lock);
    m_unplayed = m_samples;
}

void ClickSound::Stop() {
    const CSingleLock lock(m_lock);
    m_unplayed = {};
}

void ClickSound::MixInto(std::span<int16_t> target) {
    const CSingleLock lock(m_lock);
    m_unplayed = m_unplayed.subspan(MixVoice(target, m_unplayed));
}
