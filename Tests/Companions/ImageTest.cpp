/*
 * Checks the colour conversion and the image loader against values worked out independently. The
 * converters are compared, sample by sample, with BT.709 computed in floating point, on noise and
 * on the extreme colours. The loader is given pictures that ffmpeg makes on the spot, so the tests
 * need that tool to run. BitmapFile keeps one image handle for a whole test, and each load
 * replaces what the one before left in it.
 */
#include <gmock/gmock.h>

#include <random>

#include "Common/Media/OwnedFrame.h"
#include "Common/Text/Utf8.h"
#include "Interface/Companions.h"
#include "Tests/Support/Process.h"

namespace {

struct ExactYuv {
    double y, cb, cr;
};

// Gives limited-range values, luma from 16 to 235 and chroma from 16 to 240. The divisors are 2 *
// (1 - 0.0722) and 2 * (1 - 0.2126), which bring each colour difference to at most one half. Pure
// blue has a luma of 0.0722, so y is about 31.8 and cb is 128 + 112 = 240. The fourth byte is not
// read.
ExactYuv Bt709(const uint8_t* bgra) {
    const double blue = bgra[0] / 255.0, green = bgra[1] / 255.0, red = bgra[2] / 255.0;
    const double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    return {16 + 219 * luma, 128 + 224 * (blue - luma) / 1.8556, 128 + 224 * (red - luma) / 1.5748};
}

/// The largest distance of any converted sample from its exact value. The buffers have no byte to spare.
double ConversionError(const Bytes& source, int width, int height, decltype(ippRGB32ToYUV420)* convert) {
    const int chromaWidth = ChromaSize(width);
    const int chromaBytes = chromaWidth * ChromaSize(height);
    Bytes yuv(width * height + 2 * chromaBytes);
    EXPECT_EQ(convert(source.data(), yuv.data(), width, height), S_OK);
    // The Cr plane comes before Cb. Swapping the two would exchange red and blue errors without
    // changing any size.
    const uint8_t* cr = &yuv[width * height];
    const uint8_t* cb = cr + chromaBytes;

    double error = 0;
    for (int block = 0; block < chromaBytes; ++block) {
        ExactYuv mean{};
        for (int corner = 0; corner < 4; ++corner) {
            // A chroma sample stands for 2 by 2 pixels. At an odd edge the outer ones do not
            // exist, so the last column or row counts twice: in a width of 33, x = 33 becomes 32.
            const int x = std::min(block % chromaWidth * 2 + corner % 2, width - 1);
            const int y = std::min(block / chromaWidth * 2 + corner / 2, height - 1);
            const ExactYuv exact = Bt709(&source[(y * width + x) * 4]);
            error = std::max(error, std::abs(yuv[y * width + x] - exact.y));
            mean.cb += exact.cb / 4;
            mean.cr += exact.cr / 4;
        }
        error = std::max({error, std::abs(cb[block] - mean.cb), std::abs(cr[block] - mean.cr)});
    }
    return error;
}

TEST(Bt709, IsWithinOneOfTheExactValueAtAnySize) {
    for (const auto& [width, height] : {std::pair{1, 1}, {2, 3}, {33, 2}, {257, 131}, {640, 360}}) {
        Bytes noise(width * height * 4);
        // Seeded with the width, so a failure repeats with the same pixels.
        std::generate(noise.begin(), noise.end(), std::mt19937(width));
        EXPECT_LT(ConversionError(noise, width, height, ippRGB32ToYUV420CSC709), 1) << width << "x" << height;
        EXPECT_LT(ConversionError(noise, width, height, ippRGB32ToYUV420), 1) << width << "x" << height;
    }
    // Rounded coefficients are furthest off at the corners of the colour cube.
    for (int corner = 0; corner < 8; ++corner) {
        Bytes flat(64 * 2 * 4);
        // Bits 0 to 2 of corner switch blue, green and red: 5 gives blue and red at 255 with green
        // at 0. Alpha would be bit 3, which is never set.
        for (size_t i = 0; i < flat.size(); ++i) flat[i] = (corner >> (i % 4) & 1) * 255;
        EXPECT_LT(ConversionError(flat, 64, 2, ippRGB32ToYUV420CSC709), 1) << corner;
    }
}

class BitmapFile : public testing::Test {
protected:
    /// A picture of 6 by 32 pixels in two colours, given in ffmpeg's notation.
    fs::path Make(const std::string& name, const std::string& upper, const std::string& lower) {
        const auto half = [](const std::string& colour) { return "color=" + colour + ":s=6x16,format=rgba"; };
        RunTool({"ffmpeg", "-filter_complex", half(upper) + "[a];" + half(lower) + "[b];[a][b]vstack", "-frames:v", "1",
                 folder / name});
        return folder / name;
    }
    HRESULT Load(const fs::path& path) { return DILoadImage(image.get(), Wide(path).c_str()); }
    // Gives the leftmost pixel of a row. It needs a loaded image, as the bits are null after a
    // failed load.
    Bytes PixelAt(int y) {
        const uint8_t* pixel = DIGetBits(image.get()) + y * DIGetPitch(image.get());
        return {pixel, pixel + 4};
    }

