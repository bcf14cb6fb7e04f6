#pragma once

#include "Common/Media/Encoded.h"
#include "Interface/PlugIns.h"

/// A file that a container plug-in writes. Any of the plug-in's functions may be missing.
class ContainerFile {
public:
    ContainerFile(const FileFormatItem& format, const wchar_t* path, const EncodeParam& param);
    ContainerFile(const ContainerFile&) = delete;
    ContainerFile& operator=(const ContainerFile&) = delete;
    ~ContainerFile() { Close(); }

    /// The other operations need an open file.
    bool IsOpen() const { return m_handle != nullptr; }
    /// Whether the container takes raw frames and encodes them itself.
    bool IsInline() const;

    /// What is empty is not passed on.
    void Configure(const OwnedExtradata& video, const OwnedExtradata& audio) const;
    void WriteVideo(const MEDIA_FRAME& frame) const;
    void WriteAudio(const MEDIA_FRAME& frame, const int* packetSizes) const;
    /// False if the file is incomplete.
    bool Close();

private:
    const FileFormatItem& m_format;
    void* m_handle;
};
