// On real servers, but with a streaming screen source that fails.

#include <gmock/gmock.h>

#include "Common/Media/StreamQueries.h"
#include "ScreenCapture/CaptureEngine/CCaptureEngine.h"
#include "ScreenCapture/CaptureSource/CDesktopCaptureMgr.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/XServer.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

// Shared with the wrapped factory at the end of the file. Each test gets a fresh stream, and a
// null pointer here makes the factory return null.
ComPtr<ScriptedStream> g_pStreamingSource;

class DesktopManager : public testing::Test {
protected:
    // Init of the streaming source fails, so the manager has to go on to its other way of reading
    // the screen.
    DesktopManager() {
        g_pStreamingSource = MakeComponent<ScriptedStream>(StreamInfo{});
        g_pStreamingSource->initResult = E_FAIL;
    }

    // Walks the devices by index from 0, the next index being the number found so far, until
    // GetAudioDevice gives something other than S_OK. The manager's own count has to agree with
    // that walk.
    std::vector<std::pair<EAudioDeviceType, std::wstring>> Refreshed() {
        EXPECT_EQ(m_pManager->RefreshAudioDevices(), S_OK);
        std::vector<std::pair<EAudioDeviceType, std::wstring>> list;
        for (_CaptureAudioDeviceInfo device{}; m_pManager->GetAudioDevice(std::ssize(list), &device) == S_OK;) {
            EXPECT_STREQ(device.name, device.id);
            list.emplace_back(device.type, device.name);
        }
        EXPECT_EQ(m_pManager->GetAudioDeviceCount(), std::ssize(list));
        return list;
    }

    ComPtr<CDesktopCaptureMgr> m_pManager = MakeComponent<CDesktopCaptureMgr>();
    ComPtr<IUnknown> m_pStream;
};

TEST_F(DesktopManager, FallsBackToScreenshotsWhichRecordToo) {
    XServer display;
    display.DrawPatches();
    ASSERT_EQ(m_pManager->CreateDesktopCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, m_pStream.Put()), S_OK);
    EXPECT_THAT(g_pStreamingSource->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_SET_COLOR));
    // Detach gives up the pointer without releasing it, so Release drops the test's own reference
    // and returns what is left. A reference still held by the manager would make that 1 or more.
    EXPECT_EQ(g_pStreamingSource.Detach()->Release(), 0U) << "the stream that failed is let go";

    const TempFolder folder;
    const auto engine = MakeComponent<CCaptureEngine>();
    const EncodeParam param{};
    engine->SetScreenCapturer(m_pStream.Get(), 1);
    engine->SetEncodeParam(&param);
    engine->SetOutputFile(Wide(folder / "screenshots.mp4").c_str());
    ASSERT_EQ(engine->Start(), S_OK);
    ASSERT_EQ(engine->Stop(), S_OK);
    EXPECT_EQ(DecodeErrors(folder / "screenshots.mp4"), "");
    EXPECT_LT(PatchError(DecodePictures(folder / "screenshots.mp4").at(0)), 16);

    g_pStreamingSource = nullptr;
    // With a null stream from the factory and no X server, neither source is left and creation has
    // to fail.
    display.Kill();
    EXPECT_EQ(m_pManager->CreateDesktopCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, m_pStream.Put()), E_FAIL);
}

TEST_F(DesktopManager, ListsTheSystemSoundAndThenMicrophonesOrAStandIn) {
    SoundServer server;
    server.AddLoopback();
    const auto system = Pair(AUDIO_DEVICE_OUTPUT, L"System Audio Recorder");
    EXPECT_THAT(Refreshed(), ElementsAre(system, Pair(AUDIO_DEVICE_INPUT, L"Microphone")));

    ASSERT_EQ(m_pManager->CreateAudioCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, nullptr, m_pStream.Put()), S_OK);
    EXPECT_EQ(RecordTypeOf(m_pStream.Get()), RECORD_TYPE_SYSTEM_AUDIO);
    _CaptureAudioDeviceInfo microphone{};
    ComPtr<ICaptureAudioVolume> meter;
    // Index 1 is the microphone, by the order checked above.
    m_pManager->GetAudioDevice(1, &microphone);
    ASSERT_EQ(m_pManager->GetAudioDeviceVolume(&microphone, meter.Put()), S_OK);
    EXPECT_EQ(meter->Init(
                  5, [](void*, int, int, int) { return 0; }, nullptr),
              1);

    server.Kill();
    // Without the server the list still has two entries, the second under another name, though the
    // system sound can no longer be opened.
    EXPECT_THAT(Refreshed(), ElementsAre(system, Pair(AUDIO_DEVICE_INPUT, L"Built-in Microphone")));
    EXPECT_EQ(m_pManager->CreateAudioCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, nullptr, m_pStream.Put()), E_FAIL);
    ComPtr<ICaptureStream> webcam;
    // Valid indices run from 0 to the count less one, so with two devices both -1 and 2 are
    // refused.
    const HRESULT refused[] = {m_pManager->GetAudioDevice(-1, &microphone),
                               m_pManager->GetAudioDevice(m_pManager->GetAudioDeviceCount(), &microphone),
                               m_pManager->GetAudioDevice(0, nullptr),
                               m_pManager->GetAudioDeviceVolume(nullptr, meter.Put()),
                               m_pManager->CreateDesktopCaptureSource(ScreenCaptureMode{1}, m_pStream.Put()),
                               m_pManager->CreateGameCaptureSource(1, m_pStream.Put()),
                               m_pManager->CreateWebCamCapture(L"Camera", webcam.Put())};
    EXPECT_THAT(refused, testing::Each(E_FAIL));
    // m_pStream held the system sound from the earlier success, so the failed calls must also have
    // emptied it.
    EXPECT_FALSE(m_pStream || webcam);
    EXPECT_EQ(m_pManager->CheckGameProcess(1), 0);
    EXPECT_EQ(m_pManager->AddCursorToVideoSource(nullptr, nullptr), S_OK);
}

}  // namespace

// The linker sends the manager's call here.
extern "C" ICaptureStream* __wrap_CreateAVFCaptureStream(int) {
    // The temporary takes a reference of its own and Detach hands that one to the caller, while
    // the global keeps the test's.
    return ComPtr<ICaptureStream>(g_pStreamingSource).Detach();
}
