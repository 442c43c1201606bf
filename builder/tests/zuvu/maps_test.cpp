// Image maps and their map tables: the encoded areas and records byte for
// byte where the layout fixes them, every map read back through the section's
// own layout, the 32000-byte records at their limit, both refusals, and the
// store trace of the records.
#include "zuvu/zuvu.h"
#include "zuvu/maps.h"

#include "map_table_reader.h"
#include "texts.h"
#include "writer_support.h"

#include <gtest/gtest.h>

namespace {

using writertest::hex;
using zuvu::Bytes;
using zuvu::ImageMap;
using zuvu::MapArea;

const std::string kPastBlock = "a map table runs past the end of the image-map block";
const std::string kLongInFull =
    "a map table of more than 0x4000 bytes falls in a full 04 11 record, whose last maps would be left as zeros";

// Refusals from map_tables carry the section name "map tables" and one of the two texts above.
store::WriterError refusal(const std::string& text) { return store::WriterError::refusal("map tables", text); }

// Appends v least significant byte first, the order that keys and lengths take in a map block.
void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A block of these maps behind as many keys: the layout encode_maps makes.
zuvu::MapBlock block_of(const std::vector<Bytes>& maps) {
    // For two maps, keys 100 and 101 fill bytes 0 to 7, so first is 8. Each map then follows as a
    // 4-byte length and its bytes.
    zuvu::MapBlock b;
    for (std::size_t i = 0; i < maps.size(); ++i) put_le32(b.bytes, static_cast<std::uint32_t>(100 + i));
    b.first = static_cast<std::uint32_t>(b.bytes.size());
    b.count = static_cast<std::uint32_t>(maps.size());
    for (const Bytes& m : maps) {
        put_le32(b.bytes, static_cast<std::uint32_t>(m.size()));
        b.bytes.insert(b.bytes.end(), m.begin(), m.end());
    }
    return b;
}

// A map of `n` bytes that tell their positions apart.
Bytes map_bytes(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Byte i is seed + 7i + i/256, so neighbouring maps and shifted copies differ and a misplaced
    // cut shows up in the comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

zuvu::MapTables tables_of(const zuvu::MapBlock& b) {
    auto t = zuvu::map_tables(b.bytes, b.first, b.count);
    // A refusal is recorded as a test failure and gives empty tables, so the calling test goes on
    // with no records.
    if (!t) {
        ADD_FAILURE() << "refused";
        return {};
    }
    return std::move(t.value());
}

std::vector<Bytes> read_back(const std::vector<Bytes>& records) {
    std::string why;
    auto maps = maptest::read_map_tables(records, why);
    // A malformed record fails the test with the reader's reason and yields no maps.
    EXPECT_TRUE(maps.has_value()) << why;
    return maps.value_or(std::vector<Bytes>{});
}

// ---- encode_maps ---------------------------------------------------------------------

TEST(EncodeMaps, OneMapByteForByte) {
    // The third area has shape 4 and is dropped. The length 0x14 = 20 is 13 bytes for the rect
    // (shape, 4-byte target, sign byte, then values of 1, 2, 2 and 2 bytes) plus 7 for the
    // polygon.
    const std::vector<ImageMap> maps{{0xAABBCCDD,
                                      {
                                          {{1, 200, 0x12345, 0x80000005}, true, 0x01020304, 1},
                                          {{1, 2, 3, 4, 5}, false, 0, 3},
                                          {{9, 9}, true, 5, 4},  // no shape of the map's: left out
                                      }}};
    const auto b = zuvu::encode_maps(maps);
    ASSERT_TRUE(b.ok());
    // Key, length 20; a resolved rect: 11, target, sign byte 08 (the fourth value's bit 31),
    // 01, 200 as 80 C8, 0x12345 capped to FF FF, 5 in two bytes (its bit 31 makes it no small
    // value); a polygon of 5 values: count byte 2, sign byte, four values.
    EXPECT_EQ(b->bytes, hex("DD CC BB AA 14 00 00 00"
                            "11 01 02 03 04 08 01 80 C8 FF FF 80 05"
                            "03 02 00 01 02 03 04"));
    // first is 4 because one 4-byte key comes before the map's length.
    EXPECT_EQ(b->first, 4u);
    EXPECT_EQ(b->count, 1u);
}

TEST(EncodeMaps, PolygonCountsAndSignBytes) {
    struct Case {
        const char* name;
        std::size_t values;
        const char* head;  // shape byte and count bytes
    };
    // Polygon counts are stored as pairs. Up to 127 pairs take one byte; more take two bytes with
    // the top bit set. For example, 300 → 150 → 80 96, and 256 gives 80 80. The largest, FF FF,
    // reads back as 0xFFFE.
    const Case cases[] = {
        {"5 values", 5, "03 02"},
        {"255 values", 255, "03 7F"},
        {"256 values: two count bytes", 256, "03 80 80"},
        {"300 values", 300, "03 80 96"},
        {"past 0xFFFE values: capped", 0x10001, "03 FF FF"},
    };
    for (const Case& c : cases) {
        MapArea area;
        area.shape = 3;
        for (std::uint32_t v = 0; v < c.values; ++v) area.values.push_back(v % 100);
        const auto b = zuvu::encode_maps(std::vector<ImageMap>{{1, {area}}});
        ASSERT_TRUE(b.ok()) << c.name;
        const Bytes head = hex(c.head);
        // The area starts at byte 8, after the map's key and its 4-byte length.
        const Bytes got(b->bytes.begin() + 8, b->bytes.begin() + 8 + static_cast<std::ptrdiff_t>(head.size()));
        EXPECT_EQ(got, head) << c.name;
        std::string why;
        const auto areas = maptest::read_areas(std::span(b->bytes).subspan(8), {}, why);
        ASSERT_TRUE(areas) << c.name << ": " << why;
        ASSERT_EQ(areas->size(), 1u);
        // An odd count loses its last value, and counts past 0xFFFE are cut there: 5 keeps 4
        // values and 0x10001 keeps 0xFFFE.
        const std::size_t used = std::min<std::size_t>(c.values & ~std::size_t{1}, 0xFFFE);
        EXPECT_EQ((*areas)[0].values,
                  std::vector<std::uint32_t>(area.values.begin(), area.values.begin() + static_cast<std::ptrdiff_t>(used)))
            << c.name;
        EXPECT_EQ((*areas)[0].signs.size(), (used + 7) / 8) << c.name;
    }

    // Signs: value 0 of group 0 and value 1 of group 1; group 2 keeps both bits. The
    // next area starts from nothing.
    std::vector<std::uint32_t> values(17, 3);
    values[0] |= 0x80000000u;
    values[9] |= 0x80000000u;
    // Both areas are shape 2, so read_areas gets their counts, 17 and 3, from the caller.
    const auto b = zuvu::encode_maps(std::vector<ImageMap>{{1, {{values, false, 0, 2}, {{4, 5, 6}, false, 0, 2}}}});
    ASSERT_TRUE(b.ok());
    std::string why;
    const std::vector<std::size_t> counts{17, 3};
    const auto areas = maptest::read_areas(std::span(b->bytes).subspan(8), counts, why);
    ASSERT_TRUE(areas) << why;
    ASSERT_EQ(areas->size(), 2u);
    // Worked: the byte is 01 after value 0, 01 | 02 = 03 after value 9, and stays 03 for the lone
    // value 16.
    EXPECT_EQ((*areas)[0].signs, hex("01 03 03"));
    EXPECT_EQ((*areas)[0].values, std::vector<std::uint32_t>(17, 3));
    EXPECT_EQ((*areas)[1].signs, hex("00"));
}

TEST(EncodeMaps, CoordinatesReadBackCappedAndSignsAccumulated) {
    testsupport::Rng r(341);
    std::vector<ImageMap> maps;
    for (int m = 0; m < 40; ++m) {
        ImageMap map{static_cast<std::uint32_t>(m * 3), {}};
        for (std::uint32_t a = 0, n = r.below(5); a < n; ++a) {
            // Each area gets a shape from 0 to 3 and is resolved about half the time. A value is
            // below 0x80 about one time in four, below 0x8000 about one time in four, and
            // otherwise any 32-bit number.
            MapArea area{{}, r.below(2) == 0, static_cast<std::uint32_t>(r.next()), static_cast<std::uint16_t>(r.below(4))};
            for (std::uint32_t v = 0, k = r.below(40); v < k; ++v) {
                const std::uint32_t pick = r.below(4);
                std::uint32_t value = pick == 0 ? r.below(0x80) : pick == 1 ? r.below(0x8000) : static_cast<std::uint32_t>(r.next());
                area.values.push_back(value);
            }
            map.areas.push_back(std::move(area));
        }
        maps.push_back(std::move(map));
    }
    const auto b = zuvu::encode_maps(maps);
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b->count, maps.size());
    ASSERT_EQ(b->first, 4 * maps.size());
    std::size_t at = b->first;
    for (std::size_t m = 0; m < maps.size(); ++m) {
        SCOPED_TRACE(m);
        // Keys are m * 3, at most 117, so the low byte of the little-endian key equals the whole
        // key.
        EXPECT_EQ(b->bytes[4 * m], maps[m].map_key);
        const std::uint32_t length = b->bytes[at] | b->bytes[at + 1] << 8 | b->bytes[at + 2] << 16 |
                                     std::uint32_t{b->bytes[at + 3]} << 24;
        ASSERT_LE(at + 4 + length, b->bytes.size());
        // Only areas that are not polygons need their value counts supplied from outside the data.
        std::vector<std::size_t> counts;
        for (const MapArea& a : maps[m].areas)
            if (a.shape != 3) counts.push_back(a.values.size());
        std::string why;
        const auto areas = maptest::read_areas(std::span(b->bytes).subspan(at + 4, length), counts, why);
        ASSERT_TRUE(areas) << why;
        ASSERT_EQ(areas->size(), maps[m].areas.size());
        for (std::size_t a = 0; a < areas->size(); ++a) {
            const MapArea& in = maps[m].areas[a];
            const maptest::ReadArea& got = (*areas)[a];
            EXPECT_EQ(got.shape, in.shape);
            EXPECT_EQ(got.resolved, in.resolved);
            if (in.resolved) {
                EXPECT_EQ(got.target, in.target);
            }
            // A polygon with an odd number of values reads back one value short.
            ASSERT_LE(got.values.size(), in.values.size());
            std::uint8_t signs = 0;
            for (std::size_t v = 0; v < got.values.size(); ++v) {
                // A value with any of bits 15 to 30 set reads back as 0x7FFF; otherwise it reads
                // as its low 15 bits. Bit 31 goes to the sign bytes, so 0x80000005 reads as 5 with
                // its sign bit set.
                const std::uint32_t want = (in.values[v] & 0x7FFF8000u) ? 0x7FFFu : in.values[v] & 0x7FFFu;
                EXPECT_EQ(got.values[v], want) << "area " << a << " value " << v;
                // The sign byte is not reset between groups of eight. Each group's byte therefore
                // holds every sign bit seen so far in the area, by position within the group.
                if (in.values[v] & 0x80000000u) signs = static_cast<std::uint8_t>(signs | 1u << (v % 8));
                if (v % 8 == 7 || v + 1 == got.values.size()) {
                    EXPECT_EQ(got.signs[v / 8], signs) << "group " << v / 8;
                }
            }
        }
        at += 4 + length;
    }
    // Maps follow one another with nothing after the last one.
    EXPECT_EQ(at, b->bytes.size());
}

TEST(EncodeMaps, EmptyListAndTheMapCount) {
    const auto none = zuvu::encode_maps({});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, (zuvu::MapBlock{{}, 0, 0}));