    TempFolder folder;
    std::unique_ptr<void, decltype(&DIDestroy)> image{DICreate(), DIDestroy};
};

MATCHER(IsNear, "") {
    // Leaves room for the loss in the JPEG. The bytes are promoted to int, so the difference
    // cannot wrap.
    return std::abs(std::get<0>(arg) - std::get<1>(arg)) <= 3;
}

TEST_F(BitmapFile, LoadsTopRowFirstAsPremultipliedBgra) {
    for (const char* name : {"ä.png", "b.bmp", "c.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Load(Make(name, "0xC86432", "blue")), S_OK);
        EXPECT_EQ(DIGetWidth(image.get()), 6);
        EXPECT_EQ(DIGetHeight(image.get()), 32);
        EXPECT_EQ(DIGetBitmapInfo(image.get())->biSizeImage, static_cast<uint32_t>(DIGetDataSize(image.get())));
        EXPECT_THAT(PixelAt(0), testing::Pointwise(IsNear(), {50, 100, 200, 255}));
        EXPECT_THAT(PixelAt(31), testing::Pointwise(IsNear(), {255, 0, 0, 255}));
    }
    // 0x80 is 128 of 255, so blue 50, green 100 and red 200 become 25, 50 and 100. White at alpha
    // 0 loses its colour entirely.
    ASSERT_EQ(Load(Make("alpha.png", "0xC8643280", "white@0")), S_OK);
    EXPECT_THAT(PixelAt(0), testing::ElementsAre(25, 50, 100, 128));
    EXPECT_THAT(PixelAt(31), testing::Each(0));
}

TEST_F(BitmapFile, IsEmptyAfterAFailedLoad) {
    const fs::path good = Make("good.png", "red", "blue");
    // A PNG's signature and header chunk take 33 bytes, so 30 end inside the header.
    WriteText(folder / "cut.png", ReadText(good).substr(0, 30));
    WriteText(folder / "text.png", "no picture");
    for (const char* name : {"cut.png", "text.png", "missing.png", "."}) {
        // Loads a good picture each time, so the null pointers below can only come from the failed
        // load clearing it.
        ASSERT_EQ(Load(good), S_OK);
        EXPECT_EQ(Load(folder / name), E_FAIL) << name;
        EXPECT_EQ(DIGetBits(image.get()), nullptr);
        EXPECT_EQ(DIGetBitmapInfo(image.get()), nullptr);
    }
}

TEST_F(BitmapFile, IsLoadedFromExactlyThePathsThatTheLibraryTakes) {
    const fs::path good = Make("good.png", "red", "blue");
    for (const HostPath& c : PathsAtTheLimits(folder.Path(), ".png")) {
        SCOPED_TRACE(c.what);
        // The file exists under refused names too, so E_FAIL comes from the path and not from a
        // missing file.
        fs::copy_file(good, ToUtf8(c.path));
        EXPECT_EQ(DILoadImage(image.get(), c.path.c_str()), c.isTaken ? S_OK : E_FAIL);
    }
}

}  // namespace
