// The screen sources and the cursor filter on a real server.

#include <gtest/gtest.h>

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureSource/CCursorAnimation.h"
#include "ScreenCapture/CaptureSource/CQuartzCoreCapture.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/Wait.h"
#include "Tests/Support/XServer.h"

namespace {

using Stream = ComPtr<ICaptureStreamEx>;

Stream NewDesktop() {
    return Query<ICaptureStreamEx>(ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0)));
}

Stream NewScreenshots() {
    return MakeComponent<CQuartzCoreCapture>(0);
}

Stream NewDesktopWithCursor() {
    const auto filter = MakeComponent<CCursorAnimation>();
    filter->SetInputStream(NewDesktop().Get());
    return filter;
}

/// One of each kind, running at once.
std::vector<Stream> StartAll() {
    std::vector<Stream> streams{NewDesktop(), NewScreenshots(), NewDesktopWithCursor()};
    for (const Stream& stream : streams) {
        if (stream->Init() != S_OK || stream->Start() != S_OK) throw std::runtime_error("a stream did not start");
    }
    return streams;
}

RgbPicture Pull(const Stream& stream) {
    const LockedFrame frame(*stream);
    return frame ? ToRgb(*frame) : RgbPicture{};
}

/// Threads, descriptors and mappings of shared memory.
std::array<ptrdiff_t, 3> ResourcesOf(pid_t process) {
    const fs::path folder = "/proc/" + std::to_string(process);
    const auto entries = [&](const char* name) { return std::distance(fs::directory_iterator(folder / name), {}); };
    std::istringstream maps(RunTool({"cat", folder / "maps"}));
    ptrdiff_t shared = 0;
    for (std::string line; std::getline(maps, line);) shared += line.find("memfd:screen") != std::string::npos;
    return {entries("task"), entries("fd"), shared};
}

bool IsWithin(pid_t process, const std::array<ptrdiff_t, 3>& limits) {
    return std::ranges::equal(ResourcesOf(process), limits, std::less_equal{});
}

TEST(ScreenSources, ShowTheDesktopAsItChangesAndKeepTheirSizeWhenItShrinks) {
    XServer server;
    server.DrawPatches();
    server.MovePointer(0, 0);
    const auto streams = StartAll();
    for (const Stream& stream : streams) EXPECT_LE(PatchError(Pull(stream)), 2);

    server.Resize(101, 75);
    server.Fill(10, 10, 20, 20, kMagenta);
    for (const Stream& stream : streams) {
        RgbPicture picture;
        EXPECT_TRUE(WaitUntil([&] {
            return BoundsOf(picture = Pull(stream), kMagenta, 2) == IppiRect{10, 10, 20, 20};
        }));
        EXPECT_EQ(std::tie(picture.width, picture.height), std::tuple(320, 240));
    }
}

TEST(ScreenSources, FailToInitialiseWithoutAServer) {
    const LogWatch log;
    EXPECT_EQ(NewDesktop()->Init(), E_FAIL);
    EXPECT_EQ(NewScreenshots()->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[CAVFoundationCapture] Error: Init Failed AVFCaptureInit Is FALSE"));
    EXPECT_TRUE(log.Has("[CQuartzCoreCapture] Error: Init Failed"));
    EXPECT_EQ(log.Count("[X11] Error: no X server answers"), 2U);
}

TEST(ScreenSources, KeepTheLastPictureAndStopWhileTheServerHangs) {
    XServer server;
    server.DrawPatches();
    server.MovePointer(0, 0);
    auto streams = StartAll();
    for (const Stream& stream : streams) Pull(stream);
    server.Freeze();
    EXPECT_LE(PatchError(Pull(streams.back())), 2);
    streams.clear();
}

TEST(ScreenSources, GiveBackAllThatTheyTookFromThisProcessAndFromTheServer) {
    XServer server(64, 48);
    const auto useAll = [] {
        for (const Stream& stream : StartAll()) ASSERT_EQ(Pull(stream).width, 64);
    };
    const auto serverBefore = ResourcesOf(server.Id());
    useAll();  // The log opens its file, and a sanitizer starts its thread.
    const auto before = ResourcesOf(getpid());
    for (int i = 0; i < 100; ++i) useAll();
    EXPECT_TRUE(WaitUntil([&] { return IsWithin(getpid(), before) && IsWithin(server.Id(), serverBefore); }));
}

}  // namespace
