// Reads files with the ffmpeg and ffprobe tools, which share no code of ours, and GStreamer. `stream` is "v:0", "a:0",
// "a:1" and so on. All but DecodeErrors throw if the tool fails.
#pragma once

#include <iosfwd>

#include "Tests/Support/Files.h"
#include "Tests/Support/Sound.h"

/// What ffmpeg complains of while decoding every audio and video stream. Empty for a sound file.
std::string DecodeErrors(const fs::path& file);

/// One property of a stream, such as "codec_name", "width" or "duration". Empty if there is no such stream.
std::string ProbeStream(const fs::path& file, const std::string& stream, const std::string& property);

struct ProbedPacket {
    double time;  ///< In seconds.
    double duration;
    size_t size;
    bool isKey;
};

std::vector<ProbedPacket> ProbePackets(const fs::path& file, const std::string& stream);

struct Rgb {
    int red;
    int green;
    int blue;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);

/// The largest difference of any component.
int Distance(const Rgb& a, const Rgb& b);

struct RgbPicture {
    int width = 0;
    int height = 0;
    Bytes pixels;

    Rgb At(int x, int y) const;
};

/// Every picture of a recording or an image file, none repeated or dropped. To keep a long recording small, `filter`
/// (an ffmpeg filter such as "crop=8:8:0:0" or "select=eq(n\\,10)") is applied first.
std::vector<RgbPicture> DecodePictures(const fs::path& file, const std::string& filter = "null",
                                       const std::string& stream = "v:0");

/// The first channel, sample after sample as the decoder gives them.
Sound DecodeSound(const fs::path& file, const std::string& stream = "a:0");

/// How many pictures GStreamer, which shares no code with ffmpeg either, shows of a file's first H.264 track, read by
/// `reader`: the elements before its decoder.
size_t PicturesThatGStreamerShows(const fs::path& file, const std::vector<std::string>& reader);
