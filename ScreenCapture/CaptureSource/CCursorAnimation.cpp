/*
 * Sits between a video source and its consumer and hands on the source's own frames with drawing
 * added. LockFrame takes a frame from the current source, DrawInto adds the click animation and
 * then the cursor, and UnlockFrame returns the frame to the source that lent it. Clicks are kept
 * in desktop pixels. Controls that move or crop the picture are remembered as well as forwarded,
 * because they set the origin from which drawing positions are counted. A source has to be set
 * before Init and Start.
 */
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
    // A crop as large as the area counts as none: on 1440 x 900, a crop from (10, 20) to (1450,
    // 920) gives (0, 0), while one from (100, 50) to (900, 650) gives (100, 50). The edges are
    // subtracted in 64 bits, since the difference of two 32-bit values can overflow.
    const bool isLarger =
        int64_t{crop.right} - crop.left >= area.width && int64_t{crop.bottom} - crop.top >= area.height;
    return isUnset || isLarger ? Point{} : Point{crop.left, crop.top};
}

}  // namespace

// The returned pointer holds a reference, so the source outlives the call even if SetInputStream
// replaces it meanwhile.
ComPtr<ICaptureStreamEx> CCursorAnimation::Source(const wchar_t* operation) const {
    auto source = m_input.Get();
    if (!source) LogFailure(operation, L"m_pSrcStream Is NULL");
    return source;
}

HRESULT CCursorAnimation::SetInputStream(IUnknown* source) {
    if (!source) {
        LogFailure(L"SetInputStream", L"pSrcStream Is NULL");
        return E_FAIL;
    }
    auto stream = Query<ICaptureStreamEx>(source);
    if (!stream) {
        m_input.RefuseNoStream(L"SetInputStream");
        return E_FAIL;
    }
    // Asked first: the answer belongs to the stream, and is a call that no lock may span.
    const auto window = Query<ICaptureStreamControlWnd>(source);
    const bool drawsCursor = window && !Failed(window->DrawsCursor());
    const auto identity = m_input.IdentityOf(stream);
    {
        // The input and its answer are kept together, or a caller that set another meanwhile gets the wrong one.
        const CSingleLock lock(m_sourceLock);
        // After this, `stream` holds the former input. A refused input leaves the cursor answer as
        // it was.
        if (!m_input.Exchange(stream, identity, L"SetInputStream")) return E_FAIL;
        m_bSourceDrawsCursor = drawsCursor;
    }
    ZRLogEx(L"[CCursorAnimation] Info: SetInputStream Add Normal Audio Track ++++++++++");
    return S_OK;  // The input before is let go here, with no lock held.
}

// The output is this object itself, with a reference for the caller to release.
HRESULT CCursorAnimation::GetOutputStream(IUnknown** out) {
    const bool hasSource = static_cast<bool>(m_input.Get());
    if (!hasSource) LogFailure(L"GetOutputStream", L"pSrcStream Is NULL");
    if (!hasSource || !out) return E_FAIL;
    *out = ComPtr<IUnknown>(Identity()).Detach();
    return S_OK;
}

HRESULT CCursorAnimation::Init() {
    if (!RequireClock(L"[CCursorAnimation]")) return E_FAIL;
    const auto source = Source(L"Init");
    if (!source) return E_FAIL;
    uint32_t color = FourCC("YV12");
    // Asked for before the source's Init. DrawInto does not count on it, but takes the format from
    // the stream's description at each frame.
    SendControl(source.Get(), CAPTURESTREAM_CONTROL_SET_COLOR, &color);
    return source->Init();
}

HRESULT CCursorAnimation::Start() {
    const auto source = Source(L"Start");
    if (!source) return E_FAIL;
    m_cursor.Forget();
    return source->Start();
}

HRESULT CCursorAnimation::LockFrame(MEDIA_FRAME** frame) {
    // Lend also notes the source as the lender, which UnlockFrame asks for, so a source set in
    // between does not get a frame that is not its own.
    const auto source = m_input.Lend();
    if (!source) LogFailure(L"LockFrame", L"m_pSrcStream Is NULL");
    if (!source) return E_FAIL;
    MEDIA_FRAME* picture = nullptr;
    source->LockFrame(&picture);
    if (!picture) return E_FAIL;
    DrawInto(*source, *picture);
    return Answer(frame, picture);
}

