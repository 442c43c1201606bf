// A few bytes declaring 16000 × 16000: each reader ends in planes, a status or
// a refusal within the picture budget, in a child process whose address space
// is limited to a little above the budget (without the limit where a
// sanitizer reserves its own shadow memory); one pixel more is refused before
// anything large is allocated. And two decodes at once on two threads give
// what one gives alone.
#include "image_fixtures.h"
#include "image_support.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace image_fixtures;
using image_test::Kind;
using image_test::outcome;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

struct ChildResult {
    std::string outcome;  // the decode's, then " peak <bytes>"; or what went wrong
    double seconds = 0;
};

// Decodes in a child process limited to `headroom` bytes of address space past
// what it already holds; gives up after a minute.
ChildResult decode_in_child(Kind kind, const Bytes& file, std::uint64_t headroom) {
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe"};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {"no fork"};
    if (pid == 0) {
        close(fds[0]);
        if (!kSanitized) {
            const rlim_t limit = address_space_in_use() + headroom;
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_AS, &r);
        }
        conv::pix::PictureBudget budget;
        const std::string text = [&] {
            const auto r = image_test::decode(kind, file, budget);
            return outcome(r) + " peak " + std::to_string(budget.peak());
        }();
        const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string text;
    char buf[512];
    for (;;) {
        if (poll(&p, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            text = "timed out";
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) text += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {text, seconds};
}

Bytes bmp_bomb(std::uint32_t side) { return Bmp(side, side, 24).build(); }

Bytes gif_bomb(std::uint32_t side) {
    Gif g;
    g.width = side;
    g.height = side;
    g.global = {{0, 0, 0}, {255, 255, 255}, {1, 2, 3}, {4, 5, 6}};
    g.min_size = 2;
    g.indices = std::vector<std::uint8_t>(40, 1);
    return g.build();
}

Bytes png_bomb(std::uint32_t side) {
    Bytes raw;
    for (int row = 0; row < 4; ++row) {
        raw.push_back(0);
        raw.resize(raw.size() + 3 * std::size_t{side}, 0x40);
    }
    return png(side, side, 8, 2, {}, png_chunk("IDAT", zlib_compress(raw, 9)));
}

// A progressive frame, its tables and one DC scan of a few bytes.
Bytes jpeg_bomb(std::uint32_t side) {
    Jpeg j;
    j.width = side;
    j.height = side;
    j.components = {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}};
    j.frame_marker = 0xC2;
    Bytes f = j.headers();
    append(f, Bytes(200, 0x00));
    append(f, {0xFF, 0xD9});
    return f;
}

TEST(ImageBombs, SixteenThousandSquareFromAFewBytes) {
    struct Case {
        const char* what;
        Kind kind;
        Bytes file;
    } cases[] = {
        {"BMP", Kind::Bmp, bmp_bomb(16000)},
        {"GIF", Kind::Gif, gif_bomb(16000)},
        {"PNG", Kind::Png, png_bomb(16000)},
        {"progressive JPEG", Kind::Jpeg, jpeg_bomb(16000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.file.size(), 1000u);
        const ChildResult r = decode_in_child(c.kind, c.file, conv::pix::kPictureBudget + (std::uint64_t{64} << 20));
        const bool ended = r.outcome.starts_with("planes") || r.outcome.starts_with("status") || r.outcome.starts_with("refusal");
        EXPECT_TRUE(ended) << r.outcome;
        EXPECT_EQ(r.outcome.find("signal"), std::string::npos) << r.outcome;
        EXPECT_LT(r.seconds, 30.0) << r.outcome;
        if (c.kind == Kind::Jpeg) {
            EXPECT_TRUE(r.outcome.starts_with("status 84010001 peak 0")) << "its coefficient planes pass the budget: " << r.outcome;
        }
    }
}

TEST(ImageBombs, OnePixelMoreIsRefusedBeforeAnyLargeAllocation) {
    struct Case {
        const char* what;
        Kind kind;
        Bytes file;
    } cases[] = {
        {"BMP", Kind::Bmp, bmp_bomb(16001)},
        {"GIF", Kind::Gif, gif_bomb(16001)},
        {"PNG", Kind::Png, png_bomb(16001)},
        {"progressive JPEG", Kind::Jpeg, jpeg_bomb(16001)},
    };
    for (const Case& c : cases) {
        const ChildResult r = decode_in_child(c.kind, c.file, std::uint64_t{64} << 20);
        EXPECT_EQ(r.outcome, "status 84010001 peak 0") << c.what;
    }
}

// Every reader is a pure function of its bytes: two threads decoding at once,
// each with its own budget, give exactly the single-threaded result.
TEST(ImageReaders, TwoDecodesAtOnce) {
    Jpeg colour;
    colour.width = 48;
    colour.height = 40;
    colour.components = {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}};
    colour.block = [](std::uint32_t k, std::uint32_t bx, std::uint32_t by) {
        std::array<std::int16_t, 64> b{};
        b[0] = static_cast<std::int16_t>(8 * (k * 20 + bx * 3 - by * 5));
        b[1] = static_cast<std::int16_t>(bx * 7 % 30);
        b[9] = static_cast<std::int16_t>(by % 5 - 2);
        return b;
    };
    Gif gif;
    gif.width = 30;
    gif.height = 20;
    gif.interlaced = true;
    for (int i = 0; i < 16; ++i) gif.global.push_back({static_cast<std::uint8_t>(i * 16), 7, static_cast<std::uint8_t>(255 - i)});
    for (int i = 0; i < 600; ++i) gif.indices.push_back(static_cast<std::uint8_t>(i % 16));
    gif.min_size = 4;
    std::vector<Bytes> rows;
    for (int y = 0; y < 20; ++y) {
        Bytes r;
        for (int x = 0; x < 30 * 3; ++x) r.push_back(static_cast<std::uint8_t>(x * y));
        rows.push_back(r);
    }
    Bmp bmp(30, 20, 8, 1);
    for (int i = 0; i < 256; ++i) bmp.palette.push_back({static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(i)});
    for (int i = 0; i < 30; ++i) append(bmp.pixels, {static_cast<std::uint8_t>(1 + i % 7), static_cast<std::uint8_t>(i * 9), 0, 0});

    struct Case {
        Kind kind;
        Bytes file;
    } cases[] = {
        {Kind::Jpeg, colour.build()},
        {Kind::Gif, gif.build()},
        {Kind::Png, png(30, 20, 8, 2, rows)},
        {Kind::Bmp, bmp.build()},
    };
    for (const Case& c : cases) {
        conv::pix::PictureBudget alone_budget;
        const auto alone = image_test::decode(c.kind, c.file, alone_budget);
        ASSERT_TRUE(alone) << outcome(alone);
        const image_test::Rgb want = image_test::rgb_of(*alone);
        image_test::Rgb got[2];
        std::thread threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = std::thread([&, t] {
                for (int round = 0; round < 20; ++round) {
                    conv::pix::PictureBudget budget;
                    const auto r = image_test::decode(c.kind, c.file, budget);
                    if (r) got[t] = image_test::rgb_of(*r);
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_TRUE(got[0] == want);
        EXPECT_TRUE(got[1] == want);
    }
}

}  // namespace
