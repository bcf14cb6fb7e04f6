/*
 * Pulls sound from the main stream, mixes in the second one, shifts the times to the start of the
 * video and passes each frame on. It goes to the inline file, to the encoder or, for uncompressed
 * sound, straight to the queue. Once aborted, the thread first drains the stream and then the
 * encoder.
 */
#include "ScreenCapture/CaptureEngine/CAudioCapture.h"

#include "Interface/FourCC.h"

namespace {

constexpr uint32_t kIdleMs = 1;
/// A host's stream may never run dry, nor a plug-in's encoder.
constexpr int kMaxFramesAfterStop = 256;
constexpr int kMaxPacketsInFrame = 4095;

}  // namespace

bool CAudioCapture::Init() {
    if (!m_pMainSource || Failed(m_pMainSource->Init()) || Failed(m_pMainSource->Start())) return false;
    return !m_pInputSource || !Failed(m_pInputSource->Start());
}

bool CAudioCapture::InitEncoder(const EncodeParam& param) {
    m_codec = param.audio.fourcc;
    return m_encoder.Open(m_codec, param) == PlugInEncoder::kOpened;
}

void CAudioCapture::svc() {
    if (m_pInputSource) m_input.emplace(m_pInputSource);
    while (!IsAborted()) {
        // A full queue stops the pulling, so frames wait in the stream until the consumer catches
        // up.
        if (m_ready.IsFull() || !CaptureFrame()) WaitForAbort(kIdleMs);
    }
    for (int i = 0; i < kMaxFramesAfterStop; ++i) {
        if (!CaptureFrame()) break;
    }
    // A null frame asks the encoder for the packets that it still holds.
    for (int i = 0; i < kMaxFramesAfterStop && !m_pInlineFile; ++i) {
        if (!Encode(nullptr)) break;
    }
}

bool CAudioCapture::CaptureFrame() {
    const LockedFrame lent(*m_pMainSource);
    if (!lent) return false;
    MixInput(*lent);
    // Mixed before this test, so the second input also moves past the sound that is dropped.
    if (lent->pts < m_startTimeStamp) return true;

    // Copies only the description, so the new times do not touch the lent frame, which still owns
    // the samples.
    MEDIA_FRAME frame = *lent;
    frame.pts = frame.dts = lent->pts - m_startTimeStamp;
    if (m_pInlineFile) {
        m_pInlineFile->WriteAudio(frame, nullptr);
    } else if (m_encoder.CanEncode()) {
        Encode(&frame);
    } else if (m_codec == FourCC("PCM ")) {
        Queue(frame, nullptr);
    }
    return true;
}

void CAudioCapture::MixInput(const MEDIA_FRAME& frame) {
    if (!m_input) return;
    // Answers false once the thread is to stop, so the mix no longer waits.
    m_input->MixInto(frame, SoundFormatOf(*m_pMainSource), [this] { return !WaitForAbort(kIdleMs); });
    if (m_input->CannotConvert()) m_input.reset();
}

bool CAudioCapture::Encode(const MEDIA_FRAME* frame) {
    int* packetSizes = nullptr;
    const MEDIA_FRAME* packet = m_encoder.Encode(frame, &packetSizes);
    if (packet) Queue(*packet, packetSizes);
    return packet != nullptr;
}

void CAudioCapture::Queue(const MEDIA_FRAME& packet, const int* packetSizes) {
    // The encoder's packet is valid only until its next call, so the queue needs its own bytes.
    auto copy = OwnedFrame::Audio(packet.audio.sampleRate, packet.audio.channels, 0);
    copy.Assign(BytesOf(packet));
    copy.pts = packet.pts;
    copy.dts = packet.dts;
    copy.duration = packet.duration;

    // A count and then the sizes: without a list, the whole frame is one packet.
    std::vector<int> sizes{1, copy.audio.size};
    if (packetSizes) {
        const int count = std::clamp(packetSizes[0], 0, kMaxPacketsInFrame);
        sizes.assign(packetSizes, packetSizes + 1 + count);
        sizes[0] = count;
    }
    m_ready.Push({std::move(copy), std::move(sizes)});
}
