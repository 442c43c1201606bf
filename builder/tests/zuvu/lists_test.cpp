// Integer lists: the packing examples byte for byte, then random lists full
// of the boundary values read back by the document reader from exactly their
// bytes, and key gaps that give the keys back.
#include "zuvu/zuvu.h"

#include "read/sections.h"
#include "texts.h"
#include "writer_support.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using writertest::hex;
using zuvu::Bytes;

TEST(PackNarrowest, Examples) {
    struct Case {
        std::vector<std::uint32_t> values;
        std::uint8_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{254}, 0, "FE"},
        {{255}, 2, "00 FF"},  // one value above 127 is not fewer than a quarter of one
        {{300, 1, 2, 3, 4}, 1, "AC 01 02 03 04 02"},
        {{0x8000, 1, 2, 3, 4}, 2, "80 00 00 01 00 02 00 03 00 04"},  // above 0x7FFF: no extension bytes
        {{0xFFFE}, 2, "FF FE"},
        {{0xFFFF}, 3, "FF FF 00 01"},
        {{70000}, 3, "91 70 00 02"},
        {{0x1FFFF, 5}, 3, "FF FF 00 05 00 03"},  // the entries first, the extension last
        {{0xFFFFFFFF}, 3, "FF FF FF FF"},        // bit 31 is lost
        {{128, 254, 0}, 0, "80 FE 00"},  // bytes while the largest is below 255
        {{300, 0, 0, 0}, 2, "01 2C 00 00 00 00 00 00"},  // one big value in four is not fewer than a quarter
        {{0x7FFF, 0, 0, 0, 0}, 1, "FF 00 00 00 00 FF"},
    };
    for (const Case& c : cases) {
        const zuvu::PackedList p = zuvu::pack_narrowest(c.values);
        EXPECT_EQ(p.code, c.code) << c.bytes;
        EXPECT_EQ(p.bytes, hex(c.bytes)) << c.bytes;
    }
}

// Values near every limit of the four forms.
std::uint32_t edge_value(testsupport::Rng& r, std::uint32_t below) {
    static constexpr std::array<std::uint32_t, 16> kEdges = {
        0,      1,      127,    128,        254,        255,        256,        0x7FFF,
        0x8000, 0xFFFE, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    if (r.below(3) == 0) return static_cast<std::uint32_t>(r.next()) % below;
    std::uint32_t v;
    do v = kEdges[r.below(kEdges.size())];
    while (v >= below);
    return v;
}

TEST(PackNarrowest, ReaderTakesBackEveryListFromExactlyItsBytes) {
    testsupport::Rng r(120);
    std::array<int, 4> seen{};
    // The largest value allowed sets which forms can come out.
    const std::uint32_t limits[] = {255, 256, 0x8000, 0xFFFF, 0x10000, 0xFFFFFFFF};
    for (int round = 0; round < 600; ++round) {
        const std::uint32_t below = limits[round % std::size(limits)];
        std::vector<std::uint32_t> values(r.below(300));
        const bool few_big = r.below(2) == 0;
        for (auto& v : values) v = few_big && r.below(8) != 0 ? r.below(128) : edge_value(r, below);
        const zuvu::PackedList p = zuvu::pack_narrowest(values);
        ASSERT_LE(p.code, 3);
        ++seen[p.code];

        // Trailing bytes must not be taken: the reader says how many it used.
        Bytes with_tail = p.bytes;
        with_tail.insert(with_tail.end(), {0xAA, 0xBB, 0xCC});
        const auto back =
            qr::read::tables::read_integer_list(p.code, with_tail, static_cast<std::uint32_t>(values.size()));
        ASSERT_TRUE(back.ok()) << back.error().fmt();
        EXPECT_EQ(back->used, p.bytes.size());
        std::vector<std::uint32_t> expected = values;
        if (p.code == 3)
            for (auto& v : expected) v &= 0x7FFFFFFF;
        EXPECT_EQ(back->values, expected) << "code " << int{p.code};
    }
    for (int code = 0; code < 4; ++code) EXPECT_GT(seen[code], 20) << "code " << code;
}

TEST(DeltaList, GapsGiveTheKeysBack) {
    EXPECT_EQ(zuvu::delta_list(std::vector<std::uint32_t>{10, 11, 15}), (std::vector<std::uint32_t>{0, 3}));
    EXPECT_TRUE(zuvu::delta_list(std::vector<std::uint32_t>{7}).empty());
    EXPECT_TRUE(zuvu::delta_list(std::vector<std::uint32_t>{}).empty());
    // Keys that do not grow wrap, as the table writer packs them.
    EXPECT_EQ(zuvu::delta_list(std::vector<std::uint32_t>{5, 5, 3}),
              (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFD}));

    testsupport::Rng r(121);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint32_t> keys;
        std::uint32_t k = r.below(2) ? 0 : 0xFFFFF000u;
        for (std::uint32_t i = 0, n = r.below(200) + 1; i < n && k < 0xFFFFFF00u; ++i) {
            keys.push_back(k);
            k += 1 + (r.below(4) == 0 ? r.below(70000) : r.below(3));
        }
        const auto gaps = zuvu::delta_list(keys);
        ASSERT_EQ(gaps.size(), keys.size() - 1);
        std::uint32_t back = keys.front();
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            back += gaps[i] + 1;
            EXPECT_EQ(back, keys[i + 1]);
        }
    }
}

}  // namespace
