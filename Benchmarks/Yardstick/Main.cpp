// The library against the ffmpeg tool, on the same scene in the same run. Benchmarks/run.sh says how to call it.

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "Benchmarks/Yardstick/Reading.h"
#include "Benchmarks/Yardstick/Take.h"
#include "Interface/Exports.h"
#include "Tests/Support/Probe.h"

namespace {

/// Long enough for a 29.97 Hz source to pass through every phase of a 30 Hz consumer.
constexpr double kFullCycleSeconds = 35;
// In seconds, and applied to sound that is early as well as to sound that is late.
constexpr double kSyncLimit = 0.040;

// Row can only clear this, so a single missed aim decides the exit code however many rows follow.
bool g_allReached = true;

// Formats like printf, so the values must match the format. Text beyond 199 characters is cut.
template <class... Values>
std::string Text(const char* format, Values... values) {
    std::array<char, 200> text{};
    snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

void Row(const std::string& measure, const std::string& ffmpeg, const std::string& ours, const std::string& aim,
         bool reached) {
    printf("| %s | %s | %s | %s%s |\n", measure.c_str(), ffmpeg.c_str(), ours.c_str(), aim.c_str(),
           reached ? "" : ": **missed**");
    // A measure can take many minutes, and redirected output is buffered, so each row is pushed
    // out at once.
    fflush(stdout);
    g_allReached = g_allReached && reached;
}

std::string LeadText(const SoundLead& lead) {
    return Text("%+.0f to %+.0f ms", lead.least * 1000, lead.most * 1000);
}

void LeadRow(const std::string& situation, const std::string& ffmpeg, const Reading& ours) {
    const SoundLead lead = ours.Lead();
    // The worse of the two directions counts. A lead from -45 to +10 ms gives 45 and misses; one
    // from +5 to +30 gives 30 and passes.
    Row("sound ahead of picture, " + situation, ffmpeg, LeadText(lead), "within 40 ms",
        std::max(-lead.least, lead.most) <= kSyncLimit);
}

struct Measured {
    double cores;
    double peakMiB;
    Reading reading;
};

// Makes one complete take and decodes it. The Reading comes last because the file is finished only
// by Stop.
Measured Measure(const Scene& scene, Contestant contestant, double seconds) {
    Take take(scene, contestant);
    const double cores = take.Run(seconds);
    const double peakMiB = take.PeakMemoryMiB();
    take.Stop();
    return {cores, peakMiB, Reading(take.File())};
}

void MeasureCost() {
    const struct {
        std::string name;
        SceneOptions scene;
        double cpuLimit;
    } cases[] = {
        {"1080p30 scrolling", {}, 0.70},
        {"1080p30 still", {.scrolls = false}, 0.70},
        {"1080p60 scrolling", {.frameRate = 60}, 0.85},
        {"2160p30 scrolling", {.width = 3840, .height = 2160}, 0.85},
    };
    for (const auto& [name, options, cpuLimit] : cases) {
        const Scene scene(options);
        const Measured ffmpeg = Measure(scene, Contestant::kFfmpeg, 15);
        const Measured ours = Measure(scene, Contestant::kOurs, 15);

        // The limit applies to the ratio, so it depends less on the machine: 0.60 cores against
        // ffmpeg's 1.00 is 0.60x, within 0.70x.
        const double cpu = ours.cores / ffmpeg.cores;
        Row("CPU, " + name, Text("%.2f cores", ffmpeg.cores), Text("%.2f cores (%.2fx)", ours.cores, cpu),
            Text("at most %.2fx", cpuLimit), cpu <= cpuLimit);

        const double theirBytes = ffmpeg.reading.VideoBytesPerSecond();
        // A ratio to ffmpeg's rate, multiplied back below to print kB/s.
        const double bytes = ours.reading.VideoBytesPerSecond() / theirBytes;
        Row("video bytes, " + name, Text("%.0f kB/s", theirBytes / 1000),
            Text("%.0f kB/s (%.2fx)", bytes * theirBytes / 1000, bytes), "at most 1.15x", bytes <= 1.15);

        // The still scene is judged on processor time and bytes alone.
        if (!options.scrolls) continue;
        Row("peak memory, " + name, Text("%.0f MiB", ffmpeg.peakMiB), Text("%.0f MiB", ours.peakMiB),
            "at most ffmpeg's", ours.peakMiB <= ffmpeg.peakMiB);

        const double distinct = ours.reading.DistinctShare(options.frameRate);
        Row("distinct pictures, " + name, Text("%.1f %%", 100 * ffmpeg.reading.DistinctShare(options.frameRate)),
            Text("%.1f %%", 100 * distinct), "at least 97 %", distinct >= 0.97);
    }
}

Reading RecordWithTenPauses(const Scene& scene) {
    Take take(scene, Contestant::kOurs);
    for (int i = 0; i < 10; ++i) {
        // Between two beeps, so that none is cut, and each of another length.
        scene.SleepUntil(std::ceil(scene.Now()) + 1.2);
        take.Pause(0.2 + 0.037 * i);
    }
    take.Run(3);
    take.Stop();
    return Reading(take.File());
}

void MeasureSync() {
    {
        const Scene scene({});
        // The compiler may evaluate these two arguments in either order, but it never interleaves
        // them, so the takes do not overlap. For ours, 35 seconds cover the 1 / (30 - 29.97) =
        // 33.3 that the two rates need to slip by one picture.
        LeadRow("plain", LeadText(Measure(scene, Contestant::kFfmpeg, 10).reading.Lead()),
                Measure(scene, Contestant::kOurs, kFullCycleSeconds).reading);
        LeadRow("over ten pauses", "", RecordWithTenPauses(scene));
        LeadRow("system sound through the mixer", "",
                Measure(scene, Contestant::kOursMixed, kFullCycleSeconds).reading);
    }
    // The block above has ended, so its scene is gone before this one starts.
    const Scene scene({.beepsInto = SoundServer::kRoom});
    LeadRow("microphone through the mixer", "", Measure(scene, Contestant::kOursMixed, kFullCycleSeconds).reading);
}

void MeasureTone() {
    constexpr double kFrequency = 1000;
    const Scene scene({.toneFrequency = kFrequency});
    const auto thdN = [&](Contestant contestant) {
        Take take(scene, contestant);
        take.Run(6);
        take.Stop();
        // Seconds 1 to 5 of about 6 are analysed, which leaves out the start and the end of the
        // recording. A lower result is better.
        return DecodeSound(take.File()).Between(1, 5).ThdN(std::array{kFrequency});
    };
    const double theirs = thdN(Contestant::kFfmpeg);
    const double ours = thdN(Contestant::kOurs);
    Row("THD+N of a 1 kHz tone at -6 dBFS", Text("%.1f dB", theirs), Text("%.1f dB", ours), "at most ffmpeg's",
        ours <= theirs);
}

// Kills ffmpeg after 8 seconds and tells how much of the scene is missing from the file: killed at
// 9.0 with content up to 7.5 is a loss of 1.5 s.
std::string FfmpegLoss(const Scene& scene, const std::string& fileName) {
    Take take(scene, Contestant::kFfmpeg, fileName);
    take.Run(8);
    const double killed = take.Kill();
    try {
        return Text("%.1f s", killed - Reading(take.File()).End());
    } catch (const std::runtime_error&) {
        // Reading throws when it finds no usable pictures or sound, which here means that nothing
        // was saved.
        return "all";
    }
}

void MeasureKills() {
    constexpr int kKills = 20;
    const Scene scene({});
    // The default seed repeats the same series of delays whenever the program runs.
    std::mt19937 random;
    double worst = 0;
    int clean = 0;
    for (int i = 0; i < kKills; ++i) {
        // Ten kills without the mixer and ten with it, in turn.
        Take take(scene, i % 2 == 0 ? Contestant::kOurs : Contestant::kOursMixed);
        take.Run(std::uniform_real_distribution(0.2, 2.2)(random));
        const double killed = take.Kill();
        // The repair must come before both checks below. Should the file still be unreadable, the
        // exception is not caught here, and main ends the program.
        CaptureFixMP4File(Wide(take.File()).c_str());
        clean += DecodeErrors(take.File()).empty();
        worst = std::max(worst, killed - Reading(take.File()).End());
    }
    Row("lost to SIGKILL, after the repair",
        FfmpegLoss(scene, "take.mov") + " of a .mov, " + FfmpegLoss(scene, "take.mkv") + " of an .mkv",
        Text("at most %.2f s; %d of %d decode cleanly", worst, clean, kKills), "at most 0.25 s, all clean",
        worst <= 0.25 && clean == kKills);
}

void MeasureLongRecording() {
    constexpr double kSettle = 60;
    constexpr double kRest = 19 * 60;
    const Scene scene({});
    Take take(scene, Contestant::kOurs);
    // The first minute fills buffers and caches, so the growth is counted from its end.
    take.Run(kSettle);
    const double before = take.MemoryMiB();
    take.Run(kRest);
    const double growth = take.MemoryMiB() - before;
    take.Stop();
    const Reading reading(take.File());
    LeadRow("over 20 minutes", "", reading);
    // A steady lead is the scene's own; only a change over the recording would be drift.
    const SoundLead lead = reading.Lead();
    // The row above limits the lead itself; this one limits its change. A lead that goes from +30
    // to +5 ms passes the first and misses the second.
    Row("sound ahead of picture, at the start and at the end of 20 minutes", "",
        Text("%+.0f ms, then %+.0f ms", lead.first * 1000, lead.last * 1000), "within 20 ms of each other",
        std::abs(lead.last - lead.first) <= 0.020);

    // An entry of 40 bytes for each picture and each AAC packet.
    const double tables = kRest * (30 + 48000 / 1024.0) * 40 / (1 << 20);
    Row("memory growth, minute 1 to 20", "", Text("%.1f MiB", growth), Text("the sample tables, %.1f MiB", tables),
        growth <= tables + 1);
}

/// What became of a recording to a disk slower than the recording.
struct SlowTake {
    double peakMiB;
    double stopSeconds;
    double picturesKept;  ///< Of those due.
    double soundKept;     ///< Of the time recorded.
};

// Records for 20 seconds through a preloaded library that limits the disk, and relates what the
// file holds to what was due.
SlowTake RecordToSlowDisk(const Scene& scene, Contestant contestant, double bytesPerSecond) {
    constexpr double kSeconds = 20;
    const std::vector<std::string> disk = {"LD_PRELOAD=" SLOW_DISK, "SLOW_DISK_FOLDER=$FOLDER",
                                           Text("SLOW_DISK_BYTES_PER_SECOND=%.0f", bytesPerSecond)};
    Take take(scene, contestant, "take.mov", disk);
    const double start = scene.Now() - 1;  // The take runs for a second before it returns.
    take.Run(kSeconds);
    // Taken before Stop, so that the time spent emptying buffers does not count as recorded. About
    // 21 seconds at 30 fps make 630 pictures due.
    const double length = scene.Now() - start;
    const double peakMiB = take.PeakMemoryMiB();
    const double stopSeconds = take.Stop();
    const Reading reading(take.File());
    return {peakMiB, stopSeconds, static_cast<double>(reading.Pictures()) / (length * scene.Options().frameRate),
            reading.SoundSeconds() / length};
}

void MeasureSlowDisk() {
    // Half of what the scrolling scene makes at 1080p30, so that neither can keep up.
    constexpr double kBytesPerSecond = 200'000;
    const Scene scene({});
    // The takes run one after the other on the same scene, so they do not compete for the
    // processor.
    const SlowTake ffmpeg = RecordToSlowDisk(scene, Contestant::kFfmpeg, kBytesPerSecond);
    const SlowTake ours = RecordToSlowDisk(scene, Contestant::kOurs, kBytesPerSecond);
    const std::string disk = "a 200 kB/s disk, 1080p30 scrolling";
    Row("peak memory, " + disk, Text("%.0f MiB", ffmpeg.peakMiB), Text("%.0f MiB", ours.peakMiB), "at most ffmpeg's",
        ours.peakMiB <= ffmpeg.peakMiB);
    // Losing pictures is accepted on such a disk, as long as there are any; the next row holds the
    // sound to a strict share.
    Row("pictures in the file among those due, " + disk, Text("%.1f %%", 100 * ffmpeg.picturesKept),
        Text("%.1f %%", 100 * ours.picturesKept), "some", ours.picturesKept > 0);
    Row("sound in the file, " + disk, Text("%.1f %%", 100 * ffmpeg.soundKept), Text("%.1f %%", 100 * ours.soundKept),
        "at least 95 %", ours.soundKept >= 0.95);
    Row("time to Stop, " + disk, Text("%.1f s", ffmpeg.stopSeconds), Text("%.1f s", ours.stopSeconds), "at most 10 s",
        ours.stopSeconds <= 10);
}

}  // namespace

int main(int argc, char** argv) try {
    const std::map<std::string, void (*)()> measures{{"cost", MeasureCost},          {"sync", MeasureSync},
                                                     {"tone", MeasureTone},          {"kills", MeasureKills},
                                                     {"long", MeasureLongRecording}, {"slowdisk", MeasureSlowDisk}};
    std::vector<std::string> chosen(argv + 1, argv + argc);
    // Without arguments, the 20-minute recording and the slow disk are left out; they run only
    // when named.
    if (chosen.empty()) chosen = {"cost", "sync", "tone", "kills"};

    printf("| measure | ffmpeg | ScreenCapture | aim |\n|---|---|---|---|\n");
    for (const std::string& name : chosen) {
        // Names are checked as their turn comes, so the measures before an unknown one have
        // already run and printed.
        if (!measures.contains(name)) throw std::runtime_error("no such measure: " + name);
        measures.at(name)();
    }
    // A missed aim fails the process, just as an exception does, so a script can rely on the exit
    // code.
    return g_allReached ? EXIT_SUCCESS : EXIT_FAILURE;
} catch (const std::exception& error) {
    fprintf(stderr, "Yardstick: %s\n", error.what());
    return EXIT_FAILURE;
}
