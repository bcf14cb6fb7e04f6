#include <gmock/gmock.h>

#include <thread>

#include "Common/Media/Ffmpeg.h"
#include "Common/Media/LockedFrame.h"
#include "Common/Media/StreamQueries.h"
#include "Interface/Exports.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedStream.h"

namespace {

constexpr uint32_t kMjpg = FourCC("MJPG");

ComPtr<ICaptureStreamEx> DecoderOn(ICaptureStreamEx* source) {
    ComPtr<ICaptureStreamEx> decoder;
    EXPECT_EQ(CreateCaptureDecoder(source, decoder.Put()), S_OK);
    return decoder;
}

void ExpectNoPicture(ICaptureStreamEx& decoder) {
    const LockedFrame frame(decoder);
    EXPECT_FALSE(frame);
    EXPECT_EQ(frame.Result(), E_FAIL);
}

void ExpectPatches(ICaptureStreamEx& decoder, int width, int64_t pts) {
    const LockedFrame frame(decoder);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.Result(), S_OK);
    EXPECT_EQ(frame->bmiHeader.biWidth, width);
    EXPECT_EQ(frame->pts, pts);
    EXPECT_LE(PatchError(ToRgb(*frame)), 3);
}

TEST(Decoder, LendsEachPictureOnceAtItsOwnSize) {
    const auto camera = MakeComponent<ScriptedStream>(VideoStreamInfo(kMjpg, 2, 2));
    const auto decoder = DecoderOn(camera->Ex());
    ExpectNoPicture(*decoder);
    int64_t pts = 0;
    for (const int width : {80, 163, 42}) {
        camera->Show(PatchFrame(kMjpg, width, 81, pts));
        ExpectPatches(*decoder, width, pts++);
        ExpectNoPicture(*decoder);
    }
}

TEST(Decoder, TakesBackOnlyAPictureThatTheCallingThreadHolds) {
    const auto camera = MakeComponent<ScriptedStream>(VideoStreamInfo(kMjpg, 2, 2));
    camera->Show(PatchFrame(kMjpg, 2, 2, 1));
    const auto decoder = DecoderOn(camera->Ex());
    ASSERT_EQ(decoder->Init(), S_OK);
    MEDIA_FRAME* frame = nullptr;
    ASSERT_EQ(decoder->LockFrame(&frame), S_OK);
    std::thread([&] { EXPECT_EQ(decoder->UnlockFrame(frame), E_FAIL) << "from another thread"; }).join();
    EXPECT_EQ(decoder->UnlockFrame(frame), S_OK);
    EXPECT_EQ(decoder->UnlockFrame(frame), E_FAIL) << "given back twice";
    camera->Show(PatchFrame(kMjpg, 2, 2, 2));
    EXPECT_TRUE(LockedFrame(*decoder)) << "it lends again";
}

TEST(Decoder, ADamagedPictureTakesItsStampWithIt) {
    const auto camera = MakeComponent<ScriptedStream>(VideoStreamInfo(kMjpg, 80, 80));
    const auto decoder = DecoderOn(camera->Ex());
    int64_t pts = 0;
    for (const int size : {-1, 0, 1, 100, 300}) {
        auto damaged = PatchFrame(kMjpg, 80, 80, ++pts);
        damaged.size = size;
        camera->Show(std::move(damaged));
        ExpectNoPicture(*decoder);
        camera->Show(PatchFrame(kMjpg, 80, 80, ++pts));
        ExpectPatches(*decoder, 80, pts);
    }
    camera->Show(PatchFrame(FourCC("BGRA"), 80, 80, ++pts));
    ExpectNoPicture(*decoder);
}

TEST(Decoder, ItsPacketsEndInTheZerosThatFfmpegReadsInto) {
    const auto packet = NewPacket(Bytes(100, 0xFF));
    ASSERT_GE(packet->buf->size, 100 + AV_INPUT_BUFFER_PADDING_SIZE);
    EXPECT_THAT(Bytes(packet->data + 100, packet->data + 100 + AV_INPUT_BUFFER_PADDING_SIZE), testing::Each(0));
}

TEST(Decoder, StandsInForItsSource) {
    const auto camera = MakeComponent<ScriptedStream>(VideoStreamInfo(kMjpg, 80, 40, 15));
    camera->startResult = E_DEVICE_IN_USE;
    const auto decoder = DecoderOn(camera->Ex());
    EXPECT_EQ(decoder->Start(), E_DEVICE_IN_USE);
    EXPECT_EQ(SendControl(decoder.Get(), CAPTURESTREAM_CONTROL_STOP), S_OK);
    EXPECT_THAT(camera->Controls(), testing::ElementsAre(CAPTURESTREAM_CONTROL_STOP));
    const StreamInfo info = Describe(*decoder).value_or(StreamInfo{});
    EXPECT_EQ(info.fourcc, FourCC("BGRA"));
    EXPECT_EQ(info.vidInfo.frameRate, 15);
}

TEST(Decoder, IsHandedOutButDecodesNothingWithoutAWorkingMjpgSource) {
    const LogWatch log;
    const auto failing = MakeComponent<ScriptedStream>(VideoStreamInfo(kMjpg, 8, 8));
    const auto other = MakeComponent<ScriptedStream>(VideoStreamInfo(FourCC("H264"), 8, 8));
    failing->initResult = E_FAIL;
    failing->Show(PatchFrame(kMjpg, 8, 8, 1));
    other->Show(PatchFrame(kMjpg, 8, 8, 1));
    ExpectNoPicture(*DecoderOn(failing->Ex()));
    ExpectNoPicture(*DecoderOn(other->Ex()));
    ExpectNoPicture(*DecoderOn(nullptr));
    EXPECT_TRUE(log.Has("[Capture-Decoder] Error: Init m_pSrcStream Init Failed"));
    EXPECT_TRUE(log.Has("[Capture-Decoder] Error: Init m_pSrcStream Is NULL"));
    EXPECT_EQ(CreateCaptureDecoder(other->Ex(), nullptr), E_POINTER);
}

}  // namespace
