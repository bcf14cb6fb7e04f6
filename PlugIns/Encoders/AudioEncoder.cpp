#include "PlugIns/Encoders/AudioEncoder.h"

#include <algorithm>
#include <cstdlib>

#include "Common/Media/SoundFormat.h"
#include "Interface/Companions.h"
#include "Interface/FourCC.h"

namespace {

/// A multiplexer spaces the packets of a frame by whole ticks. Over this many, that adds up to under half a sample.
constexpr int kPacketsPerCall = 64;
/// So many packets fit any caller's size list, and at any sample rate a frame's 32-bit duration.
constexpr int kPacketsPerDrain = 1500;

/// From two and a half bits for each sample of each channel, AAC has bits to spare.
constexpr int64_t kAmpleBitsPerTenSamples = 25;

struct CodecLimits {
    const char* name;
    int channels;
    int (*highestBitRate)(SoundFormat format);
};

constexpr CodecLimits kAac{"aac", 6, [](SoundFormat format) { return 6 * format.sampleRate * format.channels; }};
constexpr CodecLimits kMp3{"libmp3lame", 2,
                           [](SoundFormat format) { return format.sampleRate >= 32000 ? 320'000 : 160'000; }};

bool IsPlausible(SoundFormat format) {
    return format.sampleRate >= 1000 && format.sampleRate <= 768'000 && format.channels >= 1 && format.channels <= 64;
}

SoundFormat NearestFormat(const AVCodec& codec, const CodecLimits& limits, SoundFormat wanted) {
    SoundFormat nearest{codec.supported_samplerates[0], wanted.channels <= limits.channels ? wanted.channels : 2};
    for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate) {
        if (std::abs(*rate - wanted.sampleRate) < std::abs(nearest.sampleRate - wanted.sampleRate)) {
            nearest.sampleRate = *rate;
        }
    }
    return nearest;
}

int BitRate(int wanted, const CodecLimits& limits, SoundFormat format) {
    constexpr int kDefaultPerChannel = 64'000;
    constexpr int kLowestPerChannel = 8'000;
    return std::clamp(wanted > 0 ? wanted : kDefaultPerChannel * format.channels, kLowestPerChannel * format.channels,
                      limits.highestBitRate(format));
}

bool IsAmple(int64_t bitRate, SoundFormat format) {
    return 10 * bitRate >= kAmpleBitsPerTenSamples * format.sampleRate * format.channels;
}

}  // namespace

int AudioEncoder::Open(uint32_t fourcc, const MediaEncodeParam& param) {
    const CodecLimits& limits = fourcc == FourCC("MP3 ") ? kMp3 : kAac;
    const AVCodec* codec = avcodec_find_encoder_by_name(limits.name);
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    const SoundFormat source{param.sampleRate, param.channels};
    if (!IsPlausible(source)) return AVERROR(EINVAL);

    const SoundFormat coded = NearestFormat(*codec, limits, source);
    m_context = NewCodecContext(codec);
    m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_context->sample_rate = coded.sampleRate;
    m_context->ch_layout = ChannelLayoutFor(coded.channels);
    m_context->bit_rate = BitRate(param.audioBitrate, limits, coded);
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // AAC keeps its own two-loop coder, since the fast one makes loud steady tones rough. With bits to spare, coding
    // the sum and the difference of the sides instead adds noise to tones, and takes five times as long. What is to
    // spare goes by the samples, not the seconds: 192 kbit/s is ample at 16 kHz and scarce at 96 kHz.
    if (&limits == &kAac && IsAmple(m_context->bit_rate, coded)) av_opt_set_int(m_context->priv_data, "aac_ms", 0, 0);
    if (const int error = avcodec_open2(m_context.get(), codec, nullptr); error < 0) return error;
    if (const int error = m_resampler.Open(source, AV_SAMPLE_FMT_S16, coded); error < 0) return error;

    m_timeline.emplace(source);
    m_output = OwnedFrame::Audio(coded.sampleRate, coded.channels, 0);
    // The codec puts this much silence before the sound. Dropping as much of the sound's start leaves the rest in step.
    m_delayLeft = static_cast<size_t>(m_context->initial_padding) * coded.channels;

    m_input->format = m_context->sample_fmt;
    m_input->ch_layout = m_context->ch_layout;
    m_input->nb_samples = m_context->frame_size;
    m_input->pts = 0;
    return av_frame_get_buffer(m_input.get(), 0);
}