HRESULT CCursorAnimation::UnlockFrame(MEDIA_FRAME* frame) {
    const auto lender = m_input.Lender();
    if (!lender) LogFailure(L"UnlockFrame", L"no frame is lent");
    if (lender && !*lender) LogFailure(L"UnlockFrame", L"m_pSrcStream Is NULL");
    return lender && *lender ? (*lender)->UnlockFrame(frame) : E_FAIL;
}

HRESULT CCursorAnimation::GetStreamInfo(StreamInfo* info) {
    const auto source = Source(L"GetStreamInfo");
    return source && info ? source->GetStreamInfo(info) : E_FAIL;
}

HRESULT CCursorAnimation::GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) {
    const auto source = Source(L"GetProperty");
    if (!source) return E_FAIL;
    if (const auto properties = Query<ICaptureStreamProperty>(source)) {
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

    // Without DIDestroy nothing is created, as there would be no way to release it. The bitmap
    // goes when this function returns, so its header and bits serve only for the AddItem call.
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
    // S_FALSE is a success code, so a host that tests only for failure does not notice a refused
    // item.
    return S_FALSE;
}

HRESULT CCursorAnimation::CursorClick(int x, int y) {
    const auto source = m_input.Get();
    const auto info = source ? Describe(*source) : std::nullopt;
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
    // From points to pixels: with 1440 points shown on 2880 pixels, a click at 100 is kept as 200.
    // The position still counts from the desktop's corner; DrawAnimation sets it against the
    // picture's origin.
    const Point click = scale.ToPixels({x, y});
    if (scale.x != 0) ZRLogEx(L"[CCursorAnimation::CursorClick] fix xPos:%d", static_cast<int>(click.x));
    if (scale.y != 0) ZRLogEx(L"[CCursorAnimation::CursorClick] fix yPos:%d", static_cast<int>(click.y));
    m_animation.Click(click);
    return S_OK;
}

HRESULT CCursorAnimation::Control(int code, void* arg) {
    const auto source = m_input.Get();
    if (!source) return E_FAIL;
    // Handled here and not forwarded. Other codes go on to the source, with or without an
    // argument, and its answer is not reported.
    if (code == CAPTURESTREAM_CONTROL_CLEAR_ANIMATION) {
        m_animation.Clear();
        return S_OK;
    }
    if (arg) KeepPlacement(code, arg);
    SendControl(source.Get(), code, arg);
    return S_OK;
}

// Runs on the thread of whoever sends the control, while the consumer reads the same fields at
// each frame, hence the lock. What `arg` points to depends on the code: a rectangle for the crop,
// an int for the other three, so `value` is read only in those cases.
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

void CCursorAnimation::DrawInto(ICaptureStreamEx& source, const MEDIA_FRAME& frame) {
    const StreamInfo info = Describe(source).value_or(StreamInfo{});
    const bool wasWiped = m_canvas.Begin(frame, info.fourcc);
    const bool drawsCursor = !m_bSourceDrawsCursor && m_canvas.CanDraw();
    // A frame with the same pts is taken as the same picture lent again, which already carries its
    // cursor. For pts 500, 500, 533 the cursor is drawn, left alone and drawn, unless Begin
    // reports that the second was wiped.
    const bool isNew = drawsCursor && std::exchange(m_lastCursorPts, frame.pts) != frame.pts;
    if (isNew) m_cursor.Refresh(ScreenId());
    const Point origin = OriginOf(info);
    DrawAnimation(origin);
    // Drawn after the animation, so that the cursor lies on top of it.
    if (drawsCursor && (isNew || wasWiped)) m_cursor.Draw(m_canvas, PointScale::Of(info), origin);
    m_canvas.End();
}

// Adds up in points and scales once at the end: a screen at 1440, not moved, with a crop at 100
// and two pixels to the point, begins at (1440 + 0 + 100) x 2 = 3080.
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
    // A click left of or above the picture lies outside it, for instance on another display: with
    // the origin at (2880, 0), one at (2000, 300) is skipped.
    if (!step || step->click.x < origin.x || step->click.y < origin.y) return;
    const Point corner = step->Corner(origin);
    // The RGB mixer cannot cut at the left or the top, and a shifted image would point at the wrong place.
    if (m_canvas.IsRgb() && (corner.x < 0 || corner.y < 0)) return;
    m_canvas.Draw(step->Image(), corner);
}
