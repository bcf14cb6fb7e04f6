#include "ScreenCapture/CaptureSource/CCursorAnimation.h"

#include "Common/Media/StreamQueries.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

void LogFailure(const wchar_t* operation, const wchar_t* reason) {
    ZRLogEx(L"[CCursorAnimation] Error: %ls Failed %ls", operation, reason);
}

/// The corner of the crop in points, or (0, 0) if there is none or it is larger than the captured area.
Point CropOrigin(const tagRECT& crop, const StreamInfo& info) {
    const VideoInfo& area = info.vidInfoSrc.width != 0 ? info.vidInfoSrc : info.vidInfo;
    const bool isUnset = crop.left == 0 && crop.right == 0;
    const bool isLarger =
        int64_t{crop.right} - crop.left >= area.width && int64_t{crop.bottom} - crop.top >= area.height;
    return isUnset || isLarger ? Point{} : Point{crop.left, crop.top};
}

}  // namespace

bool CCursorAnimation::HasSource(const wchar_t* operation) const {
    if (!m_pSrcStream) LogFailure(operation, L"m_pSrcStream Is NULL");
    return static_cast<bool>(m_pSrcStream);
}

HRESULT CCursorAnimation::SetInputStream(IUnknown* source) {
    if (!source) {
        LogFailure(L"SetInputStream", L"pSrcStream Is NULL");
        return E_FAIL;
    }
    auto stream = Query<ICaptureStreamEx>(source);
    if (!stream) {
        m_links.RefuseNoStream(L"SetInputStream");
        return E_FAIL;
    }
    if (!m_links.Set(0, source, L"SetInputStream")) return E_FAIL;
    ZRLogEx(L"[CCursorAnimation] Info: SetInputStream Add Normal Audio Track ++++++++++");
    m_pSrcStream = std::move(stream);
    const auto window = Query<ICaptureStreamControlWnd>(source);
    m_bSourceDrawsCursor = window && !Failed(window->DrawsCursor());
    return S_OK;
}

HRESULT CCursorAnimation::GetOutputStream(IUnknown** out) {
    if (!m_pSrcStream) LogFailure(L"GetOutputStream", L"pSrcStream Is NULL");
    if (!m_pSrcStream || !out) return E_FAIL;
    *out = ComPtr<IUnknown>(Identity()).Detach();
    return S_OK;
}

HRESULT CCursorAnimation::Init() {
    if (!RequireClock(L"[CCursorAnimation]") || !HasSource(L"Init")) return E_FAIL;
    uint32_t color = FourCC("YV12");
    SendControl(m_pSrcStream.Get(), CAPTURESTREAM_CONTROL_SET_COLOR, &color);
    return m_pSrcStream->Init();
}

HRESULT CCursorAnimation::Start() {
    if (!HasSource(L"Start")) return E_FAIL;
    m_cursor.Forget();
    return m_pSrcStream->Start();
}

HRESULT CCursorAnimation::LockFrame(MEDIA_FRAME** frame) {
    if (!HasSource(L"LockFrame")) return E_FAIL;
    MEDIA_FRAME* picture = nullptr;
    m_pSrcStream->LockFrame(&picture);
    if (!picture) return E_FAIL;
    DrawInto(*picture);
    return Answer(frame, picture);
}

HRESULT CCursorAnimation::UnlockFrame(MEDIA_FRAME* frame) {
    return HasSource(L"UnlockFrame") ? m_pSrcStream->UnlockFrame(frame) : E_FAIL;
}

HRESULT CCursorAnimation::GetStreamInfo(StreamInfo* info) {
    return HasSource(L"GetStreamInfo") && info ? m_pSrcStream->GetStreamInfo(info) : E_FAIL;
}

HRESULT CCursorAnimation::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    if (!HasSource(L"GetProperty")) return E_FAIL;
    if (const auto properties = Query<ICaptureStreamProperty>(m_pSrcStream)) {
        return properties->GetProperty(which, property);
    }
    LogFailure(L"GetProperty", L"pCaptureStreamProperty Is NULL");
    return E_FAIL;
}

HRESULT CCursorAnimation::AddClickAnimationItem(void* dib, int ms) {
    constexpr auto kOperation = L"AddClickAnimationItem";
    if (dib) return AddItem(kOperation, DIGetBitmapInfo(dib), DIGetBits(dib), ms);
    LogFailure(kOperation, L"hAnimationItem Is NULL");
    return S_FALSE;
}

HRESULT CCursorAnimation::AddClickAnimationItemEx(const wchar_t* path, int ms) {
    constexpr auto kOperation = L"AddClickAnimationItemEx";
    const auto create = m_bitmapLibrary.Find<decltype(DICreate)>("DICreate");
    const auto destroy = m_bitmapLibrary.Find<decltype(DIDestroy)>("DIDestroy");
    const auto load = m_bitmapLibrary.Find<decltype(DILoadImage)>("DILoadImage");
    const auto getHeader = m_bitmapLibrary.Find<decltype(DIGetBitmapInfo)>("DIGetBitmapInfo");
    const auto getBits = m_bitmapLibrary.Find<decltype(DIGetBits)>("DIGetBits");

    const std::unique_ptr<void, decltype(destroy)> dib(create && destroy ? create() : nullptr, destroy);
    if (!dib) {
        LogFailure(kOperation, L"m_funCreate_ Return Is NULL");
        return S_FALSE;
    }
    if (load) load(dib.get(), path);
    return AddItem(kOperation, getHeader ? getHeader(dib.get()) : nullptr, getBits ? getBits(dib.get()) : nullptr, ms);
}

