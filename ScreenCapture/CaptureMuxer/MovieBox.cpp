/*
 * Builds the movie box in memory: a header that sums up the tracks, a box for each track that has
 * samples, then the user data with the metadata. Boxes nest by scope, so the otherwise unused
 * locals matter: each keeps its box open for what is written next.
 */
#include "ScreenCapture/CaptureMuxer/MovieBox.h"

#include <algorithm>

#include "ScreenCapture/CaptureMuxer/TrackBox.h"

namespace {

// Tracks without samples are skipped, since they get no box either. The last field is the next
// free track ID: tracks 1 and 2 give 3.
void WriteMVHD(BoxWriter& out, const Movie& movie) {
    uint64_t duration = 0;
    uint32_t lastTrackId = 1;
    for (const Track& track : movie.tracks) {
        if (track.samples.Count() == 0) continue;
        duration = std::max(duration, track.DurationInTicks());
        lastTrackId = std::max(lastTrackId, track.id);
    }

    // UINT32_MAX itself already takes the 64-bit form, because all ones in the 32-bit field mean
    // an unknown duration.
    const bool isWide = duration >= UINT32_MAX;
    const auto mvhd = out.FullBox("mvhd", isWide);
    out.U32Or64(isWide, movie.creationTime).U32Or64(isWide, movie.creationTime);
    out.U32(kTicksPerSecond).U32Or64(isWide, duration);
    out.U32(kFixedOne).U16(kFullVolume).Zeros(10);
    write_matrix(out);
    out.Zeros(24);  // The times of preview, poster, selection and play head.
    out.U32(lastTrackId + 1);
}

// Text and padding together fill 13 bytes, so "appl" is followed by 9 zeros. A longer manufacturer
// would make the unsigned subtraction wrap.
void WriteMetadataHandler(BoxWriter& out, std::string_view type, std::string_view manufacturer) {
    const auto hdlr = out.FullBox("hdlr");
    out.U32(0).Text(type).Text(manufacturer).Zeros(13 - manufacturer.size());
}

void WriteText(BoxWriter& out, std::string_view text) {
    constexpr uint32_t kUtf8 = 1;
    constexpr uint32_t kAnyLocale = 0;
    const auto data = out.Box("data");
    out.U32(kUtf8).U32(kAnyLocale).Text(text);
}

void WriteKeys(BoxWriter& out, std::span<const CaptureMetaValue_> pairs) {
    const auto keys = out.FullBox("keys");
    out.U32(pairs.size());
    for (const CaptureMetaValue_& pair : pairs) {
        const auto key = out.Box("mdta");
        out.Text(pair.key);
    }
}

void WriteValues(BoxWriter& out, std::span<const CaptureMetaValue_> pairs) {
    const auto ilst = out.Box("ilst");
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto item = out.Box("");
        // The key's number, counted from 1, stands where other boxes have their type.
        // CaptureMetaDataGet stores the value at that number minus one.
        out.U32(i + 1);
        WriteText(out, pairs[i].value.value_or(""));
    }
}

void WriteToolName(BoxWriter& out) {
    const auto ilst = out.Box("ilst");
    const auto item = out.Box("\xA9too");
    WriteText(out, "Capture Engine");
}

void WriteMETA(BoxWriter& out, std::span<const CaptureMetaValue_> pairs) {
    const auto meta = out.FullBox("meta");
    if (pairs.empty()) {
        WriteMetadataHandler(out, "mdir", "appl");
        WriteToolName(out);
    } else {
        WriteMetadataHandler(out, "mdta", "");
        // Keys go first: the reader rejects a value whose number exceeds the keys read so far.
        WriteKeys(out, pairs);
        WriteValues(out, pairs);
    }
}

void WriteUDTA(BoxWriter& out, std::span<const CaptureMetaValue_> pairs) {
    // CaptureMetaDataGet accepts the metadata only as the first box in here.
    const auto udta = out.Box("udta");
    WriteMETA(out, pairs);
}

}  // namespace

std::vector<uint8_t> WriteMoov(const Movie& movie) {
    std::vector<uint8_t> bytes;
    BoxWriter out(bytes);
    {
        const auto moov = out.Box("moov");
        WriteMVHD(out, movie);
        for (const Track& track : movie.tracks) {
            if (track.samples.Count() > 0) WriteTrackTag(out, track, movie.creationTime);
        }
        WriteUDTA(out, movie.metadata);
    }
    return bytes;
}
