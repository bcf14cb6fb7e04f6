#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/Exports.h"
#include "Interface/Unknown.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedDisplays.h"
#include "Tests/Support/Wait.h"

using namespace std::chrono_literals;

namespace {

class Handler final : public scombase::Component<ICaptureStreamPushFrameHandler> {
public:
    HRESULT EnablePushMode() override { return S_OK; }
    HRESULT SetNextPushFrameHandler(ICaptureStreamPushFrameHandler*) override { return S_OK; }
    HRESULT PushFrame(MEDIA_FRAME* frame) override {
        const PixelBuffer& picture = *frame->pixelBuffer;
        EXPECT_EQ(
            std::tie(frame->type, frame->format, frame->layoutTag, frame->pts, picture.fourcc, picture.planeCount),
            std::tuple(AV_STREAM_TYPE_VIDEO, IMAGE_FORMAT_PIXEL_BUFFER, 0, 0, FourCC("BGRA"), 1));
        EXPECT_EQ(PatchError(ToRgb(picture.width, picture.height, picture.planes[0])), 0);
        ++pushes;
        return S_OK;
    }

    bool GetsMore() {
        return WaitUntil([&, before = pushes.load()] { return pushes > before; });
    }
    uint32_t References() { return AddRef(), Release(); }

    std::atomic<int> pushes = 0;
};

/// Calls its stream back once from within PushFrame.
class Reentrant final : public scombase::Component<ICaptureStreamPushFrameHandler> {
public:
    explicit Reentrant(std::function<HRESULT()> call, std::atomic<bool>* gone = nullptr)
        : m_call(std::move(call)), m_pGone(gone) {}
    ~Reentrant() override {
        if (m_pGone) *m_pGone = true;
    }

    HRESULT EnablePushMode() override { return S_OK; }
    HRESULT SetNextPushFrameHandler(ICaptureStreamPushFrameHandler*) override { return S_OK; }
    HRESULT PushFrame(MEDIA_FRAME*) override {
        if (!std::exchange(m_bCalled, true)) result = m_call();
        return S_OK;
    }

    std::atomic<std::optional<HRESULT>> result;

private:
    const std::function<HRESULT()> m_call;
    std::atomic<bool>* const m_pGone;
    bool m_bCalled = false;
};

class Converter final : public scombase::Component<IColorConverterFilter> {
public:
    HRESULT SetCropRect(tagRECT rect) override { return Answer(&crop, rect); }

    tagRECT crop{};
};

class DesktopStream : public testing::Test {
protected:
    template <class Value>
    void Set(int code, Value value) {
        EXPECT_EQ(SendControl(stream.Get(), code, &value), S_OK);
    }
    HRESULT Reset() { return SendControl(stream.Get(), CAPTURESTREAM_CONTROL_RESET_CAPTURE); }
    StreamInfo Info() { return Describe(*stream).value_or(StreamInfo{}); }
    MEDIA_FRAME Frame() {
        const LockedFrame frame(*stream);
        return frame ? *frame : MEDIA_FRAME{};
    }

    const LogWatch log;
    ScriptedDisplays screen{{{1, {0, 0, 160, 120}}, {2, {160, 0, 80, 40}, 2}}};
    const ComPtr<ICaptureStreamEx> stream =
        Query<ICaptureStreamEx>(ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0)));
};