    // A map with no areas takes 8 bytes: its key and a zero length. 0xFFFE maps fill 8 * 0xFFFE
    // bytes, and one more map is refused with the status below.
    std::vector<ImageMap> maps(0xFFFE, ImageMap{7, {}});
    const auto most = zuvu::encode_maps(maps);
    ASSERT_TRUE(most.ok());
    EXPECT_EQ(most->count, 0xFFFEu);
    EXPECT_EQ(most->bytes.size(), 8u * 0xFFFE);
    maps.push_back({7, {}});
    const auto over = zuvu::encode_maps(maps);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), store::WriterError::status(0x8516000E));
}

// ---- map_tables ----------------------------------------------------------------------

TEST(MapTables, ThreeMapsInOneRecord) {
    // The 0x5000 map is too long to store and becomes a single 00 entry. The record is 4 head
    // bytes, 8 header bytes (08 00 00 00, maps 0 to 2), then 1 + 3, 2 + 200 and 1, making 219.
    const std::vector<Bytes> maps{map_bytes(3, 1), map_bytes(200, 2), map_bytes(0x5000, 3)};
    const auto t = tables_of(block_of(maps));
    ASSERT_EQ(t.records.size(), 1u);
    const Bytes& r = t.records[0];
    EXPECT_TRUE(writertest::framed(r, 0x11));
    EXPECT_EQ(r.size(), 219u);
    Bytes want = hex("08 00 00 00 00 00 00 02 03");
    want.insert(want.end(), maps[0].begin(), maps[0].end());
    // 200 is above 127, so its entry takes two bytes: 0x80 carrying the high bits, then 0xC8.
    want.push_back(0x80);
    want.push_back(0xC8);
    want.insert(want.end(), maps[1].begin(), maps[1].end());
    want.push_back(0x00);
    EXPECT_EQ(writertest::payload(r), want);
}

