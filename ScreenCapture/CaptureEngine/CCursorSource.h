#pragma once

#include <string>

#include "Common/Media/ClickAnimation.h"
#include "Common/Media/ClickSound.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/SourceLinks.h"

/// Shows clicks. Behind a "BGRA" stream it draws the click animation and the cursor; behind a "PCM " stream it mixes
/// the click sound in. Clicks and animation items may come from any thread; input and sound are set before Start.
class CCursorSource final : public scombase::Component<ICaptureStream, ICaptureFilter, ICursorAction> {
public:
    HRESULT Init() override;
    HRESULT Start() override;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    StreamInfo* GetStreamInfo() override { return m_pSrcStream ? m_pSrcStream->GetStreamInfo() : nullptr; }

    HRESULT SetInputStream(ICaptureStream* source) override;
    HRESULT GetOutputStream(ICaptureStream** out) override;

    HRESULT AddClickAnimationItem(void* dib, int ms) override;
    HRESULT AddClickVoiceFile(const wchar_t* path) override;
    HRESULT Click(int x, int y) override;

private:
    void LoadWave();
    /// A copy of the picture with the overlays, or the picture itself if it is no whole bitmap.
    MEDIA_FRAME* Overlaid(MEDIA_FRAME& picture, const StreamInfo& info);

    ComPtr<ICaptureStream> m_pSrcStream;
    SourceLinks m_links{Identity(), L"[Cursor-Source]"};
    ClickAnimation m_animation;
    std::wstring m_soundPath;
    ClickSound m_sound;

    // The consumer's.
    OwnedFrame m_canvas;
    MEDIA_FRAME* m_pBorrowed = nullptr;  ///< The source's picture, while m_canvas is lent in its place.
};
