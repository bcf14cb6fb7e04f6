#pragma once

#include <string>

#include "Common/Media/ClickAnimation.h"
#include "Common/Media/ClickSound.h"
#include "Interface/Streams.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureBase/FilterInput.h"

/// Shows clicks. Behind a "BGRA" stream it draws the click animation and the cursor; behind a "PCM " stream it mixes
/// the click sound in. Clicks and animation items may come from any thread; the sound is set before Start. A new input
/// may come at any time, from any thread: the next frame comes from it, while a frame already lent goes back to the
/// input that lent it. Without an input it fails all but SetInputStream, as it did before it had one.
class CCursorSource final : public scombase::Component<ICaptureStream, ICaptureFilter, ICursorAction> {
public:
    HRESULT Init() override;
    HRESULT Start() override;
    MEDIA_FRAME* LockFrame() override;
    HRESULT UnlockFrame(MEDIA_FRAME* frame) override;
    StreamInfo* GetStreamInfo() override;

    HRESULT SetInputStream(ICaptureStream* source) override;
    HRESULT GetOutputStream(ICaptureStream** out) override;

    HRESULT AddClickAnimationItem(void* dib, int ms) override;
    HRESULT AddClickVoiceFile(const wchar_t* path) override;
    HRESULT Click(int x, int y) override;

private:
    void LoadWave(ICaptureStream& source);
    /// A copy of the picture with the overlays, or the picture itself if it is no whole bitmap.
    MEDIA_FRAME* Overlaid(MEDIA_FRAME& picture, const StreamInfo& info);

    FilterInput<ICaptureStream> m_input{Identity(), L"[Cursor-Source]"};
    ClickAnimation m_animation;
    std::wstring m_soundPath;
    ClickSound m_sound;

    // The consumer's.
    OwnedFrame m_canvas;
    MEDIA_FRAME* m_pBorrowed = nullptr;  ///< The source's picture, while m_canvas is lent in its place.
};
