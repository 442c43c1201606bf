// The whole assembly: a document using every input the writer takes, read
// back through the document reader; the order of page states and property
// records; every step's store check; the refusals; the same bytes on any run.
#include "zuvu/zuvu.h"

#include "css/cells/instance_records.h"
#include "css/cells/pre_items.h"
#include "css/cells/depths.h"
#include "assembly_check.h"
#include "deflate/deflate.h"
#include "palmdb.h"
#include "read/cells.h"
#include "read/doc.h"
#include "conv/link_names.h"
#include "read/bookmarks.h"
#include "read/image.h"
#include "read/link_names.h"
#include "read/page.h"
#include "read/text_cache.h"
#include "read/preformatted.h"
#include "read/props.h"
#include "read/sections.h"
#include "texts.h"

#include "writer_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using zuvu::Bytes;
using zuvu::Triple;
namespace rd = qr::read;
using writertest::hex;

// Reads a big-endian 16-bit value from b[at] and b[at + 1]; every field of record 0 checked below
// is read this way.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
// Section s's first record number is at byte 140 + 2s of record 0, so section 13's is at 166.
std::uint16_t section_first(const Bytes& r0, std::size_t s) { return be16(r0, 140 + 2 * s); }
// Section s's record count is at byte 176 + 2s of record 0, so section 13's is at 202.
std::uint16_t section_count(const Bytes& r0, std::size_t s) { return be16(r0, 176 + 2 * s); }

// The bytes each of the last two records of an assembled document must hold; the bookmark test
// overwrites the last one before reading back.
const Bytes kClosing{0, 8, 0, 0, 0, 0, 0, 0};
// The property kind that section 7's records are entered under; the section-seven test looks it up
// with props->find and expects it to point at section 7's first record.
constexpr std::uint8_t kPreKind = 10;

// Records written whole, the way an encoder's trace would describe them.
store::StoreTrace whole_records(const std::vector<Bytes>& records) {
    using store::TraceOp;
    // For each record: create it at full size, write everything past its first four bytes at
    // offset 4, seal with the full size and the record's second byte, then close. A trace built
    // this way matches records given whole, which the image step's store check compares against.
    store::StoreTrace t;
    for (const Bytes& r : records) {
        const auto n = static_cast<std::uint32_t>(r.size());
        t.push_back(TraceOp::create_open(n, 0));
        t.push_back(TraceOp::write(4, Bytes(r.begin() + 4, r.end()), 0));
        t.push_back(TraceOp::seal(n, r[1], 0));
        t.push_back(TraceOp::close(0));
    }
    return t;
}

// Holds the writer input together with the plans it was built from, so tests can check what the
// reader returns against them: table plans for cell layouts, pre items for section 7, and image
// table entries.
struct Rich {
    zuvu::WriterInput input;
    std::vector<tablecheck::TablePlan> tables;
    std::vector<css::cells::PreItem> pre;
    std::vector<css::builder::ImageTableEntry> images;
};