TEST_F(DesktopStream, DescribesAndStampsEachFormat) {
    EXPECT_EQ(RecordTypeOf(stream.Get()), RECORD_TYPE_DESKTOP);
    _CaptureStreamProperty property{};
    const auto properties = Query<ICaptureStreamProperty>(stream);
    EXPECT_EQ(properties->GetProperty(static_cast<CaptureStreamPropertyEnum>(1), &property), E_FAIL);
    EXPECT_EQ(properties->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), E_FAIL);
    EXPECT_EQ(std::tuple(Info().type, Info().fourcc, Info().preset1), std::tuple(AV_STREAM_TYPE_VIDEO, 0U, 0));
    EXPECT_FALSE(LockedFrame(*stream));

    ManualClock clock;
    Set(CAPTURESTREAM_CONTROL_SET_SCREEN_ID, 1);
    const std::tuple<uint32_t, const wchar_t*, int> formats[] = {{FourCC("NV12"), L"21VN", 2},
                                                                 {FourCC("BGRA"), L"BGRA", 0},
                                                                 {FourCC("YV12"), L"21VY", 3},
                                                                 {FourCC("YUV2"), L"2VUY", 1}};
    for (const auto& [fourcc, name, planes] : formats) {
        SCOPED_TRACE(planes);
        Set(CAPTURESTREAM_CONTROL_SET_COLOR, fourcc);
        ASSERT_EQ(Reset(), S_OK);
        const StreamInfo info = Info();
        EXPECT_STREQ(info.formatName, name);
        EXPECT_STREQ(info.formatName2, name);
        EXPECT_EQ(std::tie(info.fourcc, info.orientation, info.vidInfo.frameRate), std::tuple(fourcc, 888888, 0.0));
        EXPECT_EQ(std::tie(info.vidInfo.width, info.vidInfo.height, info.vidInfoSrc.width, info.vidInfoSrc.height),
                  std::tuple(160, 80, 80, 40));

        SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP);
        const MEDIA_FRAME first = Frame();
        clock.Advance(kNanosecondsPerSecond);
        const MEDIA_FRAME again = Frame();
        EXPECT_EQ(again.dts, first.dts);
        EXPECT_EQ(again.pts, planes == 0 ? first.dts : ToTicks(clock.Now()));
        if (planes > 0) {
            EXPECT_EQ(std::count(again.planes, again.planes + 4, nullptr), 4 - planes);
        }
    }
}

TEST_F(DesktopStream, SettingsWaitForTheNextInitialisation) {
    ASSERT_EQ(stream->Init(), S_OK);
    Set(CAPTURESTREAM_CONTROL_SET_CROP, tagRECT{0, 0, 79, 39});
    Set(CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR, 0.5F);
    EXPECT_EQ(SendControl(stream.Get(), CAPTURESTREAM_CONTROL_SET_SCREEN_ID, nullptr), E_FAIL);
    EXPECT_EQ(SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP_NOTICE), S_OK);
    EXPECT_EQ(stream->Init(), S_OK);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Warn: Init Is Alaredy"));
    ASSERT_TRUE(WaitUntil([&, dts = Frame().dts] { return Frame().dts > dts + 1; }));
    EXPECT_EQ(Frame().width, 160);

    ASSERT_EQ(Reset(), S_OK);
    EXPECT_EQ(std::tuple(Frame().width, Info().vidInfo.width, Info().vidInfoSrc.width), std::tuple(40, 40, 80));
}

TEST_F(DesktopStream, AFailedInitSaysWhyLeavesNothingRunningAndCanBeRepeated) {
    {
        const MissingClock missing;
        EXPECT_EQ(stream->Init(), E_FAIL);
        EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed g_IsInitBaseOk Is FALSE"));
    }
    screen.refusesSelect = true;
    EXPECT_EQ(stream->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed AVFCaptureInit Is FALSE"));
    screen.refusesSelect = false;
    ASSERT_EQ(stream->Init(), S_OK);

    screen.failsGrabs = true;
    Set(CAPTURESTREAM_CONTROL_SET_FPS, 2.0);
    SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP);
    screen.grabs = 0;
    const int64_t start = NowNs();
    EXPECT_EQ(stream->Init(), E_FAIL) << "the picture of the earlier capture does not count";
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed pCSCaptureFrame Is NULL"));
    EXPECT_EQ(screen.openReaders, 0);
    EXPECT_LE(screen.grabs, 2 + 2 * (NowNs() - start) / kNanosecondsPerSecond) << "failing grabs keep the rate";
}

TEST_F(DesktopStream, PushesToOneHandlerAtATimeAcrossInitialisations) {
    const auto registry = Query<ICaptureStreamPushFrameRegister>(stream);
    const auto first = MakeComponent<Handler>();
    const auto second = MakeComponent<Handler>();
    Set(CAPTURESTREAM_CONTROL_SET_COLOR, FourCC("BGRA"));
    registry->RegisterPushFrameCallbackHandler(first.Get());
    ASSERT_EQ(stream->Init(), S_OK);
    EXPECT_TRUE(first->GetsMore());

    registry->RegisterPushFrameCallbackHandler(second.Get());
    const int pushes = first->pushes;
    EXPECT_EQ(first->References(), 1U);
    ASSERT_EQ(Reset(), S_OK);
    EXPECT_TRUE(second->GetsMore());
    EXPECT_EQ(first->pushes, pushes);

    registry->RegisterPushFrameCallbackHandler(nullptr);
    EXPECT_EQ(second->References(), 1U);
    EXPECT_TRUE(WaitUntil([&, dts = Frame().dts] { return Frame().dts > dts; }));
}

