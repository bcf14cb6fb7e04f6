/*
 * Builds a flat list of recordable devices and turns an entry of it into a stream or a level
 * meter. A refresh empties m_devices and fills it anew from the external manager, the sound system
 * and one desktop entry, so a position from before a refresh means nothing after it. The host
 * reads entries by position and passes one back, and its type then decides which source is made.
 * External entries need the shared external manager, which is created at the first refresh that
 * wants it.
 */
#include "ScreenCapture/CaptureSource/CCaptureMgrEx.h"

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "Interface/Identifiers.h"
#include "ScreenCapture/CaptureBase/CreationEntry.h"
#include "ScreenCapture/CaptureSource/CCaptureAudioVolumeMAC.h"
#include "ScreenCapture/CaptureSource/CMACAudioCapture.h"

using Platform::SoundDevice;

INLECaptureMgr* g_pNLEGaptureMgr = nullptr;

namespace {

/// The kinds of RefreshDevicesEx. Any other lists everything.
enum RefreshKind { kAudioOnly = 1, kExternalAndAudio = 2, kAudioAndDesktop = 3 };

/// The external manager's kinds of device, in the order of our types from CAPTURE_DEVICE_EXTERNAL_FIRST on.
constexpr std::array kExternalKinds{1, 3, 6, 4, 5};

// The position in kExternalKinds is the offset from the first external type: kind 6 stands third,
// so it becomes CAPTURE_DEVICE_EXTERNAL_FIRST + 2. A kind that is not in the table, such as 2,
// gives nothing, and the refresh leaves that device out.
std::optional<CaptureDeviceType> TypeOfExternal(int kind) {
    const auto found = std::ranges::find(kExternalKinds, kind);
    if (found == kExternalKinds.end()) return std::nullopt;
    return static_cast<CaptureDeviceType>(CAPTURE_DEVICE_EXTERNAL_FIRST + (found - kExternalKinds.begin()));
}

bool IsExternal(const _CaptureDeviceInfo& device) {
    return device.type >= CAPTURE_DEVICE_EXTERNAL_FIRST && device.type <= CAPTURE_DEVICE_EXTERNAL_LAST;
}

bool IsAudio(const _CaptureDeviceInfo& device) {
    return device.type == CAPTURE_DEVICE_SYSTEM_AUDIO || device.type == CAPTURE_DEVICE_MICROPHONE;
}

// Whatever is not a microphone counts as output, so callers check IsAudio first.
EAudioDeviceType SideOf(const _CaptureDeviceInfo& device) {
    return device.type == CAPTURE_DEVICE_MICROPHONE ? AUDIO_DEVICE_INPUT : AUDIO_DEVICE_OUTPUT;
}

/// Null after a failure, which is logged. The next call tries again.
INLECaptureMgr* CreateCaptureNLEMgr() {
    // Held through creation and InitInstance, so that two threads cannot each make a manager.
    static CCritical creationLock;
    const CSingleLock lock(creationLock);
    if (g_pNLEGaptureMgr) return g_pNLEGaptureMgr;

    const CreationEntry entry;
    auto manager = entry.Create<INLECaptureMgr>(CLSID_NLECaptureMgr);
    if (!manager) {
        ZRLogEx(L"Error: CCaptureMgrEx %ls failed", entry.HasLibrary() ? L"fnZRCreateInstance" : L"LoadLibrary");
    } else if (manager->InitInstance() != S_OK) {
        ZRLogEx(L"Error: CCaptureMgrEx InitInstance failed");
    } else {
        // Only an initialised manager reaches the global, which takes over its reference here.
        g_pNLEGaptureMgr = manager.Detach();
    }
    return g_pNLEGaptureMgr;
}

HRESULT CreateDesktopSource(IUnknown** out) {
    ICaptureStream* stream = CreateAVFCaptureStream(0);
    return stream ? Answer(out, stream) : E_FAIL;
}

HRESULT CreateAudioCaptureSource(const _CaptureDeviceInfo& device, IUnknown** out) {
    const std::wstring id(FieldText(device.id));
    ZRLogEx(L"[CCaptureMgrEx] ==== CreateAudioCaptureSource Create %ls Audio Id: %ls, Name: %ls",
            device.type == CAPTURE_DEVICE_MICROPHONE ? L"Microphone" : L"Speaker", id.c_str(),
            std::wstring(FieldText(device.name)).c_str());

    ComPtr<ICaptureStream> stream = MakeComponent<CMACAudioCapture>(SideOf(device), id.c_str());
    if (Failed(stream->Init())) {
        ZRLogEx(L"[CCaptureMgrEx] Error: CreateMacCaptureSource Audio Capture Init Failed");
        return E_FAIL;
    }
    return Answer(out, stream.Detach());
}

}  // namespace

// The external manager is shared and outlives this object, so the host's callback is withdrawn
// from it first.
CCaptureMgrEx::~CCaptureMgrEx() {
    ZRLogEx(L"CCaptureMgrEx::~CCaptureMgrEx");
    if (m_pExternalManager) m_pExternalManager->SetCallback(nullptr, nullptr);
    m_playThrough.DestroyDevice();
    ZRLogEx(L"CCaptureMgrEx::~CCaptureMgrEx end");
}

