// Page records and their state classes, the entries of section 4 and the
// image table's bytes.
#include "conv/out/page_records.h"

#include "css/cells/instance_records.h"
#include "css/cells/order_kinds.h"
#include "texts.h"
#include "../../zuvu/writer_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using css::builder::BreakEntry;
using css::builder::ImagePlacement;
using css::builder::ImageTableEntry;
using css::builder::PageRecord;
using css::cells::PageTables;
using zuvu::PageEntry;
using zuvu::Section4Entry;
using writertest::hex;

// Builds a page record with only its text range and flags set; every other field keeps
// PageRecord's defaults.
PageRecord page(std::uint32_t start, std::uint32_t end, std::uint32_t flags = 0) {
    PageRecord p;
    p.text_start = start;
    p.text_end = end;
    p.flags = flags;
    return p;
}

// Gives the refusal error that a failing call is expected to return. The label and text are copied
// into owned strings so they compare by value.
store::WriterError refusal(std::string_view label, std::string_view text) {
    return store::WriterError::refusal(std::string(label), std::string(text));
}

// Reduces a Result to its error, or to nullopt on success, so one EXPECT_EQ covers both an
// accepted and a refused outcome.
template <class T>
std::optional<store::WriterError> failure(const conv::Result<T>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// These are the refusal texts page_records gives; every one of them comes under the label "page
// records".
const std::string kBackground = "a page background colour is not supported";
const std::string kOtherFlags = "page flags other than 1 and 2 are not supported";
const std::string kNotGrowing = "a page start that does not grow below the text length";
const std::string kNoPage = "no page with text: section 1 cannot be written";

// Each case runs page_records with a text length of 20. The state of a page is its flags shifted
// right by one, so flags 0, 2, 0 give states 0, 1, 0. Pages whose start equals their end are
// dropped before any check. That is why page(8, 8, 0x80) never reaches the flags refusal, and
// page(3, 3) after page(5, 6) never reaches the going-back refusal.
TEST(PageRecords, Cases) {
    struct Case {
        std::string name;
        std::vector<PageRecord> pages;
        std::vector<PageEntry> records;  // when accepted
        std::string refused;             // the text, when refused
    };
    // The case "bit 0 is tested before the other flags" passes flags 5, which sets bit 0 and bit
    // 2; the background refusal wins. A start of 20 equals the text length and is refused, while
    // 19 passes.
    const std::vector<Case> cases = {
        {"states are the flags shifted", {page(0, 5, 0), page(5, 9, 2), page(9, 20, 0)}, {{0, 0}, {5, 1}, {9, 0}}, ""},
        {"pages without text are left out unchecked",
         {page(0, 5), page(7, 7, 1), page(8, 8, 0x80), page(99, 99), page(5, 6, 2), page(3, 3)},
         {{0, 0}, {5, 1}},
         ""},
        {"a page background", {page(0, 5), page(5, 9, 1)}, {}, kBackground},
        {"bit 0 is tested before the other flags", {page(0, 5, 5)}, {}, kBackground},
        {"flags above 3", {page(0, 5, 4)}, {}, kOtherFlags},
        {"flags in the high bits", {page(0, 5, 0x100)}, {}, kOtherFlags},
        {"a start at the text length", {page(0, 5), page(20, 21)}, {}, kNotGrowing},
        {"a start past the text length", {page(21, 22)}, {}, kNotGrowing},
        {"the last start below the text length", {page(0, 5), page(19, 20)}, {{0, 0}, {19, 0}}, ""},
        {"equal starts", {page(0, 5), page(5, 6), page(5, 9)}, {}, kNotGrowing},
        {"a start that goes back", {page(4, 5), page(2, 3)}, {}, kNotGrowing},
        {"no pages", {}, {}, kNoPage},
        {"only pages without text", {page(0, 0), page(4, 4, 1)}, {}, kNoPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = conv::out::page_records(c.pages, 20);
        // An empty refusal text means the case expects acceptance and a list of entries.
        if (c.refused.empty()) {
            // On an unexpected refusal, the error is printed so the failing case shows why.
            ASSERT_TRUE(got) << testing::PrintToString(got.error());
            EXPECT_EQ(*got, c.records);
        } else {
            EXPECT_EQ(failure(got), refusal("page records", c.refused));
        }
    }
}

// The 0xFFFE one-character pages fill a text of length 0x10000, so every start from 0 to 0xFFFD
// lies below the length and each page is kept.
TEST(PageRecords, AtMost0xFFFEPages) {
    std::vector<PageRecord> pages;
    for (std::uint32_t i = 0; i < 0xFFFE; ++i) pages.push_back(page(i, i + 1));
    const auto all = conv::out::page_records(pages, 0x10000);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 0xFFFEu);
    // One more page is refused even without text.
    pages.push_back(page(0x10000, 0x10000));
    // The text length is raised to 0x20000 so that only the count can cause the refusal. The extra
    // page has no text, so the limit is counted on the input list, not on the kept entries.
    EXPECT_EQ(failure(conv::out::page_records(pages, 0x20000)),
              refusal("page records", "more than 0xfffe page records: the writer fails with 0x85160002"));
}

// Builds page entries at positions 0, 1, 2 and so on, one for each listed state, so that only the
// states differ between cases.
std::vector<PageEntry> states(std::initializer_list<std::uint8_t> list) {
    std::vector<PageEntry> pages;
    std::uint32_t at = 0;
    for (std::uint8_t s : list) pages.push_back({at++, s});
    return pages;
}

// In PageTables, class_values lists the states by descending use count, and page_classes gives
// each page the index of its state in that list. For example, with states {0,0,0,1,1,1,1,1}, state
// 1 is used five times and state 0 three times. That gives classes {1, 0} and page indices
// {1,1,1,0,0,0,0,0}.
TEST(PageStates, ClassOrderByUseTiesByFirstAppearance) {
    struct Case {
        std::vector<PageEntry> pages;
        PageTables expected;
    };
    const std::vector<Case> cases = {
        {states({0, 1, 0}), {{0, 1}, {0, 1, 0}}},
        {states({1, 0, 0}), {{0, 1}, {1, 0, 0}}},
        {states({1, 1, 1, 1}), {{1}, {0, 0, 0, 0}}},
        {states({0}), {{0}, {0}}},
        {states({0, 0, 0, 1, 1, 1, 1, 1}), {{1, 0}, {1, 1, 1, 0, 0, 0, 0, 0}}},
        {states({1, 0}), {{1, 0}, {0, 1}}},  // a tie keeps the state met first
        {states({0, 1, 1, 0}), {{0, 1}, {0, 1, 1, 0}}},
        {states({}), {{}, {}}},
    };
    // The rank computation and order_kinds must both yield exactly the expected tables.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected.page_classes));
        EXPECT_EQ(conv::out::page_tables(c.pages), c.expected);
        EXPECT_EQ(css::cells::order_kinds(c.pages), c.expected);
    }
}

