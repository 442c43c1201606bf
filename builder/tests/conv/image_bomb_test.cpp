// A few bytes declaring 16000 × 16000: each reader ends in planes, a status or
// a refusal within the picture budget, in a child process whose address space
// is limited to a little above the budget (without the limit where a
// sanitizer reserves its own shadow memory); one pixel more is refused before
// anything large is allocated. And two decodes at once on two threads give
// what one gives alone.
#include "image_fixtures.h"
#include "image_support.h"

#include "support/limited_child.h"

#include <chrono>
#include <thread>

namespace {

using namespace image_fixtures;
using image_test::Kind;
using image_test::outcome;

struct ChildResult {
    std::string outcome;  // the decode's, then " peak <bytes>"; or what went wrong
    double seconds = 0;
};

// Decodes in a child process limited to `headroom` bytes of address space past
// what it already holds; gives up after a minute.
ChildResult decode_in_child(Kind kind, const Bytes& file, std::uint64_t headroom) {
    const auto start = std::chrono::steady_clock::now();
    std::string text = fixtures::text_from_limited_child(
        headroom,
        [&] {
            conv::pix::PictureBudget budget;
            const auto r = image_test::decode(kind, file, budget);
            return outcome(r) + " peak " + std::to_string(budget.peak());
        },
        60000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {std::move(text), seconds};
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