// A document with every input the writer takes; `seed` varies the text and runs.
Rich rich_input(std::uint64_t seed, bool with_cells = true) {
    Rich r;
    zuvu::WriterInput& in = r.input;
    testsupport::Rng rng(seed);
    // The text is 3 * 0x8000 + 5000 bytes, so it takes four text records, records 1 to 4. That is
    // why the image records below start at 5.
    in.text = testsupport::prose(3 * 0x8000 + 5000, seed);
    const auto length = static_cast<std::uint32_t>(in.text.size());

    // Five pages use state 1 and three use state 0, so the whole-document test expects state 1 to
    // be class 0.
    const std::uint8_t states[] = {0, 1, 1, 0, 1, 0, 1, 1};
    // Pages start at equal eighths of the text. Because length / 8 rounds down, the last page also
    // takes the remainder.
    for (std::uint32_t p = 0; p < 8; ++p) in.pages.push_back({p * (length / 8), states[p]});

    // Text runs start at 0 and then step by at least 50 bytes, so their positions strictly rise;
    // paragraph runs below do the same with steps of at least 300.
    for (std::uint32_t at = 0; at < length; at += 50 + rng.below(400)) {
        in.text_runs.positions.push_back(at);
        in.text_runs.kinds.push_back(rng.below(40));
    }
    for (std::uint32_t at = 0; at < length; at += 300 + rng.below(3000)) {
        in.paragraph_runs.positions.push_back(at);
        in.paragraph_runs.kinds.push_back(rng.below(9));
    }
    // There are three depths of groups. Depth d starts at 7d and its steps grow with depth. Each
    // entry is (start, length, value), and every entry starts more than 500 bytes before the end
    // of the text.
    for (std::uint32_t depth = 0; depth < 3; ++depth) {
        zuvu::Group g;
        for (std::uint32_t at = depth * 7; at + 500 < length; at += 600 + rng.below(900 * (depth + 1)))
            g.push_back({at, 100 + rng.below(400), rng.below(20)});
        in.paragraph_groups.push_back(std::move(g));
    }

    // Written sorted by kind once links exist: kind 1 before kind 2.
    in.properties = {
        {{hex("00 01")}, 2, {{}, {}}},
        {{hex("00 ff 00 00"), hex("00 80 ff 00")}, 1, {}},
    };

    // Three maps keyed 10 to 12, each with two entries. The encoded block becomes in.maps, and the
    // whole-document test re-runs map_tables on it to get the records it expects in section 17.
    std::vector<zuvu::ImageMap> maps;
    for (std::uint32_t m = 0; m < 3; ++m)
        maps.push_back({10 + m, {{{1, 2, 3 + m, 4}, true, m, 0}, {{5, 6, 7}, false, 0, 2}}});
    auto block = zuvu::encode_maps(maps);
    EXPECT_TRUE(block.ok());
    in.maps = block.value();

    // Every third entry (k % 3 == 2) is kSection4Image + k % 5; the others are 1 + k % 5. So k =
    // 0, 1, 2, 3 give 1, 2, kSection4Image + 2, 4.
    for (std::uint32_t at = 10, k = 0; at < length; at += 97 + rng.below(2000), ++k)
        in.section4.push_back({at, k % 3 == 2 ? zuvu::kSection4Image + k % 5 : 1 + k % 5});

    // "#top" and "end" name targets 1 and 2, and "#nowhere" matches no name. The whole-document
    // test therefore expects the link table to open with {5, 3, 1} and {40, 2, 2} and to leave out
    // the item at 20.
    in.names = {{"top", 1}, {"end", 2}};
    in.link_items = {{5, 3, "#top"}, {20, 4, "#nowhere"}, {40, 2, "end"}};
    // Resolved links start at 100 and leave at least 20 bytes of text after each start; they
    // follow the two resolved items in the link table, in this order.
    for (std::uint32_t at = 100; at + 20 < length; at += 40 + rng.below(60))
        in.resolved_links.push_back({at, 1 + rng.below(15), rng.below(5000)});

    // Merged ranges come back from section 6 as the same (start, length, value) triples, in this
    // order.
    for (std::uint32_t at = 3; at + 100 < length; at += 200 + rng.below(800))
        in.merged_ranges.push_back({at, 1 + rng.below(150), 1 + rng.below(3)});

    // Pre items start at 1000, and each ends at least 100 bytes after its start. Section 7 is
    // built from their tables under kPreKind.
    for (std::uint32_t at = 1000; at + 3000 < length; at += 2000 + rng.below(4000))
        r.pre.push_back({at, at + 100 + rng.below(900), static_cast<std::uint16_t>(rng.below(200)),
                         static_cast<std::uint16_t>(1 + rng.below(40)), static_cast<std::uint8_t>(rng.below(11))});
    in.section7 = zuvu::Section7Records{kPreKind, css::cells::pre_item_tables(r.pre)};

    // Two bitmap records right after the text, which the image table leads to.
    zuvu::ImageRecords images;
    // First record 5 puts the images right after the four text records; the refusal test sets 6
    // and expects the "image records" refusal.
    images.first = 5;
    images.flags = 1;
    images.records = {deflate::frame_record(0x04, Bytes(40, 0x11)), deflate::frame_record(0x04, Bytes(9, 0x22))};
    images.trace = whole_records(images.records);
    in.images = std::move(images);
    // Two image table entries, keys 0 and 1, widths 16 and 17, pointing at the bitmap records 5
    // and 6. The read-back test checks entries[0].first_tile_record == 5 and entries[1].width ==
    // 17.
    for (std::uint32_t i = 0; i < 2; ++i) {
        css::builder::ImageTableEntry e;
        e.key = i;
        e.width = static_cast<std::uint16_t>(16 + i);
        e.height = 8;
        e.first_record = static_cast<std::uint16_t>(5 + i);
        e.tiling = 4;
        r.images.push_back(e);
    }
    in.image_table = css::cells::instance_records(r.images);

    // With with_cells false, cell_layout stays empty. Sections 11 and 12 then stay empty and
    // record 0's field at 134 stays zero, as the section-seven test checks.
    if (with_cells) {
        tablecheck::Recipe recipe;
        // Four tables start at 60000, each 30 past the end of the one before.
        std::uint32_t base = 60000;
        for (int t = 0; t < 4; ++t) {
            r.tables.push_back(tablecheck::make_table(rng, base, recipe));
            base = r.tables.back().end + 30;
        }
        // If cell_state fails, the test records the failure and cell_layout is left unset.
        auto state = assemblycheck::cell_state(r.tables);
        EXPECT_TRUE(state.ok());
        if (state) in.cell_layout = std::move(state.value());
    }
    return r;
}

