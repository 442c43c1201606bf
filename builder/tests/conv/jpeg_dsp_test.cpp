// The JPEG reader's fast forms against its plain ones: the vector inverse DCT
// on random and extreme blocks, and the fixed-point colour conversion on every
// Y, Cb, Cr triple against the double-precision formulas.
#include "conv/jpeg_in.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using namespace conv::jpeg_in::detail;

TEST(JpegInverseDct, VectorFormMatchesThePlainOne) {
    if (!idct_has_vector_form()) GTEST_SKIP() << "no vector form on this processor";
    std::mt19937 rng(7);
    std::array<std::int16_t, 64> coef;
    std::array<std::uint16_t, 64> quant;
    for (int round = 0; round < 20000; ++round) {
        // Mostly sparse blocks of everyday magnitudes, some dense or extreme ones (whose sums wrap).
        const int kind = round % 6;
        for (int i = 0; i < 64; ++i) {
            const bool extreme = kind >= 4;
            const bool set = extreme || rng() % 64 < (i == 0 ? 60u : 6u);
            coef[i] = !set ? 0 : extreme ? static_cast<std::int16_t>(rng()) : static_cast<std::int16_t>(int(rng() % 512) - 256);
            quant[i] = extreme ? static_cast<std::uint16_t>(rng()) : static_cast<std::uint16_t>(1 + rng() % 40);
        }
        if (kind == 3) std::fill(coef.begin() + 8, coef.end(), 0);  // every column DC only
        if (kind == 5) std::fill(coef.begin() + 1, coef.end(), 0);  // the whole block DC only
        std::uint8_t plain[8 * 11] = {}, vector[8 * 11] = {};
        idct_plain(coef.data(), quant.data(), plain, 11);
        idct(coef.data(), quant.data(), vector, 11);
        ASSERT_EQ(std::vector<std::uint8_t>(plain, plain + sizeof plain),
                  std::vector<std::uint8_t>(vector, vector + sizeof vector))
            << "round " << round;
    }
}

TEST(JpegInverseDct, KnownBlocks) {
    std::array<std::int16_t, 64> coef{};
    std::array<std::uint16_t, 64> quant;
    quant.fill(1);
    std::uint8_t out[64];
    struct Case {
        std::int16_t dc;
        std::uint8_t all;  // every sample of a DC-only block
    } cases[] = {{0, 128}, {8, 129}, {-8, 127}, {800, 228}, {1024, 255}, {-1024, 0}, {4, 129}, {-4, 128}};
    for (const Case& c : cases) {
        coef[0] = c.dc;
        idct_plain(coef.data(), quant.data(), out, 8);
        for (std::uint8_t v : out) ASSERT_EQ(v, c.all) << "DC " << c.dc;
        idct(coef.data(), quant.data(), out, 8);
        for (std::uint8_t v : out) ASSERT_EQ(v, c.all) << "DC " << c.dc;
    }
}

TEST(JpegColour, EveryTripleAsTheFormulasGiveIt) {
    std::vector<std::uint8_t> y(256 * 256), cb(256 * 256), cr(256 * 256);
    for (int yv = 0; yv < 256; ++yv) {
        for (int i = 0; i < 256 * 256; ++i) {
            y[i] = static_cast<std::uint8_t>(yv);
            cb[i] = static_cast<std::uint8_t>(i >> 8);
            cr[i] = static_cast<std::uint8_t>(i);
        }
        // One call for the vector path, then single pixels for the scalar one.
        ycc_to_rgb(y.data(), cb.data(), cr.data(), y.size());
        for (int i = 0; i < 256 * 256; ++i) {
            std::uint8_t want[3];
            ycc_to_rgb_plain(static_cast<std::uint8_t>(yv), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), want);
            if (y[i] != want[0] || cb[i] != want[1] || cr[i] != want[2]) {
                FAIL() << "Y " << yv << " Cb " << (i >> 8) << " Cr " << (i & 255) << ": " << int(y[i]) << "," << int(cb[i])
                       << "," << int(cr[i]) << " vs " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
            }
            std::uint8_t one[3] = {static_cast<std::uint8_t>(yv), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
            ycc_to_rgb(&one[0], &one[1], &one[2], 1);
            if (one[0] != want[0] || one[1] != want[1] || one[2] != want[2]) {
                FAIL() << "one pixel, Y " << yv << " Cb " << (i >> 8) << " Cr " << (i & 255);
            }
        }
    }
}

TEST(JpegColour, KnownPixels) {
    struct Case {
        std::uint8_t y, cb, cr, r, g, b;
    } cases[] = {
        {0, 0, 0, 0, 135, 0},        // what undecoded areas of a colour image become
        {128, 128, 128, 128, 128, 128},
        {255, 128, 128, 255, 255, 255},
        {76, 85, 255, 254, 0, 0},
        {100, 3, 128, 100, 143, 0},  // 1.772 × -125 is a half exactly
    };
    for (const Case& c : cases) {
        std::uint8_t rgb[3];
        ycc_to_rgb_plain(c.y, c.cb, c.cr, rgb);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
    }
}

}  // namespace
