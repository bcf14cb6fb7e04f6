// What FFmpeg calls the library's codecs and containers.

#include "Common/Media/Ffmpeg.h"
#include "Interface/Exports.h"
#include "Interface/FourCC.h"

namespace {

struct CodecArrayEntry {
    uint32_t fourcc;
    AVCodecID codecId;
};

// Several codes share one codec, as C264 and VT64 do, so a codec ID cannot be turned back into a
// single code. The trailing space in "AAC " and "MP3 " is part of the code, and a lookup has to
// include it.
constexpr CodecArrayEntry CodecArray[] = {
    {FourCC("C264"), AV_CODEC_ID_H264},      {FourCC("AAC "), AV_CODEC_ID_AAC},   {FourCC("VT64"), AV_CODEC_ID_H264},
    {FourCC("VTHW"), AV_CODEC_ID_H264},      {FourCC("N264"), AV_CODEC_ID_H264},  {FourCC("I264"), AV_CODEC_ID_H264},
    {FourCC("E264"), AV_CODEC_ID_H264},      {FourCC("AAVC"), AV_CODEC_ID_H264},  {FourCC("CAMF"), AV_CODEC_ID_H264},
    {FourCC("FJPG"), AV_CODEC_ID_MJPEG},     {FourCC("MJPG"), AV_CODEC_ID_MJPEG}, {FourCC("MP3 "), AV_CODEC_ID_MP3},
    {FourCC("S16L"), AV_CODEC_ID_PCM_S16LE},
};

// Hosts receive these rows, so the texts stay as they are, even where they do not fit their container.
constexpr FFFormatEntry FFFormatList[] = {
    {FourCC("CMP4"), 0, "mov", "mov format", "QuickTime / MOV", "mov", 1},
    {FourCC("MP3 "), 0, "mp3", "MP3 (MPEG audio layer 3)", "audio/x-mpeg", "mp3", 1},
    {FourCC("SMP4"), 0, "mov", "mov format", "QuickTime / MOV", "mov", 1},
    {FourCC("WAV "), 0, "wav", "mov format", "Sony Wave64", "wav", 1},
    {FourCC("FLV "), 0, "flv", "FLV (Flash Video)", "video/x-flv", "wav", 1},
    {FourCC("AVI "), 0, "avi", "AVI (Audio Video Interleaved)", "video/x-msvideo", "wav", 1},
    {FourCC("M4A "), 0, "ipod", "iPod H.264 MP4 (MPEG-4 Part 14)", "video/mp4", "m4v,m4a,m4b", 1},
};

}  // namespace

// Scans for an exact match and answers AV_CODEC_ID_NONE for an unknown code. CMP4ESStreamWriter
// tells H.264 and PCM tracks by this answer, so an H.264 code without a row here would leave its
// IsH264() false.
int32_t CodecFourCC_2_CodecID(uint32_t fourcc) {
    for (const CodecArrayEntry& row : CodecArray) {
        if (row.fourcc == fourcc) return row.codecId;
    }
    return AV_CODEC_ID_NONE;
}

// The answer points into the constant table: it stays valid while the program runs and is not to
// be freed. An unknown code yields null.
const FFFormatEntry* GetFFOutputFormat(uint32_t fourcc) {
    for (const FFFormatEntry& row : FFFormatList) {
        if (row.fourcc == fourcc) return &row;
    }
    return nullptr;
}
