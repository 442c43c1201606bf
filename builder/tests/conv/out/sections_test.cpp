// The section building over a Converter filled through its own operations:
// its failure table (each refusal before anything reaches the writer, the
// converter left as it was) and a document built, assembled and read back
// by the document reader.
#include "conv/out/sections.h"

#include "../../zuvu/assembly_check.h"
#include "css/cells/paragraph_groups.h"
#include "read/preformatted.h"
#include "read/sections.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using css::builder::BlockRecord;
using css::builder::Converter;
using css::builder::kNone;
using css::builder::LinkRecord;
using css::builder::NameEntry;
using css::builder::TextStyle;
namespace ts = css::builder::text_style;
namespace rd = qr::read;

// Copies the string's bytes into a new vector for append_text.
std::vector<std::uint8_t> v(std::string_view s) { return {s.begin(), s.end()}; }

// A text style whose only nonzero slot is Margins, set to 6. A style with a margin is what makes a
// block a group.
TextStyle margin_style() {
    TextStyle s{};
    s[ts::Margins] = 6;
    return s;
}

// A text style whose only nonzero slot is the preformatted flag.
TextStyle pre_style() {
    TextStyle s{};
    s[ts::Flags] = css::cells::kPreformatted;
    return s;
}

// The lengths are 8, 19 and 17, so the second page starts at 27 and the text ends at 44.
constexpr std::string_view kFirst = "Heading\n";
constexpr std::string_view kPre = "  code\n  more code\n";
constexpr std::string_view kSecond = "The second page.\n";

// Two pages: a heading in a block with a margin, preformatted lines, a second
// page; a link from the heading to the second page. Closed as the final
// flush leaves it: no page open.
struct Sample {
    Converter c;
    std::uint32_t margin = 0;
    std::uint32_t pre = 0;

    // Names are added before start_page looks them up by name, and start_page returns 0 on
    // success. Each append sits between a push and a pop of its style. flush_pending closes the
    // last page. After that, interning the same two styles again yields the indices already given
    // to them.
    Sample() {
        c.add_name("a", NameEntry{});
        c.add_name("b", NameEntry{});
        EXPECT_EQ(c.start_page("a", 1252), 0);
        const TextStyle m = margin_style(), p = pre_style();
        c.push_style(1, &m, nullptr);
        c.append_text(v(kFirst));
        c.pop_style();
        c.push_style(2, &p, nullptr);
        c.append_text(v(kPre));
        c.pop_style();
        EXPECT_EQ(c.start_page("b", 0), 0);
        c.push_style(1, &m, nullptr);
        c.append_text(v(kSecond));
        c.pop_style();
        // Without this final flush the second page would stay open, which the build refuses before
        // anything else.
        c.flush_pending();
        margin = c.intern_text_style(m);
        pre = c.intern_text_style(p);
        const auto second = static_cast<std::uint32_t>(kFirst.size() + kPre.size());
        const auto end = static_cast<std::uint32_t>(second + kSecond.size());
        c.blocks = {
            {20, 0, static_cast<std::uint32_t>(kFirst.size()), margin, 0, 0},
            {-1, second, end, margin, 0, 0},
        };
        // As the final flush resolves it: to the start of page b.
        c.links.push_back({1, kNone, kNone, 0, 0, 7, second});
    }

    // Gives the text position where page b starts: 8 + 19 = 27.
    std::uint32_t second() const { return static_cast<std::uint32_t>(kFirst.size() + kPre.size()); }
};

struct Outcome {
    bool ok = false;
    std::string label;  // a refusal's label, empty for a status
    std::uint32_t status = 0;
};

// The defaults are no table options, the image option word 0x866, and the real outer steps. A
// failure comes back either as a refusal label or as a status code, never both.
Outcome build(Converter& c, std::uint32_t table_options = 0, std::uint32_t image_options = 0x866,
              css::cells::OuterSteps steps = conv::out::outer_steps()) {
    // The text is copied before the build so a failure can be checked to leave it unchanged.
    const std::vector<std::uint8_t> before = c.page_text;
    auto r = css::cells::build_sections(c, table_options, image_options, steps);
    Outcome o;
    o.ok = r.ok();
    if (!r) {
        if (r.error().is_refusal())
            o.label = r.error().refusal().label;
        else
            o.status = r.error().status_code();
        // A failure leaves the converter's text where it was.
        EXPECT_EQ(c.page_text, before);
    }
    return o;
}

