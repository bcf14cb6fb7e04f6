/*
 * Exercises the capture manager's device list and the streams it makes, with scripted sound
 * devices and a fake external manager. The manager loads the fake through a library in a test app
 * folder, merges its entries with audio devices and the desktop, and keeps the external manager in
 * a global that later managers share. Tests steer the fake through g_external and read the list
 * back as text. The Loopback tests go further and check which device is the default output and
 * whether its sound is played through to a real one.
 */
#include <gmock/gmock.h>

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "ScreenCapture/CaptureSource/CCaptureMgrEx.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ScriptedSound.h"
#include "Tests/Support/TestAppFolder.h"
#include "Tests/Support/Wait.h"

namespace {

using testing::Each;
using testing::ElementsAre;

constexpr auto kSpeakers = ScriptedSound::kSpeakers;

/// What the external managers of a test list, and what was done to them.
struct ExternalScript {
    // Copied by the fake on Refresh, so a change shows up after the next refresh.
    std::vector<int> kinds;
    HRESULT initResult = S_OK;
    bool canBeMade = true;
    int made = 0;
    int alive = 0;
    void* user = nullptr;
} g_external;

class CExternalManager final : public scombase::Component<INLECaptureMgr> {
public:
    static HRESULT Create(const GUID* /*clsid*/, IUnknown* /*outer*/, uint32_t /*context*/, const GUID* iid,
                          void** out) {
        if (!g_external.canBeMade) return E_FAIL;
        ++g_external.made;
        ++g_external.alive;
        // The temporary pointer is gone after this statement, so the reference that QueryInterface
        // puts in out is the one that keeps the object. If the interface is refused, the object
        // dies here and alive drops back.
        return MakeComponent<CExternalManager>()->QueryInterface(*iid, out);
    }
    ~CExternalManager() override { --g_external.alive; }

    HRESULT InitInstance() override { return g_external.initResult; }
    HRESULT Refresh() override {
        m_kinds = g_external.kinds;
        return S_OK;
    }
    HRESULT GetCaptureCount(int* count) override { return Answer(count, static_cast<int>(m_kinds.size())); }
    HRESULT GetCaptureInfo(int index, NLECaptureInfo* info) override {
        // at throws for an index out of range, so asking beyond the count cannot pass unnoticed.
        info->kind = m_kinds.at(index);
        SetFieldText(info->name, L"Camera");
        // No terminator is left, so the reader has to cut the text itself; a test below expects
        // 255 characters.
        std::ranges::fill(info->id, L'x');
        return S_OK;
    }
    // The answer carries the index, which shows what the manager passed on.
    HRESULT CreateCapture(int index, IUnknown** /*out*/) override { return 100 + index; }
    HRESULT SetCallback(void* user, CaptureMessageCallback /*callback*/) override {
        return Answer(&g_external.user, user);
    }

private:
    std::vector<int> m_kinds;
};

class Manager : public testing::Test {
protected:
    Manager() {
        g_external = {};
        // The members are made before this body runs, the manager included, so the library is in
        // place only from here on, in time for the first refresh.
        app.AddLibrary("libVessoran.dylib", {.createInstance = CExternalManager::Create});
    }
    ~Manager() override {
        // The manager goes first because it still takes its callback back from the external
        // manager. The global is then cleared and its reference dropped, or the next test would
        // start with this one's external manager.
        manager.Reset();
        ComPtr<INLECaptureMgr>::Adopt(std::exchange(g_pNLEGaptureMgr, nullptr)).Reset();
    }

    _CaptureDeviceInfo Entry(int index) {
        _CaptureDeviceInfo entry{};
        EXPECT_EQ(manager->GetDevice(index, &entry), S_OK);
        return entry;
    }