HRESULT CCursorAnimation::AddItem(const wchar_t* operation, const BITMAPINFOHEADER* header, const uint8_t* bits,
                                  int ms) {
    if (m_animation.AddItem(header, bits, ms)) return S_OK;
    LogFailure(operation,
               header && bits ? L"the bitmap does not hold the pixels of its size" : L"pBitmapInfo Or pBits Is NULL");
    return S_FALSE;
}

HRESULT CCursorAnimation::CursorClick(int x, int y) {
    const auto info = m_pSrcStream ? Describe(*m_pSrcStream) : std::nullopt;
    if (!info) {
        LogFailure(L"CursorClick", L"m_pSrcStream GetStreamInfo Failed");
        return E_FAIL;
    }
    const VideoInfo& pixels = info->vidInfo;
    const VideoInfo& points = info->vidInfoSrc;
    ZRLogEx(
        L"[CCursorAnimation::CursorClick] xPos:%d yPos:%d vidInfo.width:%d vidInfoSrc.width:%d vidInfo.height:%d "
        L"vidInfoSrc.height:%d",
        x, y, pixels.width, points.width, pixels.height, points.height);

    const PointScale scale{ScaleOfAxis(pixels.width, points.width), ScaleOfAxis(pixels.height, points.height)};
    const Point click = scale.ToPixels({x, y});
    if (scale.x != 0) ZRLogEx(L"[CCursorAnimation::CursorClick] fix xPos:%d", static_cast<int>(click.x));
    if (scale.y != 0) ZRLogEx(L"[CCursorAnimation::CursorClick] fix yPos:%d", static_cast<int>(click.y));
    m_animation.Click(click);
    return S_OK;
}

HRESULT CCursorAnimation::Control(int code, void* arg) {
    if (!m_pSrcStream) return E_FAIL;
    if (code == CAPTURESTREAM_CONTROL_CLEAR_ANIMATION) {
        m_animation.Clear();
        return S_OK;
    }
    if (arg) KeepPlacement(code, arg);
    SendControl(m_pSrcStream.Get(), code, arg);
    return S_OK;
}

void CCursorAnimation::KeepPlacement(int code, const void* arg) {
    const auto* const value = static_cast<const int*>(arg);
    const CSingleLock lock(m_placementLock);
    switch (code) {
        case CAPTURESTREAM_CONTROL_SET_CROP: m_crop = *static_cast<const tagRECT*>(arg); break;
        case CAPTURESTREAM_CONTROL_SET_SCREEN_ID: m_screenId = *value; break;
        case CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT:
            m_screenOrigin.x = *value;
            ZRLogEx(L"CCursorAnimation::Control CAPTURESTREAM_CONTROL_RESET_SCREEN_LEFT WindowLeft:%d ", *value);
            break;
        case CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP:
            m_screenOrigin.y = *value;
            ZRLogEx(L"CCursorAnimation::Control CAPTURESTREAM_CONTROL_RESET_SCREEN_TOP WindowTop:%d", *value);
            break;
        default: break;
    }
}

void CCursorAnimation::DrawInto(const MEDIA_FRAME& frame) {
    const StreamInfo info = Describe(*m_pSrcStream).value_or(StreamInfo{});
    const bool wasWiped = m_canvas.Begin(frame, info.fourcc);
    const bool drawsCursor = !m_bSourceDrawsCursor && m_canvas.CanDraw();
    const bool isNew = drawsCursor && std::exchange(m_lastCursorPts, frame.pts) != frame.pts;
    if (isNew) m_cursor.Refresh(ScreenId());
    const Point origin = OriginOf(info);
    DrawAnimation(origin);
    if (drawsCursor && (isNew || wasWiped)) m_cursor.Draw(m_canvas, PointScale::Of(info), origin);
    m_canvas.End();
}

Point CCursorAnimation::OriginOf(const StreamInfo& info) {
    const CSingleLock lock(m_placementLock);
    const Point crop = CropOrigin(m_crop, info);
    // The screen source follows its display, so the picture begins where the display has moved to.
    const Point moved = m_cursor.Moved();
    return PointScale::Of(info).ToPixels({m_screenOrigin.x + moved.x + crop.x, m_screenOrigin.y + moved.y + crop.y});
}

int CCursorAnimation::ScreenId() {
    const CSingleLock lock(m_placementLock);
    return m_screenId;
}

void CCursorAnimation::DrawAnimation(Point origin) {
    const auto step = m_animation.StepAt(NowNs());
    if (!step || step->click.x < origin.x || step->click.y < origin.y) return;
    const Point corner = step->Corner(origin);
    // The RGB mixer cannot cut at the left or the top, and a shifted image would point at the wrong place.
    if (m_canvas.IsRgb() && (corner.x < 0 || corner.y < 0)) return;
    m_canvas.Draw(step->Image(), corner);
}
