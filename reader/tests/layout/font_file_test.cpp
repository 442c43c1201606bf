/*
 * Checks the sfnt reader against fonts built byte by byte with the sfnt writer. check_font_file
 * decides whether a file or collection is usable and gives the offset of its first font, and
 * find_font_table looks a table up from that offset by tag and minimum length. read_face_metrics
 * picks the vertical metrics from head, hhea and OS/2, and also reads VDMX through vdmx_heights.
 * Most cases start from plain_tables and overwrite a single field with put16 or put32, at offsets
 * taken from record.
 */
#include "layout/font_file.h"

#include "support/sfnt_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using layout::check_font_file;
using sfnt::Bytes;
using sfnt::Table;

// Offset of the directory record of table i in a font starting at 0.
std::size_t record(std::size_t i) { return 12 + 16 * i; }

// Takes the list by value and drops every table with the tag, leaving the caller's list as it was.
std::vector<Table> without(std::vector<Table> tables, const std::string& tag) {
    std::erase_if(tables, [&](const Table& t) { return t.tag == tag; });
    return tables;
}

TEST(FontFileCheck, AcceptsUsableFontsAndRefusesBrokenOnes) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool valid;
    };
    const auto plain = sfnt::plain_tables();
    std::vector<Case> cases = {
        {"plain TrueType", [&] { return sfnt::font(plain); }, true},
        {"version true", [&] { return sfnt::font(plain, 0x74727565); }, true},
        {"OTTO with CFF and no glyf",
         [&] {
             // glyf is replaced by an 8-byte CFF table under the OTTO version, which covers the
             // other outline choice the check accepts.
             auto t = without(plain, "glyf");
             t.push_back({"CFF ", Bytes(8)});
             return sfnt::font(t, 0x4F54544F);
         },
         true},
        {"unknown version", [&] { return sfnt::font(plain, 0x61626364); }, false},
        {"three bytes", [] { return Bytes{0, 1, 0}; }, false},
        {"empty", [] { return Bytes{}; }, false},
        {"no table", [] { return sfnt::font({}); }, false},
        {"directory cut short",
         [&] {
             auto b = sfnt::font(plain);
             b.resize(record(plain.size()) - 1);
             return b;
         },
         false},
        {"table end wraps in 32 bits",
         [&] {
             auto b = sfnt::font(plain);
             // Offset 0xFFFFFFF0 plus length 0x20 is 0x1_0000_0010, which in 32 bits wraps to 0x10
             // and would look in range; the check must refuse it.
             sfnt::put32(b, record(0) + 8, 0xFFFFFFF0);
             sfnt::put32(b, record(0) + 12, 0x20);
             return b;
         },
         false},
        {"collection", [&] { return sfnt::collection({plain, plain}); }, true},
        {"collection with no font",
         [] {
             Bytes b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             return b;
         },
         false},
        {"collection offsets past the end",
         [] {
             // The header names three fonts, but the offsets it holds point at the 20-byte end of
             // the file or past it.
             Bytes b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 20, 0, 0, 0, 20};
             return b;
         },
         false},
        {"collection offset equal to the file size",
         [&] {
             auto b = sfnt::collection({plain, plain});
             // The first font now starts exactly at the end of the file, which leaves no room for
             // its directory.
             sfnt::put32(b, 16, static_cast<std::uint32_t>(b.size()));
             return b;
         },
         false},
        {"collection shorter than its header", [] { return Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0}; }, false},
    };
    // Each required table is removed in turn; without glyf, and with no CFF in its place, the font
    // has no outlines.
    for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp", "glyf"})
        cases.push_back({tag, [&plain, tag] { return sfnt::font(without(plain, tag)); }, false});
    // One byte past the end in any table's record makes the file invalid; exactly at the end is fine.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        cases.push_back({"table ends one byte past the file",
                         [&plain, i] {
                             auto b = sfnt::font(plain);
                             // Offset field at +8 and length field at +12 of the record: 8 bytes
                             // before the end with length 9 ends one byte past the file; the case
                             // below, with length 8, ends exactly at its end.
                             const std::uint32_t offset = static_cast<std::uint32_t>(b.size()) - 8;
                             sfnt::put32(b, record(i) + 8, offset);
                             sfnt::put32(b, record(i) + 12, 9);
                             return b;
                         },
                         false});
        cases.push_back({"table ends at the file's end",
                         [&plain, i] {
                             auto b = sfnt::font(plain);
                             sfnt::put32(b, record(i) + 8, static_cast<std::uint32_t>(b.size()) - 8);
                             sfnt::put32(b, record(i) + 12, 8);
                             return b;
                         },
                         true});
    }
    for (const auto& c : cases) {
        const Bytes b = c.make();
        EXPECT_EQ(check_font_file(b).has_value(), c.valid) << c.name;
    }
}

