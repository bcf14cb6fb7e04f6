#include "ScreenCapture/CaptureEngine/ContainerFile.h"

#include <utility>

ContainerFile::ContainerFile(const FileFormatItem& format, const wchar_t* path, const EncodeParam& param)
    : m_format(format), m_handle(format.fnCreateFile ? format.fnCreateFile(path, &param) : nullptr) {}

bool ContainerFile::IsInline() const {
    const auto beginsInline = [](const CodecSupportPair* codecs) { return codecs && codecs->isInline != 0; };
    return beginsInline(m_format.videoCodecs) && beginsInline(m_format.audioCodecs);
}

void ContainerFile::Configure(const OwnedExtradata& video, const OwnedExtradata& audio) const {
    if (m_format.fnSetXPS && video.HasParameterSets()) {
        m_format.fnSetXPS(m_handle, video.data1, video.size1, video.data2, video.size2);
    }
    if (m_format.fnSetVOSData && !audio.First().empty()) m_format.fnSetVOSData(m_handle, audio.data1, audio.size1);
}

void ContainerFile::WriteVideo(const MEDIA_FRAME& frame) const {
    if (m_format.fnWriteVideo) m_format.fnWriteVideo(m_handle, &frame);
}

void ContainerFile::WriteAudio(const MEDIA_FRAME& frame, const int* packetSizes) const {
    if (m_format.fnWriteAudio) m_format.fnWriteAudio(m_handle, &frame, packetSizes);
}

bool ContainerFile::Close() {
    void* const handle = std::exchange(m_handle, nullptr);
    return !handle || !m_format.fnCloseFile || m_format.fnCloseFile(handle, 0, 0) >= 0;
}
