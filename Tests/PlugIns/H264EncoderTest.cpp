/*
 * Drives the software encoder "C264", partly through whole recordings and partly through
 * OpenEncoder one call at a time. QuarterPicture draws the same two colours in each pixel layout,
 * so that one set of expected colours serves for every input after encoding and decoding. The
 * other tests look at single packets: their stamps, their key flags and the settings written in
 * them. The last one checks that an impossible size or a hardware codec gives no handle.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "Common/Media/Time.h"
#include "Tests/PlugIns/PlugInFixture.h"
#include "Tests/Support/Locale.h"

namespace {

constexpr uint32_t kC264 = FourCC("C264");

// One colour in both forms: the pictures are drawn from either, and the decoded result is compared
// with `rgb`. Red, for example, has a luma of 16 + 219 * 0.2126 = 62.6, hence 63.
struct Colour {
    Rgb rgb;
    uint8_t y, cb, cr;  ///< BT.709, limited range.
};

constexpr Colour kRed{{255, 0, 0}, 63, 102, 240};
constexpr Colour kGreen{{0, 255, 0}, 173, 42, 26};

enum Layout { kThreePlanes, kNv12, kPacked, kBitmap };

/// Green, with the upper left quarter red. Each plane ends with its last pixel, so that a sanitizer sees any overrun.
class QuarterPicture : public MEDIA_FRAME {
public:
    // The frame points into m_planes, so this object must outlive each use of it. That holds for a
    // plain MEDIA_FRAME copied from it too, as AddPicture makes: the copy has the pointers but not
    // the bytes.
    QuarterPicture(Layout layout, int w, int h, int padding) : MEDIA_FRAME{AV_STREAM_TYPE_VIDEO}, m_padding(padding) {
        if (layout == kBitmap) {
            // Blue comes first in a bitmap's pixel, and is zero in both colours.
            AddPlane(0, w, h, [](Colour c) { return Bytes{0, uint8_t(c.rgb.green), uint8_t(c.rgb.red), 255}; });
            bmiHeader = BitmapHeader(w, h);
            bits = m_planes[0].data();
            return;
        }
        format = IMAGE_FORMAT_PLANES;
        subFormat = layout == kNv12 ? PLANE_FORMAT_NV12 : PLANE_FORMAT_YUV420;
        width = w;
        height = h;
        if (layout == kPacked) {
            // A column here is a group of four bytes for two pixels, which share their chroma. The
            // format fields are those of three planes; what differs is that only plane 0 is filled
            // in.
            AddPlane(0, ChromaSize(w), h, [](Colour c) { return Bytes{c.cb, c.y, c.cr, c.y}; });
            return;
        }
        AddPlane(0, w, h, [](Colour c) { return Bytes{c.y}; });
        if (layout == kNv12) {
            AddPlane(1, ChromaSize(w), ChromaSize(h), [](Colour c) { return Bytes{c.cb, c.cr}; });
        } else {
            AddPlane(1, ChromaSize(w), ChromaSize(h), [](Colour c) { return Bytes{c.cb}; });
            AddPlane(2, ChromaSize(w), ChromaSize(h), [](Colour c) { return Bytes{c.cr}; });
        }
    }

private:
    // A column is whatever `bytesOf` makes in one call: a pixel, a chroma sample, a pair of them
    // or a packed group.
    void AddPlane(int index, int columns, int rows, Bytes (*bytesOf)(Colour)) {
        Bytes& plane = m_planes[index];
        pitches[index] = columns * std::ssize(bytesOf(kRed)) + m_padding;
        for (int row = 0; row < rows; ++row) {
            // The padding of a row is added only when the next one begins, so the last row has
            // none. With 96 by 64 luma samples and a padding of 37 the pitch is 133, and the plane
            // has 63 * 133 + 96 = 8475 bytes.
            plane.resize(row * pitches[index]);
            for (int column = 0; column < columns; ++column) {
                // Halves are counted in the plane's own columns, so the planes agree on the
                // border: at a width of 97, luma turns green at column 48 and chroma at 24.
                const bool isRed = column < columns / 2 && row < rows / 2;
                std::ranges::copy(bytesOf(isRed ? kRed : kGreen), std::back_inserter(plane));
            }
        }
        // Spare capacity would hide an overrun. This may move the bytes, so the pointer is taken
        // afterwards.
        plane.shrink_to_fit();
        planes[index] = plane.data();
    }

    int m_padding;
    Bytes m_planes[3];
};

TEST(H264Encoder, TakesEveryKindOfPictureAndKeepsItsColours) {
    // The sizes differ from the 97 by 65 of the stream in most cases, and some are odd, so that
    // scaling, odd edges and padded rows are all met.
    const QuarterPicture pictures[] = {
        {kThreePlanes, 97, 65, 0}, {kThreePlanes, 96, 64, 37}, {kThreePlanes, 201, 33, 3}, {kNv12, 96, 64, 16},
        {kNv12, 49, 131, 1},       {kPacked, 97, 65, 8},       {kPacked, 200, 100, 0},     {kBitmap, 96, 64, 0},
    };
    const TempFolder folder;
    PlugInRecording recording(folder / "a.mov", VideoParam(97, 65));
    for (const auto& picture : pictures) recording.AddPicture(picture, (&picture - pictures) * 2 * kTicksPerSecond);
    ASSERT_EQ(recording.Close(), S_OK);

    EXPECT_EQ(ProbeStream(folder / "a.mov", "v:0", "color_space"), "bt709");
    EXPECT_EQ(ProbeStream(folder / "a.mov", "v:0", "color_range"), "tv");
    const auto decoded = DecodePictures(folder / "a.mov");
    ASSERT_EQ(decoded.size(), std::size(pictures));
    for (const RgbPicture& picture : decoded) {
        SCOPED_TRACE(&picture - decoded.data());
        // An odd size is cut to the even one below it, and each picture is stretched to fill that,
        // whatever its own proportions.
        ASSERT_EQ(std::pair(picture.width, picture.height), std::pair(96, 64));
        // The border lies at 48 and 32. The points near it keep ten pixels away, where scaling and
        // compression have not mixed the colours; (95, 63) is the very last pixel.
        for (const auto& [x, y] : {std::pair{2, 2}, {38, 22}}) EXPECT_LE(Distance(picture.At(x, y), kRed.rgb), 8);
        for (const auto& [x, y] : {std::pair{58, 10}, {10, 42}, {95, 63}}) {
            EXPECT_LE(Distance(picture.At(x, y), kGreen.rgb), 8) << picture.At(x, y);
        }
    }
}

TEST(H264Encoder, GivesOnePacketForEachPictureAndNoneForTheDrain) {
    OpenEncoder encoder(kC264, VideoParam(1920, 1080));  // Large enough for several threads.
    auto picture = OwnedFrame::Yuv420(1920, 1080);
    // The stamp is also the counter. Each packet must come from the very call that brought its
    // picture, so the encoder may hold nothing back.
    for (picture.pts = 0; picture.pts < 3; ++picture.pts) {
        const MEDIA_FRAME* packet = encoder.Encode(&picture);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->pts, picture.pts);
    }
    picture.planes[0] = nullptr;
    EXPECT_NE(encoder.Encode(&picture), nullptr) << "later packets would be stamped with the wrong picture's time";

    // A drain can be asked for by this duration or by a null frame, and neither has anything left
    // to give.
    picture.duration = kDrainDuration;
    EXPECT_EQ(encoder.Encode(&picture), nullptr);
    EXPECT_EQ(encoder.Encode(nullptr), nullptr);
}

TEST(H264Encoder, MakesAKeyFrameEveryTwoSeconds) {
    const struct {
        double promisedRate;
        int actualRate;
    } cases[] = {{30, 30}, {0, 30}, {60, 5}};
    for (const auto& c : cases) {
        OpenEncoder encoder(kC264, VideoParam(32, 32, c.promisedRate));
        auto picture = OwnedFrame::Yuv420(32, 32);
        std::vector<int> keys;
        for (int i = 0; i < 5 * c.actualRate; ++i) {
            picture.pts = ToTicks(i * FrameInterval(c.actualRate));
            if (encoder.Encode(&picture)->flags & kKeyFrame) keys.push_back(i);
        }
        EXPECT_THAT(keys, testing::ElementsAre(0, 2 * c.actualRate, 4 * c.actualRate)) << c.promisedRate;
    }
}

TEST(H264Encoder, ReadsTheBitRateWordAsAQuality) {
    // Whose settings a reader of the file finds written as the C locale writes them.
    const DecimalCommaLocale host;
    // A word that is none of the named qualities, like the last, gives the same as the normal one.
    const std::pair<int, const char*> cases[] = {{CAPTURE_QUALITY_NORMAL, "crf=23.0"},
                                                 {CAPTURE_QUALITY_LOWER, "crf=28.0"},
                                                 {CAPTURE_QUALITY_HIGHER, "crf=18.0"},
                                                 {6'220'800, "crf=23.0"}};
    for (const auto& [word, expected] : cases) {
        EncodeParam param = VideoParam(32, 32);
        param.video.videoBitrate = word;
        OpenEncoder encoder(kC264, param);
        const auto picture = OwnedFrame::Yuv420(32, 32);
        // libx264 writes its settings into the first packet.
        const auto packet = BytesOf(*encoder.Encode(&picture));
        EXPECT_THAT(std::string(packet.begin(), packet.end()), testing::HasSubstr(expected));
    }
}

TEST(H264Encoder, RefusesImpossibleSizesAndEveryHardwareCodec) {
    // The last size has 2^60 pixels, too many for 32-bit arithmetic.
    for (const auto& [width, height] : {std::pair{0, 64}, {64, -2}, {1 << 30, 1 << 30}}) {
        EXPECT_FALSE(OpenEncoder(kC264, VideoParam(width, height)));
    }
    for (const uint32_t fourcc : {FourCC("E264"), FourCC("I264"), FourCC("N264"), FourCC("AAVC"), FourCC("CAMF"),
                                  FourCC("IXBX"), FourCC("VTHW"), FourCC("VT64"), FourCC("VTYV")}) {
        // The refusal must come from fnInit, which leaves the handle null. If the lookup found no
        // entry, Required would throw instead.
        EXPECT_FALSE(OpenEncoder(fourcc, VideoParam(64, 64)));
    }
}

}  // namespace
