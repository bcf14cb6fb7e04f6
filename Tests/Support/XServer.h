#pragma once

#include <memory>
#include <vector>

#include "Tests/Support/Patches.h"
#include "Tests/Support/Process.h"

struct xcb_connection_t;

/// Two monitors of one desktop, as users have them: where each lies on the root window of `width` x `height`, and where
/// the other one lies on the desktop, whose origin is the main monitor's top-left corner.
struct MonitorArrangement {
    const char* name;
    int width, height;
    IppiRect main, other, otherOnDesktop;
};

inline constexpr MonitorArrangement kMonitorArrangements[] = {
    {"a main display right of a smaller one", 1280, 720, {480, 0, 800, 720}, {0, 0, 480, 720}, {-480, 0, 480, 720}},
    {"another right of and below the main one",
     1400,
     1000,
     {120, 0, 800, 600},
     {920, 600, 480, 400},
     {800, 600, 480, 400}},
};

/// An X server of its own (Xvfb), which DISPLAY names for as long as it lives. It starts black. Each operation has
/// taken effect when it returns, and throws if it fails.
class XServer {
public:
    /// `options` are added to Xvfb's, such as {"-extension", "MIT-SHM"} to do without that.
    explicit XServer(int width = 320, int height = 240, const Command& options = {});
    ~XServer();

    /// The value of DISPLAY.
    const std::string& Name() const { return m_name; }
    pid_t Id() const { return m_process->Id(); }

    /// Covers the desktop with the picture of Patches.h.
    void DrawPatches();
    void Fill(int x, int y, int width, int height, Rgb colour);
    /// Makes the cursor a square of one colour, with its hot spot in the centre.
    void SetCursor(int size, Rgb colour);
    void MovePointer(int x, int y);

    /// Makes two displays: the main one left of `x`, the second from there on.
    void SplitDisplay(int x);
    /// Makes these displays, the main one first, in place of those made before.
    void Arrange(const std::vector<IppiRect>& displays);
    /// Makes another of them the main one, where it lies.
    void MakeMain(int display);
    /// At most the size that it started with.
    void Resize(int width, int height);

    /// Ends it as a crash would. Its name stays taken until this object goes, so that no server of another test
    /// that runs beside this one answers in its place.
    void Kill();
    /// Kills it, and starts a new one, black, under the same name.
    void Replace();
    /// Makes it hang, until Thaw.
    void Freeze();
    void Thaw() { m_process->Signal(SIGCONT); }

private:
    void FillOn(uint32_t drawable, int x, int y, int width, int height, uint32_t pixel);
    void Connect();
    void Sync();
    void Xrandr(Command arguments);
    void HoldName();

    const int m_width;
    const int m_height;
    const Command m_options;
    std::optional<Process> m_process;
    std::string m_name;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> m_connection;
    uint32_t m_root = 0;
    std::vector<IppiRect> m_arranged;
    int m_nameHolder = -1;  ///< A socket bound to the name of a server that was killed.
};