TEST(FontFileCheck, CollectionsAreReadFromTheirFirstFont) {
    const auto plain = sfnt::plain_tables();
    auto b = sfnt::collection({plain, {}});  // the second font has no table: only the first counts
    auto font = check_font_file(b);
    ASSERT_TRUE(font);
    // 12 bytes of collection header plus two 4-byte font offsets put the first font at 20.
    EXPECT_EQ(*font, 20u);  // after the header and two offsets
    auto head = layout::find_font_table(b, *font, "head", 20);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 54u);

    auto broken_first = sfnt::collection({{}, plain});
    // If the first font is broken, the whole collection is refused, even though the second font is
    // fine.
    EXPECT_FALSE(check_font_file(broken_first));
}

TEST(FontTables, LookupTakesTheFirstRecordLongEnoughAndInside) {
    std::vector<Table> t = sfnt::plain_tables();
    Table short_os2{"OS/2", Bytes(77)};
    Table outside_os2{"OS/2", Bytes(78, 1)};
    Table good_os2{"OS/2", Bytes(78, 2)};
    // Three OS/2 records come first. The first has 77 bytes, too short for a minimum of 78. The
    // second is moved below so that its 78 bytes start 10 before the end. Only the third, filled
    // with 2s, fits both rules.
    t.insert(t.begin(), {short_os2, outside_os2, good_os2});
    auto b = sfnt::font(t);
    sfnt::put32(b, record(1) + 8, static_cast<std::uint32_t>(b.size()) - 10);  // 78 bytes from 10 before the end
    auto found = layout::find_font_table(b, 0, "OS/2", 78);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], 2);
    // With a minimum of 77, the first record is already long enough and wins.
    EXPECT_EQ(layout::find_font_table(b, 0, "OS/2", 77)->size(), 77u);
    EXPECT_FALSE(layout::find_font_table(b, 0, "VDMX", 6));
    // A three-character tag is refused even with a minimum length of 0.
    EXPECT_FALSE(layout::find_font_table(b, 0, "OS/", 0)) << "a tag is four bytes";
}

