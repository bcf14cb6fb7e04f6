#include "Common/Media/Resampler.h"

#include <algorithm>

int Resampler::Open(SoundFormat from, AVSampleFormat sampleFormat, SoundFormat to) {
    m_context.reset();
    if (!from.IsValid() || !to.IsValid()) return AVERROR(EINVAL);

    AVChannelLayout fromLayout = ExactChannelLayout(from.channels);
    AVChannelLayout toLayout = ExactChannelLayout(to.channels);
    SwrContext* created = nullptr;
    int result = swr_alloc_set_opts2(&created, &toLayout, AV_SAMPLE_FMT_S16, to.sampleRate, &fromLayout, sampleFormat,
                                     from.sampleRate, 0, nullptr);
    AVPtr<SwrContext> context(created);
    if (result >= 0) result = swr_init(created);
    if (result < 0) return result;

    m_context = std::move(context);
    m_from = from;
    m_to = to;
    return 0;
}

void Resampler::Convert(const uint8_t* const* planes, int count, std::vector<int16_t>& out) {
    const int room = m_context ? swr_get_out_samples(m_context.get(), count) : 0;
    if (room <= 0) return;

    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(room) * m_to.channels);
    auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
    const int made = swr_convert(m_context.get(), &target, room, const_cast<const uint8_t**>(planes), count);
    out.resize(start + static_cast<size_t>(std::max(made, 0)) * m_to.channels);
}
