// Properties: the directory, the property records of every kind, the resolved
// block and text styles, the lookups by index and their problem lists.
#include "read/props.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "open_doc.h"
#include "vazir.h"
#include "vazir_props.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace props = qr::read::props;
using qr::read::FormatError;
using props::ProblemStage;
using props::Rgb;

namespace {

// A document under construction: each kind's records are added in turn and
// listed by the directory, which is added last.
struct PropDoc {
    // Records are appended in call order, and next() gives the number the next added record will
    // get, which kind() stores as the kind's first record.
    VazirDb db;
    std::vector<DirEntry> dir;

    // Adds a kind's records back to back and lists them with the kind, its field widths
    // (property_widths(k) unless widths are given), the first record number and the record count.
    // It returns that first number so tests can match problem numbers against it. A kind with no
    // records still gets a directory entry.
    std::uint16_t kind(std::uint8_t k, const std::vector<Bytes>& records, Bytes widths = {}) {
        const std::uint16_t first = db.next();
        for (const Bytes& r : records) db.add(r);
        dir.push_back({k, widths.empty() ? property_widths(k) : widths, first, static_cast<std::uint16_t>(records.size())});
        return first;
    }
    std::shared_ptr<const doc::Document> open(std::optional<std::uint8_t> announced = {}) {
        // The directory record is added after every kind's records and record 0 points at it, so
        // open() must follow the last kind() call; announced is passed through to
        // property_directory.
        db.record0.property_directory = db.add(property_directory(dir, announced));
        return ::open(db);
    }
};

// A property entry is the main bytes plus up to three optional columns, and an absent column stays
// nullopt.
PropEntry e(Bytes main, std::optional<Bytes> a = {}, std::optional<Bytes> b = {}, std::optional<Bytes> c = {}) {
    return PropEntry{std::move(main), {std::move(a), std::move(b), std::move(c)}};
}

// These are the three kind-1 colours in order, and their first bytes (0x00, 0xFF, 0x77) never
// reach the result. Lookups count colours from 1, so colour 1 is c1, and index 0 gives no colour.
constexpr Rgb c1{10, 20, 30}, c2{40, 50, 60}, c3{70, 80, 90};

// One document holding entries of every kind, with good and bad ones.
std::shared_ptr<const doc::Document> styled_document() {
    PropDoc d;
    // Font 1 (0x12, size 14) resolves in text style 1 to family 2 with its flag set. Font 2 (0x05,
    // size 10) is refused by text style 3 as a bad font family.
    d.kind(0, {property_record(0, 0, {e({0x12, 14}), e({0x05, 10})}, 0)});
    // Colours over two records: the second continues the numbering.
    d.kind(1, {property_record(1, 0, {e({0x00, 10, 20, 30}), e({0xFF, 40, 50, 60})}, 0),
               property_record(1, 2, {e({0x77, 70, 80, 90})}, 0)});
    // The text index takes A0 as its high byte, and the background index takes B0 high and A1 low.
    // So entry 1 has background 0x0002 and entry 4 has 0x0100.
    d.kind(2, {property_record(2, 0,
                               {
                                   e({0, 1}, Bytes{0, 2}, Bytes{0}),  // text c1, background c2
                                   e({0, 3}),                         // text c3, no background
                                   e({0, 2}, Bytes{1, 0}),            // text 258: past the colours
                                   e({0, 0}, Bytes{0, 0}, Bytes{1}),  // background 256: past the colours
                               },
                               2)});
    // In margins 1 to 3, the 0xAA in A0 never reaches the result. The missing A of entry 3 makes
    // value 3 repeat M1.
    d.kind(3, {property_record(3, 0,
                               {
                                   e({0, 7}, Bytes{0xAA, 1, 2, 3}, Bytes{4, 5, 6, 8}),
                                   e({0, 9}),
                                   e({0, 9}, std::nullopt, Bytes{1, 2, 3, 4}),
                               },
                               2)});
    // For padding, M1 fills side 0, A fills side 1 and B fills sides 2 and 3. A missing B makes
    // sides 2 and 3 repeat sides 0 and 1, and a missing A makes side 1 repeat side 0.
    d.kind(4, {property_record(4, 0,
                               {
                                   e({0, 5}),
                                   e({0, 5}, Bytes{6}),
                                   e({0, 5}, Bytes{6}, Bytes{7, 8}),
                                   e({0, 5}, std::nullopt, Bytes{7, 8}),
                               },
                               2)});
    // Side 0 takes its colour from M1 (low) and A1 (high), its width from M2 and its style from
    // M3. Sides 1 to 3 take widths A2..A4, styles A5..A7 and big-endian colours from the B pairs.
    // Without columns, every side repeats side 0. Entries 3 and 4 each name colour 256.
    d.kind(5, {property_record(5, 0,
                               {
                                   e({0, 2, 3, 4}),
                                   e({0, 1, 3, 4}, Bytes{0xEE, 0, 5, 6, 7, 8, 9, 10}, Bytes{0, 2, 0, 3, 0, 0}),
                                   e({0, 3, 1, 1}, Bytes{0, 0, 1, 1, 1, 1, 1, 1}, Bytes{0, 1, 1, 0, 0, 1}),
                                   e({0, 0, 0, 0}, Bytes{0, 1, 0, 0, 0, 0, 0, 0}),
                               },
                               2)});
    // Block styles 1 to 5 behave as follows. Style 1 resolves fully, 2 has alignment 4, 3 names
    // borders 9, 4 is valid with alignment 1, and 5 uses pair 3, whose text colour is 258.
    d.kind(6, {property_record(6, 0,
                               {
                                   e({2, 0x09, 1, 1}, Bytes{2, 3, 20, 0xFB}, Bytes{0, 0, 0, 0}, Bytes{1, 2, 0, 3}),
                                   e({4, 0, 0, 0}),
                                   e({0, 0, 0, 0}, Bytes{9, 0, 0, 0}),
                                   e({1, 0, 0, 0}),
                                   e({0, 0, 3, 0}),
                               },
                               3)});
    // Text styles 1 to 5 behave as follows. Style 1 resolves fully, 2 is all zero and valid, 3
    // takes font 2 with its refused family, 4 names font 3, and 5 names padding 256 through B2 and
    // B3.
    d.kind(7, {property_record(7, 0,
                               {
                                   e({0x05, 0x38, 1, 2}, Bytes{0, 0, 2, 1}, Bytes{0, 0, 0, 4}),
                                   e({0, 0, 0, 0}),
                                   e({0, 0, 2, 0}),
                                   e({0, 0, 3, 0}),
                                   e({0, 0, 0, 0}, std::nullopt, Bytes{0, 0, 1, 0}),
                               },
                               2)});
    // The six cell formats are traced one by one in CellFormatsNeverFailButReportTheirProblems.
    d.kind(8, {property_record(8, 0,
                               {
                                   e({0, 2}, Bytes{0x01, 3, 1, 0x10}, Bytes{0, 0, 0, 0x01}),
                                   e({0, 0}),
                                   e({0, 0}, Bytes{0, 0, 0, 5}),
                                   e({0, 9}, Bytes{0x02, 3, 1, 7}),
                                   e({0, 0}, Bytes{0x00, 0, 9, 0}),
                                   e({0, 0}, Bytes{0x03, 0, 0, 9}),
                               },
                               2)});
    return d.open();
}

// The static builds the document once per process, and read_properties keeps its result on that
// document. Every test therefore shares one Properties object, and a failed read is reported
// through EXPECT_TRUE.
const props::Properties& styled() {
    static const auto document = styled_document();
    const auto& p = props::read_properties(*document);
    EXPECT_TRUE(p) << p.error().fmt();
    return p.value();
}

// The fields follow BorderSide order: colour (nullopt where the colour index is 0), width and
// style.
props::BorderSide side(std::optional<Rgb> c, std::uint8_t w, std::uint8_t s) { return {c, w, s}; }

TEST(Properties, ColourPairsResolveBothColoursInOrder) {
    struct Case {
        std::uint16_t index;
        props::ColourPair pair;
        const char* error;
    };
    // Index 0 is the default empty pair. Other indexes count the four kind-2 entries from 1, so 5
    // is one past the last and 0xFFFF is far past it.
    const Case cases[] = {
        {0, {}, nullptr},
        {1, {c1, c2}, nullptr},
        {2, {c3, std::nullopt}, nullptr},
        {3, {}, "damaged file: kind-1 index past the last colour"},  // text index from A0 high byte
        {4, {}, "damaged file: kind-1 index past the last colour"},  // background index from B0 high byte
        {5, {}, "damaged file: kind-2 index past the last pair"},
        {0xFFFF, {}, "damaged file: kind-2 index past the last pair"},
    };
    for (const auto& c : cases) {
        auto r = props::colour(styled(), c.index);
        // A null error text means the pair must resolve to the expected colours.
        if (c.error) {
            EXPECT_EQ(text_of(r), c.error) << c.index;
        } else {
            ASSERT_TRUE(r) << c.index << ": " << r.error().fmt();
            EXPECT_EQ(*r, c.pair) << c.index;
        }
    }
}

TEST(Properties, MarginsPaddingAndBordersFillAbsentValues) {
    const auto& p = styled();
    using M = std::array<std::uint8_t, 8>;
    // Index 0 gives all zeros, and index 4 is one past the three kind-3 entries.
    const std::pair<std::uint16_t, M> margins[] = {
        {0, M{}},
        {1, M{1, 7, 2, 3, 4, 5, 6, 8}},  // A0 is not read
        {2, M{0, 9, 0, 9, 0, 0, 0, 0}},  // only V3 repeats M1
        {3, M{0, 9, 0, 9, 1, 2, 3, 4}},
    };
    for (const auto& [index, values] : margins) {
        // margins and padding work on the kind's decoded entry list alone. borders needs the whole
        // Properties because it also resolves colours.
        auto r = props::margins(p.entries[3], index);
        ASSERT_TRUE(r) << index;
        EXPECT_EQ(r->values, values) << index;
    }
    EXPECT_EQ(text_of(props::margins(p.entries[3], 4)), "damaged file: kind-3 index past the last margins");

    // Index 0 gives zeros, and indexes 1 to 4 follow the side rules of the kind-4 entries.
    const std::pair<std::uint16_t, props::Padding> paddings[] = {
        {0, {0, 0, 0, 0}}, {1, {5, 5, 5, 5}}, {2, {5, 6, 5, 6}}, {3, {5, 6, 7, 8}}, {4, {5, 5, 7, 8}},
    };
    for (const auto& [index, expected] : paddings) {
        auto r = props::padding(p.entries[4], index);
        ASSERT_TRUE(r) << index;
        EXPECT_EQ(*r, expected) << index;
    }
    EXPECT_EQ(text_of(props::padding(p.entries[4], 5)), "damaged file: kind-4 index past the last padding");

    // Index 1 has no columns, so all sides copy side 0. Index 2 has every column, and its side 3
    // has colour 0.
    const std::pair<std::uint16_t, props::Borders> borders[] = {
        {0, props::Borders{}},
        {1, {side(c2, 3, 4), side(c2, 3, 4), side(c2, 3, 4), side(c2, 3, 4)}},
        {2, {side(c1, 3, 4), side(c2, 5, 8), side(c3, 6, 9), side(std::nullopt, 7, 10)}},
    };
    for (const auto& [index, expected] : borders) {
        auto r = props::borders(p, index);
        ASSERT_TRUE(r) << index << ": " << r.error().fmt();
        EXPECT_EQ(*r, expected) << index;
    }
    // Side 2 reads 01 00 big-endian (256); side 0 reads M1 low and A1 high (256).
    EXPECT_EQ(text_of(props::borders(p, 3)), "damaged file: kind-1 index past the last colour");
    EXPECT_EQ(text_of(props::borders(p, 4)), "damaged file: kind-1 index past the last colour");
    // Index 5 is one past the four kind-5 entries.
    EXPECT_EQ(text_of(props::borders(p, 5)), "damaged file: kind-5 index past the last borders");
}

TEST(Properties, BlockAndTextStylesResolveOrStayInvalidAtTheirPlace) {
    const auto& p = styled();
    // The list holds the default style at 0 plus one style per kind-6 entry, and invalid styles
    // keep their place so indexes still line up.
    ASSERT_EQ(p.block_styles.size(), 6u);
    EXPECT_EQ(p.block_styles[0], props::BlockStyle{});

    // bs1 traces entry 1. Main {2, 0x09, 1, 1} gives alignment 2, flags 0x09 (bit 0 set), colour
    // pair 1 and margins 1. A {2, 3, 20, 0xFB} gives borders 2, padding 3, row height 20 and
    // indent -5, with 0xFB read as signed. C {1, 2, 0, 3} gives rule width 0x0102 and rule size 3.
    props::BlockStyle bs1;
    bs1.colours = {c1, c2};
    bs1.margins.values = {1, 7, 2, 3, 4, 5, 6, 8};
    bs1.borders = {side(c1, 3, 4), side(c2, 5, 8), side(c3, 6, 9), side(std::nullopt, 7, 10)};
    bs1.padding = {5, 6, 7, 8};
    bs1.alignment = 2;
    bs1.block_flags = 0x09;
    bs1.block_flag0 = true;
    bs1.row_height = 20;
    bs1.first_line_indent = -5;
    bs1.rule_width = 0x0102;
    bs1.rule_size = 3;
    EXPECT_EQ(p.block_styles[1], bs1);
    // Styles 2, 3 and 5 fail on alignment, borders and colour and stay invalid. Style 4 is valid
    // and keeps its alignment 1.
    const bool block_valid[] = {true, true, false, false, true, false};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p.block_styles[i].valid, block_valid[i]) << i;
    EXPECT_EQ(p.block_styles[4].alignment, 1);

