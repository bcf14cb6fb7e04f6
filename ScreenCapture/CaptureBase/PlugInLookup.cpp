// FindEncoderInfo and FindFileFormat. Each call reads the configuration anew.

#include <algorithm>
#include <span>

#include "Common/Text/Utf8.h"
#include "Interface/Exports.h"
#include "Interface/Identifiers.h"
#include "ScreenCapture/CaptureBase/CreationEntry.h"

namespace {

/// One list of Dll_Info_Config.xml. Its rows are valid for as long as it lives.
class Configuration {
public:
    // Without a reader, Rows and Row find nothing, so the callers need no check of their own.
    explicit Configuration(DllInfoKind kind) : m_pReader(CreationEntry().Create<IXMLReadLodaDLL>(CLSID_CXMLRead)) {
        if (m_pReader) m_pReader->LoadFile(AppFile(L"Dll_Info_Config.xml", GetAppResourcePath).c_str(), kind);
    }
    ~Configuration() {
        if (m_pReader) m_pReader->CloseFile();
    }

    // A list that is not null has at least one row, even if the reader counts 0. A null list is
    // empty, whatever the count.
    std::span<const DllInfoRow> Rows(uint32_t fourcc) const {
        int32_t count = 0;
        const DllInfoRow* rows = m_pReader ? m_pReader->GetDllInfoList(fourcc, &count) : nullptr;
        return {rows, rows ? static_cast<size_t>(std::max(count, 1)) : 0};
    }

    const DllInfoRow* Row(uint32_t fourcc) const {
        int32_t unused = 0;
        return m_pReader ? m_pReader->GetDllInfo(fourcc, &unused) : nullptr;
    }

private:
    ComPtr<IXMLReadLodaDLL> m_pReader;
};

std::wstring PlugInName(const DllInfoRow& row) {
    return std::wstring(L"PlugIns/").append(FieldText(row.fileName));
}

/// The entries of a plug-in's table, which ends at the FourCC 0.
template <class Entry>
std::span<const Entry> Entries(const Entry* table) {
    // The end mark is not counted: a table of two entries and the 0 gives 2. A null table gives
    // none.
    size_t count = 0;
    while (table && table[count].fourcc != 0) ++count;
    return {table, count};
}

// The result points into the table itself, so it must not be used after the plug-in is unloaded.
const EncoderItem* FindEncoder(const EncoderItem* table, uint32_t fourcc) {
    for (const EncoderItem& item : Entries(table)) {
        if (item.fourcc == fourcc) return &item;
    }
    return nullptr;
}

// In rising order, since SupportFor picks the strongest with std::max.
enum class Support { kRejected, kEncoded, kInline };

// Codec 0 and a missing list both pass as kEncoded, so they neither reject a format nor ask for an
// inline encoder. A codec listed twice, once inline and once not, counts as inline.
Support SupportFor(const CodecSupportPair* list, uint32_t codec) {
    if (codec == 0 || !list) return Support::kEncoded;
    Support support = Support::kRejected;
    for (const CodecSupportPair& pair : Entries(list)) {
        if (pair.fourcc == codec) support = std::max(support, pair.isInline ? Support::kInline : Support::kEncoded);
    }
    return support;
}

// Leaves `out` as it was if the plug-in has no such encoder, so the caller must set it beforehand.
void StoreInlineEncoder(const AppLibrary& plugIn, const wchar_t* kind, uint32_t codec, const EncoderItem** out) {
    ZRLogEx(L"[ZR_EncMgr]%ls Inline", kind);
    const auto getEncoders = plugIn.Find<decltype(GetEncoders)>("GetEncoders");
    const EncoderItem* encoder = getEncoders ? FindEncoder(getEncoders(), codec) : nullptr;
    if (encoder && out) *out = encoder;
}

}  // namespace

// Goes through all rows and keeps the last match: if the first and third plug-ins both have the
// codec, the third one's entry is returned.
const EncoderItem* FindEncoderInfo(void* /*reserved*/, uint32_t fourcc) {
    const Configuration configuration(DLL_INFO_ENCODERS);
    const EncoderItem* found = nullptr;
    for (const DllInfoRow& row : configuration.Rows(fourcc)) {
        ZRLogEx(L"[ZR_EncMgr]FindEncoderInfo dlopen:%ls", AppFile(PlugInName(row)).c_str());
        AppLibrary plugIn(PlugInName(row));
        ZRLogEx(L"[ZR_EncMgr]FindEncoderInfo dlopen result:0x%08x", LowWord(plugIn.Handle()));

        const auto getEncoders = plugIn.Find<decltype(GetEncoders)>("GetEncoders");
        if (!getEncoders) {
            // Only a plug-in without the function is unloaded here. One that was searched is not,
            // as `found` may point into its table.
            plugIn.Unload();
            continue;
        }
        const EncoderItem* table = getEncoders();
        if (!table) {
            ZRLogEx(L"[ZR_EncMgr]Error: FindEncoderInfo %ls has no table, which ends the search",
                    AppFile(PlugInName(row)).c_str());
            // This also gives up a match from an earlier row.
            return nullptr;
        }
        if (const EncoderItem* encoder = FindEncoder(table, fourcc)) found = encoder;
    }
    return found;
}

// Unlike the encoder search, this looks into one plug-in and takes the first entry that fits.
// `videoInline` and `audioInline` are written only for a codec that the entry encodes inline, so
// null pointers and untouched values are both possible.
const FileFormatItem* FindFileFormat(void* /*reserved*/, uint32_t format, uint32_t videoCodec, uint32_t audioCodec,
                                     const EncoderItem** videoInline, const EncoderItem** audioInline) {
    const Configuration configuration(DLL_INFO_FILE_FORMATS);
    const DllInfoRow* row = configuration.Row(format);
    if (!row) return nullptr;

    ZRLogEx(L"[ZR_EncMgr]FindFileFormat LoadLibrary:%ls", AppFile(PlugInName(*row)).c_str());
    const AppLibrary plugIn(PlugInName(*row));
    ZRLogEx(L"[ZR_EncMgr]FindFileFormat hModule:0x%08x", LowWord(plugIn.Handle()));
    const auto getFileFormats = plugIn.Find<decltype(GetFileFormats)>("GetFileFormats");
    if (!getFileFormats) return nullptr;

    for (const FileFormatItem& item : Entries(getFileFormats())) {
        const Support video = SupportFor(item.videoCodecs, videoCodec);
        const Support audio = SupportFor(item.audioCodecs, audioCodec);
        // An entry for the right container that rejects a codec is passed over, so a later entry
        // with the same FourCC can still serve it.
        if (item.fourcc != format || video == Support::kRejected || audio == Support::kRejected) continue;

        if (video == Support::kInline) StoreInlineEncoder(plugIn, L"Video", videoCodec, videoInline);
        if (audio == Support::kInline) StoreInlineEncoder(plugIn, L"Audio", audioCodec, audioInline);
        return &item;
    }
    return nullptr;
}
