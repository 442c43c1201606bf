// The window exerciser with its choices read from the input: the first byte picks the
// document (the crafted rich one, the long one, none, one with an undecodable page), the
// rest drives pointer, keys, wheel, window sizes and time, up to 600 frames.
#include "support/window_exerciser.h"

#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A toolkit assertion names the input's frame before the process ends; libFuzzer keeps
// the input.
extern "C" [[noreturn]] void __assert_fail(const char* expr, const char* file, unsigned int line,
                                           const char* function) noexcept {
    std::fprintf(stderr, "assertion failed: %s at %s:%u (%s)\n", expr, file, line, function);
    exerciser::print_current(stderr);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fontconfig keeps its configuration where the leak checker cannot see it: released before it looks.
    static const bool released_at_exit = std::atexit([] { FcFini(); }) == 0;
    (void)released_at_exit;
    if (size < 2) return 0;
    static const exerciser::Documents documents{QR_RICH_DOCUMENT, QR_LONG_DOCUMENT, QR_BAD_PAGE_DOCUMENT};
    const auto document = static_cast<exerciser::Opened>(data[0] % 4);
    exerciser::Choices choices({data + 1, size - 1});
    exerciser::run(choices, document, documents, 600);
    return 0;
}
