#include "ScreenCapture/CaptureEngineEx/Timeline.h"

#include "ScreenCapture/CaptureBase/Clock.h"

void Timeline::Start() {
    const CSingleLock lock(m_lock);
    if (m_llStartTime || m_llAbortTime) return;
    m_llStartTime = m_llEpoch = NowNs();
    m_pauses.assign(IsPaused() ? 1 : 0, {.start = m_llEpoch});
}

void Timeline::Pause() {
    const CSingleLock lock(m_lock);
    if (!IsPaused() && !m_llAbortTime) m_pauses.push_back({.start = NowNs()});
}

void Timeline::Resume() {
    const CSingleLock lock(m_lock);
    if (!IsPaused() || m_llAbortTime) return;
    _ZR_PAUSE_INFO& pause = m_pauses.back();
    pause.end = NowNs();
    pause.length = pause.end - pause.start;
    m_llEpoch += pause.length;
}

void Timeline::Stop() {
    const CSingleLock lock(m_lock);
    if (!m_llAbortTime) m_llAbortTime = NowNs();
}

Timeline::Moment Timeline::Read() const {
    const CSingleLock lock(m_lock);
    Moment moment{.now = NowNs(), .epoch = m_llEpoch, .stopped = m_llAbortTime.has_value()};
    if (IsPaused()) moment.pausedSince = m_pauses.back().start;
    if (m_llStartTime) moment.recorded = moment.pausedSince.value_or(m_llAbortTime.value_or(moment.now)) - m_llEpoch;
    return moment;
}

int64_t Timeline::StartTime() const {
    const CSingleLock lock(m_lock);
    return m_llStartTime.value_or(0);
}

std::vector<_ZR_PAUSE_INFO> Timeline::PausesAfter(size_t skipped) const {
    const CSingleLock lock(m_lock);
    return {m_pauses.begin() + static_cast<ptrdiff_t>(std::min(skipped, m_pauses.size())), m_pauses.end()};
}
