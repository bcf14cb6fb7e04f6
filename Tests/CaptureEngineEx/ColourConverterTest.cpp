/*
 * Runs the colour converter behind a scripted source and compares what it lends with the patches
 * the source showed. Chain connects the two and sets size and format but leaves Start to the test,
 * so that crop, flip or source details can be changed first. The converter works on its own
 * thread, so Chain::Picture waits until a frame with the wanted stamp can be locked; a test that
 * changes something shows a picture with a new stamp and waits for that one. The later tests cover
 * timing, stopping, refusals, loops and calls that meet from several threads.
 */
#include <gmock/gmock.h>

#include <thread>

#include "Common/Media/StreamQueries.h"
#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "ScreenCapture/CaptureEngineEx/CColorConverterSourceEx.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/ManualClock.h"
#include "Tests/Support/PatchFrames.h"
#include "Tests/Support/ScriptedStream.h"
#include "Tests/Support/Wait.h"

using testing::ElementsAre;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The largest PatchError that still counts as the same picture; conversion and scaling round the
// colours a little.
constexpr int kTolerance = 3;
constexpr int64_t kMillisecond = kNanosecondsPerMillisecond;

// A scripted source that also knows its parent, the converter behind it, and can hand it a new
// crop while both run.
class Screen : public scombase::Extends<ScriptedStream, ICaptureStreamControlEx> {
public:
    using Extends::Extends;

    HRESULT SetParentStream(IUnknown* stream) override { return Answer(&parent, stream); }
    // Goes through the parent, so a test has to call BecomeParent on the converter before it
    // changes the crop this way.
    HRESULT ReSetCropRect(tagRECT rect) override { return Query<IColorConverterFilter>(parent)->SetCropRect(rect); }

    // A plain pointer that holds no reference. The converter can therefore be destroyed while the
    // source lives, and it has to clear this pointer when it goes.
    IUnknown* parent = nullptr;
};

/// A converter behind a source that shows the patches, stamped 0.
struct Chain {
    // The source shows its picture before it is connected, so that there is something to convert
    // as soon as a test calls Start. The output has the size of the source unless a test changes
    // it.
    Chain(uint32_t from, uint32_t to, NLEScreenRecordingStreamType type = RECORD_TYPE_DESKTOP,
          Matrix matrix = Matrix::kBt709)
        : source(MakeComponent<Screen>(VideoStreamInfo(from, kWidth, kHeight), type)) {
        source->Show(PatchFrame(from, kWidth, kHeight, 0, matrix));
        converter->SetOutputResolution(kWidth, kHeight);
        converter->SetInputStream(source->Ex());
        converter->SetOutputFormat(to);
    }

    // Frames with another stamp are passed over, which lets a test tell a new picture from the one
    // before it. The copy is made while the frame is locked, and its width serves as the sign that
    // it was made. When the wait runs out, the test fails and an empty picture is returned.
    RgbPicture Picture(int64_t pts = 0, Matrix matrix = Matrix::kBt709) {
        RgbPicture picture;
        EXPECT_TRUE(WaitUntil([&] {
            const LockedFrame frame(*converter);
            if (frame && frame->pts == pts) picture = ToRgb(*frame, matrix);
            return picture.width > 0;
        }));
        return picture;
    }

    ComPtr<Screen> source;
    ComPtr<CColorConverterSourceEx> converter = MakeComponent<CColorConverterSourceEx>();
};

TEST(FormatList, KeepsTheNumbersThatHostsKnow) {
    std::vector<int> formats;
    // The numbers are compared in table order up to the row with fourcc 0, so a row that is added,
    // moved or renumbered makes the test fail.
    for (const auto* row = formatlist; row->fourcc != 0; ++row) formats.push_back(mapFourCC2PixelFormat(row->fourcc));
    EXPECT_THAT(formats, ElementsAre(15, 1, 15, 0, 27, 25, 28, 26, 3, 23, 28, 15));
    EXPECT_EQ(mapFourCC2ImageFormat(FourCC("RGB ")), IMAGE_FORMAT_BITMAP);
    // MJPG has no row in the table: the pixel format is then -1, while the image format falls back
    // to planes.
    EXPECT_EQ(mapFourCC2PixelFormat(FourCC("MJPG")), -1);
    EXPECT_EQ(mapFourCC2ImageFormat(FourCC("MJPG")), IMAGE_FORMAT_PLANES);
}

