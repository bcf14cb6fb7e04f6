#include "ScreenCapture/CaptureMuxer/CaptureMetaDataGet.h"

#include <algorithm>

#include "Common/Threading/Guarded.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"

namespace CaptureMetaData {
namespace {

using Pairs = std::vector<CaptureMetaValue_>;

constexpr int64_t kVersionAndFlagsBytes = 4;

void SkipBody(FileReader& in, const BoxHeader& header) {
    in.TakeUpTo(header.size - kBoxHeaderBytes);
}

/// Reads a box of the given type, and answers the text that follows `fieldBytes` in it, up to its first zero.
std::optional<std::string> ReadText(FileReader& in, uint32_t type, int64_t fieldBytes) {
    const auto header = ReadBoxHeader(in);
    if (!header || header->type != type || !in.Take(fieldBytes)) return std::nullopt;
    const auto bytes = in.ReadBytes(header->size - kBoxHeaderBytes - fieldBytes);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), std::find(bytes->begin(), bytes->end(), 0));
}

bool ReadKeys(FileReader& in, Pairs& pairs) {
    const auto count = in.Take(kVersionAndFlagsBytes) ? in.Read<uint32_t>() : std::nullopt;
    if (!count) return false;
    for (uint32_t i = 0; i < BigEndian(*count); ++i) {
        auto key = ReadText(in, FourCC("mdta"), 0);
        if (!key) return false;
        pairs.push_back({std::move(*key)});
    }
    return true;
}

bool ReadValues(FileReader& in, const BoxHeader& list, Pairs& pairs) {
    constexpr int64_t kTypeAndLocaleBytes = 8;
    const int64_t end = in.Position() + list.size - kBoxHeaderBytes;
    while (in.Position() < end) {
        const auto item = ReadBoxHeader(in);
        const uint32_t number = item ? BigEndian(item->type) : 0;
        if (number < 1 || number > pairs.size()) return false;
        auto value = ReadText(in, FourCC("data"), kTypeAndLocaleBytes);
        if (!value) return false;
        pairs[number - 1].value = std::move(value);
    }
    return true;
}

/// The pairs as far as they are undamaged.
Pairs ReadPairs(FileReader in) {
    Pairs pairs;
    in.TakeUpTo(kVersionAndFlagsBytes);
    while (const auto header = ReadBoxHeader(in)) {
        if (header->type == FourCC("keys")) {
            if (!ReadKeys(in, pairs)) break;
        } else if (header->type == FourCC("ilst")) {
            if (!ReadValues(in, *header, pairs)) break;
        } else {
            SkipBody(in, *header);
        }
    }
    return pairs;
}

/// The file from the body of its "meta" box on. Nothing if it has none or is no finished recording of this library.
std::optional<FileReader> FindMetadata(const File& file) {
    const auto layout = ReadLayout(file);
    if (!layout || !layout->movie || !layout->sideData) return std::nullopt;

    FileReader in(file);
    in.TakeUpTo(layout->movie->body.Position());
    auto header = ReadBoxHeader(in);
    for (; header && header->type != FourCC("udta"); header = ReadBoxHeader(in)) SkipBody(in, *header);

    const auto child = header ? ReadBoxHeader(in) : std::nullopt;
    if (!child || child->type != FourCC("meta")) return std::nullopt;
    return in;
}

}  // namespace

HRESULT CaptureMetaDataGet::InitWidthPath(const wchar_t* path) {
    m_pairs.clear();
    const File file(path ? path : L"", File::kRead);
    const auto metadata = FindMetadata(file);
    return metadata && Guarded("InitWidthPath", [&] { m_pairs = ReadPairs(*metadata); }) ? S_OK : S_FALSE;
}

HRESULT CaptureMetaDataGet::GetMetaData(int index, const char** key, const char** value) {
    if (index < 0 || index >= GetMetaDataCount() || !key || !value) return S_FALSE;
    const CaptureMetaValue_& pair = m_pairs[index];
    *key = pair.key.c_str();
    *value = pair.value ? pair.value->c_str() : nullptr;
    return S_OK;
}

}  // namespace CaptureMetaData