// Each case damages a fresh Sample and must be refused with either the given label or the given
// status code. The first case shows that an open page is reported ahead of every other fault.
TEST(Sections, FailureTable) {
    struct Case {
        std::string name;
        std::function<void(Sample&)> damage;
        std::uint32_t table_options = 0;
        std::string label;
        std::uint32_t status = 0;
    };
    const std::vector<Case> cases = {
        {"a page still open, whatever else is wrong",
         [](Sample& s) {
             s.c.page.open_page = 0;
             s.c.text_runs.push_back({1, 999});
             s.c.tables_opened = 1;
         },
         8, std::string(css::cells::kLabelOpenPage)},
        {"a run whose style is past the list",
         [](Sample& s) {
             s.c.text_runs.push_back({40, 999});
         },
         0, "", 0x80000000u},
        {"a block run whose style is past the list",
         [](Sample& s) {
             s.c.block_runs.push_back({40, 999});
         },
         0, "", 0x80000000u},
        {"tables with UnfoldFullPageTables", [](Sample& s) { s.c.tables_opened = 1; }, 0xE,
         std::string(css::cells::kLabelTableOptions)},
        {"tables with UseMaximumBottomReach", [](Sample& s) { s.c.tables_opened = 1; }, 0x6,
         std::string(css::cells::kLabelTableOptions)},
        {"tables with UseMinimumDepth", [](Sample& s) { s.c.tables_opened = 1; }, 0x2,
         std::string(css::cells::kLabelTableOptions)},
        {"a table opened without its record in the stream", [](Sample& s) { s.c.tables_opened = 1; }, 0, "",
         0xFFFFFFFFu},
        {"a group walk out of step", [](Sample& s) { s.c.blocks[0].depth = 1; }, 0, "", 0x80000000u},
        {"two groups of one depth starting together", [](Sample& s) { s.c.blocks[1].start = 0; }, 0,
         std::string(css::cells::kLabelGroups)},
        {"two preformatted stretches starting together",
         [](Sample& s) {
             // Two pre runs at the start of the last run open two preformatted stretches at the
             // same position.
             const std::uint32_t at = s.c.text_runs.back().start;
             s.c.text_runs.push_back({at, s.pre});
             s.c.text_runs.push_back({at, s.pre});
         },
         0, std::string(css::cells::kLabelPreItems)},
        {"a link never resolved", [](Sample& s) { s.c.links[0].resolved = kNone; }, 0, "link table"},
        {"a page that starts where the one before does",
         [](Sample& s) { s.c.pages[1].text_start = s.c.pages[0].text_start; }, 0, "page records"},
    };
    // A new Sample is built for each case, so one case's damage never reaches the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Sample s;
        k.damage(s);
        const Outcome o = build(s.c, k.table_options);
        ASSERT_FALSE(o.ok);
        EXPECT_EQ(o.label, k.label);
        EXPECT_EQ(o.status, k.status);
    }
}

// The 256 styles differ only in their Width byte, and each is used by one run. The runs alternate
// between positions 40 and 41, inside the 44-byte text, so every style counts as used.
TEST(Sections, TooManyKindsIsRefused) {
    // 256 distinct used text styles: one category past 255 kinds.
    Sample s;
    for (int i = 0; i < 256; ++i) {
        TextStyle t = margin_style();
        t[ts::Width] = static_cast<std::uint8_t>(i);
        t[ts::Width + 1] = 1;
        s.c.text_styles.push_back(t);
        s.c.text_runs.push_back(
            {static_cast<std::uint32_t>(40 + i % 2), static_cast<std::uint32_t>(s.c.text_styles.size() - 1)});
    }
    const Outcome o = build(s.c);
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.label, css::cells::kLabelKinds);
}

