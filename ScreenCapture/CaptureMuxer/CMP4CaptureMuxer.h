#pragma once

#include "ScreenCapture/CaptureMuxer/CCaptureMuxerBase.h"
#include "ScreenCapture/CaptureMuxer/CMP4ESStreamWriter.h"
#include "ScreenCapture/CaptureMuxer/MovieBox.h"
#include "ScreenCapture/CaptureMuxer/RecordingFile.h"
#include "ScreenCapture/CaptureMuxer/RecoveryIndex.h"

/// Writes a recording in QuickTime layout, with a recovery index beside it until it is finished. Whenever it is
/// stopped, by a crash, a full disk or a release without Close, it leaves what FixOutputFile can finish.
///
/// Its tracks may be written from any thread; its own operations are for one thread at a time.
class CMP4CaptureMuxer final : public scombase::Extends<CCaptureMuxerBase, ICaptureMultiplexerMetaSetting> {
public:
    CMP4CaptureMuxer();
    ~CMP4CaptureMuxer() override;

    HRESULT ConfigSetting() override { return S_OK; }
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT AddMetaData(const char* key, const char* value) override;

    /// Finishes an interrupted recording. In place of all other operations, on a new object.
    void FixOutputFile(const wchar_t* path);

private:
    /// What became of the side data when the last box was written.
    struct Trailer {
        std::wstring spentFile;  ///< A side-data file that the box makes needless, if any.
        bool isComplete = true;
    };

    ComPtr<CESStreamWriter> NewMediaTrack(const _StreamEncodeSetting& setting, const _EncoderExtradata*) override;
    bool WriteMediaPacket(const Packet& packet) override;
    bool Flush() override;

    HRESULT FailOpen(bool isBusy);
    bool FinishRecording();
    Movie DescribeMovie() const;
    Trailer WriteTrailer(const CFFCaptureExternalMuxer* sideData);
    void CloseIndex(const char* operation);
    static void LogFiles(const void* recording, const void* index);

    // In Repair.cpp.
    bool RebuildStreams(FileReader& index, int count);
    Trailer WriteRepairedTrailer();

    const uint64_t m_creationTime;
    std::vector<ComPtr<CMP4ESStreamWriter>> m_mediaWriters;
    std::vector<CaptureMetaValue_> m_metadata;

    std::wstring m_recordingPath;
    std::unique_ptr<RecordingFile> m_pRecording;
    std::unique_ptr<RecoveryIndexWriter> m_pIndex;
    bool m_bFixing = false;
};
