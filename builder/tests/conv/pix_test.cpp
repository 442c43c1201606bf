// Pixel planes: creation bounds and the budget, every read and write bound,
// and the shares of the error-diffusion step.
#include "conv/pix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace conv::pix;

// A refusal maps to 0, which the case tables use for a picture that was made, so a refusal can
// never match an expected status.
std::uint32_t status_of(const conv::Failure& f) { return f.is_status() ? f.status_code() : 0; }

// On failure it records a failed expectation and returns an empty picture, so the rest of the test
// still runs.
PixelPlanes make(PictureBudget& budget, std::uint32_t w, std::uint32_t h, std::uint32_t flags) {
    auto p = PixelPlanes::create(budget, w, h, flags);
    EXPECT_TRUE(p);
    return p ? std::move(*p) : PixelPlanes{};
}

TEST(PixelPlanes, CreationBounds) {
    struct Case {
        std::uint32_t w, h, flags;
        std::uint32_t status;  // 0: made
        std::uint32_t planes;
    } cases[] = {
        {16000, 16000, 0, 0, 1},
        {16001, 1, 0, STATUS_TOO_LARGE, 0},
        {1, 16001, plane_flag::Colour, STATUS_TOO_LARGE, 0},
        {0, 5, plane_flag::Colour, 0, 3},
        {7, 0, 0, 0, 1},
        {3, 2, plane_flag::Colour | plane_flag::Wide, 0, 3},
    };
    for (const Case& c : cases) {
        PictureBudget budget;
        auto p = PixelPlanes::create(budget, c.w, c.h, c.flags);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " flags " << c.flags);
        if (c.status != 0) {
            ASSERT_FALSE(p);
            EXPECT_EQ(status_of(p.error()), c.status);
            // A refused size leaves the peak at 0, so the size check comes before any charge.
            EXPECT_EQ(budget.peak(), 0u) << "refused before anything was charged";
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->plane_count(), c.planes);
        EXPECT_EQ(p->stride(), c.w);
        EXPECT_EQ(p->sample_count(), c.w * c.h);
        EXPECT_EQ(p->image_flags, 0u);
        // The charge is width × height × planes × bytes a sample: for 3 × 2 with colour and wide
        // that is 18 samples times the wide sample size.
        EXPECT_EQ(budget.in_use(), std::uint64_t{c.w} * c.h * c.planes * p->sample_bytes());
    }
}

TEST(PixelPlanes, BudgetRefusesAndIsGivenBack) {
    // 30000 bytes fits exactly one 100 × 100 picture of three one-byte planes. After that, even a
    // 1 × 1 grey picture or a duplicate is refused, and neither refusal changes the amount in use.
    PictureBudget budget(3 * 100 * 100);
    {
        auto a = PixelPlanes::create(budget, 100, 100, plane_flag::Colour);
        ASSERT_TRUE(a);
        auto b = PixelPlanes::create(budget, 1, 1, 0);
        ASSERT_FALSE(b);
        EXPECT_EQ(status_of(b.error()), STATUS_TOO_LARGE);
        auto c = a->duplicate();
        ASSERT_FALSE(c) << "a duplicate is charged like the original";
        EXPECT_EQ(budget.in_use(), 30000u);
    }
    // Leaving the scope gives all 30000 back while the peak keeps its highest value, and a new
    // picture of the same size fits again.
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(budget.peak(), 30000u);
    auto again = PixelPlanes::create(budget, 100, 100, plane_flag::Colour);
    EXPECT_TRUE(again);
}