TEST(MapTables, LengthEntries) {
    struct Case {
        std::size_t length;
        std::string entry;
        bool stored;
    };
    for (const Case& c : {Case{0, "00", true}, Case{127, "7F", true}, Case{128, "80 80", true},
                          Case{0x4000, "C0 00", true}, Case{0x4001, "00", false}}) {
        const Bytes map = map_bytes(c.length, 9);
        const auto t = tables_of(block_of({map}));
        ASSERT_EQ(t.records.size(), 1u) << c.length;
        const Bytes entry = hex(c.entry);
        const Bytes& r = t.records[0];
        // Entries start at byte 12, after the 4-byte head and the 8-byte payload header.
        EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 12 + static_cast<std::ptrdiff_t>(entry.size())), entry)
            << c.length;
        EXPECT_EQ(r.size(), 12 + entry.size() + (c.stored ? c.length : 0)) << c.length;
        EXPECT_EQ(read_back(t.records), std::vector<Bytes>{c.stored ? map : Bytes{}}) << c.length;
    }
}

TEST(MapTables, RecordsCutAtTheirLimit) {
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> record_sizes;
        std::vector<std::uint32_t> firsts;  // each record's first map number
    };
    // Two 0x3000 maps take 12 + 2 * 0x3002 = 24592 bytes, and a third would pass 32000. 0x4000 and
    // 15600 give 12 + 0x4002 + 15602 = 32000 exactly. With 15601 the second map moves on, leaving
    // 12 + 0x4002 = 16398. At 31999 bytes a zero-length map still opens a new record, since room
    // for two length bytes is needed, and that record is 12 + 1 = 13 bytes.
    const std::vector<Case> cases = {
        {"two of 0x3000 per record", {0x3000, 0x3000, 0x3000}, {24592, 12 + 0x3002}, {0, 2}},
        {"exactly 32000 bytes", {0x4000, 15600}, {32000}, {0}},
        {"a byte past 32000 opens a record", {0x4000, 15601}, {16398, 12 + 15603}, {0, 1}},
        {"a small map after a full record", {0x4000, 15600, 1}, {32000, 14}, {0, 2}},
        {"a long map after a full record", {0x4000, 15600, 0x5000}, {32000, 13}, {0, 2}},
        {"a short map needs room for two length bytes", {0x4000, 15599, 0}, {31999, 13}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> maps;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) maps.push_back(map_bytes(c.lengths[i], static_cast<std::uint8_t>(i)));
        const auto t = tables_of(block_of(maps));
        ASSERT_EQ(t.records.size(), c.record_sizes.size());
        for (std::size_t k = 0; k < t.records.size(); ++k) {
            EXPECT_EQ(t.records[k].size(), c.record_sizes[k]) << "record " << k;
            // Bytes 8 and 9 of a record hold the number of its first map, big-endian.
            EXPECT_EQ(maptest::be16(t.records[k], 8), c.firsts[k]) << "record " << k;
        }
        const auto back = read_back(t.records);
        ASSERT_EQ(back.size(), maps.size());
        for (std::size_t i = 0; i < maps.size(); ++i)
            EXPECT_EQ(back[i], maps[i].size() > 0x4000 ? Bytes{} : maps[i]) << "map " << i;
    }
}

