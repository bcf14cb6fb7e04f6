#include "ScreenCapture/CaptureEngine/CCursorSource.h"

#include "Common/Media/BitmapConverter.h"
#include "Common/Media/SoundFile.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Text/Paths.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureBase/CursorImage.h"

namespace {

bool Carries(const StreamInfo* info, uint32_t fourcc) {
    return info && info->fourcc == fourcc;
}

}  // namespace

HRESULT CCursorSource::Init() {
    if (!RequireClock(L"[Cursor-Source]")) return E_FAIL;
    const auto source = m_input.Get();
    return source ? source->Init() : E_FAIL;
}

HRESULT CCursorSource::Start() {
    const auto source = m_input.Get();
    if (!source) return E_FAIL;
    if (Carries(source->GetStreamInfo(), FourCC("PCM "))) LoadWave(*source);
    return source->Start();
}

MEDIA_FRAME* CCursorSource::LockFrame() {
    const auto source = m_input.Lend();
    MEDIA_FRAME* const frame = source ? source->LockFrame() : nullptr;
    if (!frame) return nullptr;

    const StreamInfo* const info = source->GetStreamInfo();
    if (Carries(info, FourCC("BGRA"))) return Overlaid(*frame, *info);
    if (Carries(info, FourCC("PCM "))) m_sound.MixInto(SamplesOf(*frame));
    return frame;
}

HRESULT CCursorSource::UnlockFrame(MEDIA_FRAME* frame) {
    const auto lender = m_input.Lender();
    return lender && *lender ? (*lender)->UnlockFrame(frame == &m_canvas ? m_pBorrowed : frame) : E_FAIL;
}

StreamInfo* CCursorSource::GetStreamInfo() {
    const auto source = m_input.Get();
    return source ? source->GetStreamInfo() : nullptr;
}

HRESULT CCursorSource::SetInputStream(ICaptureStream* source) {
    // Null lets the input go.
    return m_input.Set(ComPtr(source), L"SetInputStream") ? S_OK : E_FAIL;
}

HRESULT CCursorSource::GetOutputStream(ICaptureStream** out) {
    return m_input.Get() ? QueryInterface(IID_ICaptureStream, reinterpret_cast<void**>(out)) : E_FAIL;
}

HRESULT CCursorSource::AddClickAnimationItem(void* dib, int ms) {
    if (dib && m_animation.AddItem(DIGetBitmapInfo(dib), DIGetBits(dib), ms)) return S_OK;
    ZRLogEx(L"[Cursor-Source] Error: AddClickAnimationItem Bitmap Is NULL Or Incomplete");
    return S_FALSE;
}

HRESULT CCursorSource::AddClickVoiceFile(const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    m_soundPath = accepted.value_or(L"");
    if (!accepted) ZRLogEx(L"[Cursor-Source] Error: AddClickVoiceFile Path Is NULL Or Too Long");
    return accepted ? S_OK : E_FAIL;
}

HRESULT CCursorSource::Click(int x, int y) {
    const StreamInfo* const info = GetStreamInfo();
    if (!info) return E_FAIL;
    m_sound.Play();
    m_animation.Click(PointScale::Of(*info).ToPixels({x, y}));
    return S_OK;
}

void CCursorSource::LoadWave(ICaptureStream& source) {
    SoundFile file = SoundFile::Load(m_soundPath, SoundFormatOf(source));
    if (file.samples.empty() && !m_soundPath.empty()) {
        ZRLogEx(L"[Cursor-Source] Error: LoadWave No Sound In %ls", m_soundPath.c_str());
    }
    m_sound.Set(std::move(file.samples));
}

MEDIA_FRAME* CCursorSource::Overlaid(MEDIA_FRAME& picture, const StreamInfo& info) {
    const auto size = BitmapSize(picture);
    if (!size) return &picture;
    const auto [width, height] = *size;

    // A screen lends the same picture until it has a new one. Drawn into, that would collect a trail of cursors.
    if (m_canvas.bmiHeader.biWidth != width || std::abs(m_canvas.bmiHeader.biHeight) != height) {
        m_canvas = OwnedFrame::Bitmap(width, height);
    }
    uint8_t* const pixels = m_canvas.bits;
    std::copy_n(picture.bits, static_cast<size_t>(width) * height * kBytesPerPixel, pixels);
    static_cast<MEDIA_FRAME&>(m_canvas) = picture;
    m_canvas.bits = pixels;
    m_pBorrowed = &picture;

    if (const auto step = m_animation.StepAt(NowNs())) BlendImage(pixels, width, height, step->Image(), step->Corner());
    const PointScale scale = PointScale::Of(info);
    MixCursorImage(pixels, width, height, scale.x, scale.y);
    return &m_canvas;
}
