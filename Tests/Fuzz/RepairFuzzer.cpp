// Whatever the three files hold, the repair either finishes the recording or leaves all three as they were.

#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"
#include "Tests/Fuzz/Fuzz.h"

namespace {

/// A repair that restored nothing would have left no track. It finishes without one only an index that has no record.
bool HasTrack(FileReader movie) {
    while (const auto box = ReadBox(movie)) {
        if (box->type == FourCC("trak")) return true;
    }
    return false;
}

/// Whether an index holds a whole record after its header. A repair finishes a recording whose index has none.
bool HasRecords(const File& index) {
    constexpr int64_t kHeaderBytes = 16, kSettingBytes = 6256, kRecordBytes = 44;
    FileReader in(index);
    const auto count = in.Take(kHeaderBytes) ? in.Read<uint32_t>() : std::nullopt;
    for (uint32_t i = 0; count && i < *count; ++i) {
        const auto kind = in.Take(kSettingBytes) ? in.Read<int32_t>() : std::nullopt;
        if (!kind || !in.Take(4)) return false;
        for (int buffer = 0; buffer < (*kind == 1 ? 2 : *kind == 2 ? 1 : 0); ++buffer) {
            const auto length = in.Read<int32_t>();
            if (!length || *length < 0 || !in.Take(*length)) return false;
        }
    }
    return in.Remaining() >= kRecordBytes;
}

}  // namespace

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path recording = Scratch("a.mov"), index = Scratch("a.mov.midx"), sideData = Scratch("a.exf");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const fs::path& path : {recording, index, sideData}) {
        const std::string part(input.substr(0, input.find(kNextFile)));
        input.remove_prefix(std::min(input.size(), part.size() + kNextFile.size()));
        WriteText(path, ReplaceAll(part, kPadding, std::string(kPaddingBytes, 0)));
    }

    const Bytes before = ReadBytes(recording), indexBefore = ReadBytes(index), sideDataBefore = ReadBytes(sideData);
    const bool hasRecords = HasRecords(File(Wide(index), File::kRead));
    CaptureFixMP4File(Wide(recording).c_str());
    if (fs::exists(index)) {
        // A repair that restores nothing changes nothing.
        Check(ReadBytes(recording) == before && ReadBytes(index) == indexBefore &&
              ReadBytes(sideData) == sideDataBefore);
    } else {
        const File file(Wide(recording), File::kRead);
        const auto layout = ReadLayout(file);
        Check(layout && layout->movie && layout->mediaData && layout->mediaData->isWhole);
        Check(HasTrack(layout->movie->body) || !hasRecords);
    }
    return 0;
}
