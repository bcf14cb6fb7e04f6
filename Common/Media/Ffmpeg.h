// FFmpeg's headers, and owners for its objects.
#pragma once

#include <memory>
#include <span>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Interface/Frames.h"

struct FfmpegDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
    void operator()(AVIOContext* context) const { avio_closep(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwrContext* context) const { swr_free(&context); }
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

/// Owns an FFmpeg object. An AVFormatContext is taken to be an input.
template <class T>
using AVPtr = std::unique_ptr<T, FfmpegDeleter>;

inline constexpr AVRational kTickTimeBase{1, kTicksPerSecond};

// Like `new`, these throw std::bad_alloc when memory runs out.
AVPtr<AVFrame> NewFrame();
AVPtr<AVPacket> NewPacket();
/// A copy of `bytes`, with the padding that decoders read into.
AVPtr<AVPacket> NewPacket(std::span<const uint8_t> bytes);
/// Gives `picture` a buffer for this format and size, unless it has one.
void Reshape(AVFrame& picture, AVPixelFormat format, int width, int height);
/// A context that keeps its warnings and statistics out of the host's standard error.
AVPtr<AVCodecContext> NewCodecContext(const AVCodec* codec);

/// A native path as FFmpeg must be given it. Left bare, "tcp:host" or "concat:a|b" would not name a file.
std::string FileUrl(const std::string& path);

/// Opens a file for reading, into `input`. Returns 0 or FFmpeg's error. `options` are its "key=value:key=value".
/// `format`, if given, is taken without probing.
int OpenInput(std::wstring_view path, AVPtr<AVFormatContext>& input, const char* options = "",
              const AVInputFormat* format = nullptr);

/// The layout that the library takes a channel count to mean: mono, stereo, stereo with back centre, 4.0, 5.0 or 6.0.
/// For any other count it is stereo, which then has another number of channels.
AVChannelLayout ChannelLayoutFor(int channels);
/// The same, but always with exactly this many channels: for samples that are read by it.
AVChannelLayout ExactChannelLayout(int channels);

/// FFmpeg's words for one of its errors.
std::string ErrorText(int error);

/// Sends the messages of FFmpeg, which the process shares with the plug-ins and maybe the host, into the library's
/// log instead of standard error: errors as errors, warnings as warnings, the rest as information, as far as FFmpeg's
/// own level lets them through. Safe from any thread, and more than once: only the first call routes them, so that a
/// log which the host sets later stays the host's.
void RouteFfmpegLog();
/// Gives FFmpeg back its own log, which must be done before the library is unloaded: FFmpeg may stay loaded. A log
/// that the host has set in place of ours stays.
void RestoreFfmpegLog();
