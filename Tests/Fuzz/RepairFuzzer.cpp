// Whatever the three files hold, the repair either finishes the recording or leaves all three as they were.

#include "Interface/Exports.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"
#include "Tests/Fuzz/Fuzz.h"

namespace {

/// A repair that restored nothing would have left no track.
bool HasTrack(FileReader movie) {
    while (const auto box = ReadBox(movie)) {
        if (box->type == FourCC("trak")) return true;
    }
    return false;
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
    CaptureFixMP4File(Wide(recording).c_str());
    if (fs::exists(index)) {
        // A repair that restores nothing changes nothing.
        Check(ReadBytes(recording) == before && ReadBytes(index) == indexBefore &&
              ReadBytes(sideData) == sideDataBefore);
    } else {
        const File file(Wide(recording), File::kRead);
        const auto layout = ReadLayout(file);
        Check(layout && layout->movie && layout->mediaData && layout->mediaData->isWhole);
        Check(HasTrack(layout->movie->body));
    }
    return 0;
}
