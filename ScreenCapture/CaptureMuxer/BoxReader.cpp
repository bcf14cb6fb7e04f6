#include "ScreenCapture/CaptureMuxer/BoxReader.h"

#include "ScreenCapture/CaptureMuxer/SideData.h"

std::optional<BoxHeader> ReadBoxHeader(FileReader& in) {
    auto header = in.Read<BoxHeader>();
    if (header) header->size = BigEndian(header->size);
    return header;
}

std::optional<Box> ReadBox(FileReader& in) {
    const int64_t offset = in.Position();
    const auto header = ReadBoxHeader(in);
    if (!header) return std::nullopt;

    uint64_t size = header->size;
    if (size == 1) {
        const auto largeSize = in.Read<uint64_t>();
        if (!largeSize) return std::nullopt;
        size = __builtin_bswap64(*largeSize);
    }
    const auto body = in.Take(static_cast<int64_t>(size - (in.Position() - offset)));
    return Box{header->type, offset, body ? *body : in.TakeUpTo(in.Remaining()), body.has_value()};
}

std::optional<RecordingLayout> ReadLayout(const File& file) {
    FileReader in(file);
    const auto first = ReadBox(in);
    if (!first || first->type != FourCC("ftyp")) return std::nullopt;

    RecordingLayout layout;
    while (const auto box = ReadBox(in)) {
        if (box->type == FourCC("mdat")) layout.mediaData = box;
        if (box->type == FourCC("moov") && box->isWhole) layout.movie = box;
        if (box->type == kCarrierBoxType && FileReader(box->body).Read<uint32_t>() == kSideDataMagic) {
            layout.sideData = box->body;
            break;
        }
    }
    return layout;
}
