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

std::vector<std::uint8_t> v(std::string_view s) { return {s.begin(), s.end()}; }

TextStyle margin_style() {
    TextStyle s{};
    s[ts::Margins] = 6;
    return s;
}

TextStyle pre_style() {
    TextStyle s{};
    s[ts::Flags] = css::cells::kPreformatted;
    return s;
}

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

    std::uint32_t second() const { return static_cast<std::uint32_t>(kFirst.size() + kPre.size()); }
};

struct Outcome {
    bool ok = false;
    std::string label;  // a refusal's label, empty for a status
    std::uint32_t status = 0;
};

Outcome build(Converter& c, std::uint32_t table_options = 0, std::uint32_t image_options = 0x866,
              css::cells::OuterSteps steps = conv::out::outer_steps()) {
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
        {"a run whose style is past the list", [](Sample& s) { s.c.text_runs.push_back({40, 999}); }, 0, "",
         0x80000000u},
        {"a block run whose style is past the list", [](Sample& s) { s.c.block_runs.push_back({40, 999}); }, 0, "",
         0x80000000u},
        {"tables with UnfoldFullPageTables", [](Sample& s) { s.c.tables_opened = 1; }, 0xE,
         std::string(css::cells::kLabelTableOptions)},
        {"tables with UseMaximumBottomReach", [](Sample& s) { s.c.tables_opened = 1; }, 0x6,
         std::string(css::cells::kLabelTableOptions)},
        {"tables with UseMinimumDepth", [](Sample& s) { s.c.tables_opened = 1; }, 0x2,
         std::string(css::cells::kLabelTableOptions)},
        {"tables to lay out", [](Sample& s) { s.c.tables_opened = 1; }, 0, std::string(css::cells::kLabelTables)},
        {"a group walk out of step", [](Sample& s) { s.c.blocks[0].depth = 1; }, 0, "", 0x80000000u},
        {"two groups of one depth starting together",
         [](Sample& s) {
             s.c.blocks[1].start = 0;
         },
         0, std::string(css::cells::kLabelGroups)},
        {"two preformatted stretches starting together",
         [](Sample& s) {
             const std::uint32_t at = s.c.text_runs.back().start;
             s.c.text_runs.push_back({at, s.pre});
             s.c.text_runs.push_back({at, s.pre});
         },
         0, std::string(css::cells::kLabelPreItems)},
        {"a link never resolved", [](Sample& s) { s.c.links[0].resolved = kNone; }, 0, "link table"},
        {"a page that starts where the one before does",
         [](Sample& s) { s.c.pages[1].text_start = s.c.pages[0].text_start; }, 0, "page records"},
    };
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

TEST(Sections, TooManyKindsIsRefused) {
    // 256 distinct used text styles: one category past 255 kinds.
    Sample s;
    for (int i = 0; i < 256; ++i) {
        TextStyle t = margin_style();
        t[ts::Width] = static_cast<std::uint8_t>(i);
        t[ts::Width + 1] = 1;
        s.c.text_styles.push_back(t);
        s.c.text_runs.push_back({static_cast<std::uint32_t>(40 + i % 2), static_cast<std::uint32_t>(s.c.text_styles.size() - 1)});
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
    auto built = conv::out::build_sections(s.c, 0xF, 0x866);
    ASSERT_TRUE(built.ok());
    ASSERT_TRUE(built->input.cell_layout);
    auto assembled = zuvu::assemble(built->input, {}, 0, {}, {});
    ASSERT_TRUE(assembled.ok());
    std::string error;
    EXPECT_TRUE(assemblycheck::open(assembled->records, error)) << error;
}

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
    const std::pair<std::uint32_t, std::uint32_t> records[] = {{0, 1}, {1, 2}, {32768, 2}, {32769, 3}, {65536, 3}};
    for (const auto& [length, first] : records) EXPECT_EQ(css::cells::first_image_record(length), first) << length;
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
    EXPECT_TRUE(s.c.page_text.empty());  // moved, not copied

    auto assembled = zuvu::assemble(in, {}, 0, {}, {});
    ASSERT_TRUE(assembled.ok());
    std::string error;
    const auto doc = assemblycheck::open(assembled->records, error);
    ASSERT_TRUE(doc) << error;

    std::vector<std::uint8_t> back;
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
    EXPECT_EQ((*pre)[0].start, kFirst.size());
    EXPECT_EQ((*pre)[0].end, s.second());

    const auto& props = rd::props::read_properties(*doc);
    ASSERT_TRUE(props.ok());
    EXPECT_TRUE(props->problems.empty());
}

}  // namespace
