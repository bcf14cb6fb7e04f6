#pragma once

#include <vector>

#include "Common/Files/File.h"
#include "Common/Media/Encoded.h"
#include "Common/Media/Ffmpeg.h"

/// For video: fine enough for every frame rate, and coarse enough for a picture to stand for hours.
inline constexpr AVRational kMpegTimeBase{1, 90'000};

/// A file that libavformat writes: add the streams, Open, WriteHeader, Write, Finish. One thread at a
/// time. Every failure is logged and remembered, so a caller may go on writing and ask only Finish.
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

    /// Writes into `file`, from its start, whatever it held before; `name` is for the log. The file must outlive this
    /// object, or its Finish().
    [[nodiscard]] bool Open(File& file, std::wstring_view name);
    /// Whether the container takes the streams as they are. Nothing reaches the file yet.
    [[nodiscard]] bool Prepare();
    [[nodiscard]] bool WriteHeader();
    /// Writes a packet whose times count in `timeBase`. One that is no later than its stream's last is moved behind it.
    bool Write(AVPacket& packet, AVRational timeBase);
    /// Hands what is buffered to the operating system.
    bool Flush();
    /// Writes the trailer and closes the file. False if anything at all could not be written.
    [[nodiscard]] bool Finish();

    /// Has FFmpeg describe the streams in its own log.
    void Dump() const;

private:
    struct Deleter {
        void operator()(AVFormatContext* context) const;
    };
    /// Where libavformat's writes and seeks go.
    struct Target {
        File* file;
        int64_t position = 0;
    };

    struct StreamState {
        int64_t lastDts = AV_NOPTS_VALUE;
        bool fileHasExtradata = false;
    };

    AVStream& AddStream(AVRational timeBase);
    void CarryLateExtradata(AVPacket& packet);
    void KeepInOrder(AVPacket& packet);
    bool Check(int result, const char* action);

    std::unique_ptr<Target> m_pTarget;
    std::unique_ptr<AVFormatContext, Deleter> m_context;
    std::vector<StreamState> m_states;
    bool m_bPrepared = false;
    bool m_bFailed = false;
};

/// A packet of `stream` with a copy of `bytes`, and no times yet.
AVPtr<AVPacket> StreamPacket(const AVStream& stream, std::span<const uint8_t> bytes, bool isKey);
/// The same for sound, with its time and its duration in SampleTimeBase.
AVPtr<AVPacket> SoundPacket(const AVStream& stream, std::span<const uint8_t> bytes, int64_t firstSample);

inline AVRational SampleTimeBase(const AVStream& stream) {
    return {1, stream.codecpar->sample_rate};
}

/// Gives a stream that has no decoder configuration yet the one that suits it: H.264's two parameter sets behind start
/// codes, or an audio codec's single buffer. False if nothing changed. After the first packet it may come too late.
bool ProvideExtradata(AVStream& stream, const OwnedExtradata& extradata);
