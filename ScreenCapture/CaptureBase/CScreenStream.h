#pragma once

#include <atomic>

#include "Common/Threading/Locks.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"

/// What the two screen sources share: their description, their record type and the way of a new crop to their parent.
class CScreenStream : public scombase::Component<ICaptureStream, ICaptureStreamEx, ICaptureStreamSetting,
                                                 ICaptureStreamProperty, ICaptureStreamControlEx> {
public:
    MEDIA_FRAME* LockFrame() override = 0;
    HRESULT LockFrame(MEDIA_FRAME** frame) final;
    StreamInfo* GetStreamInfo() final { return &m_streamInfo; }
    HRESULT GetStreamInfo(StreamInfo* info) final;
    HRESULT SetEncodeParam(const EncodeParam* /*param*/) final { return S_OK; }
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) final;
    HRESULT SetParentStream(IUnknown* parent) final;
    HRESULT ReSetCropRect(tagRECT rect) final;

protected:
    explicit CScreenStream(const StreamInfo& initial) : m_streamInfo(initial) {}

    /// Describes the stream as `info`, completed with the pixel format, its name and the order of the rows.
    void SetStreamInfo(StreamInfo info, uint32_t fourcc, std::wstring_view formatName);
    /// Gets the crop of ReSetCropRect while there is no parent.
    virtual void CropWithoutParent(const tagRECT& /*rect*/) {}

private:
    CCritical m_infoLock;
    StreamInfo m_streamInfo;
    std::atomic<IUnknown*> m_pParentStream = nullptr;  ///< Without a reference: the parent holds this stream.
};
