#pragma once

#include <atomic>

#include "Common/Threading/Locks.h"
#include "Platform/Displays.h"
#include "Tests/Support/Patches.h"

/// The window system of a test that links the target ScriptedDisplays, for as long as it lives; without one there is
/// none. Its desktop shows the picture of Patches.h. Make it before the components. Safe from any thread.
class ScriptedDisplays {
public:
    explicit ScriptedDisplays(std::vector<Platform::Display> displays = {{1, {0, 0, 160, 120}}});
    ~ScriptedDisplays();

    std::atomic<int> rowPadding = 0;  ///< In bytes.
    std::atomic<bool> refusesSelect = false;
    std::atomic<bool> failsGrabs = false;

    std::atomic<int> grabs = 0;  ///< Failed ones too.
    std::atomic<int> openReaders = 0;
    std::atomic<int> cursorReads = 0;

    /// The main display first. Readers follow a display by its identifier.
    void SetDisplays(std::vector<Platform::Display> displays);
    std::vector<Platform::Display> Displays() const;

    /// A cursor of one premultiplied B, G, R, A value. The `pixels` of `cursor` are ignored.
    void SetCursor(const std::optional<Platform::Cursor>& cursor, uint32_t pixel = 0xFFFFFFFF);
    std::optional<Platform::Cursor> Cursor(std::vector<uint32_t>& pixels) const;

private:
    mutable CCritical m_lock;
    std::vector<Platform::Display> m_displays;
    std::optional<Platform::Cursor> m_cursor;
    uint32_t m_cursorPixel = 0;
};
