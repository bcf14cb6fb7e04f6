// The older manager and engine, through the library's public interfaces, on real servers.

#include <gmock/gmock.h>

#include "Interface/ScreenCapture.h"
#include "Tests/Support/SoundServer.h"
#include "Tests/Support/XServer.h"

namespace {

constexpr Rgb kCursor{255, 255, 255};
constexpr Rgb kClick{255, 0, 255};
constexpr int kCodecError = 16;
// No pitch is a multiple of another, so an overtone of one source is not taken for a second
// source.
constexpr double kSystemPitch = 440;
constexpr double kVoicePitch = 1300;
constexpr double kClickPitch = 3100;

// Goes through the class factory, as a COM client of the library does.
template <class Face>
ComPtr<Face> Create(const GUID& clsid) {
    ComPtr<IClassFactory> factory;
    ComPtr<Face> object;
    DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
    factory->CreateInstance(nullptr, uuidof_class<Face>::get_guid(), reinterpret_cast<void**>(object.Put()));
    return object;
}

class OlderRecording : public testing::Test {
protected:
    OlderRecording() {
        m_display.DrawPatches();
        m_display.SetCursor(16, kCursor);
        m_display.MovePointer(40, 40);
        m_pManager->RefreshAudioDevices();
    }

    // Index 1 hears what is played into SoundServer::kRoom. The checks are EXPECTs because an
    // ASSERT cannot return from a function that has a result.
    ComPtr<IUnknown> AudioStream(int index) {
        _CaptureAudioDeviceInfo device{};
        ComPtr<IUnknown> stream;
        EXPECT_EQ(m_pManager->GetAudioDevice(index, &device), S_OK);
        EXPECT_EQ(m_pManager->CreateAudioCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, &device, stream.Put()), S_OK);
        return stream;
    }