// The microphone switch governs both kinds of audio, since RefreshAudioDevices adds system sound
// as well. The desktop entry is added whatever the switches say, and after the log, so it is last
// in the list and is not logged.
HRESULT CCaptureMgrEx::RefreshDevices() {
    m_devices.clear();
    if (!m_disabledKinds[RECORD_TYPE_WEBCAM]) RefreshExternalDevices();
    if (!m_disabledKinds[RECORD_TYPE_MICROPHONE]) RefreshAudioDevices();
    LogDevices(L"Info: CCaptureMgrEx RefreshDevices: Type: %d Name: %ls");
    AddDeskTopDevices();
    return S_OK;
}

// Takes no notice of the switches of EnableDeviceRefreshKind. Audio is listed for every kind; 1
// leaves out the external devices and the desktop, 2 the desktop, 3 the external devices, and any
// other number nothing.
HRESULT CCaptureMgrEx::RefreshDevicesEx(int kind) {
    m_devices.clear();
    if (kind != kAudioOnly && kind != kAudioAndDesktop) RefreshExternalDevices();
    RefreshAudioDevices();
    if (kind != kAudioOnly && kind != kExternalAndAudio) AddDeskTopDevices();
    LogDevices(L"Info: CCaptureMgrEx RefreshDevices: type:%d name:%ls");
    return S_OK;
}

HRESULT CCaptureMgrEx::EnableDeviceRefreshKind(NLEScreenRecordingStreamType kind, int enable) {
    // The cast turns a negative kind into a huge number, so this one test holds the index within 0
    // to 31.
    if (static_cast<size_t>(kind) >= m_disabledKinds.size()) return S_FALSE;
    m_disabledKinds[kind] = enable == 0;
    return S_OK;
}

HRESULT CCaptureMgrEx::GetDeviceCount(int* count) {
    return Answer(count, static_cast<int>(m_devices.size()));
}

HRESULT CCaptureMgrEx::GetDevice(int index, _CaptureDeviceInfo* device) {
    return index >= 0 && index < std::ssize(m_devices) ? Answer(device, m_devices[index]) : E_FAIL;
}

HRESULT CCaptureMgrEx::CreateCaptureStream(const _CaptureDeviceInfo* device, IUnknown** out) {
    if (!device || !out) return E_FAIL;
    ZRLogEx(L" ");
    if (device->type == CAPTURE_DEVICE_DESKTOP) return CreateDesktopSource(out);
    // Here index is the external manager's own number, not a position in m_devices.
    if (IsExternal(*device)) return m_pExternalManager ? m_pExternalManager->CreateCapture(device->index, out) : E_FAIL;
    if (!IsAudio(*device)) {
        ZRLogEx(L"[CCaptureMgrEx] Error: CreateAudioCaptureSource Audio Source Device Type error");
        return E_FAIL;
    }
    m_playThrough.CheckAndChangeDevice(*device);
    return CreateAudioCaptureSource(*device, out);
}

HRESULT CCaptureMgrEx::CreateCaptureStreamDesktop(const _CaptureDeviceInfo* device, IUnknown** out) {
    if (!device || !out) return E_FAIL;
    if (device->type == CAPTURE_DEVICE_DESKTOP) return CreateDesktopSource(out);
    ZRLogEx(L"Error: [CCaptureMgrEx] CreateCaptureStreamDesktop Failed DeviceType Is Not Desktop");
    return E_FAIL;
}

HRESULT CCaptureMgrEx::GetAudioDeviceVolume(const _CaptureDeviceInfo* device, ICaptureAudioVolume** out) {
    if (!device || !out || !IsAudio(*device)) return E_FAIL;
    // The meter goes out closed: the caller has to Init it, which opens the device, before Start.
    auto meter = MakeComponent<CCaptureAudioVolumeMAC>(SideOf(*device), std::wstring(FieldText(device->id)).c_str());
    m_playThrough.CheckAndChangeDevice(*device);
    return Answer(out, meter.Detach());
}

HRESULT CCaptureMgrEx::SetCallback(CaptureMessageCallback callback, void* user) {
    m_fnCallback = callback;
    m_pUser = user;
    // Before the first refresh there may be no external manager; the pair is then kept, and
    // RefreshExternalDevices passes it on. That interface takes the user pointer first.
    if (m_pExternalManager) m_pExternalManager->SetCallback(user, callback);
    return S_OK;
}

int32_t CCaptureMgrEx::GetSupportMACSystemAudioRecorder() {
    return isSupportSystemAudioRecorder();
}

HRESULT CCaptureMgrEx::SetCaptureMacSystemAudioMode(int mode) {
    m_playThrough.SetSystemAudioMode(mode != 0);
    return S_OK;
}