    ASSERT_EQ(p.text_styles.size(), 6u);
    // ts1 traces text style 1. Main bytes 2 and 3 name font 1 (family 2, size 14) and colour pair
    // 2. A2 and A3 name margins 2 and borders 1, and B3 names padding 4.
    props::TextStyle ts1;
    ts1.font_family = 2;
    ts1.font_flag = true;
    ts1.font_size = 14;
    ts1.italic = ts1.bold = true;
    ts1.strike_through = ts1.subscript = ts1.superscript = true;
    ts1.colours = {c3, std::nullopt};
    ts1.margins.values = {0, 9, 0, 9, 0, 0, 0, 0};
    ts1.borders = {side(c2, 3, 4), side(c2, 3, 4), side(c2, 3, 4), side(c2, 3, 4)};
    ts1.padding = {5, 5, 7, 8};
    EXPECT_EQ(p.text_styles[1], ts1);
    EXPECT_EQ(p.text_styles[2], props::TextStyle{});  // font index 0: family 0, size 0, valid
    // Text styles 3, 4 and 5 fail. Style 2 is all zero and still valid.
    const bool text_valid[] = {true, true, true, false, false, false};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p.text_styles[i].valid, text_valid[i]) << i;

    struct Want {
        ProblemStage stage;
        std::uint8_t kind;
        std::uint32_t number;
        const char* text;
    };
    // Problems come in directory order (kind 6 before kind 7) and then by entry number. Number is
    // the 1-based style index, and each text names the lookup that failed.
    const Want want[] = {
        {ProblemStage::Entry, 6, 2, "damaged file: kind-6 alignment"},
        {ProblemStage::Entry, 6, 3, "damaged file: kind-5 index past the last borders"},
        {ProblemStage::Entry, 6, 5, "damaged file: kind-1 index past the last colour"},
        {ProblemStage::Entry, 7, 3, "damaged file: kind-0 font family"},
        {ProblemStage::Entry, 7, 4, "damaged file: kind-0 index past the last font"},
        {ProblemStage::Entry, 7, 5, "damaged file: kind-4 index past the last padding"},  // B2 B3 big-endian
    };
    ASSERT_EQ(p.problems.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(p.problems[i].stage, want[i].stage) << i;
        EXPECT_EQ(p.problems[i].kind, want[i].kind) << i;
        EXPECT_EQ(p.problems[i].number, want[i].number) << i;
        EXPECT_EQ(p.problems[i].error.fmt(), want[i].text) << i;
    }
}

