#include "PlugIns/Encoders/H264Encoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Common/Media/Time.h"
#include "Common/Text/CLocale.h"
#include "Interface/Companions.h"

namespace {

constexpr int kKeyFrameSeconds = 2;
constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;

/// After a fall-back the word may hold a real bit rate, which counts as the normal quality.
int RateFactor(int32_t quality) {
    switch (quality) {
        case CAPTURE_QUALITY_LOWER: return 28;
        case CAPTURE_QUALITY_HIGHER: return 18;
        default: return 23;
    }
}

/// Every further slice costs processor time and bits, so there are only as many as it takes to keep up: two at 1080p30,
/// three at 1080p60, six at 2160p30.
int SliceThreads(double pixelsPerSecond) {
    constexpr double kPixelsPerThread = 42e6;
    const double cores = std::max(std::thread::hardware_concurrency(), 1U);
    return static_cast<int>(std::clamp(std::ceil(pixelsPerSecond / kPixelsPerThread), 1.0, cores));
}

int EvenSize(int size) {
    return std::max(size & ~1, 2);
}

AVPixelFormat PixelFormatOf(const MEDIA_FRAME& picture) {
    if (picture.format == IMAGE_FORMAT_BITMAP) return AV_PIX_FMT_BGRA;
    if (picture.subFormat == PLANE_FORMAT_NV12) return AV_PIX_FMT_NV12;
    return picture.planes[1] ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_UYVY422;
}

/// The first unit of a type among those that the encoder gave as its extradata, each behind a start code.
std::span<uint8_t> FindUnit(const AVCodecContext& context, int type) {
    constexpr std::array<uint8_t, 3> kStartCode{0, 0, 1};
    constexpr int kTypeBits = 0x1F;
    std::span<uint8_t> rest(context.extradata, context.extradata_size);
    while (!rest.empty()) {
        const auto next = std::search(rest.begin(), rest.end(), kStartCode.begin(), kStartCode.end());
        std::span<uint8_t> unit(rest.begin(), next);
        // No unit ends in a zero: that is the first byte of a long start code.
        while (!unit.empty() && unit.back() == 0) unit = unit.first(unit.size() - 1);
        if (!unit.empty() && (unit[0] & kTypeBits) == type) return unit;
        rest = {next == rest.end() ? next : next + kStartCode.size(), rest.end()};
    }
    return {};
}

}  // namespace

int H264Encoder::Open(const MediaEncodeParam& param) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    if (!IsPictureSize(param.width, param.height)) return AVERROR(EINVAL);

    constexpr int kLargestTerm = 1'000'000;
    const double frameRate = static_cast<double>(kNanosecondsPerSecond) / FrameInterval(param.frameRate);
    m_context = NewCodecContext(codec);
    AVCodecContext& context = *m_context;
    context.width = EvenSize(param.width);
    context.height = EvenSize(param.height);
    context.pix_fmt = AV_PIX_FMT_YUV420P;
    context.color_range = AVCOL_RANGE_MPEG;
    context.colorspace = AVCOL_SPC_BT709;
    context.color_primaries = AVCOL_PRI_BT709;
    context.color_trc = AVCOL_TRC_BT709;
    context.framerate = av_d2q(frameRate, kLargestTerm);
    context.time_base = av_inv_q(context.framerate);
    context.gop_size = std::max(static_cast<int>(std::lround(kKeyFrameSeconds * frameRate)), 1);
    context.max_b_frames = 0;
    context.thread_type = FF_THREAD_SLICE;
    context.thread_count = SliceThreads(frameRate * context.width * context.height);
    context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context.priv_data, "preset", "veryfast", 0);
    av_opt_set(context.priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(context.priv_data, "crf", RateFactor(param.videoBitrate), 0);
    av_opt_set_int(context.priv_data, "forced-idr", 1, 0);
    // Here libx264 writes its settings into the stream, whose readers expect numbers as the C locale writes them.
    const CLocaleScope numbers;
    return avcodec_open2(&context, codec, nullptr);
}

MEDIA_FRAME* H264Encoder::Encode(const MEDIA_FRAME& picture) {
    // libx264 counts pictures to the next key frame, which takes too long when they come more slowly than promised.
    const bool keyIsDue = av_sat_sub64(picture.pts, m_lastKeyTime) >= kKeyFrameSeconds * kTicksPerSecond;
    if (!Compress(Fit(PictureView::Of(picture, PixelFormatOf(picture), true)), keyIsDue)) return nullptr;

    const bool isKey = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (isKey) m_lastKeyTime = picture.pts;
    m_output.format = IMAGE_FORMAT_PAYLOAD;
    m_output.data = m_packet->data;
    m_output.size = m_output.capacity = m_packet->size;
    m_output.flags = isKey ? kKeyFrame : 0;
    m_output.pts = m_output.dts = picture.pts;
    return &m_output;
}

std::span<uint8_t> H264Encoder::SequenceParameterSet() const {
    return FindUnit(*m_context, kSequenceParameterSet);
}

std::span<uint8_t> H264Encoder::PictureParameterSet() const {
    return FindUnit(*m_context, kPictureParameterSet);
}

PictureView H264Encoder::Fit(PictureView picture) {
    const int width = m_context->width;
    const int height = m_context->height;
    // Dropping one odd column or row keeps text sharp, as scaling it away would not.
    if (picture.width == width + 1) picture.width = width;
    if (picture.height == height + 1) picture.height = height;
    if (picture.format == AV_PIX_FMT_YUV420P && picture.width == width && picture.height == height &&
        picture.IsComplete()) {
        return picture;
    }

    // Callers match packets to pictures by their order, so even one that cannot be read must give a packet.
    if (!m_converted) m_converted = OwnedFrame::Yuv420(width, height);
    const auto converted = PictureView::Of(*m_converted, AV_PIX_FMT_YUV420P, true);
    if (!m_scaler.Scale(picture, converted)) ZRLogEx(L"[Encoders] Error: a picture cannot be read");
    return converted;
}

bool H264Encoder::Compress(const PictureView& picture, bool forceKey) {
    AVFrame& input = *m_input;
    input.format = picture.format;
    input.width = picture.width;
    input.height = picture.height;
    std::ranges::copy(picture.planes, input.data);
    std::ranges::copy(picture.pitches, input.linesize);
    input.pts = m_pictureCount++;
    input.pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // libavcodec copies a frame that owns no buffer. This one only seems to: the planes are read before we return.
    const auto leaveAlone = [](void*, uint8_t*) {};
    input.buf[0] = av_buffer_create(input.data[0], 0, leaveAlone, nullptr, AV_BUFFER_FLAG_READONLY);

    int result = avcodec_send_frame(m_context.get(), &input);
    if (result >= 0) result = avcodec_receive_packet(m_context.get(), m_packet.get());
    av_frame_unref(&input);
    if (result < 0) ZRLogEx(L"[Encoders] Error: H.264 encoding failed: %s", ErrorText(result).c_str());
    m_nError = std::min(result, 0);
    return result >= 0;
}
