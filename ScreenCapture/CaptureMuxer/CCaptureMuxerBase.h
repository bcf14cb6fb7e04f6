#pragma once

#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"
#include "ScreenCapture/CaptureMuxer/CFFCaptureExternalMuxer.h"

/// What both multiplexers do alike: their settings, their tracks, the writer thread and the side data.
///
/// The writer thread calls WriteMediaPacket() and Flush(), so a multiplexer's destructor begins with FinishWriting().
class CCaptureMuxerBase : public scombase::Component<ICaptureMultiplexer, ICaptureMuxerPlugin>, private PacketSink {
public:
    HRESULT Init() override { return S_OK; }
    HRESULT AddStreamSetting(const _StreamEncodeSetting*) override { return S_OK; }
    HRESULT SetOutputFormat(uint32_t fourcc) override;
    HRESULT SetOutputFile(const wchar_t* path) override;

    HRESULT NewESStream(const _StreamEncodeSetting* setting, const _EncoderExtradata* extradata,
                        ICaptureESStream** out) override;
    HRESULT GetFileFormat(uint32_t* fourcc) override;

protected:
    /// The track of an audio or video stream, on Queue(); or null to refuse it. It is given `extradata` afterwards.
    virtual ComPtr<CESStreamWriter> NewMediaTrack(const _StreamEncodeSetting& setting,
                                                  const _EncoderExtradata* extradata) = 0;
    /// Writes a packet of an audio or video frame, whichever track it came through. False for a failed write.
    virtual bool WriteMediaPacket(const Packet& packet) = 0;

    uint32_t Format() const { return m_format; }
    /// Empty if none was given or the last was refused.
    const std::wstring& OutputPath() const { return m_outputPath; }
    const std::shared_ptr<PacketWriter>& Queue() const { return m_pQueue; }
    /// In the order of their creation. They do not change while the writer thread runs.
    const std::vector<ComPtr<CESStreamWriter>>& Tracks() const { return m_tracks; }
    /// Whether neither StartWriting nor FinishWriting has been called: a multiplexer is opened once.
    bool CanOpen() const { return m_bCanOpen; }

    /// Readies the recording's side-data file, if wanted. If the file at that path is someone else's, or another
    /// writer holds it, it is left as it was and the recording goes without side data, with a log line.
    void ClaimSideData(bool wanted);
    /// Starts the writer thread, and the side-data file if claimed; if that cannot be made, the recording goes without.
    [[nodiscard]] bool StartWriting();
    /// Writes what is still queued and ends the writer thread; later frames are dropped. As PacketWriter::Finish.
    HRESULT FinishWriting();
    /// After FinishWriting: hands over the side-data writer, to be stopped. Null if there is none.
    std::unique_ptr<CFFCaptureExternalMuxer> TakeSideData() { return std::move(m_pSideData); }
    /// After FinishWriting.
    void ReleaseTracks() { m_tracks.clear(); }

private:
    ComPtr<CESStreamWriter> NewDataTrack(const _StreamEncodeSetting& setting);
    void StartSideData();
    bool WritePacket(const Packet& packet) final;
    const std::wstring& FileName() const final { return m_outputPath; }

    uint32_t m_format = 0;
    std::wstring m_outputPath;
    bool m_bCanOpen = true;

    std::vector<ComPtr<CESStreamWriter>> m_tracks;
    std::vector<SideDataStreamType> m_streamTypes;
    int m_nDataStreams = 0;

    const std::shared_ptr<PacketWriter> m_pQueue = std::make_shared<PacketWriter>("sc-multiplexer");
    std::unique_ptr<CFFCaptureExternalMuxer> m_pSideData;
};
