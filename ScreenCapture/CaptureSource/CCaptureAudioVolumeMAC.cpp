#include "ScreenCapture/CaptureSource/CCaptureAudioVolumeMAC.h"

#include <chrono>

#include "Common/Media/SoundFormat.h"
#include "ScreenCapture/CaptureBase/Clock.h"

namespace {

/// A host's interval counts fifths of the sixtieths of a second that TickCount does.
constexpr int kIntervalsPerTick = 5;

/// The meter needs no capture clock, and so does without one that is missing.
int64_t TickCount() {
    using std::chrono::nanoseconds;
    const nanoseconds now = g_IsInitBaseOk ? nanoseconds(NowNs()) : std::chrono::steady_clock::now().time_since_epoch();
    return duration_cast<std::chrono::duration<int64_t, std::ratio<1, 60>>>(now).count();
}

/// 0 to 100, from the highest sample: negative ones do not count. A microphone reads 100 at 4 % of full scale, the
/// system's sound at 40 %.
int LevelOf(std::span<const float> samples, EAudioDeviceType type) {
    constexpr int kWholeScale = static_cast<int>(kFullScale);
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, sample);
    const int value = peak >= 1 ? kWholeScale - 1 : static_cast<int>(double{peak} * kWholeScale);
    return std::min(100, value * (type == AUDIO_DEVICE_INPUT ? 2500 : 250) / kWholeScale);
}

}  // namespace

CCaptureAudioVolumeMAC::CCaptureAudioVolumeMAC(EAudioDeviceType type, const wchar_t* name)
    : m_input(L"[MAC-Audio-Volume]", type, name) {}

CCaptureAudioVolumeMAC::~CCaptureAudioVolumeMAC() {
    m_input.Stop();
}

int32_t CCaptureAudioVolumeMAC::Init(int interval, CaptureMessageCallback callback, void* user) {
    if (m_input.IsOpen()) {
        ZRLogEx(L"Warn: [MAC-Audio-Volume] Init Already Initialized Device ID: %d", m_input.Id());
        return 0;
    }
    m_interval = interval;
    m_fnCallback = callback;
    m_pUser = user;
    launchAudioDeviceWithClassName(Platform::kSystemAudioDriverClass);
    if (!m_input.Open([this](const Platform::SoundBlock& block) { OnBlock(block); })) return 0;
    ZRLogEx(L"Info: [MAC-Audio-Volume] Init %ls Audio Device ID: %d OK", m_input.Side(), m_input.Id());
    return 1;
}

HRESULT CCaptureAudioVolumeMAC::Start() {
    m_lastReport = TickCount();
    return m_input.Start() ? S_OK : E_FAIL;
}

HRESULT CCaptureAudioVolumeMAC::Stop() {
    m_input.Stop();
    ZRLogEx(L"Info: [MAC-Audio-Volume] Stop %ls Audio Device ID: %d", m_input.Side(), m_input.Id());
    return S_OK;
}

void CCaptureAudioVolumeMAC::OnBlock(const Platform::SoundBlock& block) {
    const int64_t now = TickCount();
    if (!m_fnCallback || now - m_lastReport < m_interval / kIntervalsPerTick) return;
    m_lastReport = now;
    // Last of all, since the meter may be gone after it.
    m_fnCallback(m_pUser, CAPTURE_MESSAGE_AUDIO_VOLUME, LevelOf(block.Channel(0), m_input.Type()), 0);
}
