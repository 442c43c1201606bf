// The bounded byte reads: both byte orders, every read at the last offset that
// fits and the first that does not, and offsets near the top of size_t.
#include "read/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

namespace rd = qr::read;

// Checks the bounded 16- and 32-bit reads in both byte orders over a six-byte buffer. Each
// optional read gives a value only when all its bytes lie inside the span. The plain forms give 0
// instead, and ByteReader gives 0 and sets failed() on a read outside. The last byte, 0x86, puts
// the high bit into the values read at offsets 2 and 4.
constexpr std::array<std::uint8_t, 6> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x86};
// At kFar and kFar - 1, adding the width wraps past zero in size_t, and the table expects nothing
// from every read there.
constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();

// An expected value is nullopt exactly where that read's bytes do not all fit in kBytes.
struct Case {
    const char* what;
    std::size_t at;
    std::optional<std::uint16_t> be16, le16;
    std::optional<std::uint32_t> be32, le32;
};

TEST(Bytes, ReadsInBothOrdersOnlyWhereTheValueLiesWhollyInside) {
    // At offset 3, for example, a 16-bit read takes bytes 3 and 4 and fits (0x0405), while a
    // 32-bit read would need byte 6, one past the end.
    const Case cases[] = {
        {"at the start", 0, 0x0102, 0x0201, 0x01020304, 0x04030201},
        {"the last 32-bit value, high bit set", 2, 0x0304, 0x0403, 0x03040586, 0x86050403},
        {"past the last 32-bit value", 3, 0x0405, 0x0504, std::nullopt, std::nullopt},
        {"the last 16-bit value", 4, 0x0586, 0x8605, std::nullopt, std::nullopt},
        {"the last byte", 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"at the end", 6, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"an offset that wraps when the width is added", kFar - 1, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"the largest offset", kFar, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rd::u16_at(kBytes, c.at), c.be16);
        EXPECT_EQ(rd::le16_at(kBytes, c.at), c.le16);
        EXPECT_EQ(rd::u32_at(kBytes, c.at), c.be32);
        EXPECT_EQ(rd::le32_at(kBytes, c.at), c.le32);
        // The forms for bounds checked before: 0 where the optional reads found nothing.
        EXPECT_EQ(rd::be16(kBytes, c.at), c.be16.value_or(0));
        EXPECT_EQ(rd::le16(kBytes, c.at), c.le16.value_or(0));
        EXPECT_EQ(rd::be32(kBytes, c.at), c.be32.value_or(0));
        EXPECT_EQ(rd::le32(kBytes, c.at), c.le32.value_or(0));
    }
}

TEST(Bytes, EmptyAndShortSpansYieldNothing) {
    const rd::ByteSpan empty;
    const rd::ByteSpan one(kBytes.data(), 1);
    EXPECT_EQ(rd::le16_at(empty, 0), std::nullopt);
    EXPECT_EQ(rd::le32_at(empty, 0), std::nullopt);
    EXPECT_EQ(rd::le16_at(one, 0), std::nullopt);
    // Three bytes cannot hold a 32-bit value, so the plain form returns 0.
    EXPECT_EQ(rd::le32(rd::ByteSpan(kBytes.data(), 3), 0), 0u);
}

TEST(Bytes, ReaderFailsOnALittleEndianReadOutside) {
    rd::ByteReader r(kBytes);
    EXPECT_EQ(r.le16(4), std::uint16_t{0x8605});
    EXPECT_EQ(r.le32(2), 0x86050403u);
    // The failure flag stays clear through in-range reads and is set by the first read outside.
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.le32(3), 0u);
    EXPECT_TRUE(r.failed());
    // A fresh reader, so the one-byte-short 16-bit read at 5 is seen failing on its own.
    rd::ByteReader s(kBytes);
    EXPECT_EQ(s.le16(5), std::uint16_t{0});
    EXPECT_TRUE(s.failed());
}

}  // namespace