    /// "type:name" for each entry.
    std::string Listed() {
        int count = 0;
        manager->GetDeviceCount(&count);
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i > 0 ? ", " : "") + std::to_string(Entry(i).type) + ":" + ToUtf8(Entry(i).name);
        }
        return text;
    }

    std::string Refreshed() {
        EXPECT_EQ(manager->RefreshDevices(), S_OK);
        return Listed();
    }

    ScriptedSound sound;
    TestAppFolder app;
    LogWatch log;
    ComPtr<CCaptureMgrEx> manager = MakeComponent<CCaptureMgrEx>();
};

TEST_F(Manager, ListsTheKindsThatAreAskedFor) {
    const std::string audio = "7:Microphone, 7:Mikrofón, 6:System Audio Recorder";
    const std::string all = "1:Camera, " + audio + ", 0:DeskTop";
    g_external.kinds = {1};
    sound.Add("Mikrofón", 1, 0);
    sound.Add("ACE Sound", 2, 2);
    EXPECT_EQ(Refreshed(), all);
    EXPECT_EQ(Entry(3).index, 3);
    EXPECT_STREQ(Entry(2).id, L"Mikrofón");
    EXPECT_TRUE(log.Has("Info: CCaptureMgrEx RefreshDevices: Type: 7 Name: Mikrofón"));

    manager->EnableDeviceRefreshKind(RECORD_TYPE_WEBCAM, 0);
    EXPECT_EQ(Refreshed(), audio + ", 0:DeskTop");
    // Takes the system audio entry away along with the microphones.
    manager->EnableDeviceRefreshKind(RECORD_TYPE_MICROPHONE, 0);
    EXPECT_EQ(Refreshed(), "0:DeskTop");
    for (const auto& [kind, expected] :
         {std::pair{1, audio}, {2, "1:Camera, " + audio}, {3, audio + ", 0:DeskTop"}, {0, all}, {4, all}}) {
        // The kind replaces the earlier choice: webcam and microphone were switched off above, yet
        // 2 lists both.
        manager->RefreshDevicesEx(kind);
        EXPECT_EQ(Listed(), expected) << kind;
    }
}

TEST_F(Manager, OffersTheBestWayToTheSystemsSound) {
    sound.Remove(ScriptedSound::kMicrophone);
    const auto entries = [](const std::string& name) { return "7:Built-in Microphone, 6:" + name + ", 0:DeskTop"; };
    const auto music = sound.Add("Background Music (UI)", 2, 2);
    const auto loopback = sound.Add("Speaker Audio Recorder", 2, 2);
    EXPECT_EQ(Refreshed(), entries("System Audio Recorder"));
    sound.Remove(ScriptedSound::kRecorder);
    EXPECT_EQ(Refreshed(), entries("Speaker Audio Recorder"));
    sound.Remove(loopback);
    EXPECT_EQ(Refreshed(), entries("Background Music (UI)"));
    sound.Remove(music);
    // With no candidate left, the recorder's name is offered all the same and a warning logged, as
    // long as there is an output: without the speakers, below, the entry is gone.
    EXPECT_EQ(Refreshed(), entries("System Audio Recorder"));
    EXPECT_EQ(
        log.Count("Warn: [CCaptureMgrEx] RefreshAudioDevices Add Ex Audio Output Device Name: System Audio Recorder"),
        1U);

    sound.Add("System Audio Recorder", 2, 0);
    sound.Remove(kSpeakers);
    EXPECT_EQ(Refreshed(), "7:Built-in Microphone, 0:DeskTop");
    EXPECT_EQ(manager->GetSupportMACSystemAudioRecorder(), 0);
}

