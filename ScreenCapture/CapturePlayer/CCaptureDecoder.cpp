#include "ScreenCapture/CapturePlayer/CCaptureDecoder.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Threading/Guarded.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"

namespace {

HRESULT InitFailed(const wchar_t* reason) {
    ZRLogEx(L"[Capture-Decoder] Error: Init %ls", reason);
    return E_FAIL;
}

}  // namespace

HRESULT CreateCaptureDecoder(ICaptureStreamEx* source, ICaptureStreamEx** out) {
    const auto decoder = MakeComponent<CCaptureDecoder>(source);
    decoder->Init();
    return decoder->QueryInterface(IID_ICaptureStreamEx, reinterpret_cast<void**>(out));
}

CCaptureDecoder::CCaptureDecoder(ICaptureStreamEx* source) {
    // Nothing can take its frames from a filter that is being made, so this link closes no loop.
    [[maybe_unused]] const bool linked = m_input.Set(ComPtr(source), L"CreateCaptureDecoder");
}

HRESULT CCaptureDecoder::Init() {
    const auto source = m_input.Get();
    if (!source) return InitFailed(L"m_pSrcStream Is NULL");
    if (Failed(source->Init())) return InitFailed(L"m_pSrcStream Init Failed");
    const auto info = Describe(*source);
    return info && info->fourcc == FourCC("MJPG") ? OpenDecoder() : E_FAIL;
}

HRESULT CCaptureDecoder::OpenDecoder() {
    const CSingleLock lock(m_frameLock);
    m_bOpen = false;
    switch (m_decoder.Open(AV_CODEC_ID_MJPEG)) {
        case PictureDecoder::kNoDecoder: return InitFailed(L"avcodec find decoder Failed");
        case PictureDecoder::kNoContext: return InitFailed(L"avcodec alloc context3 Failed");
        case PictureDecoder::kCannotOpen: return InitFailed(L"avcodec open2 Failed");
        case PictureDecoder::kNoFrame: return InitFailed(L"av frame alloc Failed");
        case PictureDecoder::kOpened: break;
    }
    m_bOpen = true;
    return S_OK;
}

HRESULT CCaptureDecoder::Start() {
    const auto source = m_input.Get();
    return source ? source->Start() : S_OK;
}

// The frame lock is held until UnlockFrame.
HRESULT CCaptureDecoder::LockFrame(MEDIA_FRAME** frame) NO_THREAD_SAFETY_ANALYSIS {
    // Taken before the lock: no other component is called while it is held.
    AVPtr<AVPacket> packet;
    Guarded("CCaptureDecoder::LockFrame", [&] { packet = TakeNewPacket(); });
    m_frameLock.Lend();
    if (!frame) return E_FAIL;
    *frame = nullptr;
    // The analysis does not see that the lambda runs here, with the lock held.
    const auto decode = [&]() NO_THREAD_SAFETY_ANALYSIS { *frame = DecodePicture(*packet); };
    if (m_bOpen && packet) Guarded("CCaptureDecoder::LockFrame", decode);
    return *frame ? S_OK : E_FAIL;
}

HRESULT CCaptureDecoder::UnlockFrame(MEDIA_FRAME* /*frame*/) NO_THREAD_SAFETY_ANALYSIS {
    return m_frameLock.GiveBack() ? S_OK : E_FAIL;
}

HRESULT CCaptureDecoder::GetStreamInfo(StreamInfo* info) {
    const auto source = m_input.Get();
    if (!source) return S_OK;
    auto decoded = Describe(*source);
    if (!decoded) return E_FAIL;
    decoded->fourcc = FourCC("BGRA");
    return Answer(info, *decoded);
}

HRESULT CCaptureDecoder::Control(int code, void* arg) {
    SendControl(m_input.Get().Get(), code, arg);
    return S_OK;
}

/// A copy, so that the source has its frame back while the picture is decoded.
AVPtr<AVPacket> CCaptureDecoder::TakeNewPacket() {
    const auto source = m_input.Get();
    if (!source) return nullptr;
    const LockedFrame frame(*source);
    if (!frame || m_lastPts.exchange(frame->pts) == frame->pts) return nullptr;
    if (frame->format != IMAGE_FORMAT_PAYLOAD) return nullptr;
    auto packet = NewPacket(BytesOf(*frame));
    packet->pts = frame->pts;
    return packet;
}

MEDIA_FRAME* CCaptureDecoder::DecodePicture(AVPacket& packet) {
    const AVFrame* const decoded = m_decoder.Decode(packet);
    if (!decoded) return nullptr;

    m_picture.Reshape(IMAGE_FORMAT_BITMAP, decoded->width, decoded->height);
    m_picture.pts = packet.pts;
    const bool converted = m_scaler.Scale(PictureView::Of(*decoded), PictureView::Of(m_picture, AV_PIX_FMT_BGRA));
    return converted ? &m_picture : nullptr;
}