std::vector<Bytes> assemble_ok(const zuvu::WriterInput& in, const zuvu::AssemblyOptions& opt = {}) {
    // Passes a fixed packed date and empty values for the last two arguments (the fourth takes
    // link-name records in other tests). Identical inputs therefore give identical records.
    auto r = zuvu::assemble(in, opt, docdate::pack({2026, 12, 15, 11, 0, 0}), {}, {});
    // On failure, prints the refusal text when there is one, else "a status". It returns an empty
    // list, which callers stop on with ASSERT_FALSE(empty).
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().is_refusal() ? r.error().refusal().text : "a status");
    return r.ok() ? std::move(r.value().records) : std::vector<Bytes>{};
}

std::shared_ptr<const rd::doc::Document> open(const std::vector<Bytes>& records) {
    std::string error;
    // Reads the records back through assemblycheck::open; on failure the pointer is null and error
    // says why.
    auto doc = assemblycheck::open(records, error);
    EXPECT_TRUE(doc) << error;
    return doc;
}

std::vector<rd::tables::TableRow> rows_of(const rd::doc::Document& doc, std::uint32_t section) {
    // Reads every row of one section's table (positions 0 to 0xFFFFFFFF). On failure it returns no
    // rows, so the callers' size checks fail rather than index past the end.
    auto t = rd::tables::section_table(doc, section, 0, 0xFFFFFFFF);
    EXPECT_TRUE(t.ok()) << section << ": " << (t.ok() ? "" : t.error().fmt());
    return t.ok() ? t.value().rows : std::vector<rd::tables::TableRow>{};
}

// ---- the whole document -------------------------------------------------------------------

