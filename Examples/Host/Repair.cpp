#include <cstdio>

#include "Examples/Host/Host.h"

namespace {

/// The metadata reader accepts finished recordings only.
bool IsFinished(const std::filesystem::path& file) {
    return CreateObject<ICaptureMetaDataGet>(CLSID_CCaptureMetaDataGet)->InitWidthPath(Wide(file).c_str()) == S_OK;
}

}  // namespace

void Repair(const std::filesystem::path& file) {
    const std::string name = file.string();
    const std::string index = name + ".midx";
    if (!exists(file)) throw Failure("there is no " + name + "; check the name");

    const bool hadIndex = std::filesystem::exists(index);
    CaptureFixMP4File(Wide(file).c_str());

    // The repair gives no result. It deletes the recovery index when it has succeeded.
    if (hadIndex && !std::filesystem::exists(index)) {
        printf("Repaired %s: %s\n", name.c_str(), SizeText(file).c_str());
    } else if (IsFinished(file)) {
        printf("%s is complete; there was nothing to repair\n", name.c_str());
    } else if (!hadIndex) {
        throw Failure("cannot repair " + name + " without its recovery index; put " + index + " back beside it");
    } else {
        throw Failure("cannot repair " + name + "; run again with SCREENCAPTURE_LOG=stderr to see why");
    }
}
