/*
 * Two threads make a scene that carries its own time: one draws a page of text and a binary clock,
 * the other plays beeps on whole seconds or a steady tone. Both read the same steady clock through
 * Now(), so pictures and sounds can be set against each other. What they share is constant once
 * the Scene is built, and the Canvas belongs to the drawing thread alone.
 */
#include "Benchmarks/Yardstick/Scene.h"

#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <cmath>
#include <random>
#include <utility>

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kLineHeight = 18;
constexpr int kPixelsPerSecond = 120;
constexpr double kClockStep = 0.002;

/// Draws on the root window.
class Canvas {
public:
    Canvas(int width, int height) : m_width(width), m_height(height - kClockSquare) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        m_root = screen->root;
        m_depth = screen->root_depth;
        // With graphics exposures on, each copy to the window would send back an event, and
        // nothing here reads events.
        const uint32_t values[] = {kBlack, kWhite, /*graphics exposures*/ 0};
        xcb_create_gc(m_x, m_pen, m_root, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        xcb_create_pixmap(m_x, m_depth, m_page, m_root, m_width, m_height);
        WritePage();
    }
    ~Canvas() { xcb_disconnect(m_x); }

    /// The page runs round: what leaves at the top comes back at the bottom.
    void ShowPage(int scrolled) {
        // With m_height at 1064 and 1100 pixels scrolled, top is 36: rows 36 to 1063 go right
        // under the clock, and rows 0 to 35 fill the last 36 rows of the screen.
        const int top = scrolled % m_height;
        xcb_copy_area(m_x, m_page, m_root, m_pen, 0, top, 0, kClockSquare, m_width, m_height - top);
        xcb_copy_area(m_x, m_page, m_root, m_pen, 0, 0, 0, kClockSquare + m_height - top, m_width, top);
    }

    /// One request, so that no grab sees half of a reading. Returns when the server has drawn it.
    void ShowClock(uint32_t milliseconds) {
        constexpr int kWidth = kClockBits * kClockSquare;
        std::array<uint32_t, kWidth * kClockSquare> strip{};
        // A reading of 5 makes squares 0 and 2 white. Higher bits than the strip has squares are
        // dropped, so it starts over after 16777216 milliseconds, about 4.7 hours.
        for (size_t i = 0; i < strip.size(); ++i)
            strip[i] = milliseconds >> (i % kWidth / kClockSquare) & 1 ? kWhite : kBlack;
        // Waiting for the check also sends the copies that ShowPage left in the connection's
        // buffer. The strip has four bytes a pixel, so the root's depth must be one that the
        // server keeps in 32 bits.
        free(xcb_request_check(
            m_x, xcb_put_image_checked(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_pen, kWidth, kClockSquare, 0, 0, 0,
                                       m_depth, sizeof strip, reinterpret_cast<const uint8_t*>(strip.data()))));
    }

private:
    void WritePage() {
        const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height)};
        xcb_change_gc(m_x, m_pen, XCB_GC_FOREGROUND, &kWhite);
        xcb_poly_fill_rectangle(m_x, m_page, m_pen, 1, &all);
        xcb_change_gc(m_x, m_pen, XCB_GC_FOREGROUND, &kBlack);

        constexpr int kColumnWidth = 640;
        std::minstd_rand random;
        for (int y = kLineHeight; y < m_height; y += kLineHeight) {
            for (int x = 20; x < m_width; x += kColumnWidth) {
                std::string line(60 + random() % 40, ' ');
                for (char& c : line) c = random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
                xcb_image_text_8(m_x, line.size(), m_page, m_pen, x, y, line.data());
            }
        }
    }

    // The ids below are made from the connection, so it has to be declared before them.
    xcb_connection_t* const m_x = xcb_connect(nullptr, nullptr);
    const xcb_gcontext_t m_pen = xcb_generate_id(m_x);
    const xcb_pixmap_t m_page = xcb_generate_id(m_x);
    const int m_width;
    const int m_height;
    xcb_window_t m_root;
    uint8_t m_depth;
};

}  // namespace

Scene::Scene(const SceneOptions& options) : m_options(options), m_screen(options.width, options.height) {
    // Started when all that they use is built. As the last members, the threads are also stopped
    // and joined before the servers go.
    m_drawer = std::jthread([this](const std::stop_token& stop) { Draw(stop); });
    m_beeper = std::jthread([this](const std::stop_token& stop) { Beep(stop); });
    SleepUntil(Now() + 1);
}

double Scene::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_origin).count();
}

void Scene::SleepUntil(double time) const {
    std::this_thread::sleep_for(std::chrono::duration<double>(time - Now()));
}

void Scene::Draw(const std::stop_token& stop) const {
    Canvas canvas(m_options.width, m_options.height);
    for (int shown = -1; !stop.stop_requested(); SleepUntil(Now() + kClockStep)) {
        const int step = m_options.scrolls ? static_cast<int>(Now() * m_options.frameRate) : 0;
        // Starting from -1, even a still page is drawn once. Dividing last keeps the text at 120
        // pixels a second: at 50 frames, the steps move it by 2, 2, 3, 2 and 3.
        if (step != std::exchange(shown, step)) canvas.ShowPage(step * kPixelsPerSecond / m_options.frameRate);
        canvas.ShowClock(static_cast<uint32_t>(Now() * 1000));
    }
}

void Scene::Beep(const std::stop_token& stop) const {
    constexpr int kRate = 48000;
    constexpr size_t kBlock = kRate / 100;
    constexpr uint32_t kDefault = UINT32_MAX;
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
    const pa_buffer_attr buffer{kDefault, /*tlength: a quarter second*/ kRate / 2, kDefault, kDefault, kDefault};
    const std::unique_ptr<pa_simple, decltype(&pa_simple_free)> output(
        pa_simple_new(nullptr, "scene", PA_STREAM_PLAYBACK, m_options.beepsInto, "beeps", &format, nullptr, &buffer,
                      nullptr),
        pa_simple_free);
    const Sound beep = Sound::Tone(kRate, 1000, 0.5, 0.05);
    const auto play = [&](const std::vector<int16_t>& samples) {
        if (!samples.empty()) pa_simple_write(output.get(), samples.data(), samples.size() * sizeof(int16_t), nullptr);
    };

    if (m_options.toneFrequency > 0) {
        // Whole periods in a second, so that the second repeats without a seam.
        const Sound tone = Sound::Tone(kRate, m_options.toneFrequency, 0.5, 1);
        while (output && !stop.stop_requested()) play(tone.samples);
        return;
    }
    while (output && !stop.stop_requested()) {
        // The server says when the next sample will be heard. Silence fills the time up to the whole second.
        const double heard = pa_simple_get_latency(output.get(), nullptr) * 1e-6 + Now();
        // Heard at 3.9, about 4800 samples are left: one block of 480 zeros is written, and the
        // latency is read again. Heard at 3.985, about 720 are left, less than two blocks: all are
        // written, and the beep follows at 4.
        const auto toSecond = static_cast<size_t>((std::ceil(heard) - heard) * kRate);
        play(std::vector<int16_t>(toSecond < 2 * kBlock ? toSecond : kBlock));
        if (toSecond < 2 * kBlock) play(beep.samples);
    }
}