TEST(Assembly, EveryInputReadsBack) {
    const Rich rich = rich_input(7);
    const zuvu::WriterInput& in = rich.input;
    const std::vector<Bytes> records = assemble_ok(in);
    ASSERT_FALSE(records.empty());
    zuvu::AssemblyOptions forced;
    // Forcing store mode must give byte-identical records.
    forced.force_store = true;
    EXPECT_EQ(assemble_ok(in, forced), records) << "store mode changes the output";

    const auto doc = open(records);
    ASSERT_TRUE(doc);
    const Bytes& r0 = records[0];
    const auto length = static_cast<std::uint32_t>(in.text.size());

    // The text.
    Bytes text;
    // The text read back over [0, length) must equal the input byte for byte.
    ASSERT_TRUE(rd::page::text_blocks(*doc, 0, length, text).ok());
    EXPECT_TRUE(text == in.text);

    // The image records right after the four text records, in no section.
    EXPECT_EQ(records[5], in.images->records[0]);
    EXPECT_EQ(records[6], in.images->records[1]);

    // Page states: state 1 (five pages) before state 0 (three).
    ASSERT_EQ(section_count(r0, 13), 2u);
    const Bytes& classes = records[section_first(r0, 13) + 1];
    EXPECT_EQ(classes, zuvu::class_record(2, std::vector<Bytes>{hex("06 02 00 00 00 00"), hex("06 00 00 00 00 00")}));
    const auto& starts = rd::page::page_starts(*doc);
    ASSERT_TRUE(starts.ok());
    std::vector<std::uint32_t> want_starts;
    for (const zuvu::PageEntry& p : in.pages) want_starts.push_back(p.text_start);
    EXPECT_EQ(starts.value(), want_starts);
    const auto page_rows = rows_of(*doc, 1);
    ASSERT_EQ(page_rows.size(), in.pages.size());
    // Section 1 holds each page's class index: state-1 pages get class 0 and state-0 pages get
    // class 1.
    for (std::size_t i = 0; i < in.pages.size(); ++i) EXPECT_EQ(page_rows[i].value, in.pages[i].state == 1 ? 0u : 1u);

    // The runs of sections 2 and 3.
    for (const auto& [section, runs] : {std::pair{2u, &in.text_runs}, std::pair{3u, &in.paragraph_runs}}) {
        const auto rows = rows_of(*doc, section);
        ASSERT_EQ(rows.size(), runs->positions.size()) << section;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].key, runs->positions[i]);
            EXPECT_EQ(rows[i].value, runs->kinds[i]);
        }
    }

    // The paragraph groups, depth by depth.
    EXPECT_NE(be16(r0, 132), 0);
    for (std::uint32_t g = 0; g < in.paragraph_groups.size(); ++g) {
        // Reads depth g's group rows through the first group record and compares each row's key,
        // value and end with the input triple.
        const auto t = rd::tables::group_table(*doc, rd::tables::WhichGroupRecord::First, g, 0, 0xFFFFFFFF);
        ASSERT_TRUE(t.ok()) << t.error().fmt();
        const zuvu::Group& want = in.paragraph_groups[g];
        ASSERT_EQ(t->rows.size(), want.size()) << g;
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ((Triple{t->rows[i].key, t->rows[i].value, t->rows[i].end}), want[i]) << g << " " << i;
    }

    // Properties, sorted by kind because the document has links.
    const auto& props = rd::props::read_properties(*doc);
    ASSERT_TRUE(props.ok());
    EXPECT_TRUE(props->problems.empty());
    // The kind 1 item has two values and the kind 2 item one; these counts must come back as 2 and
    // 1.
    EXPECT_EQ(props->count(1), 2u);
    EXPECT_EQ(props->count(2), 1u);
    EXPECT_TRUE(rd::props::colour(*props, 1).ok());

    // Map tables: what the map writer makes of the block.
    const auto maps = zuvu::map_tables(in.maps->bytes, in.maps->first, in.maps->count);
    ASSERT_TRUE(maps.ok());
    ASSERT_EQ(section_count(r0, 17), maps->records.size());
    for (std::size_t i = 0; i < maps->records.size(); ++i) EXPECT_EQ(records[section_first(r0, 17) + i], maps->records[i]);

    // Section 4.
    const auto s4 = rows_of(*doc, 4);
    ASSERT_EQ(s4.size(), in.section4.size());
    for (std::size_t i = 0; i < s4.size(); ++i)
        EXPECT_EQ((zuvu::Section4Entry{s4[i].key, s4[i].value}), in.section4[i]) << i;

    // The link table: the two items that resolve, then the resolved links.
    std::vector<Triple> want_links{{5, 3, 1}, {40, 2, 2}};
    // The link table holds the items that resolve, in input order, followed by the resolved links
    // as given.
    want_links.insert(want_links.end(), in.resolved_links.begin(), in.resolved_links.end());
    const auto links = rows_of(*doc, 5);
    ASSERT_EQ(links.size(), want_links.size());
    for (std::size_t i = 0; i < links.size(); ++i)
        EXPECT_EQ((Triple{links[i].key, links[i].value, links[i].end}), want_links[i]) << i;
    // Assembles again only to read link_entries, which must equal the number of link-table rows.
    auto result = zuvu::assemble(in, {}, 0, {}, {});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->link_entries, want_links.size());

    // Every page decodes over its own stretch of the text, with the links that reach into it.
    for (std::uint32_t p = 0; p < in.pages.size(); ++p) {
        const auto page = rd::page::build_page(doc, p);
        ASSERT_TRUE(page.ok()) << p << ": " << page.error().fmt();
        // A page ends where the next one starts, and the last page at the text length.
        const std::uint32_t end = p + 1 < in.pages.size() ? in.pages[p + 1].text_start : length;
        EXPECT_EQ(page->text_start, in.pages[p].text_start) << p;
        EXPECT_EQ(page->text_end, end) << p;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> want_spans, got_spans;
        // A link belongs to a page when it overlaps [text_start, end): it starts before end and
        // ends after text_start. For example, the link at 5 with length 3 covers 5 to 8, which is
        // on page 0 only.
        for (const Triple& l : want_links)
            if (l.start < end && l.start + l.length > page->text_start) want_spans.emplace_back(l.start, l.start + l.length);
        for (const rd::page::PageLink& l : page->links) got_spans.emplace_back(l.start, l.end);
        EXPECT_EQ(got_spans, want_spans) << p;
    }

    // Merged ranges in section 6.
    const auto merged = rows_of(*doc, 6);
    ASSERT_EQ(merged.size(), in.merged_ranges.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        EXPECT_EQ((Triple{merged[i].key, merged[i].value, merged[i].end}), in.merged_ranges[i]) << i;

    // Pre items, found through section 7.
    const auto blocks = rd::page::preformatted_blocks(*doc, 0, 0xFFFFFFFF);
    ASSERT_TRUE(blocks.ok()) << blocks.error().fmt();
    ASSERT_EQ(blocks->size(), rich.pre.size());
    for (std::size_t i = 0; i < rich.pre.size(); ++i) {
        EXPECT_EQ((*blocks)[i].start, rich.pre[i].start);
        EXPECT_EQ((*blocks)[i].end, rich.pre[i].end);
    }

    // The image table.
    const auto& images = rd::image::read_image_table(*doc);
    EXPECT_FALSE(images.failure.has_value());
    ASSERT_EQ(images.entries.size(), 2u);
    EXPECT_EQ(images.entries[0].first_tile_record, 5);
    EXPECT_EQ(images.entries[1].width, 17);

    // Cell classes, layouts and the second group record.
    EXPECT_NE(section_count(r0, 11), 0u);
    EXPECT_NE(section_count(r0, 12), 0u);
    EXPECT_NE(be16(r0, 134), 0);
    const auto& cells = rd::cells::read_classes(*doc);
    ASSERT_EQ(cells.instances.size(), rich.tables.size());
    // compare returns an empty string when table i reads back as planned, else a description of
    // the difference.
    for (std::size_t i = 0; i < rich.tables.size(); ++i) EXPECT_EQ(tablecheck::compare(*doc, i, rich.tables[i]), "");

    // Sections no step fills, and the closing records.
    for (std::size_t s : {8u, 9u, 10u, 14u, 15u, 16u}) {
        EXPECT_EQ(section_first(r0, s), 0) << s;
        EXPECT_EQ(section_count(r0, s), 0) << s;
    }
    EXPECT_EQ(records[records.size() - 2], kClosing);
    EXPECT_EQ(records.back(), kClosing);
    // Record 0's field at 34 must equal the record count minus one, and the field at 30 the page
    // count.
    EXPECT_EQ(be16(r0, 34), records.size() - 1);
    EXPECT_EQ(be16(r0, 30), in.pages.size());
}

