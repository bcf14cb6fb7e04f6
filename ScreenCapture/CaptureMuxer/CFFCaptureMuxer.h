#pragma once

#include <array>

#include "Common/Media/OutputFile.h"
#include "ScreenCapture/CaptureMuxer/CCaptureMuxerBase.h"

/// Its tracks need nothing beyond what all tracks do.
using CFFESStreamWriter = CESStreamWriter;

/// The length of one picture, in seconds: that of the nearest whole frame rate, or of one of television's three.
AVRational FixFrameRate(double frameRate);

/// Writes any container of FFFormatList through libavformat. "CMP4" also carries the side data.
///
/// A track that its codec cannot describe is accepted, and its frames are dropped. Packets of sound follow each other
/// from time 0, whatever their stamps. A file that never received a packet is deleted.
class CFFCaptureMuxer final : public CCaptureMuxerBase {
public:
    ~CFFCaptureMuxer() override;

    HRESULT ConfigSetting() override;
    HRESULT Open() override;
    HRESULT Close() override;

private:
    ComPtr<CESStreamWriter> NewMediaTrack(const _StreamEncodeSetting& setting,
                                          const _EncoderExtradata* extradata) override;
    bool WriteMediaPacket(const Packet& packet) override;
    bool Flush() override { return m_file->Flush(); }

    AVStream* AddStream(const _StreamEncodeSetting& setting);
    AVRational VideoTimeBase(double frameRate) const;
    bool WriteVideo(const AVStream& stream, const Packet& packet);
    bool WriteAudio(const AVStream& stream, const Packet& packet);
    void ProvideLateExtradata(AVStream& stream);
    bool ProvideTrackExtradata(const CESStreamWriter& track);
    bool FinishFile();
    bool AppendSideData(const CFFCaptureExternalMuxer& sideData);

    File m_held;                         ///< The output, kept from other writers, from Open to Close.
    std::unique_ptr<OutputFile> m_file;  ///< From ConfigSetting to Close. It writes into m_held.
    bool m_bOpen = false;
    bool m_bHasPackets = false;
    std::array<int64_t, kMaxStreams> m_samplesWritten{};
};
