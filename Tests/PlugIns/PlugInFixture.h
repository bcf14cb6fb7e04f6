// The real plug-ins, found and called as the engines do it.
#pragma once

#include <optional>

#include "Common/Media/OwnedFrame.h"
#include "Interface/FourCC.h"
#include "Interface/PlugIns.h"
#include "Tests/Support/Probe.h"

EncodeParam VideoParam(int width, int height, double frameRate = 30);
EncodeParam AudioParam(uint32_t fourcc, int sampleRate, int channels, int bitRate = 512'000);

class OpenEncoder {
public:
    OpenEncoder(uint32_t fourcc, const EncodeParam& param);
    OpenEncoder(const OpenEncoder&) = delete;
    ~OpenEncoder();

    explicit operator bool() const { return handle != nullptr; }
    const MEDIA_FRAME* Encode(const MEDIA_FRAME* in);

    const EncoderItem& item;
    void* const handle;
    int* packetSizes = nullptr;  ///< Of the last audio output.
};

/// A "CMP4" file with the encoders that feed it.
class PlugInRecording {
public:
    /// With `late`, the video's parameter sets come just before the close, as from an encoder that has them only then.
    PlugInRecording(const fs::path& path, const EncodeParam& param, bool late = false);

    void AddPicture(MEDIA_FRAME picture, int64_t pts);
    /// As the older engine may pass it: without format or duration.
    void AddSound(std::span<const int16_t> samples, int64_t pts);
    /// Drains the encoders. What fnCloseFile answers.
    int32_t Close();

private:
    void EncodeSound(const MEDIA_FRAME* sound);
    void GiveParameterSets();

    const FileFormatItem& m_container;
    void* const m_file;
    std::optional<OpenEncoder> m_video;
    std::optional<OpenEncoder> m_audio;
    const bool m_bLate;
};

/// A picture that is costly to encode, and unlike that of any other seed.
OwnedFrame NoisePicture(int width, int height, unsigned seed);
