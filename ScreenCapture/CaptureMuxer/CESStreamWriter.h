#pragma once

#include <memory>

#include "Common/Media/Encoded.h"
#include "Interface/Files.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureMuxer/PacketWriter.h"

SC_UUIDOF(IPacketBacklog, "CF573C88-4ACA-4562-9363-35CC71F29399");
/// What the library's own tracks tell the encode filters of their multiplexer's queue. A host's tracks do not have it,
/// and it is no part of what the library exports.
struct IPacketBacklog : IUnknown {
    /// False while the disk is behind: a picture encoded now would be refused.
    virtual bool HasRoomForPictures() = 0;
};

/// A track of either multiplexer: it turns frames into queued packets and keeps the decoder configuration. It shares
/// only the queue with its multiplexer, and so may outlive it. Every operation may be called from any thread.
class CESStreamWriter : public scombase::Component<ICaptureESStream, IESStreamPropertySetting, IPacketBacklog> {
public:
    CESStreamWriter(std::shared_ptr<PacketWriter> queue, const _StreamEncodeSetting& setting, int streamId);

    /// S_FALSE if a packet was refused because the disk is behind.
    HRESULT WriteFrame(const MEDIA_FRAME* frame, const int* packetSizes) override;
    HRESULT SetExtradata(const _EncoderExtradata* extradata) override;
    HRESULT GetExtradata(_EncoderExtradata** extradata) override;
    HRESULT SetProperty(CaptureStreamPropertyEnum which, const _CaptureStreamProperty* property) override;
    bool HasRoomForPictures() override { return m_pQueue->HasRoomForPictures(); }

    int StreamId() const { return m_nStreamId; }
    const _StreamEncodeSetting& Setting() const { return m_setting; }
    /// The latest configuration, or null. A later one leaves it unchanged.
    std::shared_ptr<const OwnedExtradata> Extradata() const;

private:
    /// False if a packet was refused.
    bool Queue(const MEDIA_FRAME& frame, const int* packetSizes);

    const std::shared_ptr<PacketWriter> m_pQueue;
    const _StreamEncodeSetting m_setting;
    const int m_nStreamId;

    mutable CCritical m_extradataLock;
    std::shared_ptr<OwnedExtradata> m_pExtradata;
};
