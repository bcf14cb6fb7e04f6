#include "Common/Media/PictureDecoder.h"

#include "Common/Media/OwnedFrame.h"
#include "Common/Threading/Guarded.h"

PictureDecoder::OpenResult PictureDecoder::Open(AVCodecID codec) {
    m_context.reset();
    const AVCodec* decoder = avcodec_find_decoder(codec);
    if (!decoder) return kNoDecoder;

    AVPtr<AVCodecContext> context;
    if (!Guarded("PictureDecoder::Open", [&] { context = NewCodecContext(decoder); })) return kNoContext;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) return kCannotOpen;
    m_picture.reset(av_frame_alloc());
    if (!m_picture) return kNoFrame;
    m_context = std::move(context);
    return kOpened;
}

const AVFrame* PictureDecoder::Decode(std::span<const uint8_t> bytes) {
    return Decode(*NewPacket(bytes));
}

const AVFrame* PictureDecoder::Decode(AVPacket& packet) {
    // An empty packet would tell the decoder that the stream has ended.
    if (!m_context || packet.size == 0) return nullptr;

    packet.flags = AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(m_context.get(), &packet) < 0 ||
        avcodec_receive_frame(m_context.get(), m_picture.get()) < 0) {
        avcodec_flush_buffers(m_context.get());
        return nullptr;
    }
    return IsPictureSize(m_picture->width, m_picture->height) ? m_picture.get() : nullptr;
}
