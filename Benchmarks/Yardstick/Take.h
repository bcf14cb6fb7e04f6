#pragma once

#include "Benchmarks/Yardstick/Scene.h"

enum class Contestant { kFfmpeg, kOurs, kOursMixed };

/// One process that records the scene. It is under way when the constructor returns.
class Take {
public:
    /// `environment` holds "NAME=value" settings for the recorder. "$FOLDER" in them stands for the take's folder.
    Take(const Scene& scene, Contestant contestant, const std::string& fileName = "take.mov",
         std::vector<std::string> environment = {});

    const fs::path& File() const { return m_file; }
    /// Records on for this long, and returns the cores that it kept busy meanwhile.
    double Run(double seconds);
    double PeakMemoryMiB() const { return Status("VmHWM:"); }
    double MemoryMiB() const { return Status("VmRSS:"); }

    /// Only our recorder can pause.
    void Pause(double seconds);
    /// Returns how long the recorder took to end.
    double Stop();
    /// Returns the scene's time of the kill.
    double Kill();

private:
    double CpuSeconds() const;
    double Status(const std::string& field) const;

    const Scene& m_scene;
    const TempFolder m_folder;
    const fs::path m_file;
    Process m_process;
};