TEST(Sections, OptionWordsOnlyMatterWithTablesAndPictures) {
    // No table: any table option word; no picture: any image option word.
    for (const std::uint32_t table : {0u, 0x2u, 0xEu, 0xFFFFFFFFu})
        for (const std::uint32_t image : {0u, 0x866u, 0x7F80u}) {
            Sample s;
            EXPECT_TRUE(build(s.c, table, image).ok) << table << " " << image;
        }
    // Tables with nothing laid out pass the option checks whatever the other bits say,
    // and the empty class records still assemble.
    Sample s;
    s.c.tables_opened = 1;
    // Option word 0xF is refused in the failure table once a table is open. Here it passes because
    // nothing is laid out.
    auto built = conv::out::build_sections(s.c, 0xF, 0x866);
    ASSERT_TRUE(built.ok());
    ASSERT_TRUE(built->input.cell_layout);
    // Assembles with empty other inputs, so only the built sections go into the records that the
    // reader must then open.
    auto assembled = zuvu::assemble(built->input, {}, 0, {}, {});
    ASSERT_TRUE(assembled.ok());
    std::string error;
    EXPECT_TRUE(assemblycheck::open(assembled->records, error)) << error;
}

// Setting flags to 2 gives page 0 state 1 while page 1 keeps state 0. With one page each, the tie
// keeps state 1 first, so the classes are {1, 0}.
TEST(Sections, ClassOrderCrossCheck) {
    Sample s;
    // Equal counts keep the order of first appearance: state 1 before state 0.
    s.c.pages[0].flags = 2;
    auto built = conv::out::build_sections(s.c, 0, 0x866);
    ASSERT_TRUE(built.ok());
    ASSERT_EQ(built->input.pages.size(), 2u);
    EXPECT_EQ(built->input.pages[0].state, 1);
    EXPECT_EQ(css::cells::order_kinds(built->input.pages).class_values, (std::vector<std::uint8_t>{1, 0}));

    // A rank sort that disagrees is refused.
    Sample t;
    css::cells::OuterSteps steps = conv::out::outer_steps();
    // The replaced step flips the last page's class index. The rank result then disagrees with
    // order_kinds, and page_classes refuses it.
    steps.page_tables = [](std::span<const zuvu::PageEntry> pages) {
        css::cells::PageTables wrong = css::cells::order_kinds(pages);
        wrong.page_classes.back() ^= 1;
        return wrong;
    };
    const Outcome o = build(t.c, 0, 0x866, steps);
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.label, css::cells::kLabelPageClasses);
}

TEST(Sections, ImageRecordNumbersAndDepths) {
    // The first image record is 1 plus the number of 32768-byte blocks the length needs, rounded
    // up. For example, 32769 needs two blocks and gives 3.
    const std::pair<std::uint32_t, std::uint32_t> records[] = {{0, 1}, {1, 2}, {32768, 2}, {32769, 3}, {65536, 3}};
    for (const auto& [length, first] : records) EXPECT_EQ(css::cells::first_image_record(length), first) << length;
    // Exactly one of the bits 0x80 to 0x800 must be set, and image_depth returns that bit whatever
    // else is set, such as 0x7066 here. No such bit (0, 0x66), two of them (0x880) or four (0xF80)
    // are refused.
    for (const std::uint32_t one : {0x80u, 0x100u, 0x200u, 0x400u, 0x800u}) {
        auto d = css::cells::image_depth(one | 0x7066);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.value(), one);
    }
    for (const std::uint32_t bad : {0x0u, 0x66u, 0x880u, 0xF80u}) {
        auto d = css::cells::image_depth(bad);
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error().refusal().label, css::cells::kLabelImageOptions);
    }
}

