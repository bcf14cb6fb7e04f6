// A real desktop, through the library as a host loads it, to the host's show callback.

#include "Tests/Support/Preview.h"

#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "Interface/ScreenCapture.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/XServer.h"

namespace {

// Used both as the ceiling for PatchError and as the distance allowed between two colours. Colours
// pass through YUV, and in one test through JPEG, so they do not come back exactly.
constexpr int kTolerance = 4;

// The patches are drawn before a test body runs, so the desktop has known colours from the first
// picture on. A test makes a stream, hands it to a player through Play, and compares the pictures
// that reach the callback with what was drawn.
class DesktopPreview : public testing::Test {
protected:
    DesktopPreview() { server.DrawPatches(); }

    static ComPtr<ICaptureStream> Desktop(uint32_t fourcc) {
        auto desktop = ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0));
        SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_COLOR, &fourcc);
        return desktop;
    }

    static void Play(const Preview& preview, IUnknown* stream) {
        EXPECT_EQ(preview->Init(), S_OK);
        EXPECT_EQ(preview->SetCaptureStream(stream), S_OK);
        EXPECT_EQ(preview->Start(), S_OK);
    }

    XServer server{320, 240};
};

TEST_F(DesktopPreview, ShowsWhatWasDrawnFromEveryFormatWholeAndAtAnOddSize) {
    for (const uint32_t fourcc : {FourCC("NV12"), FourCC("YV12"), FourCC("BGRA"), FourCC("YUV2")}) {
        // Right and bottom are part of the crop: 0 to 319 is 320 wide, and 41 to 243 by 3 to 153
        // is 203 by 151, odd in both directions and from an odd corner.
        for (tagRECT crop : {tagRECT{0, 0, 319, 239}, tagRECT{41, 3, 243, 153}}) {
            SCOPED_TRACE(ToUtf8(FourCCText(fourcc)) + " from x = " + std::to_string(crop.left));
            const auto desktop = Desktop(fourcc);
            SendControl(desktop.Get(), CAPTURESTREAM_CONTROL_SET_CROP, &crop);
            const Preview preview(CreateObject<ICapturePlayer>(CLSID_CCapturePlayer));
            Play(preview, desktop.Get());

            const RgbPicture picture = preview.Picture(1);
            EXPECT_EQ(desktop->GetStreamInfo()->fourcc, fourcc);
            EXPECT_EQ(picture.width, desktop->GetStreamInfo()->vidInfo.width);
            EXPECT_EQ(picture.height, desktop->GetStreamInfo()->vidInfo.height);
            EXPECT_LE(PatchError(picture, {crop.left, crop.top}), kTolerance);
        }
    }
}

TEST_F(DesktopPreview, ShowsWhatWasDrawnFromMjpg) {
    // The screen offers no "MJPG", so a camera that films it does.
    const auto desktop = Desktop(FourCC("BGRA"));
    // Initialised here because no player gets this stream; the camera below locks its frames
    // directly.
    ASSERT_EQ(desktop->Init(), S_OK);
    const auto camera = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("MJPG"), 320, 240), RECORD_TYPE_WEBCAM);
    camera->onLock = [&] { camera->Show(JpegOf(*LockedFrame(*desktop))); };
    const Preview preview(CreateObject<ICapturePlayer>(CLSID_CCapturePlayer));
    Play(preview, camera->Identity());
    EXPECT_LE(PatchError(preview.Picture(1)), kTolerance);
}

TEST_F(DesktopPreview, IsLiveAgainAfterAStopAndAStart) {
    constexpr Rgb kMagenta{255, 0, 255};
    const Preview preview(CreateObject<ICapturePlayer>(CLSID_CCapturePlayer));
    Play(preview, Desktop(FourCC("NV12")).Get());
    preview.Picture(0);
    preview->Stop();
    ASSERT_EQ(preview->Start(), S_OK);

    // Drawn only after the restart, so a preview that still repeats its old picture cannot pass.
    server.Fill(0, 0, 40, 40, kMagenta);
    EXPECT_TRUE(
        WaitUntil([&] { return Distance(preview.Picture(preview.Count() - 1).At(20, 20), kMagenta) <= kTolerance; }));
}

}  // namespace
