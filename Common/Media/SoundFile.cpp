#include "Common/Media/SoundFile.h"

#include <filesystem>

#include "Common/Text/Paths.h"

namespace {

/// A pipe or a device does not count: reading one might never end.
bool IsFile(std::wstring_view path) {
    const auto native = NativePath(path);
    std::error_code ignored;
    return native && std::filesystem::is_regular_file(*native, ignored);
}

AVPtr<AVCodecContext> OpenAudioDecoder(const AVCodecParameters& stream) {
    const AVCodec* codec = stream.codec_type == AVMEDIA_TYPE_AUDIO ? avcodec_find_decoder(stream.codec_id) : nullptr;
    if (!codec) return nullptr;
    auto decoder = NewCodecContext(codec);
    if (avcodec_parameters_to_context(decoder.get(), &stream) < 0) return nullptr;
    return avcodec_open2(decoder.get(), codec, nullptr) < 0 ? nullptr : std::move(decoder);
}

/// Joins decoded frames, whose format may change on the way, into one sound.
class SoundBuilder {
public:
    explicit SoundBuilder(SoundFormat format) : m_format(format) {}

    bool IsFull() const { return m_samples.size() >= SoundFile::kMaxSamples; }

    void Append(const AVFrame& frame) {
        const std::pair source{SoundFormat{frame.sample_rate, frame.ch_layout.nb_channels},
                               static_cast<AVSampleFormat>(frame.format)};
        if (source != m_source) {
            m_resampler.Flush(m_samples);
            m_source = source;
            if (m_resampler.Open(source.first, source.second, m_format) < 0) return;
        }
        m_resampler.Convert(frame.extended_data, frame.nb_samples, m_samples);
    }

    std::vector<int16_t> Finish() {
        m_resampler.Flush(m_samples);
        return std::move(m_samples);
    }

private:
    const SoundFormat m_format;
    std::pair<SoundFormat, AVSampleFormat> m_source;
    Resampler m_resampler;
    std::vector<int16_t> m_samples;
};

std::vector<int16_t> DecodeStream(AVFormatContext& input, int index, AVCodecContext& decoder, SoundFormat format) {
    SoundBuilder sound(format);
    const auto frame = NewFrame();
    const auto decode = [&](const AVPacket* packet) {
        avcodec_send_packet(&decoder, packet);  // A damaged packet costs only its own sound.
        while (!sound.IsFull() && avcodec_receive_frame(&decoder, frame.get()) >= 0) sound.Append(*frame);
    };

    const auto packet = NewPacket();
    for (; !sound.IsFull() && av_read_frame(&input, packet.get()) >= 0; av_packet_unref(packet.get())) {
        if (packet->stream_index == index) decode(packet.get());
    }
    decode(nullptr);
    return sound.Finish();
}

}  // namespace

SoundFile SoundFile::Load(std::wstring_view path, SoundFormat format) {
    if (!IsFile(path)) return {kMissing};
    AVPtr<AVFormatContext> input;
    if (OpenInput(path, input) < 0) return {kCannotOpen};
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return {kNoStreamInfo};

    for (const AVStream* stream : std::span(input->streams, input->nb_streams)) {
        if (const auto decoder = OpenAudioDecoder(*stream->codecpar)) {
            return {kLoaded, DecodeStream(*input, stream->index, *decoder, format)};
        }
    }
    return {kNoAudio};
}