TEST_F(Manager, LeavesOutExternalDevicesOfUnknownKinds) {
    // Kinds 6, 0 and 7 are left out and the rest is sorted, so entry 3 is the kind 4 camera, at
    // index 5 in the external manager, and its stream call answers 100 + 5.
    g_external.kinds = {2, 1, 3, 6, 0, 4, 5, 7};
    manager->EnableDeviceRefreshKind(RECORD_TYPE_MICROPHONE, 0);
    // Set before the external manager exists, so the manager has to hand it on when the first
    // refresh makes it.
    manager->SetCallback([](void*, int, int, int) { return 0; }, this);
    EXPECT_EQ(Refreshed(), "1:Camera, 2:Camera, 3:Camera, 4:Camera, 5:Camera, 0:DeskTop");

    const _CaptureDeviceInfo entry = Entry(3);
    IUnknown* stream = nullptr;
    EXPECT_EQ(manager->CreateCaptureStream(&entry, &stream), 105) << "the external manager's answer for its own index";
    EXPECT_EQ(entry.id, std::wstring(255, L'x'));
    EXPECT_EQ(g_external.user, this);
    // The shared external manager lives on, so the user pointer must be withdrawn from it.
    manager.Reset();
    EXPECT_EQ(g_external.user, nullptr);
}

TEST_F(Manager, TriesTheExternalManagerAgainUntilItIsReadyAndThenSharesIt) {
    g_external.canBeMade = false;
    Refreshed();
    EXPECT_TRUE(log.Has("Error: CCaptureMgrEx fnZRCreateInstance failed"));

    // S_FALSE passes for success in the usual macros, but here the half-ready manager is dropped
    // and made again on the next refresh. The script is reset, so made counts from 0: one for this
    // attempt, one for the shared manager.
    g_external = {.kinds = {1}, .initResult = S_FALSE};
    EXPECT_FALSE(Refreshed().starts_with("1:Camera"));
    EXPECT_TRUE(log.Has("Error: CCaptureMgrEx InitInstance failed"));
    EXPECT_EQ(g_external.alive, 0);

    g_external.initResult = S_OK;
    EXPECT_TRUE(Refreshed().starts_with("1:Camera"));
    manager = MakeComponent<CCaptureMgrEx>();
    EXPECT_TRUE(Refreshed().starts_with("1:Camera"));
    EXPECT_EQ(g_external.made, 2);
}

TEST_F(Manager, DoesWithoutTheLibraryOfTheExternalManager) {
    TestAppFolder incomplete;
    incomplete.Remove("libVessoran.dylib");
    EXPECT_EQ(Refreshed(), "7:Microphone, 6:System Audio Recorder, 0:DeskTop");
    EXPECT_TRUE(log.Has("Error: CCaptureMgrEx LoadLibrary failed"));
}

TEST_F(Manager, MakesTheDesktopStreamThroughEitherFace) {
    const std::string listed = Refreshed();
    ASSERT_TRUE(listed.ends_with("0:DeskTop")) << listed;
    int count = 0;
    manager->GetDeviceCount(&count);
    const _CaptureDeviceInfo desktop = Entry(count - 1);

    ComPtr<IUnknown> stream;
    ComPtr<IUnknown> other;
    ASSERT_EQ(manager->CreateCaptureStream(&desktop, stream.Put()), S_OK);
    ASSERT_EQ(manager->CreateCaptureStreamDesktop(&desktop, other.Put()), S_OK);
    EXPECT_FALSE(scombase::IsEqualObject(stream.Get(), other.Get())) << "each call makes a stream of its own";
    for (IUnknown* made : {stream.Get(), other.Get()}) EXPECT_EQ(RecordTypeOf(made), RECORD_TYPE_DESKTOP);
    EXPECT_EQ(manager->ControlOpenOrCloseReplaySystemAudio(1), S_OK);
}