// A fixed seed makes the random mixes repeat from run to run. Sizes go up to 0xFFFE pages, the
// most page_records accepts.
TEST(PageStates, BothComputationsAgreeOnEveryMix) {
    testsupport::Rng r(7133);
    for (std::uint32_t n : {1u, 2u, 9u, 10u, 100u, 1000u, 0xFFFEu}) {
        for (int round = 0; round < 4; ++round) {
            // The bias is drawn once per round and is the chance in 100 that a page gets state 1.
            // A bias of 0 gives all zeros; a high bias gives mostly ones.
            const std::uint32_t bias = r.below(100);
            std::vector<PageEntry> pages;
            for (std::uint32_t i = 0; i < n; ++i) pages.push_back({i, static_cast<std::uint8_t>(r.below(100) < bias)});
            const PageTables ranked = conv::out::page_tables(pages);
            ASSERT_EQ(ranked, css::cells::order_kinds(pages)) << n << " pages, bias " << bias;
            // When the two tables agree, page_classes returns the first one unchanged.
            const auto checked = conv::out::page_classes(ranked, css::cells::order_kinds(pages));
            ASSERT_TRUE(checked);
            EXPECT_EQ(*checked, ranked);
        }
    }
}

// The three b tables differ from a in their class order, in one page's class, and in both lists.
// All three get the same refusal.
TEST(PageStates, DifferentOrdersAreRefused) {
    const PageTables a{{0, 1}, {0, 1, 0}};
    for (const PageTables& b : {PageTables{{1, 0}, {1, 0, 1}}, PageTables{{0, 1}, {0, 1, 1}}, PageTables{{0}, {0, 0, 0}}})
        EXPECT_EQ(failure(conv::out::page_classes(a, b)),
                  refusal("page states",
                          "the class order of the page states by rank differs from the order the assembly writes"));
}

// Builds an image-table entry that carries only its key; image_entries looks placements up by this
// key.
ImageTableEntry image(std::uint32_t key) {
    ImageTableEntry e;
    e.key = key;
    return e;
}

// These are the refusal texts of image_entries, all under the label "section 4".
const std::string kNoImage = "a placed picture that the image table does not describe";
const std::string kNotGrowing4 = "section-4 entries whose text positions do not grow";

