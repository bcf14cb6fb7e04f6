/*
 * Paints the patch picture into frames of a chosen pixel format, and turns frames back into RGB
 * for comparison. PatchFrame picks the way by FourCC: planes are encoded pixel by pixel through
 * Colorimetry, bitmaps are written channel by channel, and "MJPG" is a compressed bitmap. ToRgb
 * copies bitmaps and decodes planes, for which it needs the matrix that the frame was painted
 * with.
 */
#include "Tests/Support/PatchFrames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Common/Text/Utf8.h"

namespace {

struct Yuv {
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
};

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Converts by the weights of red and blue; green has the rest, so that the three add up to 1. In
// the limited range black is 16 and white 16 + 219 = 235, while the full range runs from 0 to 255.
struct Colorimetry {
    explicit Colorimetry(Matrix matrix)
        : kr(matrix == Matrix::kBt709 ? 0.2126 : 0.299),
          kb(matrix == Matrix::kBt709 ? 0.0722 : 0.114),
          black(matrix == Matrix::kBt601FullRange ? 0 : 16),
          lumaRange(black == 0 ? 1 : 219.0 / 255),
          chromaRange(black == 0 ? 1 : 224.0 / 255) {}

    Yuv Encode(Rgb c) const {
        const double y = kr * c.red + (1 - kr - kb) * c.green + kb * c.blue;
        // Dividing by 2 - 2 * kb brings the blue difference to at most 127.5 either way. Pure blue
        // in full range BT.601 has y = 29.07, so cb is 128 + 225.93 / 1.772, about 255.5, which
        // ToByte holds at 255.
        return {ToByte(black + y * lumaRange), ToByte(128 + (c.blue - y) / (2 - 2 * kb) * chromaRange),
                ToByte(128 + (c.red - y) / (2 - 2 * kr) * chromaRange)};
    }

    Rgb Decode(Yuv c) const {
        const double y = (c.y - black) / lumaRange;
        const double red = y + (c.cr - 128) / chromaRange * (2 - 2 * kr);
        const double blue = y + (c.cb - 128) / chromaRange * (2 - 2 * kb);
        // Green comes from solving the luma equation of Encode, with red and blue not yet rounded.
        return {ToByte(red), ToByte((y - kr * red - kb * blue) / (1 - kr - kb)), ToByte(blue)};
    }

    double kr, kb, black, lumaRange, chromaRange;
};

uint8_t& SampleAt(const MEDIA_FRAME& frame, int plane, int x, int y) {
    return frame.planes[plane][y * frame.pitches[plane] + x];
}

// A frame without a second plane is read as packed, in the order Cb, Y, Cr, Y. There x = 3 belongs
// to pair 1: its luma is byte 7, its Cb byte 4 and its Cr byte 6.
Yuv YuvAt(const MEDIA_FRAME& frame, int x, int y) {
    const int pair = x / 2;
    if (frame.subFormat == PLANE_FORMAT_NV12) {
        return {SampleAt(frame, 0, x, y), SampleAt(frame, 1, 2 * pair, y / 2), SampleAt(frame, 1, 2 * pair + 1, y / 2)};
    }
    if (!frame.planes[1]) {
        return {SampleAt(frame, 0, 2 * x + 1, y), SampleAt(frame, 0, 4 * pair, y), SampleAt(frame, 0, 4 * pair + 2, y)};
    }
    return {SampleAt(frame, 0, x, y), SampleAt(frame, 1, pair, y / 2), SampleAt(frame, 2, pair, y / 2)};
}

// Pixels that share a chroma sample overwrite it in turn, with no averaging. That loses nothing
// here, as patches have an even size and start at even points, so the sharers have one colour.
void PutYuv(const MEDIA_FRAME& frame, uint32_t fourcc, int x, int y, Yuv colour) {
    const uint8_t cbOrCr = x % 2 == 0 ? colour.cb : colour.cr;
    if (fourcc == FourCC("YV12")) {
        SampleAt(frame, 0, x, y) = colour.y;
        SampleAt(frame, 1, x / 2, y / 2) = colour.cb;
        SampleAt(frame, 2, x / 2, y / 2) = colour.cr;
    } else if (fourcc == FourCC("NV12")) {
        SampleAt(frame, 0, x, y) = colour.y;
        // Even columns store Cb and odd ones Cr, so x is itself the byte offset in the interleaved
        // row.
        SampleAt(frame, 1, x, y / 2) = cbOrCr;
    } else {
        const int lumaAt = fourcc == FourCC("YUY2") ? 0 : 1;
        SampleAt(frame, 0, 2 * x + lumaAt, y) = colour.y;
        SampleAt(frame, 0, 2 * x + 1 - lumaAt, y) = cbOrCr;
    }
}

OwnedFrame PatchPlanes(uint32_t fourcc, int width, int height, const Colorimetry& colorimetry) {
    // Packed formats take two bytes a pixel in the first plane, so the frame is allocated at over
    // twice the width, which also leaves padding. The true width is put back afterwards.
    auto frame = OwnedFrame::Yuv420(2 * width + 8, height);
    frame.width = width;
    if (fourcc == FourCC("NV12")) {
        frame.subFormat = PLANE_FORMAT_NV12;
    } else if (fourcc != FourCC("YV12")) {
        frame.planes[1] = frame.planes[2] = nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) PutYuv(frame, fourcc, x, y, colorimetry.Encode(PatchColourAt(x, y)));
    }
    return frame;
}