TEST(Properties, CellFormatsNeverFailButReportTheirProblems) {
    const auto& p = styled();
    // f1 traces entry 1. Main byte 1 names borders 2. A {0x01, 3, 1, 0x10} gives cell flags 1,
    // padding 3, background colour 1 and the width's low byte, and B3 0x01 is its high byte, so
    // the width is 0x110. With flags 1 the mode is 0.
    props::CellFormat f1;
    f1.borders = {side(c1, 3, 4), side(c2, 5, 8), side(c3, 6, 9), side(std::nullopt, 7, 10)};
    f1.padding = {5, 6, 7, 8};
    f1.background = c1;
    f1.cell_flags = 1;
    f1.width_mode = 0;
    f1.width = 0x110;
    // Entry 3 has only A3 = 5, which gives width 5 with flags 0 and mode 1.
    props::CellFormat f3;
    f3.width = 5;
    f3.width_mode = 1;
    props::CellFormat f4;  // borders failed: width and mode still from the entry
    f4.width = 7;
    f4.width_mode = 2;
    // Entry 5's background colour 9 fails, and the result keeps only mode 2.
    props::CellFormat f5;
    f5.width_mode = 2;
    props::CellFormat f6;  // flags 3 with a width: still mode 2
    f6.cell_flags = 3;
    f6.width = 9;
    f6.width_mode = 2;

    struct Case {
        const props::Properties* props;
        std::uint32_t index;
        props::CellFormat format;
        const char* problem;
    };
    // A null Properties gives the default format without a problem. Indexes past the six entries
    // are reported, and 0x10000 shows the index is not cut to 16 bits.
    const Case cases[] = {
        {&p, 0, {}, nullptr},
        {nullptr, 1, {}, nullptr},
        {&p, 1, f1, nullptr},
        {&p, 2, {}, nullptr},
        {&p, 3, f3, nullptr},
        {&p, 4, f4, "damaged file: kind-5 index past the last borders"},
        {&p, 5, f5, "damaged file: kind-1 index past the last colour"},
        {&p, 6, f6, nullptr},
        {&p, 7, {}, "damaged file: kind-8 index past the last cell format"},
        {&p, 0x10000, {}, "damaged file: kind-8 index past the last cell format"},
        {&p, 0x10001, {}, "damaged file: kind-8 index past the last cell format"},  // not index 1 in 16 bits
    };
    for (const auto& c : cases) {
        // Each case gets a fresh vector, so its size counts only the problems that this call
        // appended.
        std::vector<FormatError> problems;
        EXPECT_EQ(props::cell_format(c.props, c.index, problems), c.format) << c.index;
        if (c.problem) {
            ASSERT_EQ(problems.size(), 1u) << c.index;
            EXPECT_EQ(problems[0].fmt(), c.problem) << c.index;
        } else {
            EXPECT_TRUE(problems.empty()) << c.index;
        }
    }
}