    // Without a size the picture keeps the screen's own, and the patches are then compared at
    // their places on the screen.
    void SetUpScreen(const fs::path& file, int width = 0, int height = 0) {
        ComPtr<IUnknown> screen;
        ASSERT_EQ(m_pManager->CreateDesktopCaptureSource(SCREEN_CAPTURE_MODE_DESKTOP, screen.Put()), S_OK);
        ASSERT_EQ(m_pEngine->SetScreenCapturer(screen.Get(), 1), S_OK);
        const EncodeParam param{.video = {.width = width, .height = height, .frameRate = 25},
                                .audio = {.fourcc = FourCC("AAC "), .audioBitrate = 192'000}};
        ASSERT_EQ(m_pEngine->SetEncodeParam(&param), S_OK);
        ASSERT_EQ(m_pEngine->SetOutputFile(Wide(file).c_str()), S_OK);
    }

    void AddClickEffects() {
        RunTool({"ffmpeg", "-f", "lavfi", "-i", "color=magenta:s=24x24", "-frames:v", "1", m_folder / "click.png"});
        // The image is destroyed when this function returns, before the recording starts, yet the
        // click must show later on.
        const std::unique_ptr<void, decltype(&DIDestroy)> image(DICreate(), DIDestroy);
        ASSERT_EQ(DILoadImage(image.get(), Wide(m_folder / "click.png").c_str()), S_OK);
        m_pEngine->AddClickAnimationItem(image.get(), 700);
        // The rate differs from that of the recording, so the click sounds at its pitch only if it
        // is resampled.
        Sound::Tone(22050, kClickPitch, 0.3, 0.3).WriteWave(m_folder / "click.wav", 2);
        m_pEngine->AddClickVoiceFile(Wide(m_folder / "click.wav").c_str());
    }

    /// Lets the recording run while a sound is played to its end.
    void PlayOut(const Sound& sound, const std::string& sink) { m_sound.Play(sound, sink)->Wait(); }

    /// The most that any part of the sound has of a tone.
    static double Loudest(const Sound& sound, double pitch) {
        // Windows of 0.15 s begin every 0.1 s. A click sound of 0.3 s therefore fills at least one
        // of them: a window begins within its first 0.1 s and ends by 0.25 s. A level taken over
        // the whole recording would be thinned out by the time without the tone.
        double level = 0;
        for (int i = 0; i < sound.Seconds() * 10; ++i) {
            level = std::max(level, sound.Between(i / 10.0, i / 10.0 + 0.15).LevelAt(pitch));
        }
        return level;
    }

    // The order matters: both servers run before the manager and the engine are created, and stop
    // only after those are released.
    SoundServer m_sound;
    XServer m_display;
    TempFolder m_folder;
    ComPtr<IDesktopCaptureMgr> m_pManager = Create<IDesktopCaptureMgr>(CLSID_CDesktopCaptureMgr);
    ComPtr<ICaptureEngine> m_pEngine = Create<ICaptureEngine>(CLSID_CCaptureEngine);
};

TEST_F(OlderRecording, ShowsAndSoundsAllThatWasPlayed) {
    const auto file = m_folder / "lecture.mp4";
    SetUpScreen(file);
    AddClickEffects();
    for (const int index : {0, 1}) ASSERT_EQ(m_pEngine->SetAudioCapturer(AudioStream(index).Get()), S_OK);
    // Far longer than the recording, so the voice lasts to the end of it.
    const auto voice = m_sound.Play(Sound::Tone(44100, kVoicePitch, 0.2, 120), SoundServer::kRoom);

    ASSERT_EQ(m_pEngine->Start(), S_OK);
    PlayOut(Sound::Tone(48000, kSystemPitch, 0.2, 1), SoundServer::kSpeakers);
    m_pEngine->CursorClick(200, 120);
    // Silence, played for its length alone: it gives the click's picture time to vanish before the
    // last picture is taken.
    PlayOut(Sound::Tone(48000, 0, 0, 2), SoundServer::kSpeakers);
    ASSERT_EQ(m_pEngine->Stop(), S_OK);

    EXPECT_EQ(DecodeErrors(file), "");
    const auto pictures = DecodePictures(file);
    ASSERT_FALSE(pictures.empty());
    EXPECT_LT(PatchError(pictures.back()), kCodecError);
    EXPECT_LT(Distance(pictures.back().At(40, 40), kCursor), kCodecError);
    const auto showsClick = [](const RgbPicture& picture) {
        return Distance(picture.At(200, 120), kClick) < kCodecError;
    };
    EXPECT_TRUE(std::ranges::any_of(pictures, showsClick));
    // The click must have a beginning and an end within the recording, not merely appear.
    EXPECT_FALSE(showsClick(pictures.front()) || showsClick(pictures.back()));

    const Sound sound = DecodeSound(file);
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_NEAR(Loudest(sound, kSystemPitch), 0.2, 0.04);
    EXPECT_NEAR(Loudest(sound, kVoicePitch), 0.2, 0.04);
    EXPECT_NEAR(Loudest(sound, kClickPitch), 0.3, 0.06);

    // Put before the input, -ss seeks in the file instead of decoding up to that time, so this
    // needs a movie that can be sought. The moment lies within the three seconds or so that were
    // played.
    RunTool({"ffmpeg", "-ss", "2.5", "-i", file, "-frames:v", "1", m_folder / "sought.png"});
    EXPECT_LT(PatchError(DecodePictures(m_folder / "sought.png").at(0)), kCodecError);
}

TEST_F(OlderRecording, RecordsAMicrophoneAloneAndThenAgain) {
    // One stream serves both rounds, so it must work again after a recording has been stopped.
    const auto microphone = AudioStream(1);
    // Each round has a pitch of its own, so sound left from the first cannot pass for that of the
    // second.
    for (const double pitch : {kVoicePitch, kSystemPitch}) {
        const auto file = m_folder / (std::to_string(pitch) + ".mp4");
        // Makes the engine ready for another recording; screen, sound and crop are then set anew.
        ASSERT_EQ(m_pEngine->Init(), S_OK);
        SetUpScreen(file, 160, 120);
        ASSERT_EQ(m_pEngine->SetAudioCapturer(microphone.Get()), S_OK);
        // The crop is 161 by 121, one more each way than the picture asked for. The patches must
        // still lie where an offset alone puts them.
        ASSERT_EQ(m_pEngine->SetCropRect({80, 40, 241, 161}), S_OK);
        ASSERT_EQ(m_pEngine->Start(), S_OK);
        PlayOut(Sound::Tone(44100, pitch, 0.4, 1), SoundServer::kRoom);
        ASSERT_EQ(m_pEngine->Stop(), S_OK);

        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_LT(PatchError(DecodePictures(file).at(0), {80, 40}), kCodecError);
        const Sound sound = DecodeSound(file);
        // The microphone alone gives 44100, where the recording of both devices above has 48000.
        EXPECT_EQ(sound.sampleRate, 44100);
        EXPECT_NEAR(Loudest(sound, pitch), 0.4, 0.04);
    }
}

}  // namespace