// The driver's part: the link-name records go in as name tables, and the
// bookmark record takes the place of the last closing record. Leaf k of the
// registry is link target 0x40000000 + k.
TEST(Assembly, LinkNamesAndBookmarksReadBack) {
    using Docs = conv::link_names::ExternalDocuments;
    // The four leaves name, in order, other.vz/intro/top, other.vz/intro/end, other.vz/more/x and
    // third.vz/p/a, as the want table below expects.
    Docs reg;
    reg.documents = {{"other.vz", Docs::Lookup::ByName, {{"intro", {"top", "end"}}, {"more", {"x"}}}},
                          {"third.vz", Docs::Lookup::ByName, {{"p", {"a"}}}}};
    reg.groups = {{0, 2, 3}, {1, 1, 1}};
    reg.page_refs = {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}};
    reg.leaf_refs = {{true, 0, 0, 0}, {true, 0, 0, 1}, {true, 0, 1, 0}, {true, 1, 0, 0}};
    auto names = conv::link_names::write_link_names(&reg);
    ASSERT_TRUE(names.ok());
    ASSERT_FALSE(names->empty());

    // No cell layouts are built for this test.
    Rich rich = rich_input(13, false);
    // Adds one more link 30 past the last resolved one, aimed at leaf 2. It is last in the link
    // table, so links.back() must carry that target.
    rich.input.resolved_links.push_back({rich.input.resolved_links.back().start + 30, 2, 0x40000002});
    // The link-name records go in as the fourth argument and come out in section 16.
    auto r = zuvu::assemble(rich.input, {}, 0, *names, {});
    ASSERT_TRUE(r.ok());
    std::vector<Bytes> records = std::move(r->records);
    ASSERT_EQ(records.back(), kClosing);
    // The bookmark record replaces the final closing record. The reader must return bookmarks "A"
    // at 0x10 and "BC" at 0x0203.
    records.back() = Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 'A', 0x00, 'B', 'C',
                           0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x02, 0x03};
    // Section 16's count and record 0's field at 64 both equal the number of name records; the
    // field at 60 stays zero.
    EXPECT_EQ(section_count(records[0], 16), names->size());
    EXPECT_EQ(be16(records[0], 64), names->size());
    EXPECT_EQ(be16(records[0], 60), 0) << "a converted document has no name chunks";

    const auto doc = open(records);
    ASSERT_TRUE(doc);
    const std::string want[4][3] = {
        {"other.vz", "intro", "top"}, {"other.vz", "intro", "end"}, {"other.vz", "more", "x"}, {"third.vz", "p", "a"}};
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Each leaf's target, 0x40000000 + k, must resolve to a named target with all three names
        // set.
        const auto ref = rd::names::link_target_offset(*doc, 0x40000000u + k);
        ASSERT_TRUE(ref.named()) << k;
        const auto& name = ref.named()->name;
        EXPECT_EQ(*name.document, want[k][0]) << k;
        EXPECT_EQ(*name.page, want[k][1]) << k;
        EXPECT_EQ(*name.anchor, want[k][2]) << k;
    }
    const auto links = rows_of(*doc, 5);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.back().end, 0x40000002u);

    const auto& marks = rd::names::bookmarks(*doc);
    ASSERT_TRUE(marks.ok()) << marks.error().fmt();
    EXPECT_EQ(*marks, (std::vector<rd::names::DocumentBookmark>{{"A", 0x10}, {"BC", 0x0203}}));
}

