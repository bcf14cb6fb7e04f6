#include <gmock/gmock.h>

#include <future>

#include "ScreenCapture/CapturePlayer/CCapturePlayer.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/Preview.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/Wait.h"

using testing::ElementsAre;

namespace {

constexpr uint32_t kBgra = FourCC("BGRA");
constexpr int kTolerance = 3;

/// A player with a desktop stream that shows the patches, stamped 0.
struct Playing {
    explicit Playing(uint32_t fourcc, double frameRate = 100, int orientation = kTopRowFirst)
        : stream(MakeComponent<ScriptedStream>(VideoStreamInfo(fourcc, 82, 80, frameRate), RECORD_TYPE_DESKTOP)) {
        stream->info.orientation = orientation;
        stream->Show(PatchFrame(fourcc, 82, 80, 0));
        EXPECT_EQ(preview->SetCaptureStream(stream->Identity()), S_OK);
    }

    void WaitForLocks(int more) const {
        const int enough = stream->locks + more;
        EXPECT_TRUE(WaitUntil([&] { return stream->locks >= enough; }));
    }

    ComPtr<ScriptedStream> stream;
    Preview preview{MakeComponent<CCapturePlayer>()};
};

TEST(Player, ShowsAStillPictureOnceEachTimeItIsStarted) {
    for (const uint32_t fourcc : {kBgra, FourCC("MJPG"), FourCC("YV12")}) {
        Playing playing(fourcc);
        for (const size_t round : {0, 1}) {
            const int inits = playing.stream->inits;
            ASSERT_EQ(playing.preview->Start(), S_OK);
            EXPECT_EQ(playing.stream->inits > inits, round == 1) << "a stream that was stopped needs its Init";
            EXPECT_EQ(playing.preview.Picture(round).width, 82);
            EXPECT_LE(PatchError(playing.preview.Picture(round)), kTolerance);
            playing.WaitForLocks(3);
            playing.preview->Stop();
            EXPECT_EQ(playing.preview.Count(), round + 1);
        }
        EXPECT_THAT(playing.stream->Controls(), ElementsAre(CAPTURESTREAM_CONTROL_STOP, CAPTURESTREAM_CONTROL_STOP));
    }
}

TEST(Player, TurnsBottomUpBitmapsFollowsTheirSizeAndSkipsOtherFrames) {
    Playing playing(kBgra, 100, 0);
    auto cutShort = PatchFrame(kBgra, 8, 8, 3);
    cutShort.bmiHeader.biHeight = 8000;
    playing.stream->Queue(PatchFrame(kBgra, 200, 120, 1));
    playing.stream->Queue(PatchFrame(FourCC("YV12"), 8, 8, 2));
    playing.stream->Queue(std::move(cutShort));
    playing.preview->Start();
    for (const auto& [index, width] : {std::pair{0, 200}, {1, 82}}) {
        EXPECT_EQ(playing.preview.Picture(index).width, width);
        EXPECT_EQ(PatchError(UpsideDown(playing.preview.Picture(index))), 0);
    }
}

TEST(Player, KeepsTheStreamsPaceHoweverLongTheHostDraws) {
    for (const auto& [rate, milliseconds] : {std::pair{50.0, 20}, {4.9, 40}, {0.0, 40}}) {
        ManualClock clock;
        Playing playing(kBgra, rate);
        for (int pts = 1; pts < 9; ++pts) playing.stream->Queue(PatchFrame(kBgra, 2, 2, pts));
        playing.preview.onShow = [&] { clock.Advance(7 * kNanosecondsPerMillisecond); };
        playing.preview->Start();
        for (size_t shown = 1; shown <= 3; ++shown) {
            const int64_t deadline = clock.WaitForSleepers();
            EXPECT_EQ(deadline - ManualClock::kStart, shown * milliseconds * kNanosecondsPerMillisecond);
            EXPECT_EQ(playing.preview.Count(), shown);
            clock.Advance(deadline - clock.Now());
        }
        clock.LetSleepersGo();
    }
}

TEST(Player, RestsAMillisecondBetweenLooksAtAStillPicture) {
    Playing playing(kBgra);
    playing.preview->Start();
    playing.WaitForLocks(2);
    const auto start = std::chrono::steady_clock::now();
    playing.WaitForLocks(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(Player, ChangesNothingWhileItRuns) {
    const LogWatch log;
    Playing playing(FourCC("NV12"));
    playing.preview->Start();
    EXPECT_EQ(playing.preview->Start(), S_OK);
    EXPECT_EQ(playing.preview->SetCaptureStream(nullptr), E_FAIL);
    EXPECT_TRUE(log.Has("Error: CCapturePlayer::SetCaptureStream Is Running Player"));
    EXPECT_LE(PatchError(playing.preview.Picture(0)), kTolerance);
    playing.preview->Stop();
    EXPECT_EQ(playing.stream->inits, 1);
    EXPECT_EQ(playing.stream->starts, 1);

    EXPECT_EQ(playing.preview->SetCaptureStream(nullptr), E_FAIL);
    EXPECT_EQ(playing.preview->Start(), E_FAIL) << "it is left without a stream";
}

TEST(Player, AStartThatComesDuringAStopLeavesItPlayingAndBothReturn) {
    Playing playing(kBgra);
    std::future<HRESULT> start;
    playing.stream->onControl = [&](int code, void*) {
        if (code != CAPTURESTREAM_CONTROL_STOP || start.valid()) return;
        // Another thread starts the player between the two halves of the Stop: the stream has been told, the thread
        // not yet waited for.
        start = std::async(std::launch::async, [&] { return playing.preview->Start(); });
        start.wait();
    };
    ASSERT_EQ(playing.preview->Start(), S_OK);
    playing.preview.Picture(0);
    EXPECT_EQ(playing.preview->Stop(), S_OK);
    ASSERT_TRUE(start.valid());
    EXPECT_EQ(start.get(), S_OK);
    EXPECT_LE(PatchError(playing.preview.Picture(1)), kTolerance) << "the Start plays on";
    start = std::async(std::launch::deferred, [] { return S_OK; });  // The next Stop is a plain one.
    EXPECT_EQ(playing.preview->Stop(), S_OK);
}

TEST(Player, HostThreadsMeetingOnOnePlayerLeaveItPlayingOrStopped) {
    constexpr int kCalls = 100;
    Playing playing(kBgra);
    const auto other = MakeComponent<ScriptedStream>(VideoStreamInfo(kBgra, 82, 80, 100), RECORD_TYPE_DESKTOP);
    other->Show(PatchFrame(kBgra, 82, 80, 0));
    const auto repeated = [&](std::function<void(int)> call) -> std::function<void()> {
        return [&, call] {
            for (int i = 0; i < kCalls; ++i) call(i);
        };
    };
    RunTogether({
        repeated([&](int) { playing.preview->Start(); }),
        repeated([&](int) { playing.preview->Stop(); }),
        repeated([&](int i) {
            playing.preview->SetCaptureStream(i % 2 == 0 ? other->Identity() : playing.stream->Identity());
        }),
        repeated([&](int) { playing.preview->ClearAllViews(); }),
    });
    EXPECT_EQ(playing.preview->Stop(), S_OK);
    ASSERT_EQ(playing.preview->SetCaptureStream(playing.stream->Identity()), S_OK);
    const size_t shown = playing.preview.Count();
    ASSERT_EQ(playing.preview->Start(), S_OK);
    EXPECT_LE(PatchError(playing.preview.Picture(shown)), kTolerance) << "it plays again";
}

TEST(Player, CanBeStoppedFromTheShowCallbackAlsoWhileTheHostStopsIt) {
    Playing playing(FourCC("YV12"));
    playing.preview.onShow = [&] {
        if (playing.preview.Count() == 2) {
            EXPECT_TRUE(WaitUntil([&] { return playing.stream->Controls().size() == 2; }));
        }
        EXPECT_EQ(playing.preview->Stop(), S_OK);
        EXPECT_EQ(playing.preview->ClearAllViews(), S_OK);
        EXPECT_EQ(playing.preview->Start(), E_FAIL);
    };
    playing.preview->Start();
    ASSERT_TRUE(WaitUntil([&] { return playing.stream->Controls().size() == 1; }));

    ASSERT_EQ(playing.preview->Start(), S_OK);
    EXPECT_LE(PatchError(playing.preview.Picture(1)), kTolerance);
    EXPECT_EQ(playing.preview->Stop(), S_OK);
}

TEST(Player, ClearViewWaitsForThePictureBeingShown) {
    Playing playing(kBgra);
    bool drawn = false;
    playing.preview.onShow = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drawn = true;
    };
    playing.preview->Start();
    playing.preview.Picture(0);
    EXPECT_EQ(playing.preview->ClearView(0), S_OK);
    EXPECT_TRUE(drawn);
}

TEST(Player, StopsAStreamWhoseStartWasOvertakenByTheStop) {
    struct SlowCamera : ScriptedStream {
        SlowCamera() : ScriptedStream(VideoStreamInfo(kBgra, 2, 2)) {
            onControl = [this](int, void*) { on = false; };
        }
        HRESULT Start() override {
            on = WaitUntil([this] { return !Controls().empty(); });
            return S_OK;
        }
        std::atomic<bool> on = false;
    };
    const auto camera = MakeComponent<SlowCamera>();
    const auto player = MakeComponent<CCapturePlayer>();
    player->SetCaptureStream(camera->Identity());
    player->Start();
    player->Stop();
    EXPECT_FALSE(camera->on);
}

TEST(Player, NeedsTheClock) {
    const LogWatch log;
    const MissingClock missing;
    EXPECT_EQ(MakeComponent<CCapturePlayer>()->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[Capture-Player] Error: Init Failed g_IsInitBaseOk Is FALSE"));
}

TEST(Player, TellsTheHostOfADeviceInUseAndOfNoOtherFailure) {
    using Messages = std::vector<std::pair<int, int>>;
    for (const HRESULT result : {E_DEVICE_IN_USE, E_DEVICE_FAILED, E_FAIL}) {
        const LogWatch log;
        Messages messages;
        Playing playing(FourCC("YUY2"));
        playing.stream->startResult = result;
        const auto keep = [](void* user, int message, int param, int) {
            return static_cast<Messages*>(user)->emplace_back(message, param).first;
        };
        Query<ICapturePlayerCallback>(playing.preview.Player())->SetCallback(keep, &messages);
        playing.preview->Start();
        ASSERT_TRUE(WaitUntil([&] { return log.Has("m_pCaptureStream->Start() ret:0x8"); }));
        playing.preview->Stop();
        EXPECT_EQ(messages, (result == E_FAIL ? Messages{} : Messages{{CAPTURE_MESSAGE_WEBCAM_OCCUPIED, result}}));
        EXPECT_EQ(playing.preview.Count(), 0);
    }
}

TEST(Player, RefusesWhatIsNoStreamAndSaysSo) {
    const LogWatch log;
    const auto player = MakeComponent<CCapturePlayer>();
    EXPECT_EQ(player->SetCaptureStream(MakeComponent<scombase::Component<IUnknown>>()->Identity()), E_FAIL);
    EXPECT_TRUE(log.Has("[Capture-Player] Error: SetCaptureStream Failed: the input is not a stream"));
    EXPECT_EQ(player->Start(), E_FAIL);
}

}  // namespace
