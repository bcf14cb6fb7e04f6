#pragma once

#include <string>

#include "Interface/Engines.h"
#include "ScreenCapture/CaptureEngine/CAudioCapture.h"
#include "ScreenCapture/CaptureEngine/CColorConverterSource.h"
#include "ScreenCapture/CaptureEngine/CCursorSource.h"
#include "ScreenCapture/CaptureEngine/CVideoCapture.h"

/// The older engine. Its own thread hands what the two capture threads have encoded to a container plug-in:
///
///     screen -> cursor filter -> colour converter -> video capture --+--> container
///     system sound or silence -> cursor filter ----> audio capture --+
///                                      microphone ---^
///
/// The host makes one call at a time. Streams and encode parameters cannot be changed during a recording.
class CCaptureEngine final : public scombase::Component<ICaptureEngine>, private BaseThread {
public:
    CCaptureEngine() : BaseThread("older engine") {}
    ~CCaptureEngine() override;

    HRESULT Init() override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT SetScreenCapturer(IUnknown* source, signed char drawCursor) override;
    HRESULT SetAudioCapturer(IUnknown* source) override;
    HRESULT SetEncodeParam(const EncodeParam* param) override;
    HRESULT SetOutputFile(const wchar_t* path) override;
    HRESULT SetCropRect(tagRECT rect) override;
    HRESULT SetCaptureCallback(CaptureMessageCallback, void*) override { return S_OK; }
    HRESULT AddClickAnimationItem(void* dib, int ms) override;
    HRESULT AddClickVoiceFile(const wchar_t* path) override;
    HRESULT CursorClick(int x, int y) override;

private:
    /// What serves one recording. Stop lets it go, and Init makes it anew.
    struct Helpers {
        ComPtr<ICaptureStream> screen;
        ComPtr<ICaptureStream> systemAudio;
        ComPtr<ICaptureStream> microphone;
        ComPtr<CCursorSource> videoCursor = MakeComponent<CCursorSource>();
        ComPtr<CCursorSource> audioCursor = MakeComponent<CCursorSource>();
        ComPtr<CColorConverterSource> converter = MakeComponent<CColorConverterSource>();
        std::optional<CVideoCapture> video{std::in_place};
        std::optional<CAudioCapture> audio{std::in_place};
    };

    bool CanBeSetUp() const { return m_pHelpers && !m_file; }

    // The steps of Start. The first two complete `param` with what is really recorded.
    bool PrepareAudio(EncodeParam& param);
    bool PrepareVideo(EncodeParam& param);
    bool CreateFile(const EncodeParam& param);
    bool StartThreads();

    void ConfigureFile();
    /// False if the file is incomplete.
    bool EndRecording();
    void UnInit();

    void svc() override;
    bool WaitForVideo();
    /// One frame of each kind. False if there was none.
    bool WriteReadyFrames();

    EncodeParam m_param{};
    std::wstring m_path;
    SoundFormat m_silentFormat{44100, 2};
    bool m_bNeedsSoundTrack = false;  ///< A microphone or a click sound was given.

    std::optional<ContainerFile> m_file;  ///< From Start to Stop.
    bool m_bRecordsAudio = false;
    std::unique_ptr<Helpers> m_pHelpers = std::make_unique<Helpers>();
};
