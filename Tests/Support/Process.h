#pragma once

#include <sys/resource.h>

#include <csignal>
#include <optional>

#include "Tests/Support/Files.h"

using Command = std::vector<std::string>;

/// A child process. It is killed when this object goes, and when this process dies.
class Process {
public:
    /// `environment` holds "NAME=value" settings to add. Call it on a thread that outlives the child.
    explicit Process(const Command& command, const std::vector<std::string>& environment = {});
    ~Process();

    pid_t Id() const { return m_id; }
    void Signal(int signal) const;
    /// Waits for the end. The exit status, or 128 plus the signal that ended it.
    int Wait();
    int Stop(int signal = SIGKILL);

    /// What it has written so far.
    std::string Output() const { return ReadText(m_folder / "out"); }
    std::string Errors() const { return ReadText(m_folder / "err"); }
    /// After Wait.
    const rusage& Usage() const { return m_usage; }

private:
    TempFolder m_folder;
    pid_t m_id = 0;
    std::optional<int> m_status;
    rusage m_usage{};
};

/// Runs a tool to its end and returns its output. Throws, with what it wrote to standard error, if it fails.
std::string RunTool(const Command& command, const std::vector<std::string>& environment = {});
