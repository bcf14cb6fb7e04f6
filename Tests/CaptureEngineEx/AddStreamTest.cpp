/*
 * Checks what the recording engine decides while streams are added: which sources it refuses, what
 * it tells an accepted source to deliver, and which codec, rate and bitrate the encoder is opened
 * with. Scripted sources go into a TrackRecorder under a stream setting, and the outcome is read
 * back from the returned HRESULT, the log, the controls the source received or the finished track.
 * A refused stream must leave the recorder usable, so several tests add a good stream afterwards.
 * The encoder test needs its ScriptedEncoder in place before anything is recorded, because that
 * object takes the plug-in calls.
 */
#include "Tests/CaptureEngineEx/EngineFixture.h"

#include "ScreenCapture/CaptureEngineEx/CColorConverterSourceEx.h"

namespace {

TEST(AddStream, RefusesWhatItCannotRecord) {
    TrackRecorder recorder;
    const auto broken = StillSource();
    // The same failing source is tried with two video settings, a sound setting and an empty one,
    // so the failed initialisation has to come back whichever way the setting is handled.
    broken->initResult = E_FAIL;
    for (const auto& setting :
         {VideoSetting(), VideoSetting(FourCC("VTHW")), AudioSetting(), _CaptureStreamSetting{}}) {
        EXPECT_EQ(recorder.Add(broken, setting), E_FAIL);
    }
    EXPECT_EQ(recorder->AddCaptureStream(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(recorder->AddCaptureStream(StillSource()->Identity(), nullptr), E_FAIL);
    EXPECT_EQ(recorder.Add(recorder.multiplexer, VideoSetting()), E_FAIL) << "no stream at all";
    EXPECT_EQ(recorder.Add(DataSource(FourCC("else"))), E_FAIL);
    EXPECT_EQ(recorder.Add(StillSource(), {.encode = {.type = AV_STREAM_TYPE_IMAGE}}), E_FAIL);

    // Start counts the streams that were accepted. A count of 0 here proves that none of the
    // refusals above left a stream behind.
    const LogWatch log;
    EXPECT_EQ(recorder->Start(), E_FAIL);
    EXPECT_TRUE(log.Has("[CCaptureEngineEx::Start]Failed stream count is 0"));

    // The limit is 256 streams: numbers 1 to 256 are accepted and the 257th is refused. ASSERT
    // ends the test at the first early refusal, since the check after the loop would mean nothing
    // then.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(recorder.Add(DataSource(FourCC("mark"))), S_OK);
    EXPECT_EQ(recorder.Add(DataSource(FourCC("mark"))), E_FAIL);
}

TEST(AddStream, TakesAStreamOnceSinceItHasOneConsumer) {
    const LogWatch log;
    TrackRecorder recorder;
    const auto picture = StillSource();
    const auto sound = SoundSource();
    ASSERT_EQ(recorder.Add(picture, VideoSetting()), S_OK);
    ASSERT_EQ(recorder.Add(sound, AudioSetting()), S_OK);
    EXPECT_EQ(recorder.Add(picture, VideoSetting()), E_FAIL);
    EXPECT_EQ(recorder.Add(sound, AudioSetting()), E_FAIL);
    EXPECT_EQ(log.Count("[CCaptureEngineEx] AddCaptureStream Error: the stream is added already"), 2U);
    EXPECT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK) << "another stream is welcome";
}

// Two streams clash when one frame source feeds both, even if the objects differ. Both converters
// here read from the same picture, so the check has to follow a filter down to its input, in
// either order of adding.
TEST(AddStream, RefusesAStreamThatTakesItsFramesFromOneAddedAlready) {
    const auto picture = StillSource();
    const auto filter = [&] {
        auto converter = MakeComponent<CColorConverterSourceEx>();
        EXPECT_EQ(converter->SetInputStream(picture->Ex()), S_OK);
        return converter;
    };
    const auto first = filter();
    const auto second = filter();
    const struct {
        const char* name;
        ICaptureStreamEx* added;
        ICaptureStreamEx* refused;
    } cases[] = {
        {"a filter's input after the filter", first.Get(), picture->Ex()},
        {"a filter after its input", picture->Ex(), first.Get()},
        {"two filters of one input", first.Get(), second.Get()},
    };
    for (const auto& [name, added, refused] : cases) {
        const LogWatch log;
        // A new recorder for each case, because the cases share their streams and an addition from
        // an earlier case would cause the refusal by itself.
        TrackRecorder recorder;
        ASSERT_EQ(recorder.Add(added, VideoSetting()), S_OK) << name;
        EXPECT_EQ(recorder.Add(refused, VideoSetting()), E_FAIL) << name;
        EXPECT_TRUE(
            log.Has("[CCaptureEngineEx] AddCaptureStream Error: a stream added already takes its frames from "
                    "the same source"))
            << name;
        EXPECT_EQ(recorder.Add(StillSource(), VideoSetting()), S_OK) << name << ": another stream is welcome";
    }
}

// The source's control handler writes down the values it is sent, in order of arrival, so the
// expected lists check the order of the controls as well as their values. A control that is
// missing from a list was not sent.
TEST(AddStream, TellsAVideoSourceWhatToCapture) {
    std::vector<double> sent;
    const auto add = [&](NLEScreenRecordingStreamType type, const _CaptureStreamSetting& setting) {
        const auto source = StillSource(FourCC("YV12"), type);
        sent.clear();
        source->onControl = [&](int code, void* arg) {
            // The control code alone tells what type stands behind arg, so each cast has to match
            // its code. Everything is widened to double to fit one list.
            if (code == CAPTURESTREAM_CONTROL_SET_FPS) sent.push_back(*static_cast<double*>(arg));
            if (code == CAPTURESTREAM_CONTROL_SET_CROP) sent.push_back(static_cast<tagRECT*>(arg)->right);
            if (code == CAPTURESTREAM_CONTROL_SET_SCALE_FACTOR) sent.push_back(*static_cast<float*>(arg));
            if (code == CAPTURESTREAM_CONTROL_SET_SCREEN_ID) sent.push_back(*static_cast<int*>(arg));
            if (code == CAPTURESTREAM_CONTROL_SET_COLOR) sent.push_back(*static_cast<uint32_t*>(arg));
        };
        EXPECT_EQ(TrackRecorder().Add(source, setting), S_OK);
        return sent;
    };
    // A rate of 0 is replaced by 30. The right edge of 1920 is sent as 1919, the last column
    // inside the crop, because keepCrop is not set.
    _CaptureStreamSetting setting = VideoSetting(FourCC("C264"), 0);
    setting.crop = {0, 0, 1920, 1080};
    setting.scaleFactor = 0.5F;
    setting.screenId = 2;
    EXPECT_THAT(add(RECORD_TYPE_DESKTOP, setting), ElementsAre(30, 1919, 0.5, 2, FourCC("YV12")));

    setting.encode.param = {.fourcc = FourCC("FJPG"), .frameRate = 1};
    setting.scaleFactor = 2;
    // With keepCrop the right edge goes out unchanged as 1920. Rate, scale factor and screen
    // number are not sent for this game source, which leaves the crop and the colour.
    setting.keepCrop = 1;
    EXPECT_THAT(add(RECORD_TYPE_GAME, setting), ElementsAre(1920, FourCC("BGRA")));
    setting.encode.param.fourcc = FourCC("HWEC");
    EXPECT_THAT(add(RECORD_TYPE_GAME, setting), ElementsAre(1920)) << "left in its own colour, for a converter";
    setting.encode.param.fourcc = FourCC("CVTB");
    EXPECT_THAT(add(RECORD_TYPE_GAME, setting), ElementsAre(1920, FourCC("YV12"))) << "only once it has fallen back";
}

TEST(AddStream, AnEncoderIsOpenedWithWhatItNeeds) {
    constexpr int32_t kHostBitrate = 777;
    // Evaluated from left to right in integers: 12 * 60 / 80 gives 9 for each pixel, and * 3 / 2
    // makes that 13.5. The row opened at 30 frames a second expects half of it.
    constexpr int32_t kBitrateAt60 = kWidth * kHeight * 12 * 60 / 80 * 3 / 2;
    constexpr uint32_t kSoftware = FourCC("C264");
    // The left columns are what the host asks for and what the plug-in refuses; the right ones are
    // what must reach the plug-in. C264 turns -5 into 30 and carries the quality in the bitrate
    // field; E264 is held to 60; CVTB is opened through the VTHW entry but keeps its own code; an
    // unknown codec keeps the host's 75 and 777. In the last row E264 is refused, and the software
    // codec takes over with the uncapped 75.
    const struct {
        uint32_t codec, refused;
        double rate;
        uint32_t entry, openedCodec;
        double openedRate;
        int32_t bitrate;
    } cases[] = {
        {kSoftware, 0, -5, kSoftware, kSoftware, 30, CAPTURE_QUALITY_HIGHER},
        {FourCC("E264"), 0, 75, FourCC("E264"), FourCC("E264"), 60, kBitrateAt60},
        {FourCC("CVTB"), 0, 0, FourCC("VTHW"), FourCC("CVTB"), 30, kBitrateAt60 / 2},
        {FourCC("else"), 0, 75, FourCC("else"), FourCC("else"), 75, kHostBitrate},
        {FourCC("E264"), FourCC("E264"), 75, kSoftware, kSoftware, 75, CAPTURE_QUALITY_HIGHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        ScriptedEncoder encoder{kSoftware, FourCC("E264"), FourCC("VTHW"), FourCC("else")};
        encoder.refuses = c.refused;
        TrackRecorder recorder;
        _CaptureStreamSetting setting = VideoSetting(c.codec, c.rate);
        setting.quality = CAPTURE_QUALITY_HIGHER;
        setting.encode.param.videoBitrate = kHostBitrate;
        ASSERT_EQ(recorder.Add(StillSource(), setting), S_OK);
        ASSERT_TRUE(recorder.Record(0));

        // The last attempt is the one that counts: after a refusal the list also holds the failed
        // attempt before it.
        const auto& [entry, param] = encoder.inits.back();
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(param.video.fourcc, c.openedCodec);
        EXPECT_EQ(param.video.frameRate, c.openedRate);
        EXPECT_EQ(param.video.videoBitrate, c.bitrate);
        EXPECT_EQ(recorder.Track().setting.param.fourcc, c.openedCodec);
        EXPECT_EQ(recorder.Track().setting.param.width, kWidth);
    }
}

// The limit includes its own value: 96000 samples a second still become AAC, while 96001 are
// stored as plain 16-bit samples.
TEST(AddStream, SoundTooFastForTheEncodersIsKeptRaw) {
    TrackRecorder recorder;
    for (const int rate : {96'000, 96'001}) ASSERT_EQ(recorder.Add(SoundSource(rate), AudioSetting()), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    EXPECT_EQ(recorder.Track(0).setting.param.fourcc, FourCC("AAC "));
    EXPECT_EQ(recorder.Track(1).setting.param.fourcc, FourCC("S16L"));
}

}  // namespace
