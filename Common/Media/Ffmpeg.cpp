#include "Common/Media/Ffmpeg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "Common/Text/CLocale.h"
#include "Common/Text/Paths.h"
#include "Interface/Companions.h"

namespace {

/// Longer messages are cut. FFmpeg's own log does the same.
constexpr size_t kMaxFfmpegLineBytes = 1024;

/// Set on a thread while it asks whether FFmpeg's messages still come here.
thread_local bool t_bProbing = false;
thread_local bool t_bProbeArrived = false;

void LogFfmpegMessage(void* context, int level, const char* format, va_list arguments) {
    if (t_bProbing) {
        t_bProbeArrived = true;
        return;
    }
    if (level > av_log_get_level()) return;
    // A line may come in pieces, each with its own call, and the pieces of several threads interleave.
    thread_local std::string line;
    thread_local int isAtLineStart = 1;
    std::array<char, kMaxFfmpegLineBytes> piece{};
    {
        // Its numbers have a point, as do those of our own lines, whichever locale the host has chosen. FFmpeg tells
        // whether the piece ended its line, even when the piece was cut.
        const CLocaleScope numbers;
        if (av_log_format_line2(context, level, format, arguments, piece.data(), piece.size(), &isAtLineStart) < 0) {
            return;
        }
    }
    line.append(piece.data(), std::min(std::strlen(piece.data()), kMaxFfmpegLineBytes - line.size()));
    if (!isAtLineStart) return;

    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const wchar_t* const rank = level <= AV_LOG_ERROR ? L"Error" : level <= AV_LOG_WARNING ? L"Warn" : L"Info";
    ZRLogEx(L"%ls: [FFmpeg] %s", rank, line.c_str());
    line.clear();
}

/// Whether FFmpeg sends its messages here, and not to a log that the host has set since. FFmpeg answers that only
/// by sending one: an empty one of the lowest level, which the host's log, like FFmpeg's, passes over.
bool IsFfmpegLogOurs() {
    t_bProbing = true;
    t_bProbeArrived = false;
    av_log(nullptr, AV_LOG_TRACE, "%s", "");
    t_bProbing = false;
    return t_bProbeArrived;
}

std::atomic<bool> g_bFfmpegLogRouted = false;

template <class T>
AVPtr<T> Own(T* object) {
    if (!object) throw std::bad_alloc();
    return AVPtr<T>(object);
}

}  // namespace

AVPtr<AVFrame> NewFrame() {
    return Own(av_frame_alloc());
}

AVPtr<AVPacket> NewPacket() {
    return Own(av_packet_alloc());
}

AVPtr<AVPacket> NewPacket(std::span<const uint8_t> bytes) {
    auto packet = NewPacket();
    if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) throw std::bad_alloc();
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

void Reshape(AVFrame& picture, AVPixelFormat format, int width, int height) {
    if (picture.data[0] && picture.format == format && picture.width == width && picture.height == height) return;
    av_frame_unref(&picture);
    picture.format = format;
    picture.width = width;
    picture.height = height;
    if (av_frame_get_buffer(&picture, 0) < 0) throw std::bad_alloc();
}

AVPtr<AVCodecContext> NewCodecContext(const AVCodec* codec) {
    auto context = Own(avcodec_alloc_context3(codec));
    // FFmpeg's log level belongs to the host, which may use FFmpeg too; this lowers the rank of our lines only.
    context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_WARNING;
    return context;
}

std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

int OpenInput(std::wstring_view path, AVPtr<AVFormatContext>& input, const char* options, const AVInputFormat* format) {
    input.reset();
    const auto native = NativePath(path);
    if (!native) return AVERROR(ENAMETOOLONG);

    AVDictionary* dictionary = nullptr;
    av_dict_parse_string(&dictionary, options, "=", ":", 0);
    AVFormatContext* opened = nullptr;
    const int result = avformat_open_input(&opened, FileUrl(*native).c_str(), format, &dictionary);
    av_dict_free(&dictionary);
    input.reset(opened);
    return result;
}

AVChannelLayout ChannelLayoutFor(int channels) {
    constexpr uint64_t kMasks[] = {AV_CH_LAYOUT_MONO,    AV_CH_LAYOUT_STEREO,  AV_CH_LAYOUT_2_1,
                                   AV_CH_LAYOUT_4POINT0, AV_CH_LAYOUT_5POINT0, AV_CH_LAYOUT_6POINT0};
    const bool known = channels >= 1 && channels <= std::ssize(kMasks);
    AVChannelLayout layout{};
    av_channel_layout_from_mask(&layout, known ? kMasks[channels - 1] : AV_CH_LAYOUT_STEREO);
    return layout;
}

AVChannelLayout ExactChannelLayout(int channels) {
    AVChannelLayout layout = ChannelLayoutFor(channels);
    if (layout.nb_channels != channels) av_channel_layout_default(&layout, channels);
    return layout;
}

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    return av_make_error_string(text, sizeof text, error);
}

void RouteFfmpegLog() {
    if (!g_bFfmpegLogRouted.exchange(true)) av_log_set_callback(LogFfmpegMessage);
}

void RestoreFfmpegLog() {
    if (g_bFfmpegLogRouted.exchange(false) && IsFfmpegLogOurs()) av_log_set_callback(av_log_default_callback);
}