TEST(FaceMetrics, VerticalMetricsFollowTheFontsChoice) {
    struct Case {
        const char* name;
        Table hhea;
        sfnt::Os2 os2;
        std::int16_t ascender, descender, line_gap;
        std::int32_t external_leading;
    };
    // External leading is the hhea total beyond the win total, floored at 0. For example, 1900 +
    // 500 + 67 − (1854 + 434) = 179, and with a gap of 0 it is 112. The 0x80 flag, or a zero hhea,
    // switches to the typographic values, and all zeros switch to the win values with the hhea
    // gap. Win values of 40000 clamp to 32767 and −32768.
    const Case cases[] = {
        {"hhea values", sfnt::hhea(1900, -500, 67), {0, 1500, -400, 30, 1854, 434}, 1900, -500, 67, 179},
        {"USE_TYPO_METRICS", sfnt::hhea(1900, -500, 67), {0x80, 1500, -400, 30, 1854, 434}, 1500, -400, 30, 179},
        {"hhea zero: typographic", sfnt::hhea(0, 0, 67), {0, 1500, -400, 30, 1854, 434}, 1500, -400, 30, 0},
        {"both zero: win values", sfnt::hhea(0, 0, 67), {0, 0, 0, 30, 1854, 434}, 1854, -434, 67, 0},
        {"USE_TYPO_METRICS with zero typographic", sfnt::hhea(1900, -500, 0), {0x80, 0, 0, 0, 1854, 434}, 0, 0, 0, 112},
        {"win values beyond 16 bits signed", sfnt::hhea(0, 0, 0), {0, 0, 0, 0, 40000, 40000}, 32767, -32768, 0, 0},
    };
    for (const auto& c : cases) {
        auto b = sfnt::font(sfnt::tables(sfnt::head(2048), c.hhea, sfnt::os2(c.os2)));
        auto m = layout::read_face_metrics(b, 0);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->ascender, c.ascender) << c.name;
        EXPECT_EQ(m->descender, c.descender) << c.name;
        EXPECT_EQ(m->line_gap, c.line_gap) << c.name;
        EXPECT_EQ(m->external_leading, c.external_leading) << c.name;
        EXPECT_EQ(m->win_ascent, c.os2.win_ascent) << c.name;
        EXPECT_EQ(m->win_descent, c.os2.win_descent) << c.name;
        EXPECT_EQ(m->units_per_em, 2048) << c.name;
        EXPECT_TRUE(m->vdmx.empty()) << c.name;
    }
}

TEST(FaceMetrics, ShortOrMissingTablesLeaveTheFaceWithoutMetrics) {
    const sfnt::Os2 v{0, 1500, -400, 30, 1854, 434};
    struct Case {
        const char* name;
        std::vector<Table> tables;
        bool metrics;
    };
    // These tables are cut one byte below the least each one is read with: head needs 20 bytes and
    // hhea needs 10; likewise OS/2 needs 78.
    Table head19 = sfnt::head();
    head19.data.resize(19);
    Table hhea9 = sfnt::hhea(1, 2, 3);
    hhea9.data.resize(9);
    const Case cases[] = {
        {"all there", sfnt::tables(sfnt::head(), sfnt::hhea(1, 2, 3), sfnt::os2(v, 78)), true},
        {"OS/2 of 77 bytes", sfnt::tables(sfnt::head(), sfnt::hhea(1, 2, 3), sfnt::os2(v, 77)), false},
        {"head of 19 bytes", sfnt::tables(head19, sfnt::hhea(1, 2, 3), sfnt::os2(v)), false},
        {"hhea of 9 bytes", sfnt::tables(sfnt::head(), hhea9, sfnt::os2(v)), false},
        {"no OS/2", without(sfnt::tables(sfnt::head(), sfnt::hhea(1, 2, 3), sfnt::os2(v)), "OS/2"), false},
    };
    for (const auto& c : cases) {
        auto b = sfnt::font(c.tables);
        // These tables matter to the metrics only, so the file check still accepts every case.
        EXPECT_TRUE(check_font_file(b)) << c.name << ": the file itself is usable";
        EXPECT_EQ(layout::read_face_metrics(b, 0).has_value(), c.metrics) << c.name;
    }
    auto zero_em = sfnt::font(sfnt::tables(sfnt::head(0), sfnt::hhea(1, 2, 3), sfnt::os2(v)));
    // A head with 0 units per em is read as 1.
    EXPECT_EQ(layout::read_face_metrics(zero_em, 0)->units_per_em, 1);
}

using layout::VdmxRecord;
using layout::vdmx_heights;

