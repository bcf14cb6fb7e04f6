/*
 * Mirrors the build's application folder as symbolic links in a temporary folder, and redirects
 * the wrapped path functions there through g_pFolder. The constructor sets that pointer and the
 * destructor clears it; while it is null, calls fall through to the real function. Added plug-ins
 * are copies of one scripted library, each entered in the folder's own copy of the configuration.
 */
#include "Tests/Support/TestAppFolder.h"

#include "Common/Text/AppFolder.h"
#include "Common/Text/Utf8.h"

// The linker sends the components' calls here.
SC_API void __real_GetAppPath(wchar_t* buffer, int capacity);
SC_API void __wrap_GetAppPath(wchar_t* buffer, int capacity);
SC_API void __wrap_GetAppResourcePath(wchar_t* buffer, int capacity);

namespace {

constexpr auto kConfiguration = "Dll_Info_Config.xml";

const TempFolder* g_pFolder = nullptr;

}  // namespace

void __wrap_GetAppPath(wchar_t* buffer, int capacity) {
    if (!g_pFolder) return __real_GetAppPath(buffer, capacity);
    // copy() adds no terminator and returns the count copied, so a long path is cut: with capacity
    // 4, "/tmp" becomes "/tm" and the terminator lands at index 3.
    buffer[Wide(g_pFolder->Path()).copy(buffer, capacity - 1)] = L'\0';
}

void __wrap_GetAppResourcePath(wchar_t* buffer, int capacity) {
    __wrap_GetAppPath(buffer, capacity);
}

fs::path RealAppFolder() {
    return fs::path(ToUtf8(AppFile(L"", __real_GetAppPath))).parent_path();
}

TestAppFolder::TestAppFolder() {
    fs::create_directory(m_folder / "PlugIns");
    for (const auto& entry : fs::recursive_directory_iterator(RealAppFolder())) {
        if (entry.is_directory()) continue;
        // Directories are skipped, so a file's parent must already exist here; that is why PlugIns
        // is created first.
        fs::create_symlink(entry.path(), m_folder / entry.path().lexically_relative(RealAppFolder()));
    }
    // List writes to this file, and through a link it would change the build's own configuration.
    Remove(kConfiguration);
    fs::copy_file(RealAppFolder() / kConfiguration, m_folder / kConfiguration);
    g_pFolder = &m_folder;
}

TestAppFolder::~TestAppFolder() {
    g_pFolder = nullptr;
}

void TestAppFolder::AddPlugIn(const EncoderItem* encoders, const FileFormatItem* fileFormats) {
    const std::string file = "scripted" + std::to_string(++m_plugIns) + ".so";
    AddLibrary("PlugIns/" + file, {encoders, fileFormats});
    for (; encoders && encoders->fourcc; ++encoders) List("Encoder", encoders->fourcc, file);
    for (; fileFormats && fileFormats->fourcc; ++fileFormats) List("Container", fileFormats->fourcc, file);
}

void TestAppFolder::AddLibrary(const fs::path& name, const LibraryScript& script) {
    // A copy, so that the loader makes an instance with a script of its own.
    Remove(name);
    fs::copy_file(SCRIPTED_PLUGIN, m_folder / name);
    AppLibrary(Wide(name)).Find<decltype(SetLibraryScript)>("SetLibraryScript")(&script);
}

void TestAppFolder::List(const std::string& element, uint32_t fourcc, const std::string& file) {
    std::string text = ReadText(m_folder / kConfiguration);
    // Without the closing tag, rfind returns npos and insert throws.
    text.insert(text.rfind("</PlugIns>"),
                "<" + element + " fourcc=\"" + ToUtf8(FourCCText(fourcc)) + "\" file=\"" + file + "\"/>\n");
    WriteText(m_folder / kConfiguration, text);
}

void TestAppFolder::Remove(const fs::path& name) {
    fs::remove(m_folder / name);
}
