#include "ScreenCapture/CaptureEngine/CColorConverterSource.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Threading/Guarded.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

CColorConverterSource::CColorConverterSource() : BaseThread("older colour") {
    table_init();
}

CColorConverterSource::~CColorConverterSource() {
    StopThread();
}

HRESULT CColorConverterSource::Init() {
    return RequireClock(L"[CColorConverterSource]") ? S_OK : E_FAIL;
}

HRESULT CColorConverterSource::Start() {
    return m_input.StartSealed([this](const ComPtr<ICaptureStream>& source) { return StartRun(source); });
}

HRESULT CColorConverterSource::StartRun(const ComPtr<ICaptureStream>& input) {
    m_pSrcStream = input;
    const StreamInfo* const source = m_pSrcStream->GetStreamInfo();
    if (!source) return E_FAIL;
    m_sourceInfo = *source;
    m_interval = FrameInterval(m_frameRate);
    m_outputSize = {m_encodeSize.width > 0 ? m_encodeSize.width : source->vidInfo.width,
                    m_encodeSize.height > 0 ? m_encodeSize.height : source->vidInfo.height};
    if (!IsPictureSize(m_outputSize.width, m_outputSize.height)) {
        ZRLogEx(L"[CColorConverterSource] Error: no picture can be %d x %d", m_outputSize.width, m_outputSize.height);
        return E_FAIL;
    }
    m_streamInfo.vidInfo.width = m_outputSize.width;
    m_streamInfo.vidInfo.height = m_outputSize.height;

    // The source starts first: the screenshot stream has no picture until then, and keeps whoever asks waiting.
    if (const HRESULT result = m_pSrcStream->Start(); result != S_OK) return result;
    return Guarded("older colour", [this] { ConvertFrame(); }) && BaseThread::Start() ? S_OK : E_FAIL;
}

// The picture stays locked until UnlockFrame.
MEDIA_FRAME* CColorConverterSource::LockFrame() NO_THREAD_SAFETY_ANALYSIS {
    return m_output.Lock();
}

HRESULT CColorConverterSource::UnlockFrame(MEDIA_FRAME* /*frame*/) NO_THREAD_SAFETY_ANALYSIS {
    return m_output.Unlock() ? S_OK : E_FAIL;
}

HRESULT CColorConverterSource::SetInputStream(ICaptureStream* source) {
    if (!source) m_input.RefuseNoStream(L"SetInputStream");
    const StreamInfo* const info = source ? source->GetStreamInfo() : nullptr;
    if (!info) return E_FAIL;
    StreamInfo output = *info;
    output.fourcc = FourCC("YV12");
    if (!m_input.Set(ComPtr(source), L"SetInputStream")) return E_FAIL;
    m_streamInfo = output;
    return S_OK;
}

HRESULT CColorConverterSource::GetOutputStream(ICaptureStream** out) {
    return m_input.Get() ? QueryInterface(IID_ICaptureStream, reinterpret_cast<void**>(out)) : E_FAIL;
}

HRESULT CColorConverterSource::SetCropRect(tagRECT rect) {
    m_bitmaps.SetCrop(rect);
    return S_OK;
}

HRESULT CColorConverterSource::SetEncodeParam(const EncodeParam* param) {
    if (!param) return E_FAIL;
    m_encodeSize = {param->video.width, param->video.height};
    m_frameRate = param->video.frameRate;
    return S_OK;
}

void CColorConverterSource::svc() {
    for (int64_t next = NowNs(); !IsAborted();) {
        if (SleepToNs(next, *this) <= 2 * m_interval) {
            ConvertFrame();
            next += m_interval;
        } else {
            next = NowNs();  // Catching up would only convert the same picture several times.
        }
    }
}

void CColorConverterSource::ConvertFrame() {
    LockedFrame frame(*m_pSrcStream);
    if (!frame) return;
    const auto size = BitmapSize(*frame);
    if (!size && !m_bRefusing) ZRLogEx(L"[CColorConverterSource] Error: the source's picture is no 32-bit bitmap");
    m_bRefusing = !size;
    if (!size) return;

    m_bitmaps.Read(ippRGB32ToYUV420, frame->bits, *size);
    frame.Unlock();
    m_output.Publish(m_bitmaps.Fit(m_sourceInfo, m_outputSize, /*alwaysCrop=*/false), -1);
}
