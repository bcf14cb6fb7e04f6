#pragma once

#include "ScreenCapture/CaptureMuxer/BoxReader.h"

/// The top level of a recording that is being written.
///
/// While its "mdat" box has the size 0, all that follows belongs to that box, a half-written movie box too, and the
/// recording can be repaired. So the size is the last thing written, when all else is safely on the disk.
class RecordingFile {
public:
    /// Starts a recording in an empty file.
    explicit RecordingFile(File file);
    /// Takes up an interrupted recording, all of whose bytes after the header of `mediaData` count as samples.
    RecordingFile(File file, const Box& mediaData);
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    /// Appends samples, and after EndSamples() the boxes that follow them.
    FileWriter& Out() { return m_out; }
    void EndSamples();
    /// Finishes the recording, for good. After any failed write it answers false and leaves it unfinished.
    [[nodiscard]] bool Commit();
    /// Deletes the recording from `path`, which leads to it (see File::DeleteFrom).
    void DeleteFrom(std::wstring_view path) const { m_file.DeleteFrom(path); }

private:
    void PatchHeader(std::span<const uint8_t> header);

    File m_file;
    FileWriter m_out;
    int64_t m_samplesStart = 0;
    int64_t m_samplesEnd = 0;
};