TEST(Vdmx, HeightsOfTheFirstSquareRatio) {
    const std::vector<sfnt::VdmxRec> g0 = {{8, 8, -2}, {9, 9, -2}};
    const std::vector<sfnt::VdmxRec> g1 = {{12, 13, -3}, {13, 7, 7}, {14, 7, 8}, {16, 16, -4}};
    struct Case {
        const char* name;
        std::vector<sfnt::VdmxRatio> ratios;
        std::vector<std::size_t> group_of;
        std::optional<std::vector<VdmxRecord>> want;
    };
    const std::vector<VdmxRecord> from_g0 = {{8, 8, -2}, {9, 9, -2}};
    // Records whose y max is not above their y min are dropped.
    const std::vector<VdmxRecord> from_g1 = {{12, 13, -3}, {16, 16, -4}};
    // A ratio fits when its x is 0 or lies between its y start and y end, as in {2, 1, 3}. The
    // first ratio that fits picks its group through group_of.
    const Case cases[] = {
        {"1:1", {{1, 1, 1}}, {1}, from_g1},
        {"x ratio 0 fits any screen", {{0, 0, 0}}, {0}, from_g0},
        {"a non-square ratio is passed over", {{2, 1, 1}, {1, 1, 1}}, {0, 1}, from_g1},
        {"x within the y range", {{2, 1, 3}}, {0}, from_g0},
        {"no ratio fits", {{2, 1, 1}, {4, 5, 9}}, {0, 1}, std::nullopt},
        {"no ratio at all", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = sfnt::vdmx(c.ratios, {g0, g1}, c.group_of);
        EXPECT_EQ(vdmx_heights(t.data), c.want) << c.name;
    }
}

TEST(Vdmx, StructuresRunningPastTheTableGiveNoHeightsOrStopEarly) {
    const std::vector<sfnt::VdmxRec> g = {{8, 8, -2}, {9, 9, -2}, {10, 10, -3}};
    auto base = sfnt::vdmx({{1, 1, 1}}, {g}, {0}).data;  // group offset at 10, group at 12
    ASSERT_EQ(vdmx_heights(base)->size(), 3u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        std::optional<std::size_t> records;
    };
    // Running off the end while reading records keeps those already read. An offset, group header
    // or ratio list that runs out of the table gives no heights at all. A group with no records
    // gives an empty list rather than none.
    const Case cases[] = {
        {"count past the end keeps what was read", [](Bytes& b) { b.resize(b.size() - 1); }, 2},
        {"group offset outside", [](Bytes& b) { sfnt::put16(b, 10, static_cast<std::uint32_t>(b.size())); },
         std::nullopt},
        {"group count half outside", [](Bytes& b) { sfnt::put16(b, 10, static_cast<std::uint32_t>(b.size() - 1)); },
         std::nullopt},
        {"ratio count past the end", [](Bytes& b) { sfnt::put16(b, 4, 0xFFFF); }, std::nullopt},
        {"ratio count past the end, the first ratio not fitting",
         [](Bytes& b) {
             sfnt::put16(b, 4, 0xFFFF);
             // This byte is the only ratio's x; setting it to 2 stops the ratio from fitting, the
             // same edit as in the last test.
             b[7] = 2;
         },
         std::nullopt},
        {"header of five bytes", [](Bytes& b) { b.resize(5); }, std::nullopt},
        {"empty group", [](Bytes& b) { sfnt::put16(b, 12, 0); }, 0},
    };
    for (const auto& c : cases) {
        Bytes b = base;
        c.edit(b);
        auto h = vdmx_heights(b);
        ASSERT_EQ(h.has_value(), c.records.has_value()) << c.name;
        if (h) {
            EXPECT_EQ(h->size(), *c.records) << c.name;
        }
    }
}

TEST(Vdmx, ReachesTheFaceMetricsAndBadTablesLeaveNone) {
    auto vdmx = sfnt::vdmx({{1, 1, 1}}, {{{16, 17, -4}}}, {0});
    auto good = sfnt::font(sfnt::tables(sfnt::head(), sfnt::hhea(1900, -500, 0), sfnt::os2({}), {vdmx}));
    EXPECT_EQ(layout::read_face_metrics(good, 0)->vdmx, (std::vector<VdmxRecord>{{16, 17, -4}}));
    vdmx.data[7] = 2;  // the only ratio no longer fits
    auto bad = sfnt::font(sfnt::tables(sfnt::head(), sfnt::hhea(1900, -500, 0), sfnt::os2({}), {vdmx}));
    // A VDMX table with no fitting ratio still leaves the face its metrics, only without VDMX
    // records.
    auto m = layout::read_face_metrics(bad, 0);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->vdmx.empty());
}

}  // namespace
