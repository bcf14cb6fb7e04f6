#pragma once

#include <memory>

#include "Common/Media/Encoded.h"
#include "Interface/Files.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureMuxer/PacketWriter.h"

/// A track of either multiplexer: it turns frames into queued packets and keeps the decoder configuration. It shares
/// only the queue with its multiplexer, and so may outlive it. Every operation may be called from any thread.
class CESStreamWriter : public scombase::Component<ICaptureESStream, IESStreamPropertySetting> {
public:
    CESStreamWriter(std::shared_ptr<PacketWriter> queue, const _StreamEncodeSetting& setting, int streamId);

    HRESULT WriteFrame(const MEDIA_FRAME* frame, const int* packetSizes) override;
    HRESULT SetExtradata(const _EncoderExtradata* extradata) override;
    HRESULT GetExtradata(_EncoderExtradata** extradata) override;
    HRESULT SetProperty(CaptureStreamPropertyEnum which, const _CaptureStreamProperty* property) override;

    int StreamId() const { return m_nStreamId; }
    const _StreamEncodeSetting& Setting() const { return m_setting; }
    /// The latest configuration, or null. A later one leaves it unchanged.
    std::shared_ptr<const OwnedExtradata> Extradata() const;

private:
    void Queue(const MEDIA_FRAME& frame, const int* packetSizes);

    const std::shared_ptr<PacketWriter> m_pQueue;
    const _StreamEncodeSetting m_setting;
    const int m_nStreamId;

    mutable CCritical m_extradataLock;
    std::shared_ptr<OwnedExtradata> m_pExtradata;
};
