#include "ScreenCapture/CaptureLossConverter/CCaptureLossConverter.h"

#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"

namespace {

constexpr int kNoSideData = -1;
constexpr uint32_t kPausePollMs = 50;
constexpr int kDone = 100;

}  // namespace

CCaptureLossConverter::~CCaptureLossConverter() {
    StopThread();
}

HRESULT CCaptureLossConverter::SetPath(std::wstring& setting, const wchar_t* path) {
    const auto accepted = AcceptPath(path);
    if (!accepted) ZRLogEx(L"[CCaptureLossConverter]Error: the path is missing or too long");
    const CSingleLock lock(m_settingsLock);
    setting = accepted.value_or(L"");
    return accepted ? S_OK : E_FAIL;
}

HRESULT CCaptureLossConverter::SelectStream(int index) {
    if (index < kNoSideData || index >= ConversionSettings::kSelectable) return S_FALSE;
    const CSingleLock lock(m_settingsLock);
    if (index == kNoSideData) {
        m_settings.noSideData = true;
    } else {
        m_settings.selected.set(index);
    }
    return S_OK;
}

HRESULT CCaptureLossConverter::SetCallback(void* user, CaptureConvertCallback callback) {
    const CSingleLock lock(m_settingsLock);
    m_pUser = user;
    m_fnCallback = callback;
    return S_OK;
}

HRESULT CCaptureLossConverter::Start() {
    ZRLogEx(L"[CCaptureLossConverter]Start Convert");
    if (IsCurrentThread() || m_bConverting.exchange(true)) {
        ZRLogEx(L"[CCaptureLossConverter]Error: a conversion is still running");
        return E_FAIL;
    }
    // A host that has just heard of the end may be here before the thread has returned.
    Wait(INFINITE);
    {
        const CSingleLock lock(m_settingsLock);
        m_started = m_settings;
    }
    if (BaseThread::Start()) return S_OK;
    m_bConverting = false;
    return E_FAIL;
}

HRESULT CCaptureLossConverter::Cancel() {
    StopThread();
    return S_OK;
}

HRESULT CCaptureLossConverter::Pause() {
    m_bPaused = true;
    return S_OK;
}

HRESULT CCaptureLossConverter::Resume() {
    m_bPaused = false;
    m_resumeEvent.Set();
    return S_OK;
}

void CCaptureLossConverter::svc() {
    ZRLogEx(L"[CCaptureLossConverter]Convert thread start!!!!!!!!!!!");
    Report(CAPTURE_CONVERT_MESSAGE_START);
    std::optional<CaptureConvertError> error;
    if (!Guarded("the converter", [&] { error = Convert(); })) error = CAPTURE_CONVERT_ERROR_WRITE_HEADER;
    if (!error) Report(CAPTURE_CONVERT_MESSAGE_PROGRESS, kDone);

    // The host may release the converter when it hears the last event, so no member is touched after it.
    m_bConverting = false;
    if (error) return Report(CAPTURE_CONVERT_MESSAGE_ERROR, *error);
    Report(CAPTURE_CONVERT_MESSAGE_END);
    ZRLogEx(L"[CCaptureLossConverter]Convert thread end");
}

std::optional<CaptureConvertError> CCaptureLossConverter::Convert() {
    Conversion conversion(m_started);
    if (const auto error = conversion.Begin()) return error;
    CopyPackets(conversion);
    return conversion.Finish();
}

void CCaptureLossConverter::CopyPackets(Conversion& conversion) {
    int reported = 0;
    while (!IsAborted()) {
        if (m_bPaused) {
            m_resumeEvent.Wait(kPausePollMs);
            continue;
        }
        if (!conversion.CopyPacket()) return;
        if (conversion.Percent() == reported) continue;
        reported = conversion.Percent();
        Report(CAPTURE_CONVERT_MESSAGE_PROGRESS, reported);
    }
}

void CCaptureLossConverter::Report(CaptureConvertMessage event, long value) {
    std::unique_lock lock(m_settingsLock);
    const CaptureConvertCallback callback = m_fnCallback;
    void* const user = m_pUser;
    lock.unlock();
    if (callback) callback(user, event, value, 0);
}
