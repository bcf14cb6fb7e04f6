#pragma once

#include "Common/Files/File.h"
#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"
#include "ScreenCapture/CaptureMuxer/Track.h"

/// An audio or video track of the QuickTime multiplexer. Its samples belong to the writer thread until that has ended.
class CMP4ESStreamWriter final : public CESStreamWriter {
public:
    using CESStreamWriter::CESStreamWriter;

    /// The first parameter sets of an H.264 track stay: its samples were made with them.
    HRESULT SetExtradata(const _EncoderExtradata* extradata) override;

    /// Writes one sample, and answers its entry for the recovery index.
    _MOVIentry FlushPacket(const Packet& packet, FileWriter& out);
    bool IsH264() const { return m_bH264; }
    /// Whether a sample can be all zeros, as silence in PCM is: then zeros do not show that it never reached the disk.
    bool CanBeZeros() const { return m_bPcm; }
    /// Takes up a sample that is in the file already.
    void Restore(const _MOVIentry& entry) { m_samples.Add(entry); }

    /// Valid as long as this object.
    Track Describe() const;

private:
    const bool m_bH264 = CodecFourCC_2_CodecID(Setting().param.fourcc) == AV_CODEC_ID_H264;
    const bool m_bPcm = CodecFourCC_2_CodecID(Setting().param.fourcc) == AV_CODEC_ID_PCM_S16LE;
    SampleTable m_samples;
    std::vector<uint8_t> m_conversionBuffer;

    mutable CCritical m_avcLock;
    std::vector<uint8_t> m_avcConfiguration;
};