TEST_F(Manager, RefusesWhatItCannotServeAndStoresNothing) {
    Refreshed();
    _CaptureDeviceInfo entry = Entry(0);
    IUnknown* stream = nullptr;
    ICaptureAudioVolume* meter = nullptr;
    EXPECT_EQ(manager->CreateCaptureStreamDesktop(&entry, &stream), E_FAIL);
    EXPECT_EQ(manager->CreateCaptureStream(&entry, nullptr), E_FAIL);
    EXPECT_EQ(manager->CreateCaptureStream(nullptr, &stream), E_FAIL);
    EXPECT_EQ(manager->GetAudioDeviceVolume(nullptr, &meter), E_FAIL);
    EXPECT_EQ(manager->GetDeviceCount(nullptr), E_FAIL);
    // Three entries are listed, so 3 is the first index past the end.
    for (const int outside : {-1, 3, 32}) EXPECT_EQ(manager->GetDevice(outside, &entry), E_FAIL);
    for (const int outside : {-1, 32}) {
        EXPECT_EQ(manager->EnableDeviceRefreshKind(static_cast<NLEScreenRecordingStreamType>(outside), 1), S_FALSE);
    }

    std::ranges::fill(entry.id, L'x');
    EXPECT_EQ(manager->CreateCaptureStream(&entry, &stream), E_FAIL);
    EXPECT_TRUE(log.Has("[CCaptureMgrEx] Error: CreateMacCaptureSource Audio Capture Init Failed"));
    for (const int type : {-1, 8}) {
        entry.type = static_cast<CaptureDeviceType>(type);
        EXPECT_EQ(manager->CreateCaptureStream(&entry, &stream), E_FAIL);
        EXPECT_EQ(manager->GetAudioDeviceVolume(&entry, &meter), E_FAIL);
    }
    EXPECT_FALSE(stream || meter);
}

class Loopback : public Manager {
protected:
    // The two loopback devices are members and so already added when this first refresh runs.
    Loopback() { Refreshed(); }

    void Choose(std::wstring_view name) {
        _CaptureDeviceInfo entry{.type = CAPTURE_DEVICE_SYSTEM_AUDIO};
        SetFieldText(entry.name, name);
        SetFieldText(entry.id, name);
        // The stream is released on return, yet the choice stays with the manager.
        ComPtr<IUnknown> stream;
        EXPECT_EQ(manager->CreateCaptureStream(&entry, stream.Put()), S_OK);
    }

    /// The default output, and whether it is being played through to `real`.
    std::pair<ScriptedSound::Id, bool> State(ScriptedSound::Id real = kSpeakers) {
        const auto current = sound.list.defaultOutput;
        // A play-through runs two devices, the loopback one and the real one, so the counts must
        // match.
        EXPECT_EQ(sound.Running(loopback) + sound.Running(music), sound.Running(real));
        return {current, sound.Running(real) == 1 && sound.Running(current) == 1};
    }

    void Feed(float left, float right, size_t frames) {
        std::vector<float> block(frames, left);
        block.resize(2 * frames, right);
        sound.Feed(loopback, block);
    }

    const ScriptedSound::Id loopback = sound.Add("Speaker Audio Recorder", 2, 2);
    const ScriptedSound::Id music = sound.Add("Background Music", 2, 2);
};

TEST_F(Loopback, IsTheDefaultOutputForAsLongAsItIsChosen) {
    const auto headphones = sound.list.defaultOutput = sound.Add("Headphones", 0, 2);
    Choose(L"Background Music");
    EXPECT_EQ(State(headphones), std::pair(music, true));
    Choose(L"System Audio Recorder");
    EXPECT_EQ(State(headphones), std::pair(headphones, false));

    Choose(L"Speaker Audio Recorder");
    manager->SetCaptureMacSystemAudioMode(1);
    EXPECT_EQ(State(headphones), std::pair(headphones, false));
    // Mode 1 also keeps a later choice from switching the default output.
    Choose(L"Speaker Audio Recorder");
    EXPECT_EQ(State(headphones), std::pair(headphones, false));
}

TEST_F(Loopback, IsNeverRememberedAsTheRealOutput) {
    // Neither this virtual default nor Background Music, the default when the second choice is
    // made, may be what the manager goes back to; it takes the speakers.
    sound.list.defaultOutput = sound.Add("ACE Sound", 2, 2);
    Choose(L"Background Music");
    Choose(L"Speaker Audio Recorder");
    EXPECT_EQ(State(), std::pair(loopback, true));
    manager.Reset();
    EXPECT_EQ(State(), std::pair(kSpeakers, false));
}