TEST(ColourConverter, KeepsTheColoursOfADesktopInEveryFormat) {
    for (const auto* row = formatlist; row->fourcc != 0; ++row) {
        for (const uint32_t to : {FourCC("YV12"), FourCC("BGRA")}) {
            Chain chain(row->fourcc, to);
            // Half the size in each direction, 80 by 60, so that scaling is tested together with
            // the colours; hence the 0.5 pixels per point below.
            chain.converter->SetOutputResolution(kWidth / 2, kHeight / 2);
            ASSERT_EQ(chain.converter->Start(), S_OK);
            ASSERT_TRUE(LockedFrame(*chain.converter)) << "Start converts the first picture, although it is stamped 0";
            // Pictures that come from RB10 have to be read back as full-range BT.601, the others
            // as BT.709.
            const Matrix matrix = row->fourcc == FourCC("RB10") ? Matrix::kBt601FullRange : Matrix::kBt709;
            EXPECT_LE(PatchError(chain.Picture(0, matrix), {.pixelsPerPoint = 0.5}), kTolerance)
                << ToUtf8(FourCCText(row->fourcc) + L" to " + FourCCText(to));
        }
    }
}

// One format of each kind is enough: YUY2 goes to BGRA and BGRA goes to YV12. Only the bitmap
// input is expected upside down, so only that result is turned before it is compared.
TEST(ColourConverter, TakesAWebcamAsBt601AndItsBitmapsBottomRowFirst) {
    for (const uint32_t from : {FourCC("YUY2"), FourCC("BGRA")}) {
        const bool isBitmap = from == FourCC("BGRA");
        Chain chain(from, isBitmap ? FourCC("YV12") : FourCC("BGRA"), RECORD_TYPE_WEBCAM, Matrix::kBt601);
        chain.source->info.orientation = 0;
        chain.converter->Start();
        const RgbPicture picture = chain.Picture(0, Matrix::kBt601);
        EXPECT_LE(PatchError(isBitmap ? UpsideDown(picture) : picture), kTolerance);
    }
}

TEST(ColourConverter, FlipsItsBitmapsWhenAsked) {
    Chain chain(FourCC("NV12"), FourCC("BGRA"));
    chain.converter->SetFlip(1);
    chain.converter->Start();
    EXPECT_LE(PatchError(UpsideDown(chain.Picture())), kTolerance);
}

TEST(ColourConverter, FollowsTheCropOfItsSourceAndClipsItToThePicture) {
    Chain chain(FourCC("BGRA"), FourCC("YV12"));
    // Both edges are included: 40 to 119 is 80 columns and 40 to 99 is 60 rows. Enlarged to 160 by
    // 120, that gives 2 pixels per point.
    chain.converter->BecomeParent({40, 40, 119, 99});
    chain.converter->Start();
    EXPECT_LE(PatchError(chain.Picture(), {40, 40, 2}), kTolerance);

    // This crop reaches past the picture. Clipped to the last column 159 and the last row 119 it
    // is again 80 by 60, so the scale stays 2.
    chain.source->ReSetCropRect({80, 60, 199, 159});
    // The new stamp makes the next wait pass over the picture that was converted with the old
    // crop.
    chain.source->Show(PatchFrame(FourCC("BGRA"), kWidth, kHeight, 1));
    EXPECT_LE(PatchError(chain.Picture(1), {80, 60, 2}), kTolerance);
}

TEST(ColourConverter, DoesNotRepeatTheSourcesOwnCropButFollowsALaterOne) {
    Chain chain(FourCC("BGRA"), FourCC("YV12"));
    // The crop is 160 by 120, exactly the size of the frames that come in, so the source has cut
    // them already. Applied a second time it would leave only columns 40 to 159 and rows 40 to
    // 119.
    chain.converter->BecomeParent({40, 40, 40 + kWidth - 1, 40 + kHeight - 1});
    chain.converter->Start();
    EXPECT_LE(PatchError(chain.Picture()), kTolerance);

    // This one is smaller than the frames, so now the converter has to do the cutting.
    chain.source->ReSetCropRect({40, 40, 119, 99});
    chain.source->Show(PatchFrame(FourCC("BGRA"), kWidth, kHeight, 1));
    EXPECT_LE(PatchError(chain.Picture(1), {40, 40, 2}), kTolerance);
}

