#pragma once

#include <string>

#include "Common/Threading/Locks.h"
#include "Tests/Support/TestAppFolder.h"

/// Takes the place of the "C264" and "AAC " encoders and the "CMP4" container, and notes what reaches the file. Each
/// encoder holds two frames back. A video packet is the picture's middle luma value; a sound packet is its samples.
class RecordingPlugIn {
public:
    struct File {
        std::wstring path;
        EncodeParam param{};
        std::vector<std::string> calls;  ///< All but the writes, with their bytes.
        std::vector<int64_t> videoTimes;
        std::vector<uint32_t> videoFlags;
        std::vector<int> lumas;
        std::vector<int64_t> audioTimes;
        std::vector<int16_t> samples;
        int rawFrames = 0;  ///< Pictures that came as planes, and sound that came without a size list.
    };

    RecordingPlugIn();
    ~RecordingPlugIn();

    /// What was created last, so far.
    File Written() const;
    void SetInline(bool isInline);

    bool canCreate = true;
    int32_t closeResult = 0;

private:
    struct Container;

    TestAppFolder m_app;
    CodecSupportPair m_videoCodecs[2];
    CodecSupportPair m_audioCodecs[2];
    FileFormatItem m_formats[2];
    mutable CCritical m_lock;
    File m_file;
};
