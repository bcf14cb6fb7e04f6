#include "ScreenCapture/CaptureMuxer/SampleTable.h"

#include <algorithm>

#include "Interface/Frames.h"

namespace {

constexpr uint64_t kMaxChunkBytes = 0xFFFFF;

}  // namespace

void RunList::Append(uint32_t value) {
    if (m_runs.empty() || m_runs.back().value != value) m_runs.push_back({0, value});
    ++m_runs.back().count;
}

_MOVIentry SampleTable::Add(_MOVIentry sample, int32_t duration) {
    const bool isFirst = m_sizes.empty();
    sample.dts = AddTime(sample.dts, duration);
    // The sample before lasts until this one is decoded.
    if (!isFirst) m_shownEnd = std::max(m_shownEnd, sample.dts + m_lastCts);
    m_lastCts = sample.cts;
    AddToChunk(sample.pos, sample.size);
    m_compositionOffsets.Append(sample.cts);
    m_isSync.push_back(sample.flags & kKeyFrame);
    m_sizes.push_back(sample.size);
    m_totalBytes += sample.size;
    return sample;
}

int64_t SampleTable::AddTime(int64_t dts, int32_t duration) {
    int64_t step = 0;
    if (m_sizes.empty()) {
        m_firstDts = dts;
    } else {
        // Every step is measured from the time that was kept, so later samples find their true times again.
        step = TimeBetween(m_lastDts, TimeBetween(m_firstDts, dts));
        // A step of 0 would give two samples one time, which readers take for a broken table.
        step = step <= 0 ? 1 : std::min(step, kMaxDuration);
        m_steps.Append(step);
    }
    m_lastDts += step;
    m_lastDuration = duration > 0 ? duration : step;
    return m_lastDts;
}

void SampleTable::AddToChunk(uint64_t pos, uint32_t size) {
    const bool adjoins = !m_chunkOffsets.empty() && pos == m_chunkOffsets.back() + m_lastChunkBytes;
    if (!adjoins || m_lastChunkBytes + size > kMaxChunkBytes) {
        if (m_nLastChunkSamples > 0) m_samplesPerChunk.Append(m_nLastChunkSamples);
        m_chunkOffsets.push_back(pos);
        m_nLastChunkSamples = 0;
        m_lastChunkBytes = 0;
    }
    ++m_nLastChunkSamples;
    m_lastChunkBytes += size;
    m_bWideOffsets |= pos > UINT32_MAX;
}

RunList SampleTable::Durations() const {
    RunList durations = m_steps;
    if (Count() > 0) durations.Append(m_lastDuration);
    return durations;
}

RunList SampleTable::SamplesPerChunk() const {
    RunList counts = m_samplesPerChunk;
    if (Count() > 0) counts.Append(m_nLastChunkSamples);
    return counts;
}

std::vector<uint32_t> SampleTable::SyncSamples() const {
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < m_isSync.size(); ++i) {
        if (m_isSync[i]) numbers.push_back(i + 1);
    }
    return numbers;
}
