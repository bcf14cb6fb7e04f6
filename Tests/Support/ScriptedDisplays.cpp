/*
 * Supplies the platform's screen and cursor readers from a script that the test controls, in place
 * of a real desktop. g_pScript leads the factories and the cursor reader to the living
 * ScriptedDisplays, whose lock guards the displays and the cursor. A screen reader keeps a
 * reference to its script and must go before it, while a cursor reader looks the script up at each
 * read.
 */
#include "Tests/Support/ScriptedDisplays.h"

#include "Common/Media/Yuv420.h"

using namespace Platform;

namespace {

std::atomic<ScriptedDisplays*> g_pScript = nullptr;

class ScriptedScreenReader final : public ScreenReader {
public:
    explicit ScriptedScreenReader(ScriptedDisplays& script) : m_script(script) { ++m_script.openReaders; }
    ~ScriptedScreenReader() override { --m_script.openReaders; }

    std::vector<Display> Displays() override { return m_script.Displays(); }

    bool Select(const Display& display, const IppiRect& area) override {
        m_display = display;
        m_area = area;
        return !m_script.refusesSelect;
    }

    std::optional<Screenshot> Grab() override {
        // Decided before the count goes up: once a test sees `grabs` rise, a change of failsGrabs
        // affects only later grabs.
        const bool fails = m_script.failsGrabs || m_bInterrupted;
        // Looks the display up again by id, so a move or a new size shows in the next grab. One
        // that has left the list keeps its last known bounds.
        for (const Display& display : Displays()) {
            if (display.id == m_display.id) m_display = display;
        }
        ++m_script.grabs;
        if (fails) return std::nullopt;
        const IppiRect visible = ClipToPicture(m_area, m_display.bounds.width, m_display.bounds.height);
        // An area wholly off the display gives an empty Screenshot, which differs from the nullopt
        // of a failure.
        return visible.width > 0 ? Paint(visible) : Screenshot{};
    }

    // Nothing resets this, so each later Grab of this reader fails.
    void Interrupt() override { m_bInterrupted = true; }

private:
    Screenshot Paint(const IppiRect& visible) {
        const int scale = m_display.pixelsPerPoint;
        // The painted part is placed relative to the selected area, in pixels. If the area starts
        // at -10 and its visible part at 0, then at two pixels per point the part starts at pixel
        // 20.
        const IppiRect part{(visible.x - m_area.x) * scale, (visible.y - m_area.y) * scale, visible.width * scale,
                            visible.height * scale};
        const int pitch = part.width * kBytesPerPixel + m_script.rowPadding;
        // A new buffer of the exact size each time, so that a sanitizer sees any read beyond it.
        m_pixels = Bytes(static_cast<size_t>(pitch) * part.height);
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                // Dividing by the scale gives all pixels of one point the same colour: at scale 2,
                // pixels 0 and 1 both show point 0.
                const Rgb colour = PatchColourAt(m_display.bounds.x + visible.x + x / scale,
                                                 m_display.bounds.y + visible.y + y / scale);
                uint8_t* const pixel = &m_pixels[y * pitch + x * kBytesPerPixel];
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
            }
        }
        // Points into m_pixels, so it holds only until the next Paint or the end of the reader.
        return {part, m_pixels.data(), pitch};
    }

    ScriptedDisplays& m_script;
    Display m_display;
    IppiRect m_area{};
    Bytes m_pixels;
    std::atomic<bool> m_bInterrupted = false;
};

class ScriptedCursorReader final : public CursorReader {
public:
    std::optional<Cursor> Read() override {
        ScriptedDisplays* const script = g_pScript;
        if (!script) return std::nullopt;
        ++script->cursorReads;
        return script->Cursor(m_pixels);
    }

private:
    std::vector<uint32_t> m_pixels;
};

}  // namespace

std::unique_ptr<ScreenReader> Platform::OpenScreenReader() {
    ScriptedDisplays* const script = g_pScript;
    // Without a script there is no reader, and the caller gets null.
    return script ? std::make_unique<ScriptedScreenReader>(*script) : nullptr;
}

std::unique_ptr<CursorReader> Platform::MakeCursorReader() {
    return std::make_unique<ScriptedCursorReader>();
}

ScriptedDisplays::ScriptedDisplays(std::vector<Display> displays) : m_displays(std::move(displays)) {
    g_pScript = this;
}

ScriptedDisplays::~ScriptedDisplays() {
    g_pScript = nullptr;
}

void ScriptedDisplays::SetDisplays(std::vector<Display> displays) {
    const CSingleLock lock(m_lock);
    m_displays = std::move(displays);
}

std::vector<Display> ScriptedDisplays::Displays() const {
    const CSingleLock lock(m_lock);
    return m_displays;
}

void ScriptedDisplays::SetCursor(const std::optional<Platform::Cursor>& cursor, uint32_t pixel) {
    const CSingleLock lock(m_lock);
    m_cursor = cursor;
    m_cursorPixel = pixel;
}

std::optional<Cursor> ScriptedDisplays::Cursor(std::vector<uint32_t>& pixels) const {
    const CSingleLock lock(m_lock);
    auto cursor = m_cursor;
    if (!cursor) return cursor;
    // The pixels go into the reader's own vector, so a later SetCursor can't change them under it.
    // The pointer lasts until that reader's next successful read.
    pixels = std::vector<uint32_t>(static_cast<size_t>(cursor->width) * cursor->height, m_cursorPixel);
    cursor->pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    return cursor;
}
