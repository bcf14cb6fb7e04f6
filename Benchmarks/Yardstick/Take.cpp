/*
 * Runs one recorder as a process of its own and measures it from outside, by its CPU clock and its
 * status in /proc. The constructor waits for the recording's file to appear before anything is
 * measured, and all times are the scene's.
 */
#include "Benchmarks/Yardstick/Take.h"

#include <iterator>
#include <sstream>

#include "Tests/Support/Wait.h"

namespace {

/// The same codecs and settings as ours. That includes the key frame every two seconds, without which the bytes of a
/// still scene could not be compared.
Command FfmpegCommand(const SceneOptions& scene, const fs::path& file) {
    std::stringstream words;
    words << "ffmpeg -nostdin -v error"
          << " -f x11grab -draw_mouse 0 -framerate " << scene.frameRate << " -i " << getenv("DISPLAY")
          << " -thread_queue_size 1024 -f pulse -i speakers.monitor"
          << " -vf scale=out_color_matrix=bt709,format=yuv420p -colorspace bt709"
          << " -c:v libx264 -preset veryfast -tune zerolatency -crf 23 -g " << 2 * scene.frameRate << " -c:a aac";
    Command command{std::istream_iterator<std::string>(words), {}};
    // Added after the split at spaces, so that a path with spaces stays one argument.
    command.push_back(file);
    return command;
}

Command CommandFor(Contestant contestant, const SceneOptions& scene, const fs::path& file) {
    if (contestant == Contestant::kFfmpeg) return FfmpegCommand(scene, file);
    Command command{RECORDER, file, std::to_string(scene.frameRate)};
    if (contestant == Contestant::kOursMixed) command.emplace_back("mixer");
    return command;
}

std::vector<std::string> InFolder(std::vector<std::string> environment, const fs::path& folder) {
    for (std::string& setting : environment) {
        // Turns "SLOW_DISK_FOLDER=$FOLDER" into a setting with the real path. Just the first
        // "$FOLDER" of a setting is replaced.
        if (const size_t at = setting.find("$FOLDER"); at != std::string::npos) setting.replace(at, 7, folder.string());
    }
    return environment;
}

}  // namespace

Take::Take(const Scene& scene, Contestant contestant, const std::string& fileName, std::vector<std::string> environment)
    : m_scene(scene),
      m_file(m_folder / fileName),
      m_process(CommandFor(contestant, scene.Options(), m_file), InFolder(std::move(environment), m_folder.Path())) {
    if (!WaitUntil([&] { return fs::exists(m_file); })) throw std::runtime_error("no recording: " + m_process.Errors());
    Run(1);
}

double Take::Run(double seconds) {
    const double start = m_scene.Now();
    const double cpuAtStart = CpuSeconds();
    m_scene.SleepUntil(start + seconds);
    // Divided by the time that really passed, as a sleep can last longer than asked. 3 CPU seconds
    // in 2 seconds give 1.5 cores.
    return (CpuSeconds() - cpuAtStart) / (m_scene.Now() - start);
}

void Take::Pause(double seconds) {
    // By default this signal ends a process that does not handle it.
    m_process.Signal(SIGUSR1);
    Run(seconds);
    m_process.Signal(SIGUSR2);
}

double Take::Stop() {
    const double start = m_scene.Now();
    m_process.Stop(SIGINT);
    return m_scene.Now() - start;
}

double Take::Kill() {
    // Read before the signal, so that the time it takes to end the process is not counted.
    const double now = m_scene.Now();
    m_process.Stop(SIGKILL);
    return now;
}

double Take::CpuSeconds() const {
    // This clock counts all threads of the process, but not its children.
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(m_process.Id(), &clock) != 0 || clock_gettime(clock, &used) != 0) {
        throw std::runtime_error("the recorder has ended: " + m_process.Errors());
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

double Take::Status(const std::string& field) const {
    const std::string status = ReadText("/proc/" + std::to_string(m_process.Id()) + "/status");
    // `field` includes its colon. From "VmRSS: 2048 kB" stod skips the blanks and stops at the
    // unit, which gives 2 MiB. The process must still be running, as an ended one has no such
    // lines.
    return std::stod(status.substr(status.find(field) + field.size())) / 1024;
}
