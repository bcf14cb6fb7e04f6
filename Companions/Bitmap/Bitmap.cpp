/*
 * Turns a PNG, BMP or JPEG file into a premultiplied BGRA picture behind an opaque handle.
 * DILoadImage fills the handle that DICreate made: ReadFile fetches the bytes, CodecOf picks the
 * decoder, and Load converts the decoded frame. The getters then read the picture through
 * PictureOf and answer null or 0 while there is none. The header pointer lies inside the handle,
 * so it ends with the next load or with DIDestroy.
 */
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PictureDecoder.h"
#include "Common/Media/Scaler.h"
#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"

namespace {

/// What a handle points to.
using Image = std::optional<OwnedFrame>;

constexpr uintmax_t kMaxFileBytes = 256 << 20;

OwnedFrame* PictureOf(void* handle) {
    auto* image = static_cast<Image*>(handle);
    return image && *image ? &**image : nullptr;
}

// Each failure, an empty file included, comes back as no bytes, for which CodecOf finds no codec.
// The size is checked before the buffer is allocated.
std::vector<uint8_t> ReadFile(const wchar_t* path) {
    const auto native = NativePath(path);
    std::error_code error;
    const uintmax_t size = native ? std::filesystem::file_size(*native, error) : 0;
    if (size == 0 || error || size > kMaxFileBytes) return {};

    std::vector<uint8_t> bytes(size);
    std::ifstream file(*native, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return {};
    return bytes;
}

// Goes by the leading bytes, so a wrong file extension does no harm.
AVCodecID CodecOf(std::span<const uint8_t> file) {
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (bytes.starts_with("\x89PNG")) return AV_CODEC_ID_PNG;
    if (bytes.starts_with("BM")) return AV_CODEC_ID_BMP;
    if (bytes.starts_with("\xFF\xD8")) return AV_CODEC_ID_MJPEG;
    return AV_CODEC_ID_NONE;
}

// Rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha
// itself stays as it is.
void Premultiply(OwnedFrame& picture) {
    for (size_t at = 0; at < picture.bmiHeader.biSizeImage; at += kBytesPerPixel) {
        uint8_t* pixel = picture.bits + at;
        for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>((pixel[i] * pixel[3] + 127) / 255);
    }
}

Image Load(const wchar_t* path) {
    const auto file = ReadFile(path);
    PictureDecoder decoder;
    if (decoder.Open(CodecOf(file)) != PictureDecoder::kOpened) return std::nullopt;
    const AVFrame* decoded = decoder.Decode(file);
    if (!decoded) return std::nullopt;

    // Same size on both sides, so this only converts the pixel format. Premultiply needs BGRA and
    // therefore comes after it.
    auto picture = OwnedFrame::Bitmap(decoded->width, decoded->height);
    if (!Scaler().Scale(PictureView::Of(*decoded), PictureView::Of(picture, AV_PIX_FMT_BGRA))) return std::nullopt;
    Premultiply(picture);
    return picture;
}

}  // namespace

void* DICreate() {
    return new (std::nothrow) Image;
}

void DIDestroy(void* image) {
    delete static_cast<Image*>(image);
}

HRESULT DILoadImage(void* image, const wchar_t* path) {
    if (!image) return E_FAIL;
    Image& loaded = *static_cast<Image*>(image);
    // Emptied first, so that a failed load never leaves the previous picture behind.
    loaded.reset();
    if (const auto accepted = AcceptPath(path)) Guarded("DILoadImage", [&] { loaded = Load(accepted->c_str()); });
    if (loaded) return S_OK;
    ZRLogEx(L"[ZR_ImageProc] Error: DILoadImage Failed File:%ls", path ? path : L"");
    return E_FAIL;
}

BITMAPINFOHEADER* DIGetBitmapInfo(void* image) {
    OwnedFrame* picture = PictureOf(image);
    return picture ? &picture->bmiHeader : nullptr;
}

uint8_t* DIGetBits(void* image) {
    const OwnedFrame* picture = PictureOf(image);
    return picture ? picture->bits : nullptr;
}

int32_t DIGetWidth(void* image) {
    const OwnedFrame* picture = PictureOf(image);
    return picture ? picture->bmiHeader.biWidth : 0;
}

int32_t DIGetHeight(void* image) {
    const OwnedFrame* picture = PictureOf(image);
    return picture ? picture->bmiHeader.biHeight : 0;
}

// Rows have no padding: 1920 pixels make 7680 bytes.
int32_t DIGetPitch(void* image) {
    return DIGetWidth(image) * kBytesPerPixel;
}

int32_t DIGetDataSize(void* image) {
    return DIGetPitch(image) * DIGetHeight(image);
}
