/*
 * Turns frames into packets on the writer queue shared with the multiplexer, and keeps the
 * stream's latest decoder configuration. Frames go from WriteFrame through Queue into the
 * PacketWriter, and an exception on the way is reported both to the caller and to that queue. The
 * configuration takes a separate path under its own lock, so it can be replaced while packets are
 * being queued.
 */
#include "ScreenCapture/CaptureMuxer/CESStreamWriter.h"

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/StreamQueries.h"

CESStreamWriter::CESStreamWriter(std::shared_ptr<PacketWriter> queue, const _StreamEncodeSetting& setting, int streamId)
    : m_pQueue(std::move(queue)), m_setting(setting), m_nStreamId(streamId) {}

HRESULT CESStreamWriter::WriteFrame(const MEDIA_FRAME* frame, const int* packetSizes) {
    if (!frame) return E_FAIL;
    try {
        return Queue(*frame, packetSizes) ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        ZRLogEx(L"Error: [CESStreamWriter] out of memory for a packet of stream %d", m_nStreamId);
        m_pQueue->Fail(E_OUTOFMEMORY);
    } catch (const std::exception& error) {
        ZRLogEx(L"Error: exception in WriteFrame: %s", error.what());
        m_pQueue->Fail(E_FAIL);
    }
    return E_FAIL;
}

bool CESStreamWriter::Queue(const MEDIA_FRAME& frame, const int* packetSizes) {
    // Stays true for a type that neither branch handles: such a frame is dropped, yet WriteFrame
    // answers S_OK.
    bool isTaken = true;
    if (frame.type == AV_STREAM_TYPE_AUDIO) {
        for (const auto& [bytes, pts] : SplitPackets(frame, packetSizes)) {
            // The &= does not stop at a refusal: the remaining packets are still offered, and one
            // refused packet makes the whole result false.
            isTaken &= m_pQueue->Push({frame.type, m_nStreamId, pts, pts, 0, kKeyFrame, {bytes.begin(), bytes.end()}});
        }
    } else if (frame.type == AV_STREAM_TYPE_VIDEO || frame.type == AV_STREAM_TYPE_DATA) {
        const auto bytes = BytesOf(frame);
        isTaken = m_pQueue->Push(
            {frame.type, m_nStreamId, frame.pts, frame.dts, frame.duration, frame.flags, {bytes.begin(), bytes.end()}});
    }
    return isTaken;
}

HRESULT CESStreamWriter::SetExtradata(const _EncoderExtradata* extradata) {
    if (!extradata) return E_FAIL;
    // A new object each time, never a change in place, because Extradata() hands out shared
    // pointers to the old one.
    auto copy = std::make_shared<OwnedExtradata>(*extradata);
    const CSingleLock lock(m_extradataLock);
    m_pExtradata = std::move(copy);
    return S_OK;
}

HRESULT CESStreamWriter::GetExtradata(_EncoderExtradata** extradata) {
    const CSingleLock lock(m_extradataLock);
    // Answered under the lock, since SetExtradata on another thread could free the object behind
    // the raw pointer.
    return Answer(extradata, m_pExtradata.get());
}

HRESULT CESStreamWriter::SetProperty(CaptureStreamPropertyEnum which, const _CaptureStreamProperty* property) {
    // Files take the record type from the extradata, so there is nothing to keep.
    return which == CAPTURESTREAM_PROPERTY_RECORD_TYPE && property ? S_OK : E_FAIL;
}

std::shared_ptr<const OwnedExtradata> CESStreamWriter::Extradata() const {
    const CSingleLock lock(m_extradataLock);
    return m_pExtradata;
}