// Section 7 is entered in the section table as well as in the directory:
// the reader finds pre items only through the section.
TEST(Assembly, SectionSevenIsInTheSectionTableAndTheDirectory) {
    const Rich rich = rich_input(3, false);
    const std::vector<Bytes> records = assemble_ok(rich.input);
    ASSERT_FALSE(records.empty());
    const Bytes& r0 = records[0];
    // Section 7's records sit from its first record on, in input order, and equal the records
    // given.
    const std::uint16_t first = section_first(r0, 7);
    ASSERT_EQ(section_count(r0, 7), rich.input.section7->records.size());
    for (std::size_t i = 0; i < rich.input.section7->records.size(); ++i)
        EXPECT_EQ(records[first + i], rich.input.section7->records[i]);
    const auto doc = open(records);
    ASSERT_TRUE(doc);
    const auto& props = rd::props::read_properties(*doc);
    ASSERT_TRUE(props.ok());
    // The kind-10 property entry must point at section 7's first record, which is how the reader
    // finds pre items.
    const auto* entry = props->find(kPreKind);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->first_record, first);
    // Without cell layouts there are no class sections and no second group record.
    EXPECT_EQ(section_count(r0, 11), 0u);
    EXPECT_EQ(section_count(r0, 12), 0u);
    EXPECT_EQ(be16(r0, 134), 0);
}

// ---- order ---------------------------------------------------------------------------------

