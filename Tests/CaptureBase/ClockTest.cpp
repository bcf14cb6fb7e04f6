#include "ScreenCapture/CaptureBase/Clock.h"

#include <gtest/gtest.h>

#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/TestAppFolder.h"

namespace {

class Sleeper : public BaseThread {
public:
    explicit Sleeper(int64_t deadline) : BaseThread("sleeper"), m_deadline(deadline) {}
    ~Sleeper() override { StopThread(); }

    std::atomic<int64_t> late = -1;

private:
    void svc() override { late = SleepToNs(m_deadline, *this); }

    int64_t m_deadline;
};

TEST(Clock, IsRetriedUntilItsLibraryIsComplete) {
    const LogWatch log;
    g_IsInitBaseOk = false;
    {
        TestAppFolder app;
        app.Remove("libTrelmund.dylib");
        EXPECT_FALSE(InitDll());
        EXPECT_TRUE(log.Has("Error: CaptureBaseService LoadLibrary Trelmund.dll Or libTrelmund.dylib Failed"));

        app.AddLibrary("libTrelmund.dylib", {});
        EXPECT_FALSE(InitDll());
        EXPECT_TRUE(log.Has("Error: CaptureBaseService GetProcAddress ZR_SleepToNS Failed"));
        EXPECT_TRUE(Zr_GetTimeBaseNS.load() && Zr_GetTimeNS.load() && !Zr_SleepToNS.load()) << "each as it was found";
        EXPECT_FALSE(g_IsInitBaseOk);
        EXPECT_FALSE(RequireClock(L"[Tag]"));
        EXPECT_TRUE(log.Has("[Tag] Error: Init Failed g_IsInitBaseOk Is FALSE"));
    }
    EXPECT_TRUE(InitDll());
    EXPECT_GT(NowNs(), 0);

    TestAppFolder app;
    app.Remove("libTrelmund.dylib");
    EXPECT_TRUE(InitDll()) << "a loaded clock is not looked for again";
}

TEST(Clock, ReportsHowLateASleeperWakes) {
    ManualClock clock;
    Sleeper sleeper(clock.Now() + 600 * kNanosecondsPerMillisecond);
    sleeper.Start();
    clock.Run(599 * kNanosecondsPerMillisecond);
    EXPECT_EQ(sleeper.late, -1);
    clock.Advance(8 * kNanosecondsPerMillisecond);
    sleeper.Wait(INFINITE);
    EXPECT_EQ(sleeper.late, 7 * kNanosecondsPerMillisecond);
}

TEST(Clock, ALongSleepDoesNotHoldUpAStop) {
    Sleeper sleeper(NowNs() + 86400 * kNanosecondsPerSecond);
    sleeper.Start();
    sleeper.StopThread();
    EXPECT_EQ(sleeper.late, 0);
}

}  // namespace