TEST(ColourConverter, ClearsOnlyItselfAsItsSourcesParent) {
    Chain chain(FourCC("BGRA"), FourCC("YV12"));
    chain.converter->BecomeParent({});
    // This second converter takes the same source and is destroyed at the end of the statement. It
    // never became the parent, so it must leave the first one registered.
    MakeComponent<CColorConverterSourceEx>()->SetInputStream(chain.source->Ex());
    EXPECT_TRUE(scombase::IsEqualObject(chain.source->parent, chain.converter->Identity()));
    chain.converter.Reset();
    EXPECT_EQ(chain.source->parent, nullptr);
}

// The source grows from 160 by 120 to 321 by 241 while the converter runs. The output must stay at
// 160 by 120, which makes about 0.5 pixels per point.
TEST(ColourConverter, KeepsItsSizeWhenTheSourceChangesIts) {
    // Each input format announces the change in its own words. For YV12 the odd height of 241 is
    // reported as 240.
    const std::pair<uint32_t, const char*> cases[] = {
        {FourCC("BGRA"), "]IPP Resolution changed old width:160 height:120 new width:321 height:241"},
        {FourCC("RB10"), "]IPP Create new buffer frame width:321 height:241!"},
        {FourCC("YV12"), "]Resolution changed old width:160 height:120 new width:321 height:240"},
    };
    for (const auto& [from, logged] : cases) {
        const LogWatch log;
        Chain chain(from, FourCC("YV12"));
        chain.converter->Start();
        chain.source->Show(PatchFrame(from, 321, 241, 1));
        const auto picture = chain.Picture(1, from == FourCC("RB10") ? Matrix::kBt601FullRange : Matrix::kBt709);
        EXPECT_EQ(picture.width, kWidth);
        EXPECT_LE(PatchError(picture, {.pixelsPerPoint = 0.5}), kTolerance);
        EXPECT_TRUE(log.Has(logged)) << logged;
    }
}

TEST(ColourConverter, KeepsTheLastGoodPictureOverUnreadableOnes) {
    for (const uint32_t to : {FourCC("YV12"), FourCC("BGRA")}) {
        const LogWatch log;
        Chain chain(FourCC("BGRA"), to);
        chain.converter->Start();
        auto cutShort = PatchFrame(FourCC("BGRA"), 8, 8, 1);
        // The header now claims 8000 rows while the data holds 8, so trusting the header would
        // read far past the end.
        cutShort.bmiHeader.biHeight = 8000;
        chain.source->Queue(std::move(cutShort));
        chain.source->Queue(PatchFrame(FourCC("MJPG"), 8, 8, 2));
        chain.source->Queue(PatchFrame(FourCC("RGB "), 8, 8, 3));
        chain.source->Queue(PatchFrame(FourCC("BGRA"), 8, 1, 4));
        chain.source->Show(PatchFrame(FourCC("YV12"), 8, 8, 5));
        // More than six locks leaves room for the one in Start, the four queued frames and the one
        // shown last.
        ASSERT_TRUE(WaitUntil([&] { return chain.source->locks > 6; }));
        // The bad frames are stamped 1 to 5, so a picture stamped 0 is the good one from the
        // start.
        EXPECT_LE(PatchError(chain.Picture()), kTolerance);
        // A source may go on sending such frames, so the log must not grow with them: five frames,
        // one line.
        EXPECT_EQ(log.Count("Error"), 1);
    }
}

TEST(ColourConverter, LearnsAGamesFormatWithItsFirstPicture) {
    Chain chain(FourCC("NV12"), FourCC("YV12"), RECORD_TYPE_GAME);
    chain.source->info.fourcc = 0;
    chain.source->lockResult = E_FAIL;
    // The callback is stored inside the source itself, so it holds a plain pointer; a counted one
    // would keep the source alive for good. Until the lock count reaches 3 the source has neither
    // a format nor a picture, and Start must succeed all the same.
    chain.source->onLock = [source = chain.source.Get()] {
        if (source->locks < 3) return;
        source->info.fourcc = FourCC("NV12");
        source->lockResult = S_OK;
    };
    ASSERT_EQ(chain.converter->Start(), S_OK);
    EXPECT_LE(PatchError(chain.Picture()), kTolerance);
}

