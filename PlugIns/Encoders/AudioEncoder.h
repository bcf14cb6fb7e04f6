#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Interface/Settings.h"
#include "PlugIns/Encoders/SoundTimeline.h"

/// AAC or MP3 through libavcodec, for files that have no edit list: decoded from the first packet on, with nothing
/// skipped, the sound has each sample at the time that its input was stamped with.
class AudioEncoder {
public:
    /// Sound of a rate or a channel count that the codec lacks is converted to the nearest that it has. A bit rate of 0
    /// is the default. Returns 0 or FFmpeg's error.
    [[nodiscard]] int Open(uint32_t fourcc, const MediaEncodeParam& param);

    /// Takes samples of the format given to Open. Returns the packets that are ready, valid until the next call, or
    /// null. A long gap is caught up with over several calls.
    MEDIA_FRAME* Encode(const MEDIA_FRAME& sound);
    /// Ends the sound and returns the packets still held, or null. Only minutes of them need a second call.
    MEDIA_FRAME* Drain();
    /// The packet-size list of the frame returned last.
    int* PacketSizes() { return m_packetSizes.data(); }

    /// AAC's audio specific configuration. MP3 has none.
    std::span<uint8_t> Configuration() const { return {m_context->extradata, size_t(m_context->extradata_size)}; }

    /// FFmpeg's error of the last Encode or Drain, or 0.
    int Error() const { return m_nError; }

private:
    void BeginOutput();
    MEDIA_FRAME* FinishOutput();
    bool CompressTimeline(int packetLimit);
    void CompressWholeFrames();
    void CompressTail();
    void Compress(const AVFrame* frame);
    void FillInput(std::span<const int16_t> samples);

    size_t FrameLength() const { return static_cast<size_t>(m_context->frame_size) * m_context->ch_layout.nb_channels; }
    int64_t PacketTime(int64_t index) const;

    AVPtr<AVCodecContext> m_context;
    AVPtr<AVFrame> m_input = NewFrame();
    AVPtr<AVPacket> m_packet = NewPacket();
    std::optional<SoundTimeline> m_timeline;
    Resampler m_resampler;
    std::vector<int16_t> m_waiting;  ///< In the codec's format; less than a frame between calls.
    size_t m_delayLeft = 0;          ///< What is still to be dropped from the start of m_waiting.
    bool m_bEnded = false;
    int m_nError = 0;
    OwnedFrame m_output;
    std::vector<int> m_packetSizes;
    int64_t m_packetCount = 0;
};
