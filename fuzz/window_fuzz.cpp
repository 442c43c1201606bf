// The window exerciser with its choices read from the input: the first byte picks the
// document (the crafted rich one, the long one, none, one with an undecodable page), the
// rest drives pointer, keys, wheel, window sizes and time, up to 600 frames.
#include "support/window_exerciser.h"

#include <fontconfig/fontconfig.h>

// The leak checker comes with AddressSanitizer; the coverage build has neither.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QR_LEAK_CHECKER 1
#endif
#endif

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
    // fontconfig keeps its configuration where the leak checker cannot see it, and the checker
    // looks after any input that leaves more allocated than it found: the configuration is
    // loaded before the first input, unseen, and released at exit.
    static const bool fontconfig_ready = [] {
#ifdef QR_LEAK_CHECKER
        __lsan_disable();
#endif
        FcInit();
#ifdef QR_LEAK_CHECKER
        __lsan_enable();
#endif
        return std::atexit([] { FcFini(); }) == 0;
    }();
    (void)fontconfig_ready;
    if (size < 2) return 0;
    static const exerciser::Documents documents{QR_RICH_DOCUMENT, QR_LONG_DOCUMENT, QR_BAD_PAGE_DOCUMENT};
    const auto document = static_cast<exerciser::Opened>(data[0] % 4);
    exerciser::Choices choices({data + 1, size - 1});
    exerciser::run(choices, document, documents, 600);
    return 0;
}