TEST(Sections, BuiltDocumentReadsBack) {
    Sample s;
    const std::vector<std::uint8_t> text = s.c.page_text;
    auto built = conv::out::build_sections(s.c, 0, 0x866);
    ASSERT_TRUE(built.ok()) << built.error().refusal().text;
    EXPECT_FALSE(built->warning);
    const zuvu::WriterInput& in = built->input;
    EXPECT_EQ(in.text, text);
    // build_sections moves page_text into its input, leaving the converter's own text empty.
    EXPECT_TRUE(s.c.page_text.empty());  // moved, not copied

    auto assembled = zuvu::assemble(in, {}, 0, {}, {});
    ASSERT_TRUE(assembled.ok());
    std::string error;
    const auto doc = assemblycheck::open(assembled->records, error);
    ASSERT_TRUE(doc) << error;

    std::vector<std::uint8_t> back;
    // Reads the whole text range back and expects exactly the bytes written.
    ASSERT_TRUE(rd::page::text_blocks(*doc, 0, static_cast<std::uint32_t>(text.size()), back));
    EXPECT_EQ(back, text);
    const auto& starts = rd::page::page_starts(*doc);
    ASSERT_TRUE(starts.ok());
    EXPECT_EQ(starts.value(), (std::vector<std::uint32_t>{0, s.second()}));

    // Both blocks with a margin are groups of depth 0, their style a kind.
    auto groups = rd::tables::group_table(*doc, rd::tables::WhichGroupRecord::First, 0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->rows.size(), 2u);
    EXPECT_EQ(groups->rows[0].key, 0u);
    EXPECT_EQ(groups->rows[1].key, s.second());
    EXPECT_NE(groups->rows[0].value, 0u);

    // The link from the heading leads to the second page.
    auto links = rd::tables::section_table(*doc, 5, 0, 0xFFFFFFFF);
    ASSERT_TRUE(links.ok());
    ASSERT_EQ(links->rows.size(), 1u);
    EXPECT_EQ(links->rows[0].key, 0u);

    // The preformatted lines are one pre item.
    auto pre = rd::page::preformatted_blocks(*doc, 0, 0xFFFFFFFF);
    ASSERT_TRUE(pre.ok());
    ASSERT_EQ(pre->size(), 1u);
    // The pre item runs from the end of the heading, at 8, to the start of page b, at 27.
    EXPECT_EQ((*pre)[0].start, kFirst.size());
    EXPECT_EQ((*pre)[0].end, s.second());

    const auto& props = rd::props::read_properties(*doc);
    ASSERT_TRUE(props.ok());
    EXPECT_TRUE(props->problems.empty());
}

}  // namespace

namespace {

// Writes v little-endian at offset at. The vector must already hold at + 4 bytes.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// By default a plan is a 2 × 2 picture with 3 planes, 12 samples, a correct size field and all
// samples present.
struct PicturePlan {
    std::uint32_t width = 2, height = 2, planes = 3;
    std::uint32_t header_word = 0;
    std::uint32_t flags = 0;
    std::int64_t size_delta = 0;  // added to the exact size field
    bool samples = true;          // false: the store stops after the header
};

// Appends one stored picture; its samples count up from `seed`.
void add_picture(std::vector<std::uint8_t>& store, const PicturePlan& p, std::uint8_t seed) {
    // The sample count is taken in 64 bits so that a large width × height × planes cannot wrap.
    const std::uint64_t n = std::uint64_t{p.width} * p.height * p.planes;
    const std::size_t at = store.size();
    // Each picture is a 40-byte zeroed head followed by its samples. Without samples, only the
    // head is added, so the store ends early.
    store.resize(at + 40 + (p.samples ? n : 0), 0);
    put32(store, at, 7);
    // The size field is 24 + n plus size_delta, so a delta of -9 makes it too small.
    put32(store, at + 8, static_cast<std::uint32_t>(24 + n + p.size_delta));
    // Byte 12 is read back as the picture's scale, and the word at 36 as its transparent value.
    store[at + 12] = 0x80;
    put32(store, at + 16, p.header_word);
    put32(store, at + 20, p.width);
    put32(store, at + 24, p.height);
    put32(store, at + 28, p.planes);
    put32(store, at + 32, p.flags);
    put32(store, at + 36, 0x102030);
    // Samples count up from seed and wrap at 256.
    if (p.samples)
        for (std::uint64_t i = 0; i < n; ++i) store[at + 40 + i] = static_cast<std::uint8_t>(seed + i);
}

TEST(StoredPictures, ReadInStoreOrder) {
    std::vector<std::uint8_t> store;
    // The first picture takes 40 + 4 = 44 bytes, so the second starts at offset 44.
    add_picture(store, {2, 2, 1}, 0);
    add_picture(store, {1, 3, 3}, 100);
    const auto used = static_cast<std::uint32_t>(store.size());
    auto read = css::cells::stored_pictures(store, used, 2, 0x866);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 2u);
    const css::cells::StoredPicture& grey = (*read)[0];
    EXPECT_EQ(grey.offset, 0u);
    EXPECT_EQ(grey.scale, 0x80);
    EXPECT_EQ(grey.transparent, 0x102030u);
    ASSERT_EQ(grey.planes.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(grey.planes[0].begin(), grey.planes[0].end()),
              (std::vector<std::uint8_t>{0, 1, 2, 3}));
    const css::cells::StoredPicture& colour = (*read)[1];
    EXPECT_EQ(colour.offset, 44u);
    EXPECT_EQ(colour.width, 1u);
    EXPECT_EQ(colour.height, 3u);
    ASSERT_EQ(colour.planes.size(), 3u);
    // Samples are stored plane after plane. With a seed of 100 and 3 samples per plane, plane 2
    // begins at 106.
    EXPECT_EQ(colour.planes[2][0], 106);
}