TEST(Properties, BlockStyleAtTakesTheLastRowAtOrBeforeTheOffset) {
    const auto& p = styled();
    // A row maps a text offset (key) to a block style index (value).
    auto row = [](std::uint32_t key, std::uint32_t value) {
        qr::read::tables::TableRow r;
        r.key = key;
        r.value = value;
        return r;
    };
    // Style 99 is past the six styles, and style 0 is the default, so rows 40 and 50 both give
    // alignment 0.
    const std::vector<qr::read::tables::TableRow> rows = {row(10, 1), row(20, 4), row(30, 2), row(40, 99), row(50, 0)};
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {
        // offset, expected alignment (style 1 right, style 4 centre, others 0)
        {0, 0}, {9, 0}, {10, 2}, {19, 2}, {20, 1}, {29, 1}, {30, 0}, {45, 0}, {50, 0}, {0xFFFFFFFF, 0},
    };
    for (auto [offset, alignment] : cases) {
        EXPECT_EQ(props::block_style_at(rows, p, offset).alignment, alignment) << offset;
    }
    // Between rows 10 and 20, the result equals stored style 1 in every field.
    EXPECT_EQ(props::block_style_at(rows, p, 12), p.block_styles[1]);
    EXPECT_EQ(props::block_style_at(rows, p, 35), props::BlockStyle{});  // invalid style 2
    EXPECT_EQ(props::block_style_at(rows, p, 41), props::BlockStyle{});  // past the list
    // With no rows, every offset gives the default style.
    EXPECT_EQ(props::block_style_at({}, p, 41), props::BlockStyle{});
}

