#pragma once

#include <vector>

#include "Common/Media/Encoded.h"
#include "Common/Media/Ffmpeg.h"

/// A file that libavformat writes: add the streams, Open, WriteHeader, Write, WriteTrailer, Close. One thread at a
/// time. Every failure is logged and remembered, so a caller may go on writing and ask only Close.
class OutputFile {
public:
    explicit OutputFile(const AVOutputFormat& format);

    const AVOutputFormat& Format() const { return *m_context->oformat; }
    std::span<AVStream* const> Streams() const { return {m_context->streams, m_context->nb_streams}; }

    /// A stream's time base is only a wish: WriteHeader may replace it.
    AVStream& AddVideoStream(AVCodecID codec, const MediaEncodeParam& param, AVRational timeBase);
    AVStream& AddAudioStream(AVCodecID codec, const MediaEncodeParam& param);
    /// A stream for the packets of `source`, as they are.
    AVStream& AddCopyOf(const AVStream& source);

    /// Creates the file, or empties an older one.
    [[nodiscard]] bool Open(std::wstring_view path);
    [[nodiscard]] bool WriteHeader();
    /// Writes a packet whose times count in `timeBase`. One that is no later than its stream's last is moved behind it.
    bool Write(AVPacket& packet, AVRational timeBase);
    bool WriteTrailer();
    /// False if anything at all could not be written.
    [[nodiscard]] bool Close();

    /// Has FFmpeg describe the streams in its own log.
    void Dump() const;

private:
    struct Deleter {
        void operator()(AVFormatContext* context) const;
    };

    AVStream& AddStream(AVRational timeBase);
    void KeepInOrder(AVPacket& packet);
    bool Check(int result, const char* action);

    std::unique_ptr<AVFormatContext, Deleter> m_context;
    std::vector<int64_t> m_lastDts;
    bool m_bFailed = false;
};

/// A copy of an encoded picture, with its times in ticks.
AVPtr<AVPacket> VideoPacket(const MEDIA_FRAME& frame, int streamIndex);
/// A copy of an encoded packet of sound, with neither times nor a duration.
AVPtr<AVPacket> SoundPacket(std::span<const uint8_t> bytes, int streamIndex);
/// How long a packet of an audio stream lasts, in samples.
int SampleCount(const AVStream& stream, const AVPacket& packet);

/// Gives a stream that has no decoder configuration yet the one that suits it: H.264's two parameter sets behind start
/// codes, or an audio codec's single buffer. False if nothing changed. Muxers look for it up to the stream's first
/// packet.
bool ProvideExtradata(AVStream& stream, const OwnedExtradata& extradata);