uint8_t* PutRgb(uint8_t* out, const std::wstring& order, Rgb c) {
    if (order == L"RB10") {
        // Each 8-bit component goes to the top of a 10-bit field, so 255 becomes 1020. The two
        // highest bits of the word stay zero.
        const uint32_t word = c.red << 22 | c.green << 12 | c.blue << 2;
        return static_cast<uint8_t*>(mempcpy(out, &word, sizeof word));
    }
    for (const wchar_t letter : order) {
        *out++ = letter == 'R' ? c.red : letter == 'G' ? c.green : letter == 'B' ? c.blue : 255;
    }
    return out;
}

OwnedFrame PatchBitmap(uint32_t fourcc, int width, int height) {
    // The letters of the other codes name their bytes in memory order, and a letter other than R,
    // G or B is written as 255.
    const std::wstring order = fourcc == FourCC("RGB ") ? L"BGR" : FourCCText(fourcc);
    auto frame = OwnedFrame::Bitmap(width, height);
    uint8_t* out = frame.bits;
    for (int i = 0; i < width * height; ++i) out = PutRgb(out, order, PatchColourAt(i % width, i / width));
    // One byte for each letter gives 24 bits for "BGR" and 32 for four letters. "RB10" also has
    // four characters and fills four bytes.
    frame.bmiHeader.biBitCount = 8 * order.size();
    frame.bmiHeader.biSizeImage = out - frame.bits;
    return frame;
}

}  // namespace

OwnedFrame PatchFrame(uint32_t fourcc, int width, int height, int64_t pts, Matrix matrix) {
    if (fourcc == FourCC("MJPG")) return JpegOf(PatchFrame(FourCC("BGRA"), width, height, pts));
    // A "V" or a "2" marks the planar and packed YUV codes, such as "YV12" and "YUY2". "BGRA" and
    // "RB10" have neither.
    const bool isYuv = FourCCText(fourcc).find_first_of(L"Vv2") != std::wstring::npos;
    auto frame = isYuv ? PatchPlanes(fourcc, width, height, Colorimetry(matrix)) : PatchBitmap(fourcc, width, height);
    frame.pts = pts;
    return frame;
}

OwnedFrame JpegOf(const MEDIA_FRAME& bitmap) {
    constexpr int kQuality = 95;
    const int width = bitmap.bmiHeader.biWidth;
    const int height = bitmap.bmiHeader.biHeight;
    const std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), tjDestroy);
    unsigned long size = tjBufSize(width, height, TJSAMP_422);
    auto frame = OwnedFrame::Payload(AV_STREAM_TYPE_VIDEO, Bytes(size));
    // The buffer has the worst-case size, so TJFLAG_NOREALLOC can keep the compressor writing into
    // the frame's own memory. `size` goes in as the capacity and comes out as the length used, to
    // which Resize then cuts the frame.
    if (tjCompress2(compressor.get(), bitmap.bits, width, 0, height, TJPF_BGRX, &frame.data, &size, TJSAMP_422,
                    kQuality, TJFLAG_NOREALLOC) != 0) {
        throw std::runtime_error(tjGetErrorStr2(compressor.get()));
    }
    frame.Resize(size);
    frame.pts = bitmap.pts;
    return frame;
}

RgbPicture ToRgb(int width, int height, const uint8_t* bgra) {
    RgbPicture picture{width, height};
    for (int i = 0; i < width * height; ++i, bgra += kBytesPerPixel) {
        picture.pixels.insert(picture.pixels.end(), {bgra[2], bgra[1], bgra[0]});
    }
    return picture;
}

RgbPicture ToRgb(const MEDIA_FRAME& frame, Matrix matrix) {
    if (frame.format == IMAGE_FORMAT_BITMAP)
        return ToRgb(frame.bmiHeader.biWidth, frame.bmiHeader.biHeight, frame.bits);
    const Colorimetry colorimetry(matrix);
    RgbPicture picture{frame.width, frame.height};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const Rgb c = colorimetry.Decode(YuvAt(frame, x, y));
            for (const int component : {c.red, c.green, c.blue}) picture.pixels.push_back(component);
        }
    }
    return picture;
}

RgbPicture UpsideDown(const RgbPicture& picture) {
    RgbPicture turned{picture.width, picture.height};
    // `end` steps back a row at a time, from the last row to the first.
    for (auto end = picture.pixels.end(); end != picture.pixels.begin(); end -= 3 * picture.width) {
        turned.pixels.insert(turned.pixels.end(), end - 3 * picture.width, end);
    }
    return turned;
}
