/*
 * Turns the command line into one call of PrintDevices, Record or Repair. Run binds each option to
 * a local variable, and parsing fills these before it runs the chosen subcommand's callback, so
 * the work happens inside app.parse. What goes wrong travels up as an exception to main, which
 * prints it and returns the failure code.
 */
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Examples/Host/Host.h"

namespace {

/// This program explains its failures itself, so what the library writes to standard error is shown only on request.
class QuietLibrary {
public:
    // The member initializer has already duplicated standard error when this body runs, so the
    // destructor can put it back. If SCREENCAPTURE_LOG is set at all, the stream stays as it is.
    QuietLibrary() {
        if (getenv("SCREENCAPTURE_LOG")) return;
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    ~QuietLibrary() { dup2(m_standardError, STDERR_FILENO); }

private:
    const int m_standardError = dup(STDERR_FILENO);
};

void AddRecordOptions(CLI::App& record, RecordOptions& options) {
    const std::map<std::string, CaptureQuality> qualities{
        {"lower", CAPTURE_QUALITY_LOWER}, {"normal", CAPTURE_QUALITY_NORMAL}, {"higher", CAPTURE_QUALITY_HIGHER}};
    constexpr double kOneYear = 365 * 86400;

    record.add_option("FILE", options.file, "The QuickTime file to write")->required();
    record.add_option("--seconds", options.seconds, "Stop after this long")
        ->check(CLI::Range(0.1, kOneYear).description(""))
        ->take_last();
    record.add_option("--display", options.display, "Which display, counted from 0")->check(CLI::Range(0, 255));
    record.add_option("--origin", options.origin, "Where that display begins on the desktop, if not where RandR says")
        ->delimiter(',')
        ->expected(2)
        ->type_name("X,Y");
    // Four numbers, each checked alone: 10,20,640,480 becomes the edges 10, 20, 649, 499 in
    // AddPicture. That function refuses a width or height below 2, but takes four zeros as no
    // crop.
    record.add_option("--crop", options.crop, "Record only this part of the display")
        ->delimiter(',')
        ->check(CLI::Range(0, 16384).description(""))
        ->type_name("X,Y,WIDTH,HEIGHT");
    record.add_option("--fps", options.frameRate, "Pictures a second; 30 if not given")->check(CLI::Range(2, 240));
    record.add_option("--quality", options.quality, "lower, normal or higher")
        ->transform(CLI::CheckedTransformer(qualities).description(""))
        ->type_name("WORD");
    auto* microphone = record.add_option("--microphone", options.microphone, "Mix in this microphone; see 'devices'");
    record.add_flag("--no-sound", options.noSound, "Record the picture only")->excludes(microphone);
    record.add_flag("--overwrite", options.overwrite, "Replace FILE if it exists");
}

int Run(int argc, char** argv) {
    // Declared before the app, since its options and callbacks keep references to these two.
    RecordOptions options;
    std::filesystem::path interrupted;

    CLI::App app("Records the desktop with ScreenCapture.", "capture-host");
    app.require_subcommand(1);
    app.footer("Set SCREENCAPTURE_LOG to 'stderr' or to a file name to see the library's log.");
    app.add_subcommand("devices", "List what can be recorded")->callback(PrintDevices);
    auto* record = app.add_subcommand("record", "Record the desktop, with cursor and sound, until Ctrl-C");
    AddRecordOptions(*record->callback([&] { Record(options); }), options);
    auto* repair = app.add_subcommand("repair", "Complete a recording that was interrupted");
    repair->callback([&] { Repair(interrupted); })->add_option("FILE", interrupted, "The recording")->required();

    try {
        app.parse(argc, argv);
        return EXIT_SUCCESS;
    } catch (const CLI::Success& help) {
        // Success is itself a ParseError, so this handler must come first, or --help would end as
        // a failure.
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        throw Failure(std::string(error.what()) + "; see --help");
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Lives inside the try block, so unwinding restores standard error before the handler
        // below prints to it.
        const QuietLibrary quiet;
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        fprintf(stderr, "capture-host: %s\n", failure.what());
        return EXIT_FAILURE;
    }
}
