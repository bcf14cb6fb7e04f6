#include "ScreenCapture/CaptureMuxer/CCaptureMuxerBase.h"

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Paths.h"

HRESULT CCaptureMuxerBase::SetOutputFormat(uint32_t fourcc) {
    m_format = fourcc;
    return S_OK;
}

HRESULT CCaptureMuxerBase::SetOutputFile(const wchar_t* path) {
    if (!m_bCanOpen) return E_FAIL;  // Closing deletes files by their names.
    const auto accepted = AcceptPath(path);
    m_outputPath = accepted.value_or(L"");
    if (!accepted) ZRLogEx(L"Error: [CaptureMuxer::SetOutputFile] The path is missing or too long");
    return accepted ? S_OK : E_FAIL;
}

HRESULT CCaptureMuxerBase::GetFileFormat(uint32_t* fourcc) {
    return Answer(fourcc, m_format);
}

HRESULT CCaptureMuxerBase::NewESStream(const _StreamEncodeSetting* setting, const _EncoderExtradata* extradata,
                                       ICaptureESStream** out) {
    if (!setting || !m_bCanOpen || m_tracks.size() >= kMaxStreams) return E_FAIL;

    const bool isMedia = setting->type == AV_STREAM_TYPE_VIDEO || setting->type == AV_STREAM_TYPE_AUDIO;
    auto track = isMedia ? NewMediaTrack(*setting, extradata) : NewDataTrack(*setting);
    if (!track) return E_FAIL;

    track->SetExtradata(extradata);
    m_tracks.push_back(track);
    m_streamTypes.push_back({track->StreamId(), extradata ? extradata->recordType : RECORD_TYPE_UNKNOWN});
    if (out) *out = track.Detach();
    return S_OK;
}

ComPtr<CESStreamWriter> CCaptureMuxerBase::NewDataTrack(const _StreamEncodeSetting& setting) {
    const uint32_t fourcc = setting.param.fourcc;
    const bool isKnown = fourcc == FourCC("keyb") || fourcc == FourCC("mark") || fourcc == FourCC("mice");
    if (setting.type != AV_STREAM_TYPE_DATA || !isKnown) return nullptr;
    return MakeComponent<CESStreamWriter>(m_pQueue, setting, kFirstDataStreamId + m_nDataStreams++);
}

void CCaptureMuxerBase::ClaimSideData(bool wanted) {
    m_pSideData.reset();
    const auto path = SideDataPath(m_outputPath);
    if (!wanted || !path) return;

    auto writer = std::make_unique<CFFCaptureExternalMuxer>();
    writer->SetOutputFile(*path);
    switch (writer->ClaimFile()) {
        case CFFCaptureExternalMuxer::kFree: m_pSideData = std::move(writer); break;
        case CFFCaptureExternalMuxer::kBusy:
            ZRLogEx(L"Error: [CaptureMuxer::Open] Another writer holds the side data, recording without it File:%ls",
                    path->c_str());
            break;
        case CFFCaptureExternalMuxer::kForeign:
            ZRLogEx(L"Error: [CaptureMuxer::Open] Not a side-data file, left alone File:%ls", path->c_str());
            break;
    }
}

bool CCaptureMuxerBase::StartWriting() {
    m_bCanOpen = false;
    if (m_pSideData) StartSideData();
    return m_pQueue->Start(*this);
}

void CCaptureMuxerBase::StartSideData() {
    CFFCaptureExternalMuxer& writer = *m_pSideData;
    for (const auto& track : m_tracks) {
        const _StreamEncodeSetting& setting = track->Setting();
        if (setting.type == AV_STREAM_TYPE_DATA) writer.AddStream(setting.param.fourcc, track->StreamId());
    }
    writer.SetStreamTypes(m_streamTypes);
    if (!writer.Start()) m_pSideData.reset();
}

HRESULT CCaptureMuxerBase::FinishWriting() {
    m_bCanOpen = false;
    return m_pQueue->Finish();
}

bool CCaptureMuxerBase::WritePacket(const Packet& packet) {
    if (packet.type != AV_STREAM_TYPE_DATA) return WriteMediaPacket(packet);
    if (m_pSideData) m_pSideData->WriteFrame(packet);
    return true;
}
