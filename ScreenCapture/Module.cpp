// The class table, the creation functions and the module's entry points.

#include <initializer_list>

#include "Common/ComSupport/CFactory.h"
#include "Common/Media/Ffmpeg.h"
#include "Interface/ScreenCapture.h"
#include "ScreenCapture/CaptureAudioMixer/CCaptureAudioMixer.h"
#include "ScreenCapture/CaptureBase/Clock.h"
#include "ScreenCapture/CaptureEngine/CCaptureEngine.h"
#include "ScreenCapture/CaptureEngineEx/CCaptureEngineEx.h"
#include "ScreenCapture/CaptureLossConverter/CCaptureLossConverter.h"
#include "ScreenCapture/CaptureMuxer/CLocalFileMuxerMgr.h"
#include "ScreenCapture/CaptureMuxer/CaptureMetaDataGet.h"
#include "ScreenCapture/CapturePlayer/CCapturePlayer.h"
#include "ScreenCapture/CaptureSource/CCaptureMgrEx.h"
#include "ScreenCapture/CaptureSource/CCursorAnimation.h"
#include "ScreenCapture/CaptureSource/CDesktopCaptureMgr.h"

namespace {

// Runs as the module is loaded, before a host can call any of its functions.
[[gnu::constructor]] void initializer() {
    InitDll();
}

// The counterpart of initializer(), run as the module is unloaded or the process ends.
[[gnu::destructor]] void finalizer() {
    RestoreFfmpegLog();
}

// Makes a component and passes its one reference to the caller, as the object's IUnknown. `result`
// may be null, and is written only after the object exists: if the making throws, it keeps its old
// value.
template <class T>
IUnknown* Create(HRESULT* result) {
    IUnknown* identity = MakeComponent<T>().Detach()->Identity();
    if (result) *result = S_OK;
    return identity;
}

/// For the classes that keep time: each creation is another chance to load a clock that was missing at start-up.
template <class T>
IUnknown* CreateWithClock(HRESULT* result) {
    // This comes before the object is made, so that its constructor already finds a clock that has
    // now been loaded. InitDll therefore runs many times in one process and has to bear that.
    InitDll();
    return Create<T>(result);
}

// The classes that DllGetClassObject can offer by CLSID, each with the function that makes it. A
// new class needs a line here besides its creation function; without one it can be made only by
// calling that function directly. The list has static storage, and so has the array behind it, so
// references to its entries stay valid while the module is loaded.
constexpr std::initializer_list<CFactoryTemplate> g_Templates = {
    {L"Create CDesktopCaptureMgr", &CLSID_CDesktopCaptureMgr, CDesktopCaptureMgr_CreateInstance},
    {L"Create CCaptureMgrEx", &CLSID_CCaptureMgrEx, CCaptureMgrEx_CreateInstance},
    {L"Create CCursorAnimation", &CLSID_CCaptureVideoAnimation, CCursorAnimation_CreateInstance},
    {L"Create CCaptureEngine", &CLSID_CCaptureEngine, CCaptureEngine_CreateInstance},
    {L"Create CCaptureEngineEx", &CLSID_CCaptureEngineEx, CCaptureEngineEx_CreateInstance},
    {L"Create CLocalFileMuxerMgr", &CLSID_CLocalFileMuxerMgr, CLocalFileMuxerMgr_CreateInstance},
    {L"Create CCapturePlayer", &CLSID_CCapturePlayer, CCapturePlayer_CreateInstance},
    {L"Create CCaptureLossConverter", &CLSID_CCaptureLossConverter, CCaptureLossConverter_CreateInstance},
    {L"Create CCaptureAudioMixer", &CLSID_CCaptureAudioMixer, CCaptureAudioMixer_CreateInstance},
    {L"Create CCaptureMetaDataGet", &CLSID_CCaptureMetaDataGet, CaptureMetaData::CreateInstance},
};

}  // namespace

// The unnamed argument is COM's outer object for aggregation. It is ignored here and in the
// functions below, so the new object always stands on its own.
IUnknown* CDesktopCaptureMgr_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CDesktopCaptureMgr>(result);
}

IUnknown* CCaptureMgrEx_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCaptureMgrEx>(result);
}

// The table lists this class under CLSID_CCaptureVideoAnimation, whose name differs from that of
// the class.
IUnknown* CCursorAnimation_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCursorAnimation>(result);
}

IUnknown* CCaptureEngine_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCaptureEngine>(result);
}

IUnknown* CCaptureEngineEx_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCaptureEngineEx>(result);
}

IUnknown* CLocalFileMuxerMgr_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CLocalFileMuxerMgr>(result);
}

IUnknown* CCapturePlayer_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCapturePlayer>(result);
}

IUnknown* CCaptureLossConverter_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCaptureLossConverter>(result);
}

IUnknown* CCaptureAudioMixer_CreateInstance(IUnknown*, HRESULT* result) {
    return CreateWithClock<CCaptureAudioMixer>(result);
}

// The one class here that is made without the clock: it goes through Create directly, and so does
// not call InitDll.
IUnknown* CaptureMetaData::CreateInstance(IUnknown*, HRESULT* result) {
    return Create<CaptureMetaDataGet>(result);
}

// The lookup is left to CFactory, with g_Templates as the whole choice.
HRESULT DllGetClassObject(const GUID& rclsid, const GUID& riid, void** ppv) {
    return CFactory::GetClassObject(g_Templates, rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() {
    return S_OK;
}

// Nothing is registered, and success is reported all the same, so an installer that calls this can
// go on. DllUnregisterServer has likewise nothing to undo.
HRESULT DllRegisterServer() {
    return S_OK;
}

HRESULT DllUnregisterServer() {
    return S_OK;
}