// The keys 10, 20, 35, 36 and 90 sit at indices 0 to 4. A placement becomes {position, 0x10000 +
// index of its key}, so key 35 placed at 4 gives {4, 0x10002}. A mark whose second field is not 0,
// or whose kind lies outside 1 to 5, gives no entry. Marks and placements are merged by position,
// and positions must strictly grow.
TEST(Section4, MarksAndPlacementsMergedByPosition) {
    const std::vector<ImageTableEntry> images = {image(10), image(20), image(35), image(36), image(90)};
    struct Case {
        std::string name;
        std::vector<BreakEntry> marks;
        std::vector<ImagePlacement> placements;
        std::vector<Section4Entry> entries;  // when accepted
        std::string refused;
    };
    // In the case "merged", the marks at 2, 6 and 9 interleave with placements at 4, 8 and 12,
    // even though the placements arrive in the key order 35, 36, 10. A mark and a picture at the
    // same position are refused, as are two of either kind. Placement flag bits 0 and 1 make the
    // placement count as undescribed; bits above them are ignored.
    const std::vector<Case> cases = {
        {"marks alone", {{1, 0, 1}, {4, 0, 3}, {9, 0, 5}, {12, 0, 2}, {13, 0, 4}}, {},
         {{1, 1}, {4, 3}, {9, 5}, {12, 2}, {13, 4}}, ""},
        {"pending marks and kinds outside 1 to 5 give nothing",
         {{1, 7, 1}, {2, 0, 6}, {3, 0, 0}, {4, 0, 0xFFFFFFFF}, {5, 0, 3}, {5, 0, 6}}, {}, {{5, 3}}, ""},
        {"placements by their image's index", {}, {{20, 3, 0}, {90, 7, 0}, {10, 8, 0}},
         {{3, 0x10001}, {7, 0x10004}, {8, 0x10000}}, ""},
        {"merged", {{2, 0, 1}, {6, 0, 3}, {9, 0, 2}}, {{35, 4, 0}, {36, 8, 0}, {10, 12, 0}},
         {{2, 1}, {4, 0x10002}, {6, 3}, {8, 0x10003}, {9, 2}, {12, 0x10000}}, ""},
        {"a mark without a kind leaves the position to the picture", {{4, 0, 6}, {4, 3, 1}}, {{20, 4, 0}},
         {{4, 0x10001}}, ""},
        {"the mark comes first at one position, then the refusal", {{4, 0, 1}}, {{20, 4, 0}}, {}, kNotGrowing4},
        {"two marks at one position", {{4, 0, 1}, {4, 0, 3}}, {}, {}, kNotGrowing4},
        {"two pictures at one position", {}, {{20, 4, 0}, {10, 4, 0}}, {}, kNotGrowing4},
        {"marks out of order", {{5, 0, 1}, {4, 0, 3}}, {}, {}, kNotGrowing4},
        {"an unknown key", {}, {{20, 3, 0}, {21, 4, 0}}, {}, kNoImage},
        {"a key past the last", {}, {{91, 3, 0}}, {}, kNoImage},
        {"flag bit 0", {}, {{20, 3, 1}}, {}, kNoImage},
        {"flag bit 1", {}, {{20, 3, 2}}, {}, kNoImage},
        {"other flag bits pass", {}, {{20, 3, 0xFC}}, {{3, 0x10001}}, ""},
        {"nothing", {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = conv::out::image_entries(c.marks, c.placements, images);
        // An empty refusal text means the case expects acceptance, as in the page-records table.
        if (c.refused.empty()) {
            ASSERT_TRUE(got) << testing::PrintToString(got.error());
            EXPECT_EQ(*got, c.entries);
        } else {
            EXPECT_EQ(failure(got), refusal("section 4", c.refused));
        }
    }
}

// There are 3000 keys of the form 3k+1, from 1 to 8998. Since 7919 shares no factor with 3000,
// (i*7919) % 3000 runs through every index exactly once, so each key is placed once, in scrambled
// order. The positions 10*i grow, so no order refusal interferes.
TEST(Section4, EveryKeyOfALargeTableIsFound) {
    std::vector<ImageTableEntry> images;
    for (std::uint32_t k = 0; k < 3000; ++k) images.push_back(image(3 * k + 1));
    std::vector<ImagePlacement> placements;
    for (std::uint32_t i = 0; i < 3000; ++i) placements.push_back({3 * ((i * 7919) % 3000) + 1, 10 * i, 0});
    const auto got = conv::out::image_entries({}, placements, images);
    ASSERT_TRUE(got);
    for (std::uint32_t i = 0; i < 3000; ++i) ASSERT_EQ((*got)[i], (Section4Entry{10 * i, 0x10000 + (i * 7919) % 3000}));
    // The keys 0, 2 and 3 are not of the form 3k+1, and 9000 lies past the last key 8998, so each
    // lone placement must fail.
    for (std::uint32_t missing : {0u, 2u, 3u, 9000u})
        EXPECT_FALSE(conv::out::image_entries({}, std::vector<ImagePlacement>{{missing, 0, 0}}, images)) << missing;
}

// A picture of `width` by `height` on record `first`, one tile, no tag.
ImageTableEntry picture(std::uint16_t width, std::uint16_t height, std::uint16_t first) {
    ImageTableEntry e;
    e.width = width;
    e.height = height;
    e.first_record = first;
    e.tiling = 4;
    return e;
}

// Overwrites the tiling field, puts `logs` into depth_bits and sets the tiled flag.
ImageTableEntry tiled(ImageTableEntry e, std::uint16_t tiles, std::uint16_t logs) {
    e.tiling = tiles;
    e.depth_bits = logs;
    e.tiled = 1;
    return e;
}

// Sets only the tag byte; the other fields stay as the given entry had them.
ImageTableEntry tagged(ImageTableEntry e, std::uint8_t tag) {
    e.tag = tag;
    return e;
}

// The five entries fit in one record. The payload's count fields read 0x28, which is eight bytes
// for each of the five rows, and 0x34, which is twelve more for three four-byte extensions. The
// tags of the two tagged entries follow the extensions. A width of 300 shows as its low byte 0x2C
// in the row.
TEST(ImageTableRecords, BytesOfOneRecord) {
    ImageTableEntry wide = picture(300, 20, 0x0102);
    wide.depth_bits = 0x0304;  // depth bits without tiles still take the first extension
    ImageTableEntry deep = picture(255, 255, 0x0506);
    deep.depth_bits = 0x0001;
    const std::vector<ImageTableEntry> images = {
        wide,                                                     // first extension 01 00 04 03
        picture(16, 17, 0x0203),                                  // plain
        tagged(tiled(picture(40, 0x100, 0x0304), 6, 0x0605), 9),  // tall, tiled and tagged
        tagged(picture(1, 2, 0x0405), 0xAB),                      // tagged only
        deep,                                                     // depth bits alone make it wide
    };
    const auto records = css::cells::instance_records(images);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(writertest::framed(records[0], 0x05));
    EXPECT_EQ(writertest::payload(records[0]), hex("06 00 0000 0004 0028 0034"
                                                   "10 00 2C 14 0102 0004"
                                                   "00 00 10 11 0203 0004"
                                                   "31 00 28 00 0304 0006"
                                                   "20 00 01 02 0405 0004"
                                                   "10 00 FF FF 0506 0004"
                                                   "01 00 04 03  00 01 05 06  00 00 01 00"
                                                   "09 00 00 00  AB 00 00 00"));
}

// With no entries there are no records. Otherwise entries go 512 to a record, so 1025 entries give
// three records, the last holding only index 1024.
TEST(ImageTableRecords, RunsOf512) {
    EXPECT_TRUE(css::cells::instance_records({}).empty());
    for (const std::size_t n : {1u, 511u, 512u, 513u, 1024u, 1025u}) {
        std::vector<ImageTableEntry> images(n, picture(8, 8, 9));
        const auto records = css::cells::instance_records(images);
        ASSERT_EQ(records.size(), (n + 511) / 512) << n;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const auto p = writertest::payload(records[r]);
            const std::size_t first = 512 * r, count = std::min<std::size_t>(512, n - first);
            // Each payload is a 10-byte head plus 8 bytes per entry. Bytes 2–3 hold the first
            // index and bytes 4–5 the last. Bytes 6–7 and 8–9 both equal 8*count, because these
            // plain pictures add no extension bytes.
            EXPECT_EQ(p.size(), 10 + 8 * count);
            EXPECT_EQ(p[2] << 8 | p[3], first);
            EXPECT_EQ(p[4] << 8 | p[5], first + count - 1);
            EXPECT_EQ(p[6] << 8 | p[7], 8 * count);
            EXPECT_EQ(p[8] << 8 | p[9], 8 * count);
        }
    }
}

// 0x10001 entries need an index past 16 bits and throw. 0x10000 entries give 0x10000 / 512 = 128
// records.
TEST(ImageTableRecords, MoreThan16BitIdsIsAProgramError) {
    std::vector<ImageTableEntry> images(0x10001);
    EXPECT_THROW((void)css::cells::instance_records(images), store::ProgramError);
    images.pop_back();
    EXPECT_EQ(css::cells::instance_records(images).size(), 128u);
}

}  // namespace
