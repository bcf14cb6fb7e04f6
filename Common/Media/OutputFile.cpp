#include "Common/Media/OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "Common/Media/Time.h"
#include "Common/Text/Paths.h"
#include "Interface/Companions.h"

namespace {

template <class T>
T* Allocated(T* object) {
    if (!object) throw std::bad_alloc();
    return object;
}

std::vector<uint8_t> ConfigurationFor(const AVCodecParameters& codec, const OwnedExtradata& extradata) {
    std::vector<uint8_t> bytes;
    if (codec.codec_id == AV_CODEC_ID_H264 && extradata.HasParameterSets()) {
        for (const auto unit : {extradata.Second(), extradata.First()}) {
            for (const uint8_t byte : {0, 0, 0, 1}) bytes.push_back(byte);
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
    } else if (codec.codec_type == AVMEDIA_TYPE_AUDIO && extradata.kind == EXTRADATA_ONE_BUFFER) {
        bytes.assign(extradata.First().begin(), extradata.First().end());
    }
    return bytes;
}

/// Whether an H.264 packet of start codes begins with a sequence parameter set.
bool BeginsWithParameterSets(const AVPacket& packet) {
    constexpr uint8_t kTypeBits = 0x1F, kSequenceParameterSet = 7;
    // The first unit's header follows a start code of three or four bytes.
    for (const int startCodeBytes : {3, 4}) {
        const uint8_t* header = packet.data + startCodeBytes;
        if (packet.size > startCodeBytes && header[-1] == 1 &&
            std::all_of(header - startCodeBytes, header - 1, [](uint8_t byte) { return byte == 0; })) {
            return (*header & kTypeBits) == kSequenceParameterSet;
        }
    }
    return false;
}

void CloseBytes(AVIOContext*& bytes) {
    if (!bytes) return;
    av_freep(&bytes->buffer);
    avio_context_free(&bytes);
}

}  // namespace

void OutputFile::Deleter::operator()(AVFormatContext* context) const {
    CloseBytes(context->pb);
    avformat_free_context(context);
}

OutputFile::OutputFile(const AVOutputFormat& format) : m_context(Allocated(avformat_alloc_context())) {
    m_context->oformat = &format;
}

AVStream& OutputFile::AddVideoStream(AVCodecID codec, const MediaEncodeParam& param, AVRational timeBase) {
    constexpr int kLargestTerm = 60000;
    AVStream& stream = AddStream(timeBase);
    // A last picture without a duration gets one from this; players would leave it out otherwise.
    stream.avg_frame_rate = av_d2q(FrameRateOrDefault(param.frameRate), kLargestTerm);

    AVCodecParameters& video = *stream.codecpar;
    video.codec_type = AVMEDIA_TYPE_VIDEO;
    video.codec_id = codec;
    video.bit_rate = std::max(param.videoBitrate, 0);
    video.width = param.width;
    video.height = param.height;
    video.format = AV_PIX_FMT_YUV420P;
    return stream;
}

AVStream& OutputFile::AddAudioStream(AVCodecID codec, const MediaEncodeParam& param) {
    constexpr int kAacFrameSize = 1024;
    AVStream& stream = AddStream({1, param.sampleRate});
    AVCodecParameters& audio = *stream.codecpar;
    audio.codec_type = AVMEDIA_TYPE_AUDIO;
    audio.codec_id = codec;
    audio.bit_rate = std::max(param.audioBitrate, 0);
    audio.sample_rate = param.sampleRate;
    audio.ch_layout = ExactChannelLayout(param.channels);
    audio.format = codec == AV_CODEC_ID_AAC   ? AV_SAMPLE_FMT_FLTP
                   : codec == AV_CODEC_ID_MP3 ? AV_SAMPLE_FMT_S16P
                                              : AV_SAMPLE_FMT_S16;
    audio.frame_size = codec == AV_CODEC_ID_AAC ? kAacFrameSize : av_get_audio_frame_duration2(&audio, 0);
    return stream;
}

AVStream& OutputFile::AddCopyOf(const AVStream& source) {
    AVStream& stream = AddStream(source.time_base);
    if (avcodec_parameters_copy(stream.codecpar, source.codecpar) < 0) throw std::bad_alloc();
    stream.codecpar->codec_tag = 0;  // Each container has tags of its own.
    stream.avg_frame_rate = source.avg_frame_rate;
    stream.r_frame_rate = source.r_frame_rate;
    return stream;
}

bool OutputFile::Open(File& file, std::wstring_view name) {
    constexpr int kBufferBytes = 32 << 10;
    m_context->url = Allocated(av_strdup(FileUrl(NativePath(name).value_or("")).c_str()));
    // A container that opens files of its own would not write into this one.
    if (!file || (Format().flags & AVFMT_NOFILE)) return Check(AVERROR(EBADF), "create");

    // libavformat would open the path again, following whatever stands there by then, and empty it: the file that the
    // caller opened under the library's rules is written instead.
    m_pTarget = std::make_unique<Target>(Target{&file});
    const auto write = [](void* opaque, uint8_t* bytes, int size) {
        auto& target = *static_cast<Target*>(opaque);
        errno = 0;
        if (!target.file->WriteAt(target.position, {bytes, static_cast<size_t>(size)})) {
            return AVERROR(errno != 0 ? errno : EIO);  // A full disk says so.
        }
        target.position += size;
        return size;
    };
    const auto seek = [](void* opaque, int64_t offset, int whence) -> int64_t {
        auto& target = *static_cast<Target*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return target.file->Size();
            case SEEK_SET: return target.position = offset;
            case SEEK_CUR: return target.position += offset;
            case SEEK_END: return target.position = target.file->Size() + offset;
            default: return AVERROR(EINVAL);
        }
    };
    auto* buffer = static_cast<uint8_t*>(Allocated(av_malloc(kBufferBytes)));
    m_context->pb = avio_alloc_context(buffer, kBufferBytes, 1, m_pTarget.get(), nullptr, write, seek);
    if (!m_context->pb) av_free(buffer);
    Allocated(m_context->pb);
    m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool OutputFile::Prepare() {
    if (std::exchange(m_bPrepared, true)) return !m_bFailed;
    for (const AVStream* stream : Streams()) {
        m_context->bit_rate += stream->codecpar->bit_rate;
        m_states[stream->index].fileHasExtradata = stream->codecpar->extradata != nullptr;
    }
    return Check(avformat_init_output(m_context.get(), nullptr), "prepare");
}

bool OutputFile::WriteHeader() {
    return Prepare() && Check(avformat_write_header(m_context.get(), nullptr), "write the header of");
}

bool OutputFile::Write(AVPacket& packet, AVRational timeBase) {
    packet.duration = std::max<int64_t>(packet.duration, 0);
    av_packet_rescale_ts(&packet, timeBase, Streams()[packet.stream_index]->time_base);
    CarryLateExtradata(packet);
    KeepInOrder(packet);
    return Check(av_write_frame(m_context.get(), &packet), "write a packet to");
}

bool OutputFile::Flush() {
    avio_flush(m_context->pb);
    return Check(m_context->pb->error, "write to");
}

bool OutputFile::Finish() {
    Check(av_write_trailer(m_context.get()), "write the trailer of");
    if (m_context->pb) {
        avio_flush(m_context->pb);
        Check(m_context->pb->error, "finish");
    }
    CloseBytes(m_context->pb);
    return !m_bFailed;
}

void OutputFile::Dump() const {
    av_dump_format(m_context.get(), 0, m_context->url, 1);
}

AVStream& OutputFile::AddStream(AVRational timeBase) {
    AVStream* stream = Allocated(avformat_new_stream(m_context.get(), nullptr));
    stream->time_base = timeBase;
    m_states.emplace_back();
    return *stream;
}

/// FLV and AVI keep a stream's configuration in the header. One that came after it has to travel with a packet. AVI's
/// is one that some readers never look at, so there H.264's parameter sets also come before each key frame, as in a
/// stream of start codes.
void OutputFile::CarryLateExtradata(AVPacket& packet) {
    AVCodecParameters& codec = *Streams()[packet.stream_index]->codecpar;
    if (!codec.extradata) return;
    const bool isLate = !std::exchange(m_states[packet.stream_index].fileHasExtradata, true);

    const std::string_view container = Format().name;
    const int size = codec.extradata_size;
    if (container == "flv" && isLate) {
        // The muxer writes it only if the stream does not have it yet, and then puts it back there.
        std::copy_n(codec.extradata, size,
                    Allocated(av_packet_new_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, size)));
        av_freep(&codec.extradata);
        codec.extradata_size = 0;
    } else if (container == "avi" && codec.codec_id == AV_CODEC_ID_H264 &&
               (isLate || (packet.flags & AV_PKT_FLAG_KEY)) && !BeginsWithParameterSets(packet)) {
        if (av_grow_packet(&packet, size) < 0) throw std::bad_alloc();
        std::shift_right(packet.data, packet.data + packet.size, size);
        std::copy_n(codec.extradata, size, packet.data);
    }
}

