#pragma once

#include "Interface/Companions.h"
#include "Interface/PlugIns.h"

/// What a scripted library exports: the test's own tables and functions.
struct LibraryScript {
    const EncoderItem* encoders = nullptr;
    const FileFormatItem* fileFormats = nullptr;
    decltype(ZRCreateInstance)* createInstance = nullptr;
};

SC_API void SetLibraryScript(const LibraryScript* script);
