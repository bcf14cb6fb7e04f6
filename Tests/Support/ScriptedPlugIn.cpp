// A library that can stand for a plug-in or for the COM-support library. It is also a clock that cannot sleep.

#include "Tests/Support/ScriptedPlugIn.h"

namespace {

LibraryScript g_script;

}  // namespace

void SetLibraryScript(const LibraryScript* script) {
    g_script = *script;
}

const EncoderItem* GetEncoders() {
    return g_script.encoders;
}

const FileFormatItem* GetFileFormats() {
    return g_script.fileFormats;
}

HRESULT ZRCreateInstance(const GUID* clsid, IUnknown* outer, uint32_t context, const GUID* riid, void** ppv) {
    return g_script.createInstance(clsid, outer, context, riid, ppv);
}

int64_t ZR_GetTimeBaseNS() {
    return 0;
}

int64_t ZR_GetTimeNS() {
    return 0;
}
