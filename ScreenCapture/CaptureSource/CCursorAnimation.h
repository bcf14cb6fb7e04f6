#pragma once

#include "Common/Media/ClickAnimation.h"
#include "Common/Text/AppFolder.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"
#include "ScreenCapture/CaptureSource/CursorPainter.h"

/// Passes a video stream on, with the cursor and an animation at each click drawn into its frames.
///
/// Clicks, items and controls may come from any thread, and so may a new source: the next frame comes from it, while a
/// frame already lent goes back to the source that lent it.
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
    /// The source for one call; if there is none, logs that `operation` failed.
    ComPtr<ICaptureStreamEx> Source(const wchar_t* operation) const;
    HRESULT AddItem(const wchar_t* operation, const BITMAPINFOHEADER* header, const uint8_t* bits, int ms);
    void KeepPlacement(int code, const void* arg);

    void DrawInto(ICaptureStreamEx& source, const MEDIA_FRAME& frame);
    /// Where the source's pictures begin, in pixels from the desktop's corner.
    Point OriginOf(const StreamInfo& info);
    int ScreenId();
    void DrawAnimation(Point origin);

    FilterInput<ICaptureStreamEx> m_input{Identity(), L"[CCursorAnimation]"};
    CCritical m_sourceLock;  ///< Held while a new input is taken with the answer below. No stream is called under it.
    std::atomic<bool> m_bSourceDrawsCursor = false;  ///< Written with the input, under the lock; read without.
    const AppLibrary m_bitmapLibrary{L"ZR_ImageProc.dylib"};
    ClickAnimation m_animation;

    CCritical m_placementLock;
    tagRECT m_crop GUARDED_BY(m_placementLock) = {};
    Point m_screenOrigin GUARDED_BY(m_placementLock);  ///< In points.
    int m_screenId GUARDED_BY(m_placementLock) = 0;    ///< The index of the recorded display.

    // The consumer's.
    Canvas m_canvas;
    CursorPainter m_cursor;
    int64_t m_lastCursorPts = -1;
};