TEST(PropertyDirectory, FailuresOfTheDirectoryAreTheWholeResult) {
    // The directory lists kinds 1 and 11, and each case damages its own copy.
    const Bytes good = property_directory({{1, {4}, 2, 0}, {11, {6, 6}, 3, 0}});
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        const char* error;
    };
    // Byte 1 is checked as the record tag, and bytes 4 and 7 must hold their header values.
    // Raising byte 6, the announced count, to 3 past the two listed entries reads as a truncation.
    const Case cases[] = {
        {"seven bytes", [](Bytes& b) { b.resize(7); }, "truncated file: 04 06 directory"},
        {"tag", [](Bytes& b) { b[1] = 0x01; }, "damaged file: not a 04 06 record"},
        {"byte 4", [](Bytes& b) { b[4] = 5; }, "damaged file: 04 06 header"},
        {"byte 7", [](Bytes& b) { b[7] = 9; }, "damaged file: 04 06 header"},
        {"more announced", [](Bytes& b) { b[6] = 3; }, "truncated file: 04 06 directory"},
        {"widths cut", [](Bytes& b) { b.pop_back(); b.pop_back(); }, "truncated file: 04 06 directory"},
    };
    for (const auto& c : cases) {
        VazirDb db;
        Bytes dir = good;
        c.edit(dir);
        db.record0.property_directory = db.add(dir);
        auto document = open(db);
        // A damaged directory makes the whole read_properties result an error rather than a listed
        // problem.
        EXPECT_EQ(text_of(props::read_properties(*document)), c.error) << c.name;
    }
    VazirDb db;
    // No record 77 exists in the database.
    db.record0.property_directory = 77;
    EXPECT_EQ(text_of(props::read_properties(*open(db))), "damaged file: 04 06 past the last record");
}