TEST(MapTables, Refusals) {
    // A long map in a record that ends at exactly 32000 bytes: first, or the byte that fills it.
    for (const auto& lengths : {std::vector<std::size_t>{0x5000, 0x4000, 15599}, {0x4000, 15599, 0x5000}}) {
        std::vector<Bytes> maps;
        for (std::size_t n : lengths) maps.push_back(map_bytes(n, 1));
        const auto full = block_of(maps);
        auto t = zuvu::map_tables(full.bytes, full.first, full.count);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error(), refusal(kLongInFull));
    }

    struct Case {
        const char* name;
        zuvu::MapBlock block;
    };
    auto short_bytes = block_of({map_bytes(3, 1), map_bytes(40, 2)});
    short_bytes.bytes.pop_back();
    auto cut_length = block_of({map_bytes(3, 1)});
    cut_length.bytes.resize(cut_length.first + 3 + 2);
    cut_length.count = 2;
    auto offset_past = block_of({map_bytes(3, 1)});
    // Setting first to the block's size puts the first map's length past the end.
    offset_past.first = static_cast<std::uint32_t>(offset_past.bytes.size());
    auto huge_length = block_of({map_bytes(3, 1), map_bytes(2, 1)});
    huge_length.bytes[huge_length.first] = 0xFF;  // the first map claims about 4 GiB
    // With bytes 0 and 3 set to FF, the first length reads as 0xFF0000FF.
    huge_length.bytes[huge_length.first + 3] = 0xFF;
    for (const Case& c : {Case{"the last map's bytes cut", short_bytes}, Case{"a length cut", cut_length},
                          Case{"the first map past the block", offset_past},
                          Case{"a length that jumps past the block", huge_length}}) {
        auto r = zuvu::map_tables(c.block.bytes, c.block.first, c.block.count);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), refusal(kPastBlock)) << c.name;
    }
}

