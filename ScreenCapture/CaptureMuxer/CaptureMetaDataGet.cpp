#include "ScreenCapture/CaptureMuxer/CaptureMetaDataGet.h"

#include <algorithm>

#include "Common/Text/Paths.h"
#include "Common/Threading/Guarded.h"
#include "Interface/FourCC.h"
#include "ScreenCapture/CaptureMuxer/BoxReader.h"

namespace CaptureMetaData {
namespace {

using Pairs = std::vector<CaptureMetaValue_>;

constexpr int64_t kVersionAndFlagsBytes = 4;

/// The first box of a type among those that `parent` holds.
std::optional<Box> FindChild(FileReader parent, uint32_t type) {
    while (auto box = ReadBox(parent)) {
        if (box->type == type) return box;
    }
    return std::nullopt;
}

/// Reads a box of the given type, and answers the text that follows `fieldBytes` in it, up to its first zero.
std::optional<std::string> ReadText(FileReader& in, uint32_t type, int64_t fieldBytes) {
    const auto box = ReadBox(in);
    if (!box || box->type != type || !box->isWhole) return std::nullopt;
    FileReader body = box->body;
    const auto bytes = body.Take(fieldBytes) ? body.ReadBytes(body.Remaining()) : std::nullopt;
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), std::find(bytes->begin(), bytes->end(), 0));
}

bool ReadKeys(FileReader keys, Pairs& pairs) {
    const auto count = keys.Take(kVersionAndFlagsBytes) ? keys.Read<uint32_t>() : std::nullopt;
    if (!count) return false;
    for (uint32_t i = 0; i < BigEndian(*count); ++i) {
        auto key = ReadText(keys, FourCC("mdta"), 0);
        if (!key) return false;
        pairs.push_back({std::move(*key)});
    }
    return true;
}

bool ReadValues(FileReader list, Pairs& pairs) {
    constexpr int64_t kTypeAndLocaleBytes = 8;
    while (const auto item = ReadBox(list)) {
        const uint32_t number = BigEndian(item->type);
        if (number < 1 || number > pairs.size()) return false;
        FileReader body = item->body;
        auto value = ReadText(body, FourCC("data"), kTypeAndLocaleBytes);
        if (!value) return false;
        pairs[number - 1].value = std::move(value);
    }
    return true;
}

/// The pairs as far as they are undamaged. A box that claims more than its parent holds ends where the parent does.
Pairs ReadPairs(FileReader meta) {
    Pairs pairs;
    meta.TakeUpTo(kVersionAndFlagsBytes);
    while (const auto box = ReadBox(meta)) {
        if (box->type == FourCC("keys") && !ReadKeys(box->body, pairs)) break;
        if (box->type == FourCC("ilst") && !ReadValues(box->body, pairs)) break;
    }
    return pairs;
}

/// The body of the "meta" box. Nothing if there is none, or the file is no finished recording of this library.
std::optional<FileReader> FindMetadata(const File& file) {
    const auto layout = ReadLayout(file);
    if (!layout || !layout->movie || !layout->sideData) return std::nullopt;
    const auto userData = FindChild(layout->movie->body, FourCC("udta"));
    if (!userData) return std::nullopt;
    // The metadata comes first in the user data, or the file is not one of ours.
    FileReader children = userData->body;
    const auto meta = ReadBox(children);
    if (!meta || meta->type != FourCC("meta")) return std::nullopt;
    return meta->body;
}

}  // namespace

HRESULT CaptureMetaDataGet::InitWidthPath(const wchar_t* path) {
    m_pairs.clear();
    const auto accepted = AcceptPath(path);
    if (!accepted) return S_FALSE;
    const File file(*accepted, File::kRead);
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
