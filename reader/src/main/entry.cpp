/*
 * Runs the reader from its command line. main attaches the parent console and hands the arguments
 * to run, which parses them and answers usage, version and argument errors at once. For a real run
 * it sets up the log, starts a watchdog only for screenshot runs, and asks the launcher for a
 * window with the GPU renderer, falling back once to OpenGL. The outcome and status objects are
 * shared with the launcher and, for a screenshot run, decide the exit code afterwards.
 */
#include "main/entry.h"

#include "main/log_file.h"
#include "sys/log.h"
#include "sys/sys.h"
#include "sys/utf8.h"

#include <cstdio>
#include <fmt/format.h>

namespace main_ {

namespace {

// Writes the bytes unformatted, so a % in the text is never read as a format directive.
void print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

int main(const Launcher& launch) {
    sys::attach_parent_console();
    const std::vector<std::string> args = sys::command_line();
    return run(args, launch);
}

int run(std::span<const std::string> args, const Launcher& launch, std::chrono::nanoseconds watchdog_delay) {
    ParsedArgs parsed = parse_args(args);
    // These answers come before the log: nothing of them is logged.
    switch (parsed.answer) {
        case ParsedArgs::Answer::Usage:
            print(stdout, fmt::format("{}\n", USAGE));
            return 0;
        case ParsedArgs::Answer::Version:
            print(stdout, fmt::format("{} {}\n", config::APP_NAME, config::VERSION));
            return 0;
        case ParsedArgs::Answer::Error:
            print(stderr, fmt::format("error: {}\n{}\n", parsed.error, USAGE));
            // Argument errors exit with 2, after printing the error and the usage text on standard
            // error.
            return 2;
        case ParsedArgs::Answer::Run:
            break;
    }
    const config::StartOptions& options = parsed.options;

    set_up_log();
    sys::log(fmt::format("{} {} started{}", config::APP_NAME, config::VERSION,
                         options.document ? " on " + sys::utf8::sanitize(options.document->native()) : std::string()));
    if (options.screenshot) start_watchdog(watchdog_delay);

    auto outcome = std::make_shared<config::ScreenshotOutcome>();
    auto status = std::make_shared<config::RunStatus>();
    std::optional<window::OpenFailure> failure = launch(options, outcome, status, window::Renderer::Gpu);
    // Only a failure flagged as the GPU being unavailable is retried; any other failure ends the
    // run below.
    if (failure && failure->gpu_unavailable) {
        const std::string warning =
            fmt::format("warning: GPU renderer unavailable ({}); retrying with OpenGL", failure->text);
        print(stderr, warning + "\n");
        sys::log(warning);
        // The second attempt's result replaces the first, so if it also fails, its failure is the
        // one reported.
        failure = launch(options, outcome, status, window::Renderer::OpenGl);
    }
    if (failure) {
        print(stderr, fmt::format("error: cannot open the window: {}\n", failure->text));
        sys::log(fmt::format("cannot open the window: {}", failure->text));
        // Exit code 1 means a window could not be opened, whichever renderer was tried last.
        return 1;
    }
    // Without a capture, what became of the start-up requests does not change the exit code.
    if (!options.screenshot) return 0;
    // The exit code comes from what the window recorded in outcome and status during the run.
    return finish_screenshot_run(*outcome, *status, *options.screenshot);
}

}  // namespace main_