/// libavformat refuses a packet that is out of order, and the pictures after it could not be decoded without it.
void OutputFile::KeepInOrder(AVPacket& packet) {
    if (packet.dts == AV_NOPTS_VALUE) return;
    int64_t& last = m_states[packet.stream_index].lastDts;
    const bool mayShareTime = (Format().flags & AVFMT_TS_NONSTRICT) != 0;
    last = packet.dts = std::max(packet.dts, av_sat_add64(last, mayShareTime ? 0 : 1));
    packet.pts = std::max(packet.pts, packet.dts);
}

bool OutputFile::Check(int result, const char* action) {
    if (result >= 0) return true;
    // A full disk fails every packet; one line says it all.
    if (!m_bFailed) ZRLogEx(L"[OutputFile] Error: cannot %s the file: %s", action, ErrorText(result).c_str());
    m_bFailed = true;
    return false;
}

AVPtr<AVPacket> StreamPacket(const AVStream& stream, std::span<const uint8_t> bytes, bool isKey) {
    auto packet = NewPacket(bytes);
    packet->stream_index = stream.index;
    packet->flags = isKey ? AV_PKT_FLAG_KEY : 0;
    return packet;
}

AVPtr<AVPacket> SoundPacket(const AVStream& stream, std::span<const uint8_t> bytes, int64_t firstSample) {
    auto packet = StreamPacket(stream, bytes, true);
    packet->pts = packet->dts = firstSample;
    packet->duration = av_get_audio_frame_duration2(stream.codecpar, packet->size);
    return packet;
}

bool ProvideExtradata(AVStream& stream, const OwnedExtradata& extradata) {
    AVCodecParameters& codec = *stream.codecpar;
    if (codec.extradata) return false;
    const auto bytes = ConfigurationFor(codec, extradata);
    if (bytes.empty()) return false;

    codec.extradata = static_cast<uint8_t*>(Allocated(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE)));
    codec.extradata_size = static_cast<int>(bytes.size());
    std::ranges::copy(bytes, codec.extradata);
    return true;
}
