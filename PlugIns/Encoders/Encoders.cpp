// The table of the encoder plug-in, and the plain functions in it.

#include "Common/Text/Utf8.h"
#include "Common/Threading/Guarded.h"
#include "Interface/FourCC.h"
#include "Interface/PlugIns.h"
#include "PlugIns/Encoders/AudioEncoder.h"
#include "PlugIns/Encoders/H264Encoder.h"

namespace {

// InitEntry and EncodeEntry call Open and Encode by overload, so the handle's type picks the
// encoder. Each encoder type put in the table needs both overloads.
int Open(H264Encoder& encoder, uint32_t /*fourcc*/, const EncodeParam& param) {
    return encoder.Open(param.video);
}

int Open(AudioEncoder& encoder, uint32_t fourcc, const EncodeParam& param) {
    return encoder.Open(fourcc, param.audio);
}

MEDIA_FRAME* Encode(H264Encoder& encoder, const MEDIA_FRAME* in, int** /*packetSizes*/) {
    // H264Encoder leaves no picture waiting, so both ways of asking for a drain end here with no
    // packet.
    const bool drains = !in || in->duration == kDrainDuration;
    return drains ? nullptr : encoder.Encode(*in);
}

MEDIA_FRAME* Encode(AudioEncoder& encoder, const MEDIA_FRAME* in, int** packetSizes) {
    // One drain returns at most 1500 packets, so a long tail is collected by passing null until no
    // frame comes out.
    MEDIA_FRAME* out = in ? encoder.Encode(*in) : encoder.Drain();
    // The list belongs to the encoder and is rewritten by later calls. Entry 0 is the number of
    // packets and their sizes follow: two packets of 300 and 310 bytes give 2, 300, 310.
    if (packetSizes) *packetSizes = out ? encoder.PacketSizes() : nullptr;
    return out;
}

template <class Encoder>
void* InitEntry(uint32_t fourcc, const EncodeParam* param) {
    void* handle = nullptr;
    Guarded("fnInit", [&] {
        auto encoder = std::make_unique<Encoder>();
        const int error = param ? Open(*encoder, fourcc, *param) : AVERROR(EINVAL);
        if (error >= 0) {
            // Ownership passes to the caller only after Open succeeds; on failure the unique_ptr
            // deletes the encoder and the handle stays null.
            handle = encoder.release();
        } else {
            ZRLogEx(L"[Encoders] Error: cannot open \"%ls\": %s", FourCCText(fourcc).c_str(), ErrorText(error).c_str());
        }
    });
    return handle;
}

/// An encoder that could not take a frame only for want of output room is asked again; any other error ends it.
int32_t ResultOf(int error) {
    // No error does not mean that there is a packet: sound too short to fill a codec frame gives
    // S_OK with a null frame.
    if (error >= 0) return S_OK;
    return error == AVERROR(EAGAIN) ? E_TRY_AGAIN : E_FAIL;
}

template <class Encoder>
int32_t EncodeEntry(void* handle, const MEDIA_FRAME* in, MEDIA_FRAME** out, int** packetSizes) {
    if (out) *out = nullptr;
    if (!handle || !out) return E_FAIL;
    auto& encoder = *static_cast<Encoder*>(handle);
    // Stays E_FAIL unless the call below gets as far as reading the encoder's error.
    int32_t result = E_FAIL;
    Guarded("fnEncode", [&] {
        *out = Encode(encoder, in, packetSizes);
        result = ResultOf(encoder.Error());
    });
    return result;
}

template <class Encoder>
void CloseEntry(void* handle) {
    // The void pointer carries no type, so Encoder must be the one that InitEntry made. A null
    // handle deletes nothing.
    const std::unique_ptr<Encoder> encoder(static_cast<Encoder*>(handle));
}

// Hands out a view into the encoder's own memory, which the caller must not free or use after
// fnClose. Either target may be null.
void Store(std::span<uint8_t> bytes, uint8_t** data, int* size) {
    if (data) *data = bytes.data();
    if (size) *size = static_cast<int>(bytes.size());
}

void GetVOSData(void* handle, uint8_t** data, int* size) {
    if (handle) Store(static_cast<AudioEncoder*>(handle)->Configuration(), data, size);
}

// The picture parameter set goes into the first pair and the sequence parameter set into the
// second. A null handle leaves all four targets untouched.
void GetXPS(void* handle, uint8_t** data1, int* size1, uint8_t** data2, int* size2) {
    if (!handle) return;
    Store(static_cast<H264Encoder*>(handle)->PictureParameterSet(), data1, size1);
    Store(static_cast<H264Encoder*>(handle)->SequenceParameterSet(), data2, size2);
}

constexpr EncoderItem Video(uint32_t fourcc) {
    return {.fourcc = fourcc,
            .fnInit = InitEntry<H264Encoder>,
            .fnEncode = EncodeEntry<H264Encoder>,
            .fnClose = CloseEntry<H264Encoder>,
            .fnGetXPS = GetXPS};
}

// AAC and MP3 share these functions; the code passed to fnInit decides between them, not the entry
// it was called through.
constexpr EncoderItem Audio(uint32_t fourcc) {
    return {.fourcc = fourcc,
            .fnInit = InitEntry<AudioEncoder>,
            .fnEncode = EncodeEntry<AudioEncoder>,
            .fnClose = CloseEntry<AudioEncoder>,
            .fnGetVOSData = GetVOSData};
}

/// The engine falls back to "C264" when a hardware encoder does not open, but fails when it has no entry at all.
constexpr EncoderItem Unavailable(uint32_t fourcc) {
    return {.fourcc = fourcc, .fnInit = [](uint32_t, const EncodeParam*) -> void* { return nullptr; }};
}

// GetEncoders returns no count, so the empty last entry marks the end and new ones go before it.
constexpr EncoderItem kEncoders[] = {
    Video(FourCC("C264")),
    Audio(FourCC("AAC ")),
    Audio(FourCC("MP3 ")),
    Unavailable(FourCC("E264")),
    Unavailable(FourCC("I264")),
    Unavailable(FourCC("N264")),
    Unavailable(FourCC("AAVC")),
    Unavailable(FourCC("CAMF")),
    Unavailable(FourCC("IXBX")),
    Unavailable(FourCC("VTHW")),
    Unavailable(FourCC("VT64")),
    Unavailable(FourCC("VTYV")),
    {},
};

}  // namespace

const EncoderItem* GetEncoders() {
    return kEncoders;
}
