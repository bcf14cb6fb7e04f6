// No hardware encoder opens here, so each of these codecs takes its own way from a real desktop to the software one.

#include <gtest/gtest.h>

#include "Common/Text/Utf8.h"
#include "Tests/Support/Recorder.h"
#include "Tests/Support/XServer.h"

namespace {

constexpr int kTolerance = 4;

// Gives the bare desktop, or the cursor filter with the desktop as its input. The recorder gets an
// IUnknown either way.
ComPtr<IUnknown> Desktop(bool withCursor) {
    auto desktop = Query<IUnknown>(ComPtr<ICaptureStream>::Adopt(CreateAVFCaptureStream(0)));
    if (!withCursor) return desktop;
    auto filter = ComPtr<IUnknown>::Adopt(CCursorAnimation_CreateInstance(nullptr, nullptr));
    Query<ICaptureVideoAnimation>(filter)->SetInputStream(desktop.Get());
    return filter;
}

TEST(DesktopFallBack, EndsInTheCroppedAndScaledPictureWithOrWithoutTheCursorFilter) {
    XServer server(400, 300);
    server.DrawPatches();
    // This corner is outside the crop, so the cursor covers none of the patches compared.
    server.MovePointer(0, 0);
    for (const uint32_t codec : {FourCC("VTHW"), FourCC("HWEC"), FourCC("CVTB"), FourCC("E264"), FourCC("FJPG")}) {
        for (const bool withCursor : {false, true}) {
            SCOPED_TRACE(ToUtf8(FourCCText(codec)) + (withCursor ? " with the cursor" : ""));
            _CaptureStreamSetting setting = VideoSetting(codec);
            // These are edges, not a size: 320 - 80 = 240 by 200 - 40 = 160, which at 1.5 gives
            // the 360 by 240 expected below.
            setting.crop = {80, 40, 320, 200};
            setting.scaleFactor = 1.5F;
            Recorder recorder;
            ASSERT_EQ(recorder.Add(Desktop(withCursor), setting), S_OK);
            ASSERT_TRUE(recorder.Record(0));

            const RgbPicture picture = DecodePictures(recorder.File()).at(0);
            EXPECT_EQ(picture.width, 360);
            EXPECT_EQ(picture.height, 240);
            // The crop's corner and the scale tell where each patch of the screen must now lie.
            EXPECT_LE(PatchError(picture, {80, 40, 1.5}), kTolerance);
        }
    }
}

}  // namespace