// Small buffers come from the heap, large ones from mappings of their own: both
// zero over every byte, writable to the last, movable, and given back once.
TEST(PictureBuffers, ZeroWritableAndGivenBackOnEitherSideOfTheMappingSize) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // The sizes lie on either side of a page and of 4 MiB, and 9 MiB fills the whole budget.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4095}, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 9 * kMiB}) {
        PictureBudget budget(9 * kMiB);
        {
            auto made = PictureBuffer::allocate(budget, bytes);
            ASSERT_TRUE(made) << bytes;
            PictureBuffer moved = std::move(*made);
            ASSERT_EQ(moved.size(), bytes);
            EXPECT_EQ(budget.in_use(), bytes);
            std::uint8_t* d = moved.data();
            EXPECT_TRUE(std::all_of(d, d + bytes, [](std::uint8_t v) { return v == 0; })) << bytes;
            d[0] = 1;
            d[bytes - 1] = 2;
            // Moving a buffer twice keeps the single charge, and the amount in use is 0 only after
            // the scope ends, so the bytes are given back once.
            PictureBuffer again;
            again = std::move(moved);
            EXPECT_EQ(again.data()[bytes - 1], 2);
            EXPECT_EQ(budget.in_use(), bytes);
        }
        EXPECT_EQ(budget.in_use(), 0u) << bytes;
    }
}
// A read checks y * stride + x against the sample count, not x against the width. So grey (4, 0)
// is index 4, the 42 put at (0, 1), and colour (11, 0) is index 11, the 77 at (3, 2). A y of
// 0xFFFFFFFF is refused and never wraps.
TEST(PixelPlanes, SampleReads) {
    PictureBudget budget;
    PixelPlanes colour = make(budget, 4, 3, plane_flag::Colour);
    PixelPlanes grey = make(budget, 4, 3, 0);
    colour.put_plane_sample(2, 3, 2, 77);
    grey.put_sample(0, 1, 42);
    struct Case {
        const PixelPlanes* p;
        std::uint32_t plane, x, y;
        Read expected;
    } cases[] = {
        {&colour, 3, 0, 0, {STATUS_NO_PLANE, 0}},
        {&grey, 1, 0, 0, {STATUS_NO_PLANE, 0}},
        {&grey, 0, 4, 0, {0, 42}},  // one past the last column is the next row's first sample
        {&grey, 0, 0, 3, {STATUS_OUTSIDE, 0}},
        {&grey, 0, 12, 0, {STATUS_OUTSIDE, 0}},
        {&grey, 0, 0, 0xFFFFFFFF, {STATUS_OUTSIDE, 0}},  // never wraps into the picture
        {&colour, 2, 3, 2, {0, 77}},
        {&colour, 2, 11, 0, {0, 77}},
    };
    for (const Case& c : cases) {
        const Read r = c.p->sample(c.plane, c.x, c.y);
        EXPECT_EQ(r.status, c.expected.status) << c.plane << " " << c.x << "," << c.y;
        EXPECT_EQ(r.value, c.expected.value) << c.plane << " " << c.x << "," << c.y;
    }
    EXPECT_EQ(grey.grey_sample(4, 0), 42);
    // An unreadable sample reads as 0.
    EXPECT_EQ(grey.grey_sample(0, 3), 0);
}

TEST(PixelPlanes, SampleWritesClampOrWrap) {
    PictureBudget budget;
    PixelPlanes narrow = make(budget, 2, 2, 0);
    PixelPlanes wide = make(budget, 2, 2, plane_flag::Wide);
    struct Case {
        // Narrow samples clamp to 0 to 255. Wide samples keep their low 16 bits as a signed value,
        // so 0x12345 becomes 0x2345 and 0x18000 becomes 0x8000, which is -32768.
        std::int32_t value, narrow, wide;
    } cases[] = {
        {300, 255, 300}, {-20, 0, -20}, {0x12345, 255, 0x2345}, {0x18000, 255, -32768}, {128, 128, 128},
    };
    for (const Case& c : cases) {
        narrow.put_sample(1, 1, c.value);
        wide.put_sample(1, 1, c.value);
        EXPECT_EQ(narrow.grey_sample(1, 1), c.narrow) << c.value;
        EXPECT_EQ(wide.grey_sample(1, 1), c.wide) << c.value;
    }
    // On a 2 × 2 picture both (0, 2) and (4, 0) are index 4, the sample count, so both writes are
    // dropped.
    narrow.put_sample(0, 2, 9);  // past the sample count: nothing
    narrow.put_sample(4, 0, 9);
    EXPECT_EQ(narrow.sample_count(), 4u);
    EXPECT_EQ(narrow.grey_sample(0, 0), 0);
}