TEST(Assembly, PageStatesByUse) {
    // Each case gives the state of each page, the states in expected class order, and the class
    // index each page should get.
    struct Case {
        std::vector<std::uint8_t> states;
        std::vector<std::uint8_t> classes;  // states in class order
        std::vector<std::uint32_t> indices;
    };
    // Classes are ordered by how many pages use them. In {0,0,0,1,1,1,1,1}, state 1 (five pages)
    // comes before state 0 (three), so the first three pages get index 1. No pages give no
    // classes.
    const Case cases[] = {
        {{1, 1, 1}, {1}, {0, 0, 0}},
        {{0, 0, 0, 1, 1, 1, 1, 1}, {1, 0}, {1, 1, 1, 0, 0, 0, 0, 0}},
        {{0, 1, 1, 0}, {0, 1}, {0, 1, 1, 0}},  // a tie keeps the state met first
        {{1, 0, 0, 1}, {1, 0}, {0, 1, 1, 0}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<zuvu::PageEntry> pages;
        // Pages start every 10 bytes, and the text is 10n + 1 bytes, so the last page has text
        // too.
        for (std::size_t i = 0; i < c.states.size(); ++i) pages.push_back({static_cast<std::uint32_t>(10 * i), c.states[i]});
        const auto got = zuvu::page_classes(pages);
        EXPECT_EQ(got.states, c.classes);
        EXPECT_EQ(got.classes, c.indices);

        // Section 13 always holds the header and one class record.
        zuvu::WriterInput in;
        in.text = Bytes(10 * c.states.size() + 1, 'x');
        in.pages = pages;
        const auto records = assemble_ok(in);
        ASSERT_FALSE(records.empty());
        ASSERT_EQ(section_count(records[0], 13), 2u);
        const std::uint16_t first = section_first(records[0], 13);
        EXPECT_EQ(records[first], zuvu::header_record(2, static_cast<std::uint16_t>(c.classes.size())));
        EXPECT_EQ(records[first + 1], zuvu::class_record(2, zuvu::page_state_entries(c.classes)));
    }
    // A single state-1 entry has the same bytes as the first class entry in the whole-document
    // test.
    EXPECT_EQ(zuvu::page_state_entries(std::vector<std::uint8_t>{1}), std::vector<Bytes>{hex("06 02 00 00 00 00")});
}

TEST(Assembly, PropertyRecordsSortByKindOnlyWithLinks) {
    zuvu::WriterInput in;
    in.text = Bytes(100, 'a');
    in.pages = {{0, 0}};
    in.properties = {
        {{hex("00 00 00 00 00 00 00 00")}, 3, {}},
        {{hex("00 ff 00 00")}, 1, {}},
        {{hex("00 00 00 01 00 00 00 00")}, 3, {}},
    };
    // Collects byte 5 of every record of more than five bytes that starts 04 01; here those are
    // the property records.
    const auto written_kinds = [](const std::vector<Bytes>& records) {
        std::vector<std::uint8_t> kinds;
        for (const Bytes& r : records)
            if (r.size() > 5 && r[0] == 0x04 && r[1] == 0x01) kinds.push_back(r[5]);
        return kinds;
    };
    const auto without = assemble_ok(in);
    // Without links, records keep input order; with one resolved link they are sorted by kind.
    EXPECT_EQ(written_kinds(without), (std::vector<std::uint8_t>{3, 1, 3}));
    in.resolved_links = {{1, 2, 3}};
    const auto with = assemble_ok(in);
    EXPECT_EQ(written_kinds(with), (std::vector<std::uint8_t>{1, 3, 3}));
    // The two kind-3 items keep their order.
    const std::size_t at = std::find(with.begin(), with.end(), zuvu::property_record(in.properties[0], false).bytes) -
                           with.begin();
    EXPECT_EQ(with[at + 1], zuvu::property_record(in.properties[2], false).bytes);
}

// ---- store checks ----------------------------------------------------------------------------

// Changing one step's trace at a time fails that step's check and no other;
// together the changes reach every step that checks.
TEST(Assembly, EveryStepsCheckBites) {
    const Rich rich = rich_input(11);
    // The step labels, in the order their checks run; every refusal label seen must match this
    // list.
    const std::vector<std::string> steps = {"text records", "image records", "page-state classes",
                                            "position tables", "paragraph groups", "property records",
                                            "map tables", "section 4 tables", "link table", "cell tables"};
    // Each change is applied to one edit_trace call at a time: call `target` is edited, and the
    // others pass unchanged.
    for (const writertest::Change& change : writertest::changes()) {
        SCOPED_TRACE(change.name);
        std::vector<std::string> failed;
        for (int target = 0;; ++target) {
            int call = 0;
            bool applied = false;
            zuvu::AssemblyOptions opt;
            opt.edit_trace = [&](store::StoreTrace& t) {
                if (call++ == target) applied = change.apply(t);
            };
            const auto r = zuvu::assemble(rich.input, opt, 0, {}, {});
            // If the assembly made no more than `target` trace calls, nothing was edited. It must
            // succeed, and this change is finished.
            if (call <= target) {
                EXPECT_TRUE(r.ok()) << "nothing changed, yet the assembly failed";
                break;
            }
            // A change that does not fit this trace (apply returns false) is skipped.
            if (!applied) continue;
            ASSERT_FALSE(r.ok()) << "check " << target;
            if (change.status) {
                EXPECT_EQ(r.error(), *change.status);
                failed.push_back("status");
            } else {
                ASSERT_TRUE(r.error().is_refusal());
                EXPECT_EQ(r.error().refusal().text, writertest::kDisagrees);
                // A label repeated by successive targets is recorded once, so `failed` lists the
                // steps in check order.
                if (failed.empty() || failed.back() != r.error().refusal().label)
                    failed.push_back(r.error().refusal().label);
            }
        }
        // Records written at offset 4 alone have no later write to move.
        if (!change.status && change.name != "the offset of a write") {
            EXPECT_EQ(failed, steps);
        }
    }
}

// ---- refusals -------------------------------------------------------------------------------

TEST(Assembly, RefusalsReturnTheErrorAlone) {
    {
        SCOPED_TRACE("image records not right after the text");
        Rich rich = rich_input(5, false);
        // The image records would start at 6, one past where the four text records end.
        rich.input.images->first = 6;
        const auto r = zuvu::assemble(rich.input, {}, 0, {}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), store::WriterError::refusal(
                                 "image records", "the first image record is not numbered right after the text records"));
    }
    {
        SCOPED_TRACE("a map past its block");
        Rich rich = rich_input(5, false);
        // The maps claim one more map than the block holds. The assembly must return exactly the
        // error map_tables gives on its own.
        rich.input.maps->count += 1;
        const auto r = zuvu::assemble(rich.input, {}, 0, {}, {});
        ASSERT_FALSE(r.ok());
        const auto alone = zuvu::map_tables(rich.input.maps->bytes, rich.input.maps->first, rich.input.maps->count);
        ASSERT_FALSE(alone.ok());
        EXPECT_EQ(r.error(), alone.error());
    }
    {
        SCOPED_TRACE("the cell-layout writer's status");
        Rich rich = rich_input(5);
        // The cell-table writer returns a status instead of records, and the assembly passes that
        // status through unchanged.
        rich.input.cell_layout->tables = [](std::uint16_t, store::Store&) -> zuvu::CellTablesResult {
            return std::uint32_t{0x8007000B};
        };
        const auto r = zuvu::assemble(rich.input, {}, 0, {}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), store::WriterError::status(0x8007000B));
    }
    {
        SCOPED_TRACE("class records their trace does not make");
        Rich rich = rich_input(5);
        // Flipping one bit of the last class entry makes the given records differ from what the
        // trace makes, so the "cell tables" check refuses.
        rich.input.cell_layout->group_classes.back().back() ^= 1;
        const auto r = zuvu::assemble(rich.input, {}, 0, {}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), store::WriterError::refusal("cell tables", writertest::kDisagrees));
    }
    {
        SCOPED_TRACE("a writer bug: a cell-layout state without its writer");
        Rich rich = rich_input(5);
        // A layout with no table writer is thrown as a ProgramError, not returned as an error.
        rich.input.cell_layout->tables = nullptr;
        EXPECT_THROW((void)zuvu::assemble(rich.input, {}, 0, {}, {}), store::ProgramError);
    }
}