TEST(ColourConverter, PullsAtTheSourcesRateAndDoesNotCatchUp) {
    // The interval is 1000 divided by the rate, so 50 gives 20 ms and 5 gives 200 ms. Rates below
    // 5, here 4.9 and 0, are pulled every 40 ms.
    for (const auto& [rate, interval] : {std::pair{50.0, 20}, {5.0, 200}, {4.9, 40}, {0.0, 40}}) {
        ManualClock clock;
        Chain chain(FourCC("BGRA"), FourCC("YV12"));
        chain.source->info.vidInfo.frameRate = rate;
        chain.converter->Start();
        // Three intervals contain four deadlines: 0, 1, 2 and 3 times the interval.
        clock.Run(3 * interval * kMillisecond);
        EXPECT_EQ(chain.source->locks, 5) << "one in Start, and one at each of four deadlines";

        // At 20 ms this jump skips some 50 deadlines, yet only one more lock may follow. The odd
        // millisecond shows where the next deadline is counted from: on the old schedule only 19
        // of the 20 ms would be left, but a full interval is expected.
        clock.Advance(1001 * kMillisecond);
        EXPECT_EQ(clock.WaitForSleepers() - clock.Now(), interval * kMillisecond);
        EXPECT_EQ(chain.source->locks, 6);
        // Nobody moves the clock from here on, so the sleeping thread is released before the chain
        // is taken down at the end of the round.
        clock.LetSleepersGo();
    }
}

// Either stop code must end the pulling first and reach the source second, so no lock may come
// once the source has heard of it. After that the converter neither starts again nor lends a
// picture.
TEST(ColourConverter, EndsItsWorkBeforeItPassesAStopOn) {
    for (const int code : {CAPTURESTREAM_CONTROL_STOP, CAPTURESTREAM_CONTROL_STOP_NOTICE}) {
        Chain chain(FourCC("BGRA"), FourCC("YV12"));
        bool stopped = false;
        chain.source->onControl = [&](int, void*) { stopped = true; };
        chain.source->onLock = [&] { EXPECT_FALSE(stopped); };
        chain.converter->Start();
        // Answered with S_OK but kept from the source, whose list of controls below holds the stop
        // code alone.
        EXPECT_EQ(chain.converter->Control(CAPTURESTREAM_CONTROL_OTHER_SOURCE_FLAG, nullptr), S_OK);
        EXPECT_EQ(chain.converter->Control(code, nullptr), S_OK);
        EXPECT_THAT(chain.source->Controls(), ElementsAre(code));
        EXPECT_EQ(chain.converter->Start(), E_FAIL);

        const LockedFrame frame(*chain.converter);
        EXPECT_FALSE(frame);
        EXPECT_EQ(frame.Result(), E_FAIL);
    }
}

TEST(ColourConverter, DescribesItsOutputAndAnswersForItsSource) {
    Chain chain(FourCC("BGRA"), FourCC("YV12"), RECORD_TYPE_WEBCAM);
    // A height of 0 means the height of the source, so the output is 64 by 120, while vidInfoSrc
    // goes on naming the source's own 160.
    chain.converter->SetOutputResolution(64, 0);
    ComPtr<ICaptureStreamEx> stream;
    ASSERT_EQ(chain.converter->GetOutputStream(stream.Put()), S_OK);
    const StreamInfo info = Describe(*stream).value_or(StreamInfo{});
    EXPECT_EQ(std::tuple(info.fourcc, info.vidInfo.width, info.vidInfo.height, info.vidInfoSrc.width),
              std::tuple(FourCC("YV12"), 64, kHeight, kWidth));
    EXPECT_EQ(RecordTypeOf(stream.Get()), RECORD_TYPE_WEBCAM);
    EXPECT_EQ(chain.converter->GetProperty(CAPTURESTREAM_PROPERTY_RECORD_TYPE, nullptr), S_FALSE);
    EXPECT_FALSE(Query<ICaptureFilterEx>(stream));

    // Starting the output stream sets the converter itself to work, which is why the picture can
    // be taken from the chain.
    stream->Start();
    EXPECT_EQ(chain.Picture().height, kHeight);
}

