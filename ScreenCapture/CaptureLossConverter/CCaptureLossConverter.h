#pragma once

#include "Common/Threading/BaseThread.h"
#include "Interface/Files.h"
#include "Interface/Unknown.h"
#include "ScreenCapture/CaptureLossConverter/Conversion.h"

/// Runs a Conversion on a thread of its own and reports on it. Every operation may be called from any thread; paths and
/// the selection count as they were at Start.
class CCaptureLossConverter final : public scombase::Component<ICaptureLossConverter>, private BaseThread {
public:
    CCaptureLossConverter() : BaseThread("sc-converter") {}
    ~CCaptureLossConverter() override;

    HRESULT Init() override { return S_OK; }
    HRESULT SetInputFile(const wchar_t* path) override { return SetPath(m_settings.inputPath, path); }
    HRESULT SetOutputFile(const wchar_t* path) override { return SetPath(m_settings.outputPath, path); }
    HRESULT SelectStream(int index) override;
    HRESULT SetCallback(void* user, CaptureConvertCallback callback) override;
    HRESULT Start() override;
    HRESULT Cancel() override;
    HRESULT Pause() override;
    HRESULT Resume() override;

private:
    void svc() override;
    HRESULT SetPath(std::wstring& setting, const wchar_t* path);
    std::optional<CaptureConvertError> Convert();
    void CopyPackets(Conversion& conversion);
    void Report(CaptureConvertMessage event, long value = 0);

    CCritical m_settingsLock;
    ConversionSettings m_settings;
    CaptureConvertCallback m_fnCallback = nullptr;
    void* m_pUser = nullptr;

    std::atomic<bool> m_bConverting = false;  ///< From Start until just before the last event.
    ConversionSettings m_started;             ///< The thread's own while it runs.
    std::atomic<bool> m_bPaused = false;
    posix_event m_resumeEvent;
};