TEST_F(DesktopStream, ANewCropGoesToTheParentOrElseToTheNextInitialisation) {
    const auto control = Query<ICaptureStreamControlEx>(stream);
    const auto converter = MakeComponent<Converter>();
    const auto stranger = MakeComponent<Handler>();
    EXPECT_EQ(control->ReSetCropRect({0, 0, 49, 49}), S_OK);
    control->SetParentStream(converter.Get());
    EXPECT_EQ(control->ReSetCropRect({1, 2, 3, 4}), S_OK);
    control->SetParentStream(stranger.Get());
    EXPECT_EQ(control->ReSetCropRect({5, 6, 7, 8}), S_OK);

    EXPECT_EQ(converter->crop, (tagRECT{1, 2, 3, 4}));
    EXPECT_EQ(stranger->References(), 1U);
    ASSERT_EQ(stream->Init(), S_OK);
    EXPECT_EQ(Info().vidInfo.width, 50);
}

}  // namespace

namespace {

TEST_F(DesktopStream, AHandlerThatCallsItsStreamFromWithinPushFrameHangsNothing) {
    const auto registry = Query<ICaptureStreamPushFrameRegister>(stream);
    ASSERT_EQ(stream->Init(), S_OK);
    const int64_t kept = Frame().dts;
    const auto lock = MakeComponent<Reentrant>([&] {
        MEDIA_FRAME* frame = nullptr;
        const HRESULT result = stream->LockFrame(&frame);
        const int64_t dts = frame ? frame->dts : -1;
        stream->UnlockFrame(frame);
        return result == S_OK && dts >= kept ? S_OK : E_FAIL;
    });
    registry->RegisterPushFrameCallbackHandler(lock.Get());
    ASSERT_TRUE(WaitUntil([&] { return lock->result.load().has_value(); }));
    EXPECT_EQ(*lock->result.load(), S_OK) << "the handler is lent the last picture kept in pull";

    const auto reset = MakeComponent<Reentrant>([&] { return Reset(); });
    registry->RegisterPushFrameCallbackHandler(reset.Get());
    ASSERT_TRUE(WaitUntil([&] { return reset->result.load().has_value(); }));
    EXPECT_EQ(*reset->result.load(), E_FAIL);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed AVFCaptureInit Is FALSE"));
    ASSERT_EQ(stream->Init(), S_OK);

    // The stream holds the only reference to this one, and gives it back while the handler is still at work.
    std::atomic<bool> isGone = false;
    registry->RegisterPushFrameCallbackHandler(
        MakeComponent<Reentrant>([&] { return registry->RegisterPushFrameCallbackHandler(nullptr); }, &isGone).Get());
    EXPECT_TRUE(WaitUntil([&] { return isGone.load(); }));
    EXPECT_TRUE(WaitUntil([&, dts = Frame().dts] { return Frame().dts > dts; })) << "pulled again";
}

TEST_F(DesktopStream, AStreamReleasedFromItsOwnHandlerIsFreedWithAllItOpened) {
    for (int round = 0; round < 3; ++round) {
        auto own = Query<ICaptureStreamEx>(ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0)));
        ASSERT_EQ(own->Init(), S_OK);
        ASSERT_EQ(screen.openReaders, 1);
        const auto release = MakeComponent<Reentrant>([&] {
            own.Reset();
            return S_OK;
        });
        Query<ICaptureStreamPushFrameRegister>(own)->RegisterPushFrameCallbackHandler(release.Get());
        EXPECT_TRUE(WaitUntil([&] { return release->result.load().has_value(); }));
        EXPECT_TRUE(WaitUntil([&] { return screen.openReaders == 0; })) << "round " << round;
    }
}

