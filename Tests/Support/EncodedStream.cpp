/*
 * Makes short streams of real packets and hands them to a multiplexer. Sound and pictures are
 * generated, go frame by frame through Encode, and end with Drain, which collects what is left and
 * moves the times to start at 0; data records become packets directly. An encoder counts in its
 * own time base, but a stored packet is in ticks. WriteStreams needs a strict order: a track for
 * each stream, then Open, then the packets of all streams merged by dts. A step checked by Require
 * throws when it fails.
 */
#include "Tests/Support/EncodedStream.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "Common/Media/Ffmpeg.h"
#include "Common/Media/OwnedFrame.h"
#include "Tests/Support/Sound.h"

namespace {

// `what` completes the sentence "EncodedStream cannot ...", so callers pass a verb and its object.
void Require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("EncodedStream cannot ") + what);
}

AVPtr<AVCodecContext> NewEncoder(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    Require(codec, "find the encoder");
    auto encoder = NewCodecContext(codec);
    // Puts the parameter sets or the AAC configuration in the encoder's extradata instead of the
    // packets. Video and Audio read them there once the encoder is open.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    encoder->thread_count = 1;
    return encoder;
}

/// Encodes a frame, or with null what the encoder still holds.
void Encode(AVCodecContext& encoder, const AVFrame* frame, std::vector<EncodedPacket>& packets) {
    Require(avcodec_send_frame(&encoder, frame) == 0, "encode");
    // One frame may give no packet or several. The loop ends when the encoder wants more input or,
    // after the null frame, has nothing left.
    for (const auto packet = NewPacket(); avcodec_receive_packet(&encoder, packet.get()) == 0;) {
        // Picture 3 in a time base of 1/25 stands at 0.12 s, and is stored as that time in ticks.
        // The bytes are copied below, since the next round reuses the packet.
        av_packet_rescale_ts(packet.get(), encoder.time_base, kTickTimeBase);
        packets.push_back({{packet->data, packet->data + packet->size},
                           packet->pts,
                           packet->dts,
                           static_cast<int32_t>(packet->duration),
                           (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
}

// Call it once, after the last frame, as the encoder takes no more after the null one. B-frames
// and the priming of an audio encoder can make the first times negative. Packets come in decoding
// order, so the first has the lowest dts; pts moves by the same amount, which keeps the distance
// between the two.
void Drain(AVCodecContext& encoder, std::vector<EncodedPacket>& packets) {
    Encode(encoder, nullptr, packets);
    const int64_t start = packets.empty() ? 0 : packets.front().dts;
    for (EncodedPacket& packet : packets) {
        packet.pts -= start;
        packet.dts -= start;
    }
}

AVPtr<AVFrame> Pattern(AVPixelFormat format, int number) {
    auto picture = NewFrame();
    picture->format = format;
    picture->width = EncodedStream::kWidth;
    picture->height = EncodedStream::kHeight;
    picture->pts = number;
    Require(av_frame_get_buffer(picture.get(), 0) == 0, "make a picture");
    for (int plane = 0; plane < 3; ++plane) {
        // Both formats in use are 4:2:0, so the two colour planes have half the rows.
        const int rows = plane == 0 ? picture->height : picture->height / 2;
        const int pitch = picture->linesize[plane];
        // Fills whole lines, padding included, with values from 64 to 188. For column 10, row 5
        // and picture 1 that is 64 + 16 * 4 % 128 = 128. Each picture moves the pattern by one
        // pixel, and it repeats after 32.
        for (int i = 0; i < rows * pitch; ++i)
            picture->data[plane][i] = 64 + (i % pitch + i / pitch + number) * 4 % 128;
    }
    return picture;
}

/// The encoder gives the sequence and the picture parameter set, each after a 4-byte start code.
OwnedExtradata ParameterSets(std::span<uint8_t> header) {
    constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    // The search begins behind the first start code, so it finds the second. A header of 4 + 25 +
    // 4 + 6 bytes gives a sequence set of 25 and a picture set of 6, both without start codes.
    const auto second = std::search(header.begin() + 4, header.end(), std::begin(kStartCode), std::end(kStartCode));
    const std::span sps(header.begin() + 4, second), pps(second + 4, header.end());
    // The order is the reverse of the header's: the picture set goes first, then the sequence set.
    return OwnedExtradata({.kind = EXTRADATA_TWO_BUFFERS,
                           .data1 = pps.data(),
                           .size1 = static_cast<int32_t>(pps.size()),
                           .data2 = sps.data(),
                           .size2 = static_cast<int32_t>(sps.size())});
}

// Copies the same samples to every channel. `pts` counts samples, as the time base is one over the
// sample rate.
AVPtr<AVFrame> Block(const AVCodecContext& encoder, std::span<const int16_t> samples, int64_t pts) {
    auto block = NewFrame();
    block->format = encoder.sample_fmt;
    block->ch_layout = encoder.ch_layout;
    block->nb_samples = static_cast<int>(samples.size());
    block->pts = pts;
    Require(av_frame_get_buffer(block.get(), 0) == 0, "make a block of sound");
    const int channels = encoder.ch_layout.nb_channels;
    for (int channel = 0; channel < channels; ++channel) {
        for (size_t i = 0; i < samples.size(); ++i) {
            if (encoder.sample_fmt == AV_SAMPLE_FMT_FLTP) {
                // Planar: each channel has its own plane, and 16384 becomes 0.5.
                reinterpret_cast<float*>(block->data[channel])[i] = samples[i] / 32768.0F;
            } else {
                // Interleaved in one plane: with two channels, sample 3 of the second goes to
                // index 3 * 2 + 1 = 7.
                reinterpret_cast<int16_t*>(block->data[0])[i * channels + channel] = samples[i];
            }
        }
    }
    return block;
}

}  // namespace

EncodedStream EncodedStream::Video(uint32_t fourcc, int pictures, int bFrames) {
    const bool isH264 = fourcc == FourCC("C264");
    const auto encoder = NewEncoder(isH264 ? "libx264" : "mjpeg");
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->time_base = {1, kFrameRate};
    encoder->pix_fmt = isH264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
    encoder->gop_size = 10;
    encoder->max_b_frames = bFrames;
    // Fixed B-frames and no key frames at scene cuts make the layout independent of the content:
    // 25 pictures have key frames at 0, 10 and 20.
    if (isH264) av_opt_set(encoder->priv_data, "x264-params", "b-adapt=0:scenecut=0", 0);
    Require(avcodec_open2(encoder.get(), nullptr, nullptr) == 0, "open the video encoder");

    EncodedStream stream;
    stream.setting = {
        .type = AV_STREAM_TYPE_VIDEO,
        .param = {
            .fourcc = fourcc, .width = kWidth, .height = kHeight, .frameRate = kFrameRate, .videoBitrate = 200'000}};
    if (isH264) stream.extradata = ParameterSets({encoder->extradata, static_cast<size_t>(encoder->extradata_size)});
    // Must follow the line above, which replaces the whole extradata.
    stream.extradata.recordType = RECORD_TYPE_DESKTOP;

    for (int i = 0; i < pictures; ++i) Encode(*encoder, Pattern(encoder->pix_fmt, i).get(), stream.packets);
    Drain(*encoder, stream.packets);
    return stream;
}

EncodedStream EncodedStream::Audio(uint32_t fourcc, double seconds, int sampleRate, int channels) {
    constexpr int kBitrate = 64'000;
    const bool isAac = fourcc == FourCC("AAC "), isPcm = fourcc == FourCC("S16L");
    const auto encoder = NewEncoder(isAac ? "aac" : isPcm ? "pcm_s16le" : "libmp3lame");
    encoder->sample_rate = sampleRate;
    encoder->time_base = {1, sampleRate};
    encoder->ch_layout = ChannelLayoutFor(channels);
    encoder->sample_fmt = isPcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = kBitrate;
    Require(avcodec_open2(encoder.get(), nullptr, nullptr) == 0, "open the audio encoder");

    EncodedStream stream;
    stream.setting = {
        .type = AV_STREAM_TYPE_AUDIO,
        .param = {.fourcc = fourcc, .sampleRate = sampleRate, .channels = channels, .audioBitrate = kBitrate}};
    stream.extradata = OwnedExtradata({.kind = isAac ? EXTRADATA_ONE_BUFFER : EXTRADATA_NONE,
                                       .recordType = RECORD_TYPE_MICROPHONE,
                                       .data1 = encoder->extradata,
                                       .size1 = encoder->extradata_size});

    const Sound tone = Sound::Tone(sampleRate, kToneFrequency, kToneLevel, seconds);
    // PCM has no frame size of its own, so a block is a 25th of a second, 1920 samples at 48000
    // Hz. The other encoders state theirs once they are open.
    const size_t blockSamples = isPcm ? sampleRate / 25 : encoder->frame_size;
    // Only full blocks are encoded: of 48000 samples in blocks of 1024, 46 blocks go in and the
    // last 896 samples are dropped.
    for (size_t at = 0; at + blockSamples <= tone.samples.size(); at += blockSamples) {
        const auto block = Block(*encoder, std::span(tone.samples).subspan(at, blockSamples), at);
        Encode(*encoder, block.get(), stream.packets);
    }
    Drain(*encoder, stream.packets);
    return stream;
}

EncodedStream EncodedStream::Data(uint32_t fourcc, NLEScreenRecordingStreamType type,
                                  const std::vector<std::string>& records) {
    EncodedStream stream;
    stream.setting = {.type = AV_STREAM_TYPE_DATA, .param = {.fourcc = fourcc}};
    stream.extradata.recordType = type;
    for (const std::string& record : records) {
        // The number of packets so far sets the time: 0, 100 and 200 ms for the first three.
        const int64_t time = std::ssize(stream.packets) * 100 * kTicksPerMillisecond;
        stream.packets.push_back({{record.begin(), record.end()}, time, time});
    }
    return stream;
}

ComPtr<ICaptureESStream> EncodedStream::AddTo(ICaptureMultiplexer& multiplexer) const {
    ComPtr<ICaptureESStream> track;
    Require(multiplexer.NewESStream(&setting, &extradata, track.Put()) == S_OK, "add a track");
    return track;
}

HRESULT EncodedStream::Write(ICaptureESStream& track, const EncodedPacket& packet) const {
    const bool isAudio = setting.type == AV_STREAM_TYPE_AUDIO;
    auto frame = isAudio ? OwnedFrame::Audio(setting.param.sampleRate, setting.param.channels, 0)
                         : OwnedFrame::Payload(setting.type);
    frame.Assign(packet.bytes);
    // Only pictures and data take their flags from the packet; a data record counts as a key frame
    // by the default of `isKey`.
    if (!isAudio) frame.flags = packet.isKey ? kKeyFrame : 0;
    frame.pts = packet.pts;
    frame.dts = packet.dts;
    frame.duration = packet.duration;
    // The result is returned, not thrown, so a test can also expect a refusal.
    return track.WriteFrame(&frame, nullptr);
}

void WriteStreams(ICaptureMultiplexer& multiplexer, const EncodedStreams& streams) {
    std::vector<ComPtr<ICaptureESStream>> tracks;
    // Packets with the same dts keep the order of insertion, so the stream listed first goes
    // first. The map points into the streams, which must stay unchanged until the loop below ends.
    std::multimap<int64_t, std::pair<size_t, const EncodedPacket*>> inOrder;
    for (const EncodedStream* stream : streams) {
        // The size before the push below is the index that this stream's track will get.
        for (const EncodedPacket& packet : stream->packets) inOrder.insert({packet.dts, {tracks.size(), &packet}});
        tracks.push_back(stream->AddTo(multiplexer));
    }
    Require(multiplexer.Open() == S_OK, "open the multiplexer");
    for (const auto& [dts, item] : inOrder) {
        const auto [index, packet] = item;
        Require(streams[index]->Write(*tracks[index], *packet) == S_OK, "write a frame");
    }
}
