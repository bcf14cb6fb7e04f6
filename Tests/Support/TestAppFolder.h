#pragma once

#include "Tests/Support/Files.h"
#include "Tests/Support/ScriptedPlugIn.h"

/// The application folder of the build.
fs::path RealAppFolder();

/// An application folder that the test may change. It starts with all that the real one has, and takes its place for
/// the components linked into the test for as long as it lives.
class TestAppFolder {
public:
    TestAppFolder();
    ~TestAppFolder();

    /// Adds a plug-in that exports these tables, each ended by a FourCC of 0. It is listed last, and so wins, for every
    /// code in them. The tables must outlive their users.
    void AddPlugIn(const EncoderItem* encoders, const FileFormatItem* fileFormats = nullptr);

    /// Puts a scripted library at `name`, in place of any real one.
    void AddLibrary(const fs::path& name, const LibraryScript& script);
    /// Appends a line to the configuration. `element` is "Encoder" or "Container".
    void List(const std::string& element, uint32_t fourcc, const std::string& file);
    void Remove(const fs::path& name);

private:
    TempFolder m_folder;
    int m_plugIns = 0;
};