void CCaptureMgrEx::RefreshExternalDevices() {
    if (!m_pExternalManager) m_pExternalManager = CreateCaptureNLEMgr();
    if (!m_pExternalManager) return;
    if (m_fnCallback) m_pExternalManager->SetCallback(m_pUser, m_fnCallback);

    int count = 0;
    m_pExternalManager->Refresh();
    m_pExternalManager->GetCaptureCount(&count);
    if (count < 1) ZRLogEx(L"Error: CCaptureMgrEx pNLECaptureMgr GetCaptureCount 0");

    for (int index = 0; index < count; ++index) {
        NLECaptureInfo info{};
        if (Failed(m_pExternalManager->GetCaptureInfo(index, &info))) continue;
        const auto type = TypeOfExternal(info.kind);
        if (!type) continue;
        // AddDevice fills in the name as id and the position as index, and both are then replaced
        // by the manager's own values. If its device 1 of three is skipped, the entries carry
        // index 0 and 2, which CreateCaptureStream needs to reach the right one. The reference is
        // good only until the next AddDevice, which may move the vector's contents.
        _CaptureDeviceInfo& device = AddDevice(*type, FieldText(info.name));
        SetFieldText(device.id, FieldText(info.id));
        device.index = index;
    }
}

void CCaptureMgrEx::RefreshAudioDevices() {
    launchAudioDeviceWithClassName(Platform::kSystemAudioDriverClass);
    const auto list = Platform::ListSoundDevices();
    // Without a list no audio entry is added, not even the fallback microphone, and the
    // play-through is told nothing.
    if (!list) {
        ZRLogEx(L"Error: [CCaptureMgrEx] RefreshAudioDevices AudioObjectGetPropertyData Failed");
        return;
    }
    ZRLogEx(L"Info: [CCaptureMgrEx] RefreshAudioDevices Get Audio Device Count: %d",
            static_cast<int>(list->devices.size()));

    AddMicrophones(*list);
    AddSystemAudio(*list, m_playThrough.LearnDevices(*list));
    m_playThrough.ResetDefaultDevice();
}

void CCaptureMgrEx::AddMicrophones(const Platform::SoundDeviceList& list) {
    const size_t before = m_devices.size();
    for (const SoundDevice& device : list.devices) {
        const std::wstring name = FromUtf8(device.name);
        ZRLogEx(L"Info: [CCaptureMgrEx] RefreshAudioDevices Found Audio Device Name: %ls", name.c_str());
        if (device.inputChannels == 0 || device.IsVirtual()) continue;
        AddDevice(CAPTURE_DEVICE_MICROPHONE, name);
        ZRLogEx(L"Info: [CCaptureMgrEx] RefreshAudioDevices Add Audio Input Device Name: %ls", name.c_str());
    }
    if (m_devices.size() > before) return;
    // The entry is made inside an argument of the log call, so removing the log would remove the
    // device too. It gives the host a microphone to choose even when no real input was found.
    ZRLogEx(L"Warn: [CCaptureMgrEx] RefreshAudioDevices Add Audio Input Device Name: %ls",
            AddDevice(CAPTURE_DEVICE_MICROPHONE, L"Built-in Microphone").name);
}

// At most one entry is added. The recorder comes first if the system supports it and it is
// present, then the loop device. With neither, the recorder's name is listed all the same where it
// is supported; elsewhere there is no system sound. As above, `add` does its work inside the log
// calls.
void CCaptureMgrEx::AddSystemAudio(const Platform::SoundDeviceList& list, const SoundDevice* loopDevice) {
    const auto add = [&](std::string_view name) { return AddDevice(CAPTURE_DEVICE_SYSTEM_AUDIO, FromUtf8(name)).name; };
    const auto isRecorder = [](const SoundDevice& device) { return device.NameHolds(Platform::kSystemAudioRecorder); };
    const bool isSupported = isSupportSystemAudioRecorder() != 0;
    const bool hasRecorder = isSupported && list.FindIf(isRecorder);

    if (hasRecorder || loopDevice) {
        ZRLogEx(L"Info: [CCaptureMgrEx] RefreshAudioDevices Add Audio Output Device Name: %ls",
                add(hasRecorder ? Platform::kSystemAudioRecorder : loopDevice->name));
    } else if (isSupported) {
        ZRLogEx(L"Warn: [CCaptureMgrEx] RefreshAudioDevices Add Ex Audio Output Device Name: %ls",
                add(Platform::kSystemAudioRecorder));
    }
}

void CCaptureMgrEx::AddDeskTopDevices() {
    AddDevice(CAPTURE_DEVICE_DESKTOP, L"DeskTop");
}

// The id starts as the name, and for audio that is what the stream and the meter are given. The
// index starts as the position: the fourth entry gets 3.
_CaptureDeviceInfo& CCaptureMgrEx::AddDevice(CaptureDeviceType type, std::wstring_view name) {
    _CaptureDeviceInfo device{.type = type, .index = static_cast<int32_t>(m_devices.size())};
    SetFieldText(device.name, name);
    SetFieldText(device.id, name);
    return m_devices.emplace_back(device);
}

void CCaptureMgrEx::LogDevices(const wchar_t* format) const {
    for (const _CaptureDeviceInfo& device : m_devices) ZRLogEx(format, device.type, device.name);
    ZRLogEx(L" ");
}