TEST(PixelPlanes, ColourRows) {
    PictureBudget budget;
    PixelPlanes p = make(budget, 3, 2, plane_flag::Colour);
    const std::uint8_t row[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Each pixel takes three bytes of the row, and a row is cut at the width: the pixel at column
    // 1 gets 1, 2, 3 and column 2 gets 4, 5, 6.
    p.copy_row(1, 1, 4, row);  // cut to the two columns left
    p.copy_row(3, 0, 1, row);  // x past the width
    p.copy_row(0, 2, 1, row);  // y past the height
    std::uint8_t out[12] = {};
    // A count of 99 is cut to the three pixels of the row. The value is the number of bytes
    // written, 9.
    const Read r = read_row(p, 0, 1, 99, out);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.value, 9);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 9), (std::vector<std::uint8_t>{0, 0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(read_row(p, 0, 0, 3, out).value, 9);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 9), std::vector<std::uint8_t>(9, 0));

    struct Case {
        std::uint32_t x, y, status;
    } bounds[] = {{3, 0, STATUS_OUTSIDE}, {0, 2, STATUS_OUTSIDE}, {2, 1, 0}};
    for (const Case& c : bounds) EXPECT_EQ(read_row(p, c.x, c.y, 1, out).status, c.status) << c.x << "," << c.y;
    PixelPlanes grey = make(budget, 3, 2, 0);
    // A grey picture has no colour rows: reading is refused and copying writes nothing.
    EXPECT_EQ(read_row(grey, 0, 0, 1, out).status, STATUS_NOT_COLOUR);
    grey.copy_row(0, 0, 1, row);
    EXPECT_EQ(grey.grey_sample(0, 0), 0);

    PixelPlanes wide = make(budget, 2, 1, plane_flag::Colour | plane_flag::Wide);
    wide.copy_row(0, 0, 2, row);
    // Plane 1 of the second pixel is row[4], which is 5.
    EXPECT_EQ(wide.sample(1, 1, 0).value, 5);
    wide.put_plane_sample(0, 0, 0, 0x1FF);
    EXPECT_EQ(read_row(wide, 0, 0, 2, out).value, 6);
    EXPECT_EQ(out[0], 0xFF) << "the low byte of a 16-bit sample";
}

// A stride of 8 with width 5 duplicates as stride 5 with 10 samples, keeping only the first five
// of each row. The flags and the transparent triple are carried over.
TEST(PixelPlanes, DuplicatePacksRows) {
    PictureBudget budget;
    PixelPlanes p = make(budget, 8, 2, plane_flag::Colour);
    for (std::uint32_t k = 0; k < 3; ++k) {
        for (std::uint32_t i = 0; i < 16; ++i) p.put_plane_sample(k, i, 0, static_cast<std::int32_t>(10 * k + i));
    }
    p.width = 5;  // what the JPEG reader leaves: stride 8, width 5
    p.image_flags = image_flag::Transparent | image_flag::Lossy;
    p.transparent = {1, 2, 3};
    auto d = p.duplicate();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 5u);
    EXPECT_EQ(d->stride(), 5u);
    EXPECT_EQ(d->sample_count(), 10u);
    EXPECT_EQ(d->image_flags, p.image_flags);
    EXPECT_EQ(d->transparent, p.transparent);
    for (std::uint32_t k = 0; k < 3; ++k) {
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(d->sample(k, x, y).value, p.sample(k, x, y).value) << k << " " << x << "," << y;
            }
        }
    }
    // When the stride already equals the width, the duplicate holds every sample unchanged.
    PixelPlanes whole = make(budget, 3, 3, 0);
    whole.put_sample(2, 2, 200);
    auto w = whole.duplicate();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grey_sample(2, 2), 200);
}