// Every step's records count before any text is compressed: a document one
// record too large is refused by the count, whichever step makes the surplus.
TEST(Assembly, LimitsCountEveryStep) {
    const Rich rich = rich_input(9, false);
    const auto records = assemble_ok(rich.input);
    ASSERT_FALSE(records.empty());
    // room is how many more records fit under 0xFFFF. For example, 40 records leave room for 65495
    // names, which make 65535; one more is refused.
    const std::size_t room = 0xFFFF - records.size();
    for (bool fits : {true, false}) {
        std::vector<Bytes> names(room + (fits ? 0 : 1), Bytes{0x04, 0x10});
        const auto r = zuvu::assemble(rich.input, {}, 0, std::move(names), {});
        ASSERT_EQ(r.ok(), fits);
        if (!fits) {
            EXPECT_EQ(r.error(), store::WriterError::refusal(
                                     "record list", "more than 65535 records, which a Palm database cannot number"));
        }
    }
    // Each kind of step's surplus is seen by the count alone.
    zuvu::WriterInput in;
    in.pages = {{0, 0}};
    // 66000 property records are too many on their own; the refusal comes from the record count,
    // labelled "record list".
    for (std::uint32_t i = 0; i < 66000; ++i) in.properties.push_back({{hex("00 ff 00 00")}, 1, {}});
    const auto r = zuvu::assemble(in, {}, 0, {}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().refusal().label, "record list");
}

// ---- determinism ---------------------------------------------------------------------------

TEST(Assembly, SameBytesOnEveryRunAndThread) {
    const Rich rich = rich_input(21);
    const std::vector<Bytes> first = assemble_ok(rich.input);
    ASSERT_FALSE(first.empty());
    // A second run on the same input must give the same bytes.
    EXPECT_EQ(assemble_ok(rich.input), first);

    // Two inputs built from the same seed are assembled on two threads at once; both must equal
    // the first run.
    const Rich a = rich_input(21), b = rich_input(21);
    std::vector<Bytes> got_a, got_b;
    std::thread ta([&] { got_a = assemble_ok(a.input); });
    std::thread tb([&] { got_b = assemble_ok(b.input); });
    ta.join();
    tb.join();
    EXPECT_EQ(got_a, first);
    EXPECT_EQ(got_b, first);
}

}  // namespace