TEST(StoredPictures, Failures) {
    struct Case {
        std::string name;
        std::vector<PicturePlan> pictures;
        std::uint32_t count;
        std::uint32_t image_options;
        std::string label;
        std::uint32_t status = 0;
    };
    const std::string store_label(css::cells::kLabelImageStore), options(css::cells::kLabelImageOptions);
    // The default plan has a correct size, so each case changes only the one thing its name gives.
    // The last case asks for two pictures from a store that holds one.
    const std::vector<Case> cases = {
        {"no depth bit", {{}}, 1, 0x66, options},
        {"two depth bits", {{}}, 1, 0x180, options},
        {"a lossy level past 1", {{}}, 1, 0x2866, options},
        {"a lossy picture under lossy level 1", {{.flags = 0x8}}, 1, 0x1866, options},
        {"a header word other than 0", {{.header_word = 1}}, 1, 0x866, "", 0x84010005u},
        {"16001 wide", {{.width = 16001, .height = 1, .planes = 1, .samples = false}}, 1, 0x866, "", 0x84010001u},
        {"16001 tall", {{.width = 1, .height = 16001, .planes = 1, .samples = false}}, 1, 0x866, "", 0x84010001u},
        // 16000 × 16000 passes the size check: it is the samples the store lacks.
        {"16000 square", {{.width = 16000, .height = 16000, .planes = 1, .samples = false}}, 1, 0x866, store_label},
        {"two planes", {{.planes = 2}}, 1, 0x866, "", 0x84010006u},
        {"a size field too small", {{.size_delta = -9}}, 1, 0x866, "", 0x84010007u},
        {"more pictures than the store holds", {{}}, 2, 0x866, "", 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> store;
        for (const PicturePlan& p : c.pictures) add_picture(store, p, 0);
        auto read =
            css::cells::stored_pictures(store, static_cast<std::uint32_t>(store.size()), c.count, c.image_options);
        ASSERT_FALSE(read.ok());
        if (c.label.empty()) {
            ASSERT_TRUE(read.error().is_status());
            EXPECT_EQ(read.error().status_code(), c.status);
        } else {
            ASSERT_TRUE(read.error().is_refusal());
            EXPECT_EQ(read.error().refusal().label, c.label);
        }
    }
    // A head cut by the store's end.
    std::vector<std::uint8_t> cut;
    add_picture(cut, {}, 0);
    cut.resize(30);
    auto read = css::cells::stored_pictures(cut, 30, 1, 0x866);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().refusal().label, css::cells::kLabelImageStore);
    // Lossy level 1 takes a picture without the flag.
    std::vector<std::uint8_t> one;
    add_picture(one, {}, 0);
    EXPECT_TRUE(css::cells::stored_pictures(one, static_cast<std::uint32_t>(one.size()), 1, 0x1866).ok());
}

// Uses are {flags, offset} against picture offsets 0, 44 and 300. A use with flag bit 0 on a known
// offset is refused under kLabelSharedPictures; bit 1 alone passes. An offset not among the keys,
// 45 or kNone, gives a status code instead.
TEST(StoredPictures, SharedPictures) {
    using css::cells::PictureUse;
    const std::vector<std::uint32_t> keys = {0, 44, 300};
    EXPECT_TRUE(css::cells::check_shared_pictures(std::vector<PictureUse>{{0x2, 44}, {0x0, 300}}, keys).ok());
    auto found = css::cells::check_shared_pictures(std::vector<PictureUse>{{0x2, 44}, {0x1, 300}}, keys);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().refusal().label, css::cells::kLabelSharedPictures);
    for (const std::uint32_t offset : {45u, kNone}) {
        auto missing = css::cells::check_shared_pictures(std::vector<PictureUse>{{0x1, offset}}, keys);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().status_code(), 0x80000000u);
    }
}

}  // namespace
