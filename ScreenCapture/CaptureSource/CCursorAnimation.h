#pragma once

#include "Common/Media/ClickAnimation.h"
#include "Common/Text/AppFolder.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"
#include "ScreenCapture/CaptureSource/CursorPainter.h"

/// Passes a video stream on, with the cursor and an animation at each click drawn into its frames.
///
/// The source is set before the filter is handed to its consumer. Clicks, items and controls may come from any thread.
class CCursorAnimation final
    : public scombase::Component<ICaptureStreamEx, ICaptureVideoAnimation, ICaptureStreamControl,
                                 ICaptureStreamProperty, ICaptureVideoAnimationEx> {
public:
    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT LockFrame(MEDIA_FRAME** frame) override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    HRESULT GetStreamInfo(StreamInfo* info) override;

    HRESULT SetInputStream(IUnknown* source) override;
    HRESULT GetOutputStream(IUnknown** out) override;
    HRESULT AddClickAnimationItem(void* dib, int ms) override;
    HRESULT AddClickAnimationItemEx(const wchar_t* path, int ms) override;
    HRESULT CursorClick(int x, int y) override;

    HRESULT Control(int code, void* arg) override;
    HRESULT GetProperty(CaptureStreamPropertyEnum which, _CaptureStreamProperty* property) override;

private:
    /// If not, logs that `operation` failed.
    bool HasSource(const wchar_t* operation) const;
    HRESULT AddItem(const wchar_t* operation, const BITMAPINFOHEADER* header, const uint8_t* bits, int ms);
    void KeepPlacement(int code, const void* arg);

    void DrawInto(const MEDIA_FRAME& frame);
    /// Where the source's pictures begin, in pixels from the desktop's corner.
    Point OriginOf(const StreamInfo& info);
    int ScreenId();
    void DrawAnimation(Point origin);

    ComPtr<ICaptureStreamEx> m_pSrcStream;
    SourceLinks m_links{Identity(), L"[CCursorAnimation]"};
    bool m_bSourceDrawsCursor = false;
    const AppLibrary m_bitmapLibrary{L"ZR_ImageProc.dylib"};
    ClickAnimation m_animation;

    CCritical m_placementLock;
    tagRECT m_crop{};
    Point m_screenOrigin;  ///< In points.
    int m_screenId = 0;    ///< The index of the recorded display.

    // The consumer's.
    Canvas m_canvas;
    CursorPainter m_cursor;
    int64_t m_lastCursorPts = -1;
};
