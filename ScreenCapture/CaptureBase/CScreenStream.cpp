/*
 * Keeps the description that a screen source publishes and passes crop changes on. A source fills
 * the description through SetStreamInfo, and consumers copy it under m_infoLock; a crop goes to
 * the parent's converter, or to the source itself while no parent is set.
 */
#include "ScreenCapture/CaptureBase/CScreenStream.h"

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"

HRESULT CScreenStream::LockFrame(MEDIA_FRAME** frame) {
    // The lock is taken even for a null out-pointer, because an UnlockFrame follows every call.
    return Answer(frame, LockFrame());
}

HRESULT CScreenStream::GetStreamInfo(StreamInfo* info) {
    const CSingleLock lock(m_infoLock);
    return Answer(info, m_streamInfo);
}

HRESULT CScreenStream::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    return AnswerRecordType(RECORD_TYPE_DESKTOP, which, property);
}

HRESULT CScreenStream::SetParentStream(IUnknown* parent) {
    m_pParentStream = parent;
    return S_OK;
}

HRESULT CScreenStream::ReSetCropRect(tagRECT rect) {
    // One read of the atomic, so that the test and the query below see the same parent.
    IUnknown* const parent = m_pParentStream;
    if (!parent) CropWithoutParent(rect);
    if (const auto converter = Query<IColorConverterFilter>(parent)) converter->SetCropRect(rect);
    return S_OK;
}

void CScreenStream::SetStreamInfo(StreamInfo info, uint32_t fourcc, std::wstring_view formatName) {
    info.type = AV_STREAM_TYPE_VIDEO;
    info.fourcc = fourcc;
    SetFieldText(info.formatName, formatName);
    SetFieldText(info.formatName2, formatName);
    info.orientation = kTopRowFirst;

    // The local copy is completed first, so GetStreamInfo cannot copy out a half-filled
    // description.
    const CSingleLock lock(m_infoLock);
    m_streamInfo = info;
}