TEST(MapTables, RandomBlocksReadBack) {
    testsupport::Rng r(342);
    for (int round = 0; round < 30; ++round) {
        std::vector<Bytes> maps;
        for (std::uint32_t i = 0, n = 1 + r.below(60); i < n; ++i) {
            const std::uint32_t pick = r.below(6);
            // Lengths cluster where entries change form: 0 to 2, 126 to 129 around the one-byte
            // limit, and 0x3FFF to 0x4001 around the stored limit. Other lengths are any value
            // below 0x6000 or, twice as often, below 600.
            const std::size_t length = pick == 0   ? r.below(3)
                                       : pick == 1 ? 126 + r.below(4)
                                       : pick == 2 ? 0x4000 - 1 + r.below(3)
                                       : pick == 3 ? r.below(0x6000)
                                                   : r.below(600);
            maps.push_back(map_bytes(length, static_cast<std::uint8_t>(i)));
        }
        const auto t = tables_of(block_of(maps));
        for (const Bytes& rec : t.records) EXPECT_LE(rec.size(), 32000u);
        const auto back = read_back(t.records);
        ASSERT_EQ(back.size(), maps.size()) << "round " << round;
        for (std::size_t i = 0; i < maps.size(); ++i)
            ASSERT_EQ(back[i], maps[i].size() > 0x4000 ? Bytes{} : maps[i]) << "round " << round << " map " << i;
    }
}

