/*
 * Runs Xvfb as a child process, draws on it over one xcb connection, and arranges its monitors
 * with the xrandr tool. Startup goes from the process to the number it prints, then to the
 * connection and the root window; Replace repeats this under the old name. Drawing requests are
 * only queued, so the public drawing methods end with Sync. m_arranged mirrors the monitors made
 * through xrandr and must match the server, because their names derive from its indexes.
 */
#include "Tests/Support/XServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "Tests/Support/Wait.h"

namespace {

constexpr uint8_t kDepth = 24;

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

Command XvfbCommand(int width, int height, const Command& options) {
    // Without -noreset the server forgets its monitors and its pointer whenever its last client leaves.
    const std::string screen = SizeText(width, height) + "x" + std::to_string(kDepth);
    // With -displayfd 1 the server picks a free number and writes it to standard output, where
    // AwaitName reads it.
    Command command{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-s", "0", "-screen", "0", screen};
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

/// The server prints its number once it accepts clients.
std::string AwaitName(const Process& server) {
    // Waiting for the line break keeps a half-written number from being read, such as 1 for 12.
    // The output "99\n" gives ":99".
    if (!WaitUntil([&] { return server.Output().ends_with('\n'); })) {
        throw std::runtime_error("Xvfb did not start: " + server.Errors());
    }
    return ":" + std::to_string(std::stoi(server.Output()));
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7: (255, 128, 0) gives
// 0xFF8000.
uint32_t PixelOf(Rgb colour) {
    return colour.red << 16 | colour.green << 8 | colour.blue;
}

}  // namespace

XServer::XServer(int width, int height, const Command& options)
    : m_width(width),
      m_height(height),
      m_options(options),
      m_process(std::in_place, XvfbCommand(width, height, options)),
      m_name(AwaitName(*m_process)),
      m_connection(nullptr, xcb_disconnect) {
    Connect();
    // Comes last, so that a failed connection leaves DISPLAY as it was.
    setenv("DISPLAY", m_name.c_str(), 1);
}

void XServer::Connect() {
    // The server asks for no authority. Looking for one would read the authority file through a static buffer of
    // libXau, beside the library that may be reading it at the same time.
    xcb_auth_info_t none{};
    m_connection.reset(xcb_connect_to_display_with_auth_info(m_name.c_str(), &none, nullptr));
    // xcb returns a connection object even when connecting fails. Sync throws then, before the
    // setup is read, which would be null.
    Sync();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    // A new server has none of the earlier monitors, and Arrange must not try to delete them.
    m_arranged.clear();
}

XServer::~XServer() {
    const char* current = std::getenv("DISPLAY");
    // Leaves DISPLAY alone if it names another server by now.
    if (current && m_name == current) unsetenv("DISPLAY");
    // A stopped process acts on SIGTERM only once it continues.
    Thaw();
    m_process->Stop(SIGTERM);  // Lets it remove its socket.
    if (m_nameHolder >= 0) close(m_nameHolder);
}

void XServer::Kill() {
    m_process->Stop(SIGKILL);
    HoldName();
}

void XServer::Replace() {
    Kill();
    // The new server can't bind the name while this socket holds it. The exchange to -1 keeps the
    // destructor from closing the descriptor again if a later step throws.
    close(std::exchange(m_nameHolder, -1));
    Command command = XvfbCommand(m_width, m_height, m_options);
    command.insert(command.begin() + 1, m_name);
    m_process.emplace(command);
    if (AwaitName(*m_process) != m_name) throw std::runtime_error("the X server did not start as " + m_name);
    Connect();
}

void XServer::HoldName() {
    // A new server takes the first number whose abstract socket it can bind. Bound but not listening, this one refuses
    // every client, as a dead server does.
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    const std::string path = "/tmp/.X11-unix/X" + m_name.substr(1);
    path.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    m_nameHolder = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The first byte of sun_path stays zero, which marks an abstract name. Every byte within the
    // length belongs to such a name, so the length must be exact: for ":99" the path has 18
    // characters, giving 2 + 1 + 18 = 21.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (m_nameHolder < 0 || bind(m_nameHolder, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        throw std::runtime_error("cannot hold the name of the X server " + m_name);
    }
}

void XServer::DrawPatches() {
    // As the background, the picture comes back by itself after a change of size.
    xcb_connection_t* const x = m_connection.get();
    const uint32_t background = xcb_generate_id(x);
    xcb_create_pixmap(x, kDepth, background, m_root, m_width, m_height);
    for (int top = 0; top < m_height; top += kPatchSize) {
        for (int left = 0; left < m_width; left += kPatchSize) {
            FillOn(background, left, top, kPatchSize, kPatchSize, PixelOf(PatchColourAt(left, top)));
        }
    }
    xcb_change_window_attributes(x, m_root, XCB_CW_BACK_PIXMAP, &background);
    // Setting the background repaints nothing by itself; a width and height of 0 clear the window
    // to its far edges.
    xcb_clear_area(x, 0, m_root, 0, 0, 0, 0);
    // The server keeps the pixmap's contents for as long as the window uses them as its
    // background.
    xcb_free_pixmap(x, background);
    Sync();
}

void XServer::Fill(int x, int y, int width, int height, Rgb colour) {
    FillOn(m_root, x, y, width, height, PixelOf(colour));
    Sync();
}

void XServer::SetCursor(int size, Rgb colour) {
    // Stretches 8 bits to the full 16-bit range: 255 * 257 = 65535.
    constexpr int kTo16Bits = 257;
    xcb_connection_t* const x = m_connection.get();
    const uint32_t shape = xcb_generate_id(x);
    xcb_create_pixmap(x, 1, shape, m_root, size, size);
    FillOn(shape, 0, 0, size, size, 1);
    const uint32_t cursor = xcb_generate_id(x);
    // The same all-ones bitmap serves as source and mask, so the whole square shows in the
    // foreground colour.
    xcb_create_cursor(x, cursor, shape, shape, colour.red * kTo16Bits, colour.green * kTo16Bits,
                      colour.blue * kTo16Bits, 0, 0, 0, size / 2, size / 2);
    xcb_change_window_attributes(x, m_root, XCB_CW_CURSOR, &cursor);
    Sync();
}

void XServer::MovePointer(int x, int y) {
    xcb_warp_pointer(m_connection.get(), XCB_NONE, m_root, 0, 0, 0, 0, x, y);
    Sync();
}

// On a 320 x 240 server, an x of 200 gives displays 200 and 120 wide.
void XServer::SplitDisplay(int x) {
    Arrange({{0, 0, x, m_height}, {x, 0, m_width - x, m_height}});
}

namespace {

std::string MonitorName(int index) {
    return "display" + std::to_string(index);
}

// Writes xrandr's form, pixels/millimetres for each side and then the offset: {480, 0, 800, 720}
// becomes "800/1x720/1+480+0".
std::string GeometryOf(const IppiRect& rect) {
    return std::to_string(rect.width) + "/1x" + std::to_string(rect.height) + "/1+" + std::to_string(rect.x) + "+" +
           std::to_string(rect.y);
}

}  // namespace

void XServer::Arrange(const std::vector<IppiRect>& displays) {
    Command removals;
    for (int i = 0; i < std::ssize(m_arranged); ++i) removals.insert(removals.end(), {"--delmonitor", MonitorName(i)});
    if (!removals.empty()) Xrandr(removals);
    m_arranged.clear();
    for (const IppiRect& rect : displays) {
        // The first display gets the star that marks the primary monitor, and the output "screen";
        // the others have no output.
        const bool isMain = m_arranged.empty();
        const std::string name = (isMain ? "*" : "") + MonitorName(static_cast<int>(m_arranged.size()));
        Xrandr({"--setmonitor", name, GeometryOf(rect), isMain ? "screen" : "none"});
        m_arranged.push_back(rect);
    }
}

void XServer::MakeMain(int display) {
    // Deletes the monitor and makes it again with the star, at the same place, so the indexes in
    // m_arranged stay valid. An index outside m_arranged throws before xrandr runs.
    Xrandr({"--delmonitor", MonitorName(display), "--setmonitor", "*" + MonitorName(display),
            GeometryOf(m_arranged.at(display)), display == 0 ? "screen" : "none"});
}

// m_width and m_height keep the starting size, which DrawPatches and SplitDisplay go on using.
void XServer::Resize(int width, int height) {
    Xrandr({"--output", "screen", "--off", "--fb", SizeText(width, height)});
}

void XServer::Freeze() {
    m_process->Signal(SIGSTOP);
    siginfo_t stopped{};
    // The signal may return before the process has stopped, so this waits for the stop. WEXITED
    // ends the wait if the process dies instead, and WNOWAIT leaves its status for a later wait to
    // collect.
    waitid(P_PID, Id(), &stopped, WSTOPPED | WEXITED | WNOWAIT);
}

// Doesn't wait for the server; callers sync when their drawing is complete. The pen is made for
// each call because a graphics context only fits drawables of the same depth, and SetCursor draws
// on a bitmap of depth 1.
void XServer::FillOn(uint32_t drawable, int x, int y, int width, int height, uint32_t pixel) {
    const uint32_t pen = xcb_generate_id(m_connection.get());
    const xcb_rectangle_t rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
                               static_cast<uint16_t>(height)};
    xcb_create_gc(m_connection.get(), pen, drawable, XCB_GC_FOREGROUND, &pixel);
    xcb_poly_fill_rectangle(m_connection.get(), drawable, pen, 1, &rect);
    xcb_free_gc(m_connection.get(), pen);
}

// The server handles a connection's requests in order, so a reply to this one shows that the
// earlier ones are done.
void XServer::Sync() {
    void* const reply = xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr);
    if (!reply) throw std::runtime_error("the X server " + m_name + " does not answer");
    std::free(reply);
}

// Names the server explicitly, so the tool reaches this one even if DISPLAY has changed since.
void XServer::Xrandr(Command arguments) {
    arguments.insert(arguments.begin(), "xrandr");
    RunTool(arguments, {"DISPLAY=" + m_name});
}
