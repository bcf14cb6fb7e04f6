#pragma once

#include <chrono>
#include <thread>

#include "Tests/Support/SoundServer.h"
#include "Tests/Support/XServer.h"

/// The scene's clock, as a strip at the top left: its milliseconds in binary, a square a bit, the lowest bit first.
inline constexpr int kClockBits = 24;
inline constexpr int kClockSquare = 16;

struct SceneOptions {
    int width = 1920;
    int height = 1080;
    int frameRate = 30;  ///< At which it is recorded, and at which its text moves.
    bool scrolls = true;
    const char* beepsInto = SoundServer::kSpeakers;
    double toneFrequency = 0;  ///< With one, a steady tone at -6 dBFS plays in place of the beeps.
};

/// Servers of its own, with a page of text, a running clock, and a beep on each of that clock's seconds. A recording of
/// it therefore says by itself when each of its pictures and beeps happened.
class Scene {
public:
    explicit Scene(const SceneOptions& options);

    const SceneOptions& Options() const { return m_options; }
    /// The clock, in seconds.
    double Now() const;
    void SleepUntil(double time) const;

private:
    void Draw(const std::stop_token& stop) const;
    void Beep(const std::stop_token& stop) const;

    const SceneOptions m_options;
    const std::chrono::steady_clock::time_point m_origin = std::chrono::steady_clock::now();
    XServer m_screen;
    SoundServer m_sound;
    std::jthread m_drawer;
    std::jthread m_beeper;
};