TEST(PropertyDirectory, ReadsEveryEntryThatFits) {
    struct Case {
        const char* name;
        Bytes dir;
        std::vector<std::uint8_t> kinds;
    };
    // The widths {2, 2, 1} leave the second entry with an odd length, and pop_back removes the
    // byte that property_directory put after them. The entry is still read.
    Bytes no_last_pad = property_directory({{11, {6, 6}, 0, 0}, {2, {2, 2, 1}, 0, 0}});
    no_last_pad.pop_back();
    // An announced count of 0 yields no entries although one is present.
    const Case cases[] = {
        {"none", property_directory({}), {}},
        {"announced 0", property_directory({{1, {4}, 0, 0}}, 0), {}},
        // Byte 6 holds the low byte of the count: it is a lower bound.
        {"announced fewer", property_directory({{1, {4}, 0, 0}, {9, {4}, 0, 0}, {3, {2, 4, 4}, 0, 0}}, 1), {1, 9, 3}},
        {"last pad missing", no_last_pad, {11, 2}},
    };
    for (const auto& c : cases) {
        VazirDb db;
        db.record0.property_directory = db.add(c.dir);
        auto document = open(db);
        const auto& p = props::read_properties(*document);
        ASSERT_TRUE(p) << c.name << ": " << p.error().fmt();
        std::vector<std::uint8_t> kinds;
        // Kinds come out in listing order.
        for (const auto& entry : p->directory) kinds.push_back(entry.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
    // The writer's entries for the table instances and the fonts.
    VazirDb db;
    db.add(property_directory({}));
    // This is the header as the writer produces it, with count 2 at byte 6, followed by its two
    // entries.
    Bytes b = {0x04, 0x06, 0, 0, 4, 0, 2, 8};
    // In the table-instances entry, 0x19 is first record 25, 0x01 is the record count, and 0x06
    // 0x06 are its two widths.
    put_bytes(b, Bytes{0x0B, 0x01, 0x02, 0x00, 0x00, 0x19, 0x00, 0x01, 0x06, 0x06});
    // The second entry has first record 3, count 1 and a single width 2, followed by one more
    // byte.
    put_bytes(b, Bytes{0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02, 0x00});
    db.record0.property_directory = db.add(b);
    auto document = open(db);
    const auto& p = props::read_properties(*document);
    ASSERT_TRUE(p);
    // find returns the first directory entry of the kind, or null.
    const auto* instances = p->find(props::kTableInstancesKind);
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(instances->widths, (std::vector<std::uint8_t>{6, 6}));
    EXPECT_EQ(instances->first_record, 25);
    EXPECT_EQ(instances->record_count, 1);
    EXPECT_EQ(p->directory[1].widths, (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(p->directory[1].first_record, 3);
}

TEST(PropertyDirectory, NoDirectoryStillHasTheDefaultStyles) {
    VazirDb db;
    // Nothing sets a directory record. The read still succeeds, with only the default style in
    // each list and every kind empty.
    auto document = open(db);
    const auto& p = props::read_properties(*document);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->block_styles.size(), 1u);
    EXPECT_EQ(p->text_styles.size(), 1u);
    EXPECT_TRUE(p->block_styles[0].valid);
    EXPECT_EQ(text_of(props::colour(*p, 1)), "damaged file: kind-2 index past the last pair");
    for (std::uint8_t k = 0; k < props::kKindCount; ++k) EXPECT_EQ(p->count(k), 0u);
}

TEST(PropertyRecords, AFailingRecordEndsOnlyItsKind) {
    // This is the kind's first record, with entries numbered 0 and 1.
    const Bytes two_colours = property_record(1, 0, {e({0, 1, 1, 1}), e({0, 2, 2, 2})}, 0);
    struct Case {
        const char* name;
        Bytes second;      // the kind's second record
        const char* error;
    };
    // edited builds the good second record, numbered from 2, and applies one byte edit to it.
    auto edited = [&](std::function<void(Bytes&)> f) {
        Bytes b = property_record(1, 2, {e({0, 3, 3, 3})}, 0);
        f(b);
        return b;
    };
    // Byte 1 is the tag, byte 4 the header length and byte 5 the kind. The u16 at offset 8 is the
    // last entry number, set here to 1, below the first number 2.
    const Case cases[] = {
        {"good", property_record(1, 2, {e({0, 3, 3, 3})}, 0), nullptr},
        {"short", Bytes{0x04, 0x01, 0, 0, 6, 1, 0, 2, 0}, "truncated file: 04 01 property record"},
        {"tag", edited([](Bytes& b) { b[1] = 0x02; }), "damaged file: not a 04 01 record"},
        {"header length", edited([](Bytes& b) { b[4] = 7; }), "damaged file: 04 01 header length"},
        {"kind 9", edited([](Bytes& b) { b[5] = 9; }), "unsupported document format: 04 01 property kind past 8"},
        {"last before first", edited([](Bytes& b) { set_u16(b, 8, 1); }),
         "damaged file: 04 01 last entry before the first"},
        {"main array cut", edited([](Bytes& b) { b.pop_back(); }), "truncated file: 04 01 property record"},
        {"other kind", property_record(4, 2, {e({0, 3})}, 2), "damaged file: 04 01 records of the 04 06 out of order"},
        {"numbering gap", property_record(1, 3, {e({0, 3, 3, 3})}, 0),
         "damaged file: 04 01 records of the 04 06 out of order"},
        {"numbering restarts", property_record(1, 0, {e({0, 3, 3, 3})}, 0),
         "damaged file: 04 01 records of the 04 06 out of order"},
    };
    for (const auto& c : cases) {
        PropDoc d;
        d.kind(4, {property_record(4, 0, {e({0, 5})}, 2)});
        // Kind 1 sits between kinds 4 and 0 with three records. Its third record, numbered 3, is
        // valid on its own and is still dropped once the second record fails.
        const std::uint16_t first = d.kind(1, {two_colours, c.second, property_record(1, 3, {e({0, 4, 4, 4})}, 0)});
        d.kind(0, {property_record(0, 0, {e({1, 12})}, 0)});
        auto document = d.open();
        const auto& p = props::read_properties(*document);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->count(4), 1u) << c.name;
        EXPECT_EQ(p->count(0), 1u) << c.name;  // kinds after the failing one are still read
        if (!c.error) {
            EXPECT_EQ(p->count(1), 4u) << c.name;
            EXPECT_TRUE(p->problems.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(p->count(1), 2u) << c.name;  // the first record's entries remain, later records are not read
        ASSERT_EQ(p->problems.size(), 1u) << c.name;
        EXPECT_EQ(p->problems[0].stage, ProblemStage::Record);
        EXPECT_EQ(p->problems[0].kind, 1);
        // The problem number is the failing record's database number, one after the kind's first
        // record.
        EXPECT_EQ(p->problems[0].number, first + 1u) << c.name;
        EXPECT_EQ(p->problems[0].error.fmt(), c.error) << c.name;
    }
}

TEST(PropertyRecords, ColumnsMustLieInTheRecord) {
    // A kind-4 record with one entry carrying both columns: cut its last column byte,
    // or point column 0 past the end.
    const Bytes good = property_record(4, 0, {e({0, 5}, Bytes{6}, Bytes{7, 8})}, 2);
    // out receives the decoded entries back to back.
    std::vector<std::uint8_t> out;
    auto r = props::decode_property_record(good, out);
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 5, 6, 7, 8}));  // presence bits cleared

    Bytes cut = good;
    cut.pop_back();
    Bytes far = good;
    set_u16(far, 10, 0x0100);
    for (const Bytes& bad : {cut, far}) {
        // A failed decode leaves out as it was, here the single byte 9.
        std::vector<std::uint8_t> unchanged = {9};
        EXPECT_EQ(text_of(props::decode_property_record(bad, unchanged)), "truncated file: 04 01 property record");
        EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{9}));
    }
    // Fonts and colours keep their main entry unchanged, bit 4 included.
    out.clear();
    ASSERT_TRUE(props::decode_property_record(property_record(0, 0, {e({0x13, 9})}, 0), out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x13, 9}));
}

