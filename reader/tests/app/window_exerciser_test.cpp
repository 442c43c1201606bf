// The window exerciser on fixed seeds (each a fault it once found) and on a run of fresh
// ones. QR_EXERCISER_SEEDS and QR_EXERCISER_FRAMES make the fresh run longer.
#include "support/window_exerciser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The header is there in every build; the runtime that defines the callback only under a sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define QR_HAS_SANITIZER_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QR_HAS_SANITIZER_CALLBACK 1
#endif
#endif
#if defined(QR_HAS_SANITIZER_CALLBACK)
#include <sanitizer/common_interface_defs.h>
#endif

// The toolkit's assertions end in here: the report names the exercised run before the
// process ends, so the failure can be replayed from its seed.
extern "C" [[noreturn]] void __assert_fail(const char* expr, const char* file, unsigned int line,
                                           const char* function) noexcept {
    std::fprintf(stderr, "assertion failed: %s at %s:%u (%s)\n", expr, file, line, function);
    exerciser::print_current(stderr);
    std::abort();
}

namespace {

using exerciser::Opened;

exerciser::Documents documents() {
    return {QR_RICH_DOCUMENT, QR_LONG_DOCUMENT, QR_BAD_PAGE_DOCUMENT};
}

std::uint64_t from_env(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtoull(v, nullptr, 10);
}

struct Environment : ::testing::Environment {
    void SetUp() override {
#if defined(QR_HAS_SANITIZER_CALLBACK)
        __sanitizer_set_death_callback([] { exerciser::print_current(stderr); });
#endif
    }
};
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

void exercise(Opened document, std::uint64_t seed, std::uint64_t frames, bool drops = false) {
    SCOPED_TRACE("document " + std::string(exerciser::name_of(document)) + ", seed " + std::to_string(seed));
    exerciser::Choices choices(seed);
    const exerciser::Result r = exerciser::run(choices, document, documents(), frames, seed, drops);
    // A run ends early only when the App itself closed the window ("Quitter").
    if (!r.closed) {
        EXPECT_EQ(r.frames, frames);
    }
}

// Each a fault the exerciser found, replayed from its seed.
TEST(WindowExerciser, FixedSeeds) {
    struct Case {
        Opened document;
        std::uint64_t seed, frames;
        const char* fault;
    };
    const Case cases[] = {
        {Opened::Rich, 21, 900, "Escape in the frame after the pointer moved from one open menu to another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        exercise(c.document, c.seed, c.frames);
    }
}

TEST(WindowExerciser, FreshSeedsOnEveryDocument) {
    const std::uint64_t seeds = from_env("QR_EXERCISER_SEEDS", 2);
    const std::uint64_t frames = from_env("QR_EXERCISER_FRAMES", 400);
    const std::uint64_t first = from_env("QR_EXERCISER_FIRST_SEED", 1);
    for (Opened d : {Opened::Rich, Opened::Long, Opened::None, Opened::BadPage})
        for (std::uint64_t s = first; s < first + seeds; ++s) exercise(d, s, frames, true);
}

}  // namespace