TEST_F(Loopback, ThatTheUserChoseIsPlayedThroughToAnOutputThatExists) {
    sound.list.defaultOutput = loopback;
    Refreshed();
    EXPECT_EQ(State(), std::pair(loopback, true));
    // Without the play-through, the loopback device would be heard by nobody.
    manager->SetCaptureMacSystemAudioMode(1);
    EXPECT_EQ(State(), std::pair(kSpeakers, false));
    manager->SetCaptureMacSystemAudioMode(0);
    EXPECT_EQ(State(), std::pair(kSpeakers, false));
    // Switching back to mode 0 does not bring the loopback device back by itself; it is picked up
    // when it is already the default.
    sound.list.defaultOutput = loopback;
    manager->SetCaptureMacSystemAudioMode(0);
    EXPECT_EQ(State(), std::pair(loopback, true));

    sound.Remove(kSpeakers);
    const auto headphones = sound.Add("Headphones", 0, 2);
    Refreshed();
    EXPECT_EQ(State(headphones), std::pair(loopback, true));
    manager.Reset();
    EXPECT_EQ(State(headphones), std::pair(headphones, false));
}

TEST_F(Loopback, IsPlayedInOrderAndAtMostHalfASecondLate) {
    Choose(L"Speaker Audio Recorder");
    ASSERT_EQ(sound.Device(loopback).sampleRate, 48000);
    // 512 frames are under 11 ms at 48000 a second, so silence is played and the frames are kept;
    // with 2512 in hand the first ones come out.
    Feed(0.1F, 0.2F, 512);
    EXPECT_THAT(sound.Pull(kSpeakers, 4), Each(0)) << "too little to play without stuttering";
    Feed(0.3F, 0.3F, 2000);
    EXPECT_THAT(sound.Pull(kSpeakers, 4), ElementsAre(0.1F, 0.2F, 0.1F, 0.2F));

    Feed(0.4F, 0.5F, 12000);
    // 2510 frames were left, so this makes 26510, past the 24000 of half a second, and one warning
    // covers the whole pile-up.
    Feed(0.6F, 0.6F, 12000);
    Feed(0.6F, 0.6F, 11999);
    Feed(0.7F, 0.8F, 1);
    EXPECT_EQ(log.Count("dropping the oldest"), 1U);
    // Once it is played again, only the newest 40 ms are left of what piled up, so that it does not stay behind.
    constexpr size_t kInHand = 48000 * 40 / 1000;
    EXPECT_THAT(sound.Pull(kSpeakers, 4), Each(0.6F));
    // Pull counts samples, two to a frame. 4 have been taken, and this leaves one of the 1920
    // frames: the last one fed, followed by silence.
    sound.Pull(kSpeakers, 2 * (kInHand - 1) - 4);
    EXPECT_THAT(sound.Pull(kSpeakers, 4), ElementsAre(0.7F, 0.8F, 0, 0));
}

TEST_F(Loopback, TakesOverTheVolumeAndPassesItsChangesOn) {
    const auto waitForAPoll = [&] {
        // A read may already be under way when the volume is changed; with two more, at least one
        // whole poll came after the change.
        const int before = sound.volumeReads;
        return WaitUntil([&] { return sound.volumeReads >= before + 2; });
    };
    sound.SetVolume(kSpeakers, 0.5F);
    Choose(L"Speaker Audio Recorder");
    EXPECT_EQ(sound.Volume(loopback), 0.5F);
    sound.SetVolume(loopback, 0.25F);
    ASSERT_TRUE(WaitUntil([&] { return sound.Volume(kSpeakers) == 0.25F; }));

    sound.SetVolume(kSpeakers, 0.1F);
    ASSERT_TRUE(waitForAPoll());
    sound.SetVolume(loopback, std::nullopt);
    ASSERT_TRUE(waitForAPoll());
    EXPECT_EQ(sound.Volume(kSpeakers), 0.1F) << "neither an unchanged volume nor an unreadable one is passed on";
}

}  // namespace