TEST(ColourConverter, SaysWhatItCannotDo) {
    const LogWatch log;
    EXPECT_EQ(MakeComponent<CColorConverterSourceEx>()->Start(), E_FAIL);

    Chain chain(FourCC("MJPG"), FourCC("YV12"));
    // Twice INT32_MAX does not fit in 32 bits, so this size has to be refused before a buffer is
    // made for it.
    chain.converter->SetOutputResolution(INT32_MAX, 2);
    EXPECT_EQ(chain.converter->Start(), E_FAIL);
    chain.converter->SetOutputResolution(2, 2);
    chain.source->startResult = E_DEVICE_IN_USE;
    // The source's own error is handed through unchanged. A failed Start can be tried again,
    // unlike one after a stop.
    EXPECT_EQ(chain.converter->Start(), E_DEVICE_IN_USE);
    chain.source->startResult = S_OK;
    // Start succeeds although MJPG cannot be converted; this shows only in the log and in the
    // missing picture.
    EXPECT_EQ(chain.converter->Start(), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return log.Has("cannot convert MJPG to YV12"); }));
    EXPECT_FALSE(LockedFrame(*chain.converter));

    const MissingClock missing;
    EXPECT_EQ(chain.converter->Init(), E_FAIL);
    EXPECT_TRUE(log.Has("[Color-Converter] Error: Init Failed g_IsInitBaseOk Is FALSE"));
}

TEST(ColourConverter, TakesBackOnlyAPictureThatTheCallingThreadHolds) {
    Chain chain(FourCC("BGRA"), FourCC("YV12"));
    ASSERT_EQ(chain.converter->Start(), S_OK);
    ASSERT_EQ(chain.Picture().width, kWidth);
    MEDIA_FRAME* frame = nullptr;
    ASSERT_EQ(chain.converter->LockFrame(&frame), S_OK);
    // The thread is joined before the next call, so the wrong attempt is over by then. It must
    // leave the picture lent, or the rightful return below would fail.
    std::thread([&] { EXPECT_EQ(chain.converter->UnlockFrame(frame), E_FAIL) << "from another thread"; }).join();
    EXPECT_EQ(chain.converter->UnlockFrame(frame), S_OK);
    EXPECT_EQ(chain.converter->UnlockFrame(frame), E_FAIL) << "given back twice";
    EXPECT_EQ(chain.Picture().width, kWidth) << "it lends again";
}

// Once next reads from the converter, the converter may read neither from itself nor from next.
// These two count as loops; the null input is refused with a message of its own.
TEST(ColourConverter, RefusesAnInputThatWouldCloseALoop) {
    const LogWatch log;
    Chain chain(FourCC("BGRA"), FourCC("YV12"));
    const auto next = MakeComponent<CColorConverterSourceEx>();
    ASSERT_EQ(next->SetInputStream(chain.converter.Get()), S_OK);
    for (ICaptureStreamEx* input :
         std::initializer_list<ICaptureStreamEx*>{chain.converter.Get(), next.Get(), nullptr}) {
        EXPECT_EQ(chain.converter->SetInputStream(input), E_FAIL);
    }
    EXPECT_EQ(log.Count("[Color-Converter] Error: SetInputStream Failed: the input would close a loop"), 2U);
    EXPECT_TRUE(log.Has("[Color-Converter] Error: SetInputStream Failed: the input is not a stream"));
    ASSERT_EQ(chain.converter->Start(), S_OK);
    EXPECT_EQ(chain.Picture().width, kWidth) << "it keeps the input it had";
}

// Two calls of Start and one of SetInputStream are released together. Whichever wins, the
// converter must run from exactly one input, and SetInputStream must have told the truth about
// which. Many rounds are needed to meet different orders.
TEST(ColourConverter, TakesNoNewInputOnceItRunsHoweverTheCallsMeet) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        Chain chain(FourCC("BGRA"), FourCC("YV12"));
        // Half as wide as the first source, yet the output keeps its set width of 160 whichever
        // source is used.
        const auto other = MakeComponent<Screen>(VideoStreamInfo(FourCC("BGRA"), kWidth / 2, kHeight));
        other->Show(PatchFrame(FourCC("BGRA"), kWidth / 2, kHeight, 0));
        std::atomic<HRESULT> started = E_FAIL;
        std::atomic<HRESULT> repointed = E_FAIL;
        RunTogether({[&] { started = chain.converter->Start(); }, [&] { chain.converter->Start(); },
                     [&] { repointed = chain.converter->SetInputStream(other->Ex()); }});
        ASSERT_EQ(started, S_OK);
        EXPECT_EQ(chain.Picture().width, kWidth);
        // It runs from the input that it holds, and only from that one.
        EXPECT_EQ(other->starts > 0, repointed == S_OK) << "round " << round;
        EXPECT_EQ(chain.source->starts > 0, repointed != S_OK) << "round " << round;
        EXPECT_EQ(chain.converter->SetInputStream(chain.source->Ex()), E_FAIL);
    }
}

}  // namespace