TEST(PropertyRecords, KindListedTwiceOrWithOtherWidths) {
    PropDoc d;
    d.kind(3, {property_record(3, 0, {e({0, 1})}, 2)});
    // The second kind-3 listing is refused, so count(3) stays at the first listing's one entry.
    const std::uint16_t again = d.kind(3, {property_record(3, 0, {e({0, 2}), e({0, 3})}, 2)});
    // The widths {2, 1} differ from property_widths(4), so this listing is refused.
    const std::uint16_t odd = d.kind(4, {property_record(4, 0, {e({0, 5})}, 2)}, Bytes{2, 1});
    d.kind(4, {property_record(4, 0, {e({0, 5})}, 2)});  // a second listing after a refused one is still twice
    // Kind 11 listed twice, with different widths, adds no problem.
    d.kind(11, {}, Bytes{6, 6});
    d.kind(11, {}, Bytes{6, 7});
    auto document = d.open();
    const auto& p = props::read_properties(*document);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count(3), 1u);
    EXPECT_EQ(p->count(4), 0u);
    ASSERT_EQ(p->problems.size(), 3u);
    EXPECT_EQ(p->problems[0].number, again);
    EXPECT_EQ(p->problems[0].error.fmt(), "damaged file: 04 06 kind listed twice");
    EXPECT_EQ(p->problems[1].number, odd);
    EXPECT_EQ(p->problems[1].error.fmt(), "unsupported document format: 04 06 field widths of a property kind");
    EXPECT_EQ(p->problems[2].error.fmt(), "damaged file: 04 06 kind listed twice");
    EXPECT_EQ(p->find(11)->widths, (std::vector<std::uint8_t>{6, 6}));  // the first listing
    // All six listings stay in the directory, refused ones included.
    EXPECT_EQ(p->directory.size(), 6u);
}

