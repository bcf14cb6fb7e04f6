// The pairs of any file can be read, and hold no more than the file does.

#include <cstring>

#include "ScreenCapture/CaptureMuxer/CaptureMetaDataGet.h"
#include "Tests/Fuzz/Fuzz.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteBytes(Scratch("a.mov"), {data, size});
    const auto reader = MakeComponent<CaptureMetaData::CaptureMetaDataGet>();
    const HRESULT result = reader->InitWidthPath(Wide(Scratch("a.mov")).c_str());
    Check(result == S_OK || reader->GetMetaDataCount() == 0);

    size_t bytes = 0;
    for (int i = 0; i < reader->GetMetaDataCount(); ++i) {
        const char *key = nullptr, *value = nullptr;
        Check(reader->GetMetaData(i, &key, &value) == S_OK);
        bytes += 1 + std::strlen(key) + (value ? std::strlen(value) : 0);
    }
    Check(bytes <= size);
    return 0;
}
