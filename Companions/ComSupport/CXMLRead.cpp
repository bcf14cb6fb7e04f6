/*
 * Keeps the plug-in entries of one XML file in a vector sorted by FourCC, so that look-ups are
 * binary searches. LoadFile replaces the whole list with entries of one kind, and the getters
 * return pointers into it, which end with the next LoadFile, even a failed one, or with CloseFile.
 */
#include "Companions/ComSupport/CXMLRead.h"

#include <cstring>
#include <pugixml.hpp>

#include "Common/Text/Paths.h"
#include "Common/Text/Utf8.h"

namespace {

/// Nothing, with a log line, if the entry is not whole. A file whose name is not UTF-8 is refused, never cut short.
std::optional<DllInfoRow> ReadRow(const pugi::xml_node& element, const wchar_t* path) {
    DllInfoRow row{};
    const std::string_view fourcc = element.attribute("fourcc").value();
    const auto name = FromUtf8Exactly(element.attribute("file").value());
    if (!name) {
        ZRLogEx(L"[CXMLRead] Error: LoadFile skips an entry whose file is not named in UTF-8 in %ls", path);
        return std::nullopt;
    }
    const std::wstring& file = *name;
    // A name as long as the field is refused too, since the terminator needs a place.
    if (fourcc.size() != sizeof row.fourcc || file.empty() || file.size() >= std::size(row.fileName)) {
        ZRLogEx(L"[CXMLRead] Error: LoadFile skips an entry without a four-character code or a file in %ls", path);
        return std::nullopt;
    }
    std::memcpy(&row.fourcc, fourcc.data(), sizeof row.fourcc);
    SetFieldText(row.fileName, file);
    return row;
}

// Compares nothing but the code, so that equal_range can search with a row that has only its code
// filled in.
bool ByFourCC(const DllInfoRow& a, const DllInfoRow& b) {
    return a.fourcc < b.fourcc;
}

}  // namespace

HRESULT CXMLRead::LoadFile(const wchar_t* path, DllInfoKind kind) {
    m_rows.clear();
    if (!path || (kind != DLL_INFO_ENCODERS && kind != DLL_INFO_FILE_FORMATS)) return E_FAIL;

    pugi::xml_document document;
    const auto native = NativePath(path);
    if (!native || !document.load_file(native->c_str())) {
        ZRLogEx(L"[CXMLRead] Error: LoadFile Failed File:%ls", path);
        return E_FAIL;
    }
    for (const auto& element :
         document.child("PlugIns").children(kind == DLL_INFO_ENCODERS ? "Encoder" : "Container")) {
        if (const auto row = ReadRow(element, path)) m_rows.push_back(*row);
    }
    // Stable, because GetDllInfo relies on the file's order among rows of one code.
    std::stable_sort(m_rows.begin(), m_rows.end(), ByFourCC);
    return S_OK;
}

HRESULT CXMLRead::CloseFile() {
    m_rows.clear();
    return S_OK;
}

// The rows of one code lie side by side, so the first one and the count describe them all. An
// unknown code gives null and a count of 0.
const DllInfoRow* CXMLRead::GetDllInfoList(uint32_t fourcc, int32_t* count) {
    const auto [first, last] = std::equal_range(m_rows.begin(), m_rows.end(), DllInfoRow{fourcc}, ByFourCC);
    if (count) *count = static_cast<int32_t>(last - first);
    return first == last ? nullptr : &*first;
}

// The last entry in the file wins: of three rows with the same code, rows[2] is returned.
const DllInfoRow* CXMLRead::GetDllInfo(uint32_t fourcc, int32_t* /*reserved*/) {
    int32_t count = 0;
    const DllInfoRow* rows = GetDllInfoList(fourcc, &count);
    return rows ? &rows[count - 1] : nullptr;
}
