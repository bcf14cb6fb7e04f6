/*
 * Looks up outputs and inputs among scripted sound devices and checks what is passed on to the
 * recorder's driver. Each test builds its own ScriptedSound, changes its device list and calls the
 * free functions, which read that list. Device id 0 stands for no device. The launch state is a
 * global that outlives a test, so the hand-over test resets it before it starts a case.
 */
#include "ScreenCapture/CaptureSource/AudioDevices.h"

#include <gmock/gmock.h>

#include "Tests/Support/Log.h"
#include "Tests/Support/ScriptedSound.h"

namespace {

using Platform::kSystemAudioDriverClass;

TEST(AudioDevices, NoVirtualDeviceIsTakenForTheRealOutput) {
    ScriptedSound sound;
    sound.list.defaultOutput = sound.Add("Headphones", 0, 2);
    EXPECT_EQ(getDefaultAudieoDevice(), sound.list.defaultOutput);
    const std::unique_ptr<char, decltype(&free)> path(getDefaultAuidoEnginePath(), free);
    EXPECT_STREQ(path.get(), "sink of Headphones");
    sound.Remove(sound.list.defaultOutput);

    // The virtual outputs pile up in the list and take turns as the default, yet the answer falls
    // back to the speakers.
    for (const char* name : {"My Speaker Audio Recorder 2", "Background Music", "ACE Sound", "System Audio Recorder"}) {
        sound.list.defaultOutput = sound.Add(name, 2, 2);
        EXPECT_EQ(getDefaultAudieoDevice(), ScriptedSound::kSpeakers) << name;
    }
    sound.Remove(ScriptedSound::kSpeakers);
    EXPECT_EQ(getDefaultAudieoDevice(), 0U);
    EXPECT_EQ(getDefaultAuidoEnginePath(), nullptr);
    EXPECT_EQ(isSupportSystemAudioRecorder(), 0);

    const LogWatch log;
    sound.isAnswering = false;
    EXPECT_EQ(getDefaultAudieoDevice(), 0U);
    EXPECT_TRUE(log.Has("Error: [MAC-Audio] getDefaultAudieoDevice AudioObjectGetPropertyData Failed"));
}

TEST(AudioDevices, AnInputIsFoundByItsExactName) {
    ScriptedSound sound;
    // A nameless input exists, so the lookup of an empty name below has something it could wrongly
    // match; the output named Headset likewise comes before the input.
    sound.Add("", 2, 0);
    sound.Add("Headset", 0, 2);
    const auto headset = sound.Add("Headset", 1, 0);
    EXPECT_EQ(getInPutAudioDeviceIDForName("Headset"), headset);
    for (const char* name : {"Micro", "microphone", "Speakers", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(getInPutAudioDeviceIDForName(name), 0U);
    }
}

TEST(AudioDevices, TheOutputIsHandedOverOnceThereIsOne) {
    const struct {
        int appStore;
        const char* driverClass;
        int32_t result;
        size_t sent;
    } cases[] = {{1, kSystemAudioDriverClass, 1, 1},
                 {0, kSystemAudioDriverClass, S_OK, 1},
                 {0, "another", 0, 0},
                 {0, nullptr, 0, 0}};
    for (const auto& [appStore, driverClass, result, sent] : cases) {
        ScriptedSound sound;
        gAudioDeviceLaunched = false;
        CaptureInit(appStore);
        sound.Remove(ScriptedSound::kSpeakers);
        EXPECT_EQ(launchAudioDeviceWithClassName(driverClass), 0);

        sound.Add("Headphones", 0, 2);
        EXPECT_EQ(launchAudioDeviceWithClassName(driverClass), result);
        // Case three sent nothing, yet its first call with an output settled the matter, so this
        // one returns 1 without handing over.
        EXPECT_EQ(launchAudioDeviceWithClassName(kSystemAudioDriverClass), 1);
        EXPECT_EQ(sound.handedOver, std::vector<std::string>(sent, "sink of Headphones"));
    }
}

TEST(AudioDevices, TheRecorderIsResetToTheLastSpeakersRate) {
    ScriptedSound sound;
    // The headphones come later in the list but are no speaker, so 96000 wins.
    sound.Device(sound.Add("More speakers", 0, 2)).sampleRate = 96000;
    sound.Device(sound.Add("Headphones", 0, 2)).isSpeaker = false;
    ResetSystemRecordAudioDevice();
    EXPECT_EQ(sound.Device(ScriptedSound::kRecorder).sampleRate, 96000);
}

}  // namespace
