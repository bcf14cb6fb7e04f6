/*
 * Runs ffmpeg, ffprobe and GStreamer as child processes and parses what they print into packets,
 * pictures, samples or counts. Most go through RunTool, which throws when a tool fails.
 * DecodeErrors runs its Process itself, so that a failed decoding comes back as text for the test
 * to compare.
 */
#include "Tests/Support/Probe.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Tests/Support/Process.h"

namespace {

Command Decoding(const fs::path& file, const Command& options) {
    Command command{"ffmpeg", "-nostdin", "-v", "error", "-i", file};
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries,
                  const std::string& format) {
    return RunTool(
        {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of", format, file});
}

}  // namespace

// The question marks make both maps optional, so a file with only sound or only pictures brings no
// complaint about the other. A bad exit status is added to the text, so a failure that prints
// nothing still shows.
std::string DecodeErrors(const fs::path& file) {
    // In the input's own time base: rounded to a frame rate, two close pictures would seem to share one time.
    Process ffmpeg(Decoding(file, {"-map", "0:v?", "-map", "0:a?", "-fps_mode", "passthrough", "-enc_time_base:v", "-1",
                                   "-f", "null", "-"}));
    const int status = ffmpeg.Wait();
    return ffmpeg.Errors() + (status != 0 ? "exit status " + std::to_string(status) : "");
}

std::string ProbeStream(const fs::path& file, const std::string& stream, const std::string& property) {
    const std::string lines = Probe(file, stream, "stream=" + property, "default=noprint_wrappers=1:nokey=1");
    return lines.substr(0, lines.find('\n'));
}

std::vector<ProbedPacket> ProbePackets(const fs::path& file, const std::string& stream) {
    std::istringstream lines(Probe(file, stream, "packet=pts_time,dts_time,duration_time,size,flags", "csv=p=0"));
    std::vector<ProbedPacket> packets;
    for (std::string line; std::getline(lines, line);) {
        std::replace(line.begin(), line.end(), ',', ' ');
        // The times are read as text because ffprobe prints "N/A" for an unknown one, which would
        // stop a numeric read. strtod turns an unknown duration into 0.
        std::string time, decodeTime, duration, flags;
        size_t size = 0;
        // Skips lines without all five fields, such as empty ones.
        if (!(std::istringstream(line) >> time >> decodeTime >> duration >> size >> flags)) continue;
        if (time == "N/A") time = decodeTime;  // AVI has no other.
        packets.push_back({strtod(time.c_str(), nullptr), strtod(duration.c_str(), nullptr), size, flags[0] == 'K'});
    }
    return packets;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "rgb(" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
}

int Distance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

Rgb RgbPicture::At(int x, int y) const {
    // Keep x below the width: at() checks only the end of the whole array, and x == width would
    // give the first pixel of the next row.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels.at(at), pixels.at(at + 1), pixels.at(at + 2)};
}

std::vector<RgbPicture> DecodePictures(const fs::path& file, const std::string& filter, const std::string& stream) {
    std::istringstream images(RunTool(
        Decoding(file, {"-map", "0:" + stream, "-vf", filter + ",scale=flags=accurate_rnd+full_chroma_int,format=rgb24",
                        "-fps_mode", "passthrough", "-enc_time_base", "-1", "-c:v", "ppm", "-f", "image2pipe", "-"})));
    std::vector<RgbPicture> pictures;
    std::string magic, depth;
    // Each image starts with a text header: magic, width, height and the largest component value.
    // The loop ends when no further header can be read.
    for (RgbPicture picture; images >> magic >> picture.width >> picture.height >> depth;) {
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
        // Exactly one whitespace byte parts the header from the pixels. Skipping more would
        // swallow pixels whose values happen to be whitespace, such as 10 or 32.
        images.ignore().read(reinterpret_cast<char*>(picture.pixels.data()), std::ssize(picture.pixels));
        pictures.push_back(picture);
    }
    return pictures;
}

Sound DecodeSound(const fs::path& file, const std::string& stream) {
    const std::string bytes =
        RunTool(Decoding(file, {"-map", "0:" + stream, "-af", "pan=mono|c0=c0", "-f", "s16le", "-"}));
    // A sample takes two bytes, so 100 bytes make 50 samples. The rate is the stream's own, as the
    // command asks for no resampling.
    Sound sound{std::stoi(ProbeStream(file, stream, "sample_rate")), std::vector<int16_t>(bytes.size() / 2)};
    // An empty vector may have a null data(), which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(sound.samples.data(), bytes.data(), sound.samples.size() * 2);
    return sound;
}

size_t PicturesThatGStreamerShows(const fs::path& file, const std::vector<std::string>& reader) {
    Command command{"gst-launch-1.0", "-v", "filesrc", "location=" + file.string()};
    for (const std::string& element : reader) command.insert(command.end(), {"!", element});
    command.insert(command.end(), {"!", "avdec_h264", "!", "fakesink", "silent=false"});
    const std::string log = RunTool(command);
    size_t count = 0;
    // With silent=false, fakesink reports each buffer it receives in a "chain" message, which -v
    // prints, so the count of these is the count of decoded pictures.
    for (size_t at = log.find("chain "); at != std::string::npos; at = log.find("chain ", at + 1)) ++count;
    return count;
}
