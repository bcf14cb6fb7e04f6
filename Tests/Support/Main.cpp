/*
 * Runs the tests with a temporary folder for the log and no way to the session's display or sound
 * server. The environment is set before InitDll.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <iostream>

#include "ScreenCapture/CaptureBase/Clock.h"
#include "Tests/Support/Files.h"
#include "Tests/Support/Log.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);

    const TempFolder folder;
    setenv("SCREENCAPTURE_LOG", (folder / "log").c_str(), 1);
    // No test may reach the desktop or the speakers of whoever runs it.
    unsetenv("DISPLAY");
    setenv("PULSE_SERVER", ("unix:" + (folder / "no-server").string()).c_str(), 1);

    const LogWatch log;
    InitDll();
    const int result = RUN_ALL_TESTS();
    if (result != 0) {
        constexpr size_t kShown = 8000;
        const std::string text = log.Text();
        // The min keeps the start from wrapping below zero: 300 characters print whole, 10000 from
        // 2000 on.
        std::cout << "The log ends:\n" << text.substr(text.size() - std::min(text.size(), kShown));
    }
    return result;
}