MEDIA_FRAME* AudioEncoder::Encode(const MEDIA_FRAME& sound) {
    if (m_bEnded) return nullptr;
    m_timeline->Add(sound.pts, SamplesOf(sound));
    BeginOutput();
    CompressTimeline(kPacketsPerCall);
    return FinishOutput();
}

MEDIA_FRAME* AudioEncoder::Drain() {
    if (m_bEnded) return nullptr;
    BeginOutput();
    if (CompressTimeline(kPacketsPerDrain)) CompressTail();
    return FinishOutput();
}

void AudioEncoder::BeginOutput() {
    m_nError = 0;
    m_output.Resize(0);
    m_packetSizes.assign(1, 0);
}

MEDIA_FRAME* AudioEncoder::FinishOutput() {
    const int count = m_packetSizes[0];
    if (count == 0) return nullptr;
    m_output.pts = m_output.dts = PacketTime(m_packetCount);
    m_packetCount += count;
    m_output.duration = av_clipl_int32(PacketTime(m_packetCount) - m_output.pts);
    return &m_output;
}

/// False if the limit was reached first.
bool AudioEncoder::CompressTimeline(int packetLimit) {
    while (!m_timeline->IsEmpty() && m_packetSizes[0] < packetLimit) {
        m_resampler.Convert(m_timeline->Take(), m_waiting);
        CompressWholeFrames();
    }
    return m_timeline->IsEmpty();
}

void AudioEncoder::CompressWholeFrames() {
    size_t used = std::min(m_delayLeft, m_waiting.size());
    m_delayLeft -= used;
    for (; m_waiting.size() - used >= FrameLength(); used += FrameLength()) {
        FillInput(std::span(m_waiting).subspan(used, FrameLength()));
        Compress(m_input.get());
        m_input->pts += m_input->nb_samples;
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<ptrdiff_t>(used));
}

void AudioEncoder::CompressTail() {
    m_bEnded = true;
    m_resampler.Flush(m_waiting);
    CompressWholeFrames();
    if (!m_waiting.empty()) m_waiting.resize(FrameLength());
    CompressWholeFrames();
    if (m_input->pts > 0) Compress(nullptr);
}

/// Appends the packets that come out to the output. Null asks for all that the codec holds.
void AudioEncoder::Compress(const AVFrame* frame) {
    int result = avcodec_send_frame(m_context.get(), frame);
    while (result >= 0 && (result = avcodec_receive_packet(m_context.get(), m_packet.get())) >= 0) {
        const size_t start = m_output.audio.size;
        m_output.Resize(start + m_packet->size);
        std::copy_n(m_packet->data, m_packet->size, m_output.audio.data + start);
        m_packetSizes.push_back(m_packet->size);
        ++m_packetSizes[0];
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
        ZRLogEx(L"[Encoders] Error: audio encoding failed: %s", ErrorText(result).c_str());
        m_nError = result;
    }
}

void AudioEncoder::FillInput(std::span<const int16_t> samples) {
    if (av_frame_make_writable(m_input.get()) < 0) throw std::bad_alloc();
    const int channels = m_input->ch_layout.nb_channels;
    for (int channel = 0; channel < channels; ++channel) {
        auto* plane = reinterpret_cast<float*>(m_input->data[channel]);
        for (int i = 0; i < m_input->nb_samples; ++i) plane[i] = samples[i * channels + channel] / kFullScale;
    }
}

int64_t AudioEncoder::PacketTime(int64_t index) const {
    return av_rescale(index * m_context->frame_size, kTicksPerSecond, m_context->sample_rate);
}