TEST_F(DesktopStream, AHandlerThatCallsItsStreamWhileAnotherThreadStopsItHoldsUpNeither) {
    const auto registry = Query<ICaptureStreamPushFrameRegister>(stream);
    ASSERT_EQ(stream->Init(), S_OK);
    std::atomic<bool> isEntered = false;
    std::atomic<bool> isStopping = false;
    // Init of a running stream only looks at its state, under the lock that the stop holds while it ends this thread.
    const auto caller = MakeComponent<Reentrant>([&] {
        isEntered = true;
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (isStopping && stream->Init() == E_FAIL) return E_FAIL;
            std::this_thread::sleep_for(1ms);
        }
        return S_OK;
    });
    registry->RegisterPushFrameCallbackHandler(caller.Get());
    ASSERT_TRUE(WaitUntil([&] { return isEntered.load(); }));
    isStopping = true;
    EXPECT_EQ(SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP), S_OK);
    EXPECT_EQ(caller->result.load(), E_FAIL);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed Stream Is Busy"));
}

TEST_F(DesktopStream, AHandlerThatStopsItsStreamWhileAnotherThreadStopsItToo) {
    const auto registry = Query<ICaptureStreamPushFrameRegister>(stream);
    ASSERT_EQ(stream->Init(), S_OK);
    std::atomic<bool> isEntered = false;
    std::atomic<bool> isStopping = false;
    // Stops before, while and after the other thread's stop, which waits for this push to end.
    const auto stopper = MakeComponent<Reentrant>([&] {
        isEntered = true;
        while (!isStopping) std::this_thread::sleep_for(1ms);
        for (int round = 0; round < 100; ++round) {
            if (SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP) != S_OK) return E_FAIL;
            std::this_thread::sleep_for(1ms);
        }
        return S_OK;
    });
    registry->RegisterPushFrameCallbackHandler(stopper.Get());
    ASSERT_TRUE(WaitUntil([&] { return isEntered.load(); }));
    isStopping = true;
    EXPECT_EQ(SendControl(stream.Get(), CAPTURESTREAM_CONTROL_STOP), S_OK);
    EXPECT_EQ(stopper->result.load(), S_OK) << "the other thread's stop waited for the push";
    EXPECT_FALSE(log.Has("Busy"));

    registry->RegisterPushFrameCallbackHandler(nullptr);
    ASSERT_EQ(stream->Init(), S_OK);
    EXPECT_EQ(screen.openReaders, 1);
    EXPECT_TRUE(WaitUntil([&, dts = Frame().dts] { return Frame().dts > dts; }));
}

}  // namespace

namespace {

TEST_F(DesktopStream, APushThatLastsHoldsUpNoPullNorSettingFromAnotherThread) {
    const auto registry = Query<ICaptureStreamPushFrameRegister>(stream);
    ASSERT_EQ(stream->Init(), S_OK);
    std::atomic<bool> isEntered = false;
    std::atomic<bool> isPulled = false;
    // The push ends only once the other thread has pulled, so a lock that it lends would hold that thread for good.
    const auto lasting = MakeComponent<Reentrant>([&] {
        isEntered = true;
        return WaitUntil([&] { return isPulled.load(); }, 10s) ? S_OK : E_FAIL;
    });
    registry->RegisterPushFrameCallbackHandler(lasting.Get());
    ASSERT_TRUE(WaitUntil([&] { return isEntered.load(); }));
    Set(CAPTURESTREAM_CONTROL_SET_FPS, 30.0);
    EXPECT_GE(Frame().dts, 0);
    isPulled = true;
    ASSERT_TRUE(WaitUntil([&] { return lasting->result.load().has_value(); }));
    EXPECT_EQ(*lasting->result.load(), S_OK);

    // Replaced from within its own push, a handler gets none after the call, and the next one gets them.
    const auto next = MakeComponent<Handler>();
    Set(CAPTURESTREAM_CONTROL_SET_COLOR, FourCC("BGRA"));
    ASSERT_EQ(Reset(), S_OK);
    const auto replacing =
        MakeComponent<Reentrant>([&] { return registry->RegisterPushFrameCallbackHandler(next.Get()); });
    registry->RegisterPushFrameCallbackHandler(replacing.Get());
    EXPECT_TRUE(next->GetsMore());
    EXPECT_EQ(*replacing->result.load(), S_OK);
}

}  // namespace
