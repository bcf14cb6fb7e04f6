#include "ScreenCapture/CaptureEngineEx/SnapshotFile.h"

#include "Common/Files/File.h"
#include "Common/Media/OwnedFrame.h"
#include "Common/Media/PictureDecoder.h"
#include "ScreenCapture/CaptureEngineEx/JpegCompressor.h"
#include "ScreenCapture/CaptureEngineEx/RgbCopy.h"
#include "ScreenCapture/CaptureEngineEx/VideoRules.h"

namespace {

constexpr int kJpegQuality = 95;

struct FileType {
    std::wstring_view extension;
    AVCodecID codec;
    AVPixelFormat pixels;
};

constexpr FileType kFileTypes[] = {
    {L".jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_RGB24},
    {L".bmp", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24},
    {L".png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},
};

/// Written beside the path and put in its place only when whole: a failure leaves what stood there, a user's earlier
/// picture too. A pipe, a device or a folder is refused before it is opened, so the picture thread never waits on one;
/// nor does it wait for the disk, which stores the picture in its own time. A file that a writer holds, a recording
/// that the host named like a picture, is not replaced.
bool WriteFile(std::wstring_view path, std::span<const uint8_t> bytes) {
    bool isBusy = false;
    auto file = bytes.empty() ? std::nullopt : ReplacementFile::Begin(path, true, isBusy);
    return file && file->Out().WriteAt(0, bytes) && file->Commit(false);
}

AVPtr<AVPacket> EncodeLossless(AVCodecID codec, const AVFrame& picture) {
    const AVCodec* encoder = avcodec_find_encoder(codec);
    if (!encoder) return nullptr;
    const auto context = NewCodecContext(encoder);
    context->pix_fmt = static_cast<AVPixelFormat>(picture.format);
    context->width = picture.width;
    context->height = picture.height;
    context->time_base = {25, 1};

    auto packet = NewPacket();
    if (avcodec_open2(context.get(), encoder, nullptr) < 0 || avcodec_send_frame(context.get(), &picture) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0) {
        return nullptr;
    }
    return packet;
}

bool WritePixels(std::wstring_view path, const FileType& type, const PictureView& source) {
    RgbCopy rgb(type.pixels);
    if (!rgb.CopyFrom(source)) return false;
    if (type.codec == AV_CODEC_ID_MJPEG) return WriteFile(path, JpegCompressor().Compress(rgb.Frame(), kJpegQuality));
    const auto packet = EncodeLossless(type.codec, rgb.Frame());
    return packet && WriteFile(path, {packet->data, static_cast<size_t>(packet->size)});
}

bool WriteCameraJpeg(std::wstring_view path, const FileType& type, std::span<const uint8_t> jpeg) {
    if (type.codec == AV_CODEC_ID_MJPEG) return WriteFile(path, jpeg);
    PictureDecoder decoder;
    const AVFrame* decoded =
        decoder.Open(AV_CODEC_ID_MJPEG) == PictureDecoder::kOpened ? decoder.Decode(jpeg) : nullptr;
    return decoded && WritePixels(path, type, PictureView::Of(*decoded));
}

}  // namespace

bool WriteSnapshot(std::wstring_view path, const MEDIA_FRAME& picture, const StreamInfo& info,
                   NLEScreenRecordingStreamType recordType) {
    const auto* type = std::ranges::find_if(kFileTypes, [&](const FileType& t) { return path.ends_with(t.extension); });
    if (type == std::end(kFileTypes)) return false;
    if (info.fourcc == FourCC("MJPG")) {
        return picture.format == IMAGE_FORMAT_PAYLOAD && WriteCameraJpeg(path, *type, BytesOf(picture));
    }
    return IsEncoderInput(info.fourcc) && WritePixels(path, *type, ViewOfSource(picture, info, recordType));
}