// The four shares of one step and where they land, on a 10 × 4 grey picture of 100s.
TEST(ErrorDiffusion, SharesAndTheirNeighbours) {
    struct Landing {
        std::uint32_t x, y;
        std::int32_t value;
    };
    struct Case {
        std::uint32_t x, y;
        std::int32_t error;
        std::vector<Landing> changed;
    } cases[] = {
        {5, 1, 32, {{6, 1, 114}, {4, 2, 106}, {5, 2, 110}, {6, 2, 102}}},
        {5, 1, -9, {{6, 1, 97}, {4, 2, 99}, {5, 2, 98}}},
        {5, 2, 32, {{4, 2, 114}, {6, 3, 106}, {5, 3, 110}, {4, 3, 102}}},  // even row: right to left
        {0, 2, 32, {{1, 3, 106}, {0, 3, 110}}},                            // even row at column 0
        {0, 1, 32, {{1, 1, 114}, {0, 2, 110}, {1, 2, 102}}},               // odd row at column 0
        {9, 1, 32, {{0, 2, 114}, {8, 2, 106}, {9, 2, 110}, {0, 3, 102}}},  // past the right edge: next row
        {4, 3, 32, {{5, 3, 114}}},                                         // last row
        {5, 1, 2400, {{6, 1, 255}, {4, 2, 255}, {5, 2, 255}, {6, 2, 250}}},  // clamped
        {5, 1, 7000, {{6, 1, 0}, {4, 2, 255}, {5, 2, 0}, {6, 2, 255}}},  // 16-bit products wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") e=" << c.error);
        PictureBudget budget;
        PixelPlanes p = make(budget, 10, 4, 0);
        for (std::uint32_t i = 0; i < 40; ++i) p.put_sample(i, 0, 100);
        diffuse_error(p, c.x, c.y, c.error);
        std::vector<std::int32_t> expected(40, 100);
        for (const Landing& l : c.changed) expected[l.x + 10 * l.y] = l.value;
        for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(p.grey_sample(i, 0), expected[i]) << "sample " << i;
    }
}

TEST(ErrorDiffusion, InAPlane) {
    PictureBudget budget;
    PixelPlanes p = make(budget, 4, 2, plane_flag::Colour | plane_flag::Wide);
    for (std::uint32_t i = 0; i < 8; ++i) p.put_plane_sample(1, i, 0, 32767);
    // Each share lands on a sample of 32767 and wraps: 32767 + 14 is -32768 + 13.
    diffuse_error_in_plane(p, 1, 1, 0, 32);  // even row: (0,0), (2,1), (1,1), (0,1)
    EXPECT_EQ(p.sample(1, 0, 0).value, -32768 + 13) << "16-bit sums keep their low 16 bits";
    EXPECT_EQ(p.sample(1, 2, 1).value, -32768 + 5);
    EXPECT_EQ(p.sample(1, 1, 1).value, -32768 + 9);
    EXPECT_EQ(p.sample(1, 0, 1).value, -32768 + 1);
    EXPECT_EQ(p.sample(1, 2, 0).value, 32767) << "the step's own sample and those behind it stay";
    EXPECT_EQ(p.sample(0, 0, 0).value, 0) << "other planes stay";
    // Plane 3 does not exist on a three-plane picture.
    diffuse_error_in_plane(p, 3, 1, 0, 32);  // past the planes: every share dropped
    EXPECT_EQ(p.sample(1, 0, 0).value, -32768 + 13);
}

}  // namespace

namespace {

// Every count across the vector width and its tail, both byte orders, three and four bytes a pixel.
TEST(PixelPlanes, SplitPixels) {
    std::vector<std::uint8_t> bytes(4 * 70);
    // i × 37 + 11 makes neighbouring bytes differ, so a swapped or shifted channel shows. Counts 0
    // to 70 cover every tail length, and the 0xEE after each count shows any write past it. With
    // four bytes a pixel the fourth byte is skipped, and reversed swaps the first and third bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (const std::uint32_t step : {3u, 4u}) {
        for (const bool reversed : {false, true}) {
            for (std::size_t count = 0; count <= 70; ++count) {
                std::vector<std::uint8_t> r(count + 1, 0xEE), g(count + 1, 0xEE), b(count + 1, 0xEE);
                split_pixels(bytes.data(), count, step, reversed, r.data(), g.data(), b.data());
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint8_t* px = &bytes[step * i];
                    ASSERT_EQ(r[i], reversed ? px[2] : px[0]) << step << " " << reversed << " " << count << " " << i;
                    ASSERT_EQ(g[i], px[1]);
                    ASSERT_EQ(b[i], reversed ? px[0] : px[2]);
                }
                EXPECT_EQ(r[count], 0xEE) << "nothing written past the count";
                EXPECT_EQ(b[count], 0xEE);
            }
        }
    }
}

}  // namespace