TEST(MapTables, EncodedMapsReadBackThroughTheirTables) {
    std::vector<ImageMap> maps;
    for (std::uint32_t m = 0; m < 300; ++m) {
        // Polygon counts are even, from 6 to 104, so no value is dropped. Values m * 40 + v stay
        // below 0x7FFF, so none is capped. The second area is a rect of four values, the count
        // given to read_areas.
        std::vector<std::uint32_t> values(6 + m % 50 * 2);
        for (std::size_t v = 0; v < values.size(); ++v) values[v] = static_cast<std::uint32_t>(m * 40 + v);
        maps.push_back({m * 10, {{values, m % 2 == 0, 0x7FF10000u + m, 3}, {{1, 2, 3, 4}, false, 0, 1}}});
    }
    const auto block = zuvu::encode_maps(maps);
    ASSERT_TRUE(block.ok());
    const auto t = tables_of(*block);
    // The test requires the 300 encoded maps to need more than one record.
    EXPECT_GT(t.records.size(), 1u);
    const auto back = read_back(t.records);
    ASSERT_EQ(back.size(), maps.size());
    const std::vector<std::size_t> rect{4};
    for (std::size_t m = 0; m < maps.size(); ++m) {
        std::string why;
        const auto areas = maptest::read_areas(back[m], rect, why);
        ASSERT_TRUE(areas) << "map " << m << ": " << why;
        ASSERT_EQ(areas->size(), 2u);
        EXPECT_EQ((*areas)[0].values, maps[m].areas[0].values) << "map " << m;
        EXPECT_EQ((*areas)[0].resolved, maps[m].areas[0].resolved);
        EXPECT_EQ((*areas)[1].values, maps[m].areas[1].values);
    }
}

TEST(MapTables, NoMapsNoRecords) {
    // An empty block gives neither records nor a trace.
    const auto t = zuvu::map_tables({}, 0, 0);
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t->records.empty());
    EXPECT_TRUE(t->trace.empty());
}

TEST(MapTables, TraceGivesTheSameRecordsAndBitesWhenChanged) {
    const std::vector<std::vector<std::size_t>> cases = {
        {3, 200, 0x5000},
        {0, 0, 1},
        {0x3000, 0x3000, 0x3000, 0x4001, 12},
        {0x4000, 15600, 0x5000, 128},
    };
    for (const auto& lengths : cases) {
        std::vector<Bytes> maps;
        for (std::size_t i = 0; i < lengths.size(); ++i) maps.push_back(map_bytes(lengths[i], static_cast<std::uint8_t>(i + 1)));
        const auto t = tables_of(block_of(maps));
        // Each case is traced from two first record numbers, 1 and 37, so the trace must follow
        // the starting number.
        for (const std::uint16_t first : {std::uint16_t{1}, std::uint16_t{37}}) {
            auto s = writertest::store_at(first);
            EXPECT_EQ(writertest::failure_of(zuvu::check_store_trace(s, "map tables", t.trace, t.records, first)),
                      std::nullopt);
            writertest::expect_changes_fail("map tables", t.trace, t.records, first, zuvu::check_store_trace);
        }
    }
}

}  // namespace
