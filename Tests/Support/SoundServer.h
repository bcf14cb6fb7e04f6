#pragma once

#include <memory>

#include "Tests/Support/Process.h"
#include "Tests/Support/Sound.h"

/// A sound server of the test's own, which this process and its children use from now on. It has the output "Speakers"
/// (48000 Hz, the default) and the input "Microphone" (44100 Hz). Make it before any other thread: it changes the
/// environment. Every operation throws if it fails.
class SoundServer {
public:
    static constexpr auto kSpeakers = "speakers";
    /// The sink that the microphone listens to.
    static constexpr auto kRoom = "room";
    static constexpr auto kMicrophone = "mic";
    static constexpr auto kLoopback = "loopback";

    SoundServer();

    /// Starts playing into a sink, `times` over without a break, into its channel `position` ("front-center") if one
    /// is named; into the default output, and after it when that changes, if the sink is empty. The sound stops when
    /// the player goes; Wait() waits for its end.
    [[nodiscard]] std::unique_ptr<Process> Play(const Sound& sound, const std::string& sink = kSpeakers, int times = 1,
                                                const std::string& position = "");
    /// What a sink plays for the next `seconds`, as its monitor hears it, at 48000 Hz.
    Sound Listen(const std::string& sink, double seconds) const;
    /// Adds the sink kLoopback, and returns the number of its module.
    std::string AddLoopback(const std::string& description = "Speaker Audio Recorder");
    /// Runs pactl, and returns its output without the last line break.
    std::string Control(Command arguments) const;

    /// SIGSTOP makes a server that hangs, and SIGCONT ends that.
    void Signal(int signal) const { m_server->Signal(signal); }
    void Kill() { m_server->Stop(); }
    /// Kills the server, and starts a new one at the same address.
    void Restart();

private:
    TempFolder m_folder;
    std::optional<Process> m_server;
    int m_sounds = 0;
};