TEST(PropertyRecords, TheResultIsBuiltOnceAndKeepsItsFailure) {
    auto document = styled_document();
    // properties stays empty until the first read_properties call.
    EXPECT_FALSE(document->properties.filled());
    const auto& first = props::read_properties(*document);
    EXPECT_TRUE(document->properties.filled());
    // A second call returns the same object, so the result is not rebuilt.
    EXPECT_EQ(&first, &props::read_properties(*document));

    VazirDb db;
    // These are seven bytes, one short of the eight-byte header in the writer's example.
    db.record0.property_directory = db.add(Bytes{0x04, 0x06, 0, 0, 4, 0, 1});
    auto broken = open(db);
    const auto& failed = props::read_properties(*broken);
    EXPECT_EQ(text_of(failed), "truncated file: 04 06 directory");
    // The failed result is cached as well and returned again.
    EXPECT_EQ(&failed, &props::read_properties(*broken));
}

TEST(PropertyRecords, DamagedBytesNeverBreakTheReader) {
    // Flip bytes of a document full of properties: every outcome must be a value
    // whose lists agree with each other.
    const auto original = styled_document();
    const Bytes file(original->image().begin(), original->image().end());
    // Damage starts at record 1's offset, so record 0 stays intact.
    const std::size_t from = static_cast<std::size_t>(original->record_offsets[1]);  // past record 0
    // The fixed seed makes every run flip the same bytes.
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        Bytes f = file;
        // Each round writes six random bytes at offsets in [from, size).
        for (int k = 0; k < 6; ++k) f[from + rng() % (f.size() - from)] = static_cast<std::uint8_t>(rng());
        auto document = doc::classify_document(f);
        if (!document) continue;
        // build_properties runs on the fresh document, and a round is checked only when both
        // classification and building succeed.
        auto p = props::build_properties(**document);
        if (!p) continue;
        for (std::uint8_t kind = 0; kind < props::kKindCount; ++kind) {
            // Each kind's decoded entries have a fixed size, so the list must hold whole entries.
            EXPECT_EQ(p->entries[kind].size() % props::kDecodedSize[kind], 0u);
        }
        // The lists hold one style per kind-6 or kind-7 entry, valid or not, plus the default.
        EXPECT_EQ(p->block_styles.size(), p->count(6) + 1);
        EXPECT_EQ(p->text_styles.size(), p->count(7) + 1);
        std::vector<FormatError> problems;
        // cell_format reports problems instead of failing, so it runs over the first eight indexes
        // only to show nothing breaks.
        for (std::uint32_t i = 0; i < 8; ++i) (void)props::cell_format(&*p, i, problems);
    }
}

}  // namespace
