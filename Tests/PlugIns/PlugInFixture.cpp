/*
 * Joins encoders and container as a recording does: the constructor creates the file, opens the
 * encoders and hands over their setup data, then each Add call encodes and writes at once. Close
 * drains the sound and ends the file. A refused plug-in, file or picture becomes an exception,
 * which fails the test at that point.
 */
#include "Tests/PlugIns/PlugInFixture.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "Interface/Exports.h"

namespace {

// Hands the pointer on, so that it can stand inside an initializer or an argument.
template <class T>
T* Required(T* found) {
    if (!found) throw std::runtime_error("the plug-in refused");
    return found;
}

}  // namespace

EncodeParam VideoParam(int width, int height, double frameRate) {
    return {.video = {.fourcc = FourCC("C264"), .width = width, .height = height, .frameRate = frameRate}};
}

EncodeParam AudioParam(uint32_t fourcc, int sampleRate, int channels, int bitRate) {
    return {.audio = {.fourcc = fourcc, .sampleRate = sampleRate, .channels = channels, .audioBitrate = bitRate}};
}

// A null handle is kept rather than thrown, for tests that expect a refusal.
OpenEncoder::OpenEncoder(uint32_t fourcc, const EncodeParam& param)
    : item(*Required(FindEncoderInfo(nullptr, fourcc))), handle(item.fnInit(fourcc, &param)) {}

OpenEncoder::~OpenEncoder() {
    if (handle) item.fnClose(handle);
}

const MEDIA_FRAME* OpenEncoder::Encode(const MEDIA_FRAME* in) {
    MEDIA_FRAME* out = nullptr;
    // Having fnGetXPS marks a video encoder, which takes no place for packet sizes. `out` stays
    // null when the call yields nothing.
    item.fnEncode(Required(handle), in, &out, item.fnGetXPS ? nullptr : &packetSizes);
    return out;
}

PlugInRecording::PlugInRecording(const fs::path& path, const EncodeParam& param, bool late)
    : m_container(
          *Required(FindFileFormat(nullptr, FourCC("CMP4"), param.video.fourcc, param.audio.fourcc, nullptr, nullptr))),
      m_file(Required(m_container.fnCreateFile(Wide(path).c_str(), &param))),
      m_bLate(late) {
    _EncoderExtradata ext{};
    if (param.video.fourcc) {
        // Always the software encoder, whatever codec the container was told of.
        m_video.emplace(FourCC("C264"), param);
        if (!m_bLate) GiveParameterSets();
    }
    if (param.audio.fourcc && !param.noAudio) {
        m_audio.emplace(param.audio.fourcc, param);
        m_audio->item.fnGetVOSData(m_audio->handle, &ext.data1, &ext.size1);
        m_container.fnSetVOSData(m_file, ext.data1, ext.size1);
    }
}

// The copy is stamped, not the caller's picture; its planes are still the caller's.
void PlugInRecording::AddPicture(MEDIA_FRAME picture, int64_t pts) {
    picture.pts = picture.dts = pts;
    m_container.fnWriteVideo(m_file, Required(m_video->Encode(&picture)));
}

void PlugInRecording::AddSound(std::span<const int16_t> samples, int64_t pts) {
    auto sound = OwnedFrame::Audio(0, 0, samples.size_bytes());
    std::ranges::copy(samples, SamplesOf(sound).begin());
    sound.pts = pts;
    EncodeSound(&sound);
}

int32_t PlugInRecording::Close() {
    // The sound still held back must be written while the file is open. Video needs no drain, as
    // each picture gave its packet at once.
    if (m_audio) EncodeSound(nullptr);
    if (m_video && m_bLate) GiveParameterSets();
    return m_container.fnCloseFile(m_file, 0, 0);
}

void PlugInRecording::GiveParameterSets() {
    _EncoderExtradata ext{};
    m_video->item.fnGetXPS(m_video->handle, &ext.data1, &ext.size1, &ext.data2, &ext.size2);
    m_container.fnSetXPS(m_file, ext.data1, ext.size1, ext.data2, ext.size2);
}

void PlugInRecording::EncodeSound(const MEDIA_FRAME* sound) {
    if (const MEDIA_FRAME* packets = m_audio->Encode(sound)) {
        m_container.fnWriteAudio(m_file, packets, m_audio->packetSizes);
    }
}

OwnedFrame NoisePicture(int width, int height, unsigned seed) {
    auto picture = OwnedFrame::Yuv420(width, height);
    // Only luma is noise. The same seed gives the same picture.
    std::generate_n(picture.planes[0], width * height, std::mt19937(seed));
    return picture;
}
