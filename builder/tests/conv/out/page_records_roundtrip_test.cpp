// Page records, page states, section 4 and the image table placed in a
// document beside its text and read back by the document reader.
#include "conv/out/page_records.h"

#include "css/cells/instance_records.h"
#include "page_doc.h"
#include "read/cells.h"
#include "read/image.h"
#include "read/page.h"
#include "read/sections.h"
#include "texts.h"
#include "zuvu/zuvu.h"

#include <gtest/gtest.h>

namespace {

using css::builder::BreakEntry;
using css::builder::ImagePlacement;
using css::builder::ImageTableEntry;
using css::builder::PageRecord;
namespace rd = qr::read;

// Holds everything one write produces: the document, plus the records, classes, section 4 entries
// and images it was built from, for comparison with what is read back.
struct Written {
    testsupport::PageDoc doc;
    std::vector<zuvu::PageEntry> records;
    css::cells::PageTables classes;
    std::vector<zuvu::Section4Entry> section4;
    std::vector<ImageTableEntry> images;
};

// Places the writer's records of `pages`, `marks`, `placements` and `images` beside `text`.
void write(Written& w, const std::string& text, const std::vector<PageRecord>& pages,
           const std::vector<BreakEntry>& marks, const std::vector<ImagePlacement>& placements) {
    const auto length = static_cast<std::uint32_t>(text.size());
    w.doc.text.assign(text.begin(), text.end());
    // Tests compare the read-back with the returned records, not with `pages`, so the writer
    // decides how empty pages and flags turn into records.
    auto records = conv::out::page_records(pages, length);
    ASSERT_TRUE(records);
    w.records = *records;
    // Page classes come from the page tables and the kind order of the same records.
    // `class_values` then holds one state per class.
    auto classes =
        conv::out::page_classes(conv::out::page_tables(w.records), css::cells::order_kinds(w.records));
    ASSERT_TRUE(classes);
    w.classes = *classes;

    std::vector<std::uint32_t> starts;
    for (const auto& r : w.records) starts.push_back(r.text_start);
    // Section 1 pairs each record's text start with its page class, bounded by the text length.
    w.doc.db.add_section(1, zuvu::column_tables(4, starts, w.classes.page_classes, length));
    std::vector<zuvu::Bytes> entries;
    // One six-byte class-2 entry per class, whose second byte is the state shifted left by one.
    // PageStartsRangesAndStates reads this back as each class's state.
    for (std::uint8_t state : w.classes.class_values)
        entries.push_back({0x06, static_cast<std::uint8_t>(state << 1), 0, 0, 0, 0});
    w.doc.db.add_section(13, {zuvu::header_record(2, static_cast<std::uint16_t>(entries.size())),
                              zuvu::class_record(2, entries)});

    auto section4 = conv::out::image_entries(marks, placements, w.images);
    ASSERT_TRUE(section4);
    w.section4 = *section4;
    // Section 4 is written only when image_entries produced entries.
    if (!w.section4.empty()) {
        std::vector<std::uint32_t> positions, values;
        for (const auto& e : w.section4) {
            positions.push_back(e.position);
            values.push_back(e.value);
        }
        w.doc.db.add_section(4, zuvu::range_tables(positions, values));
    }
    // The image table is built from `w.images`, which the caller fills before calling write, as
    // image_entries above also reads it.
    w.doc.image_table_records = css::cells::instance_records(w.images);
}

PageRecord page(std::uint32_t start, std::uint32_t end, std::uint32_t flags) {
    PageRecord p;
    p.text_start = start;
    p.text_end = end;
    p.flags = flags;
    return p;
}

TEST(PageRecordsRoundTrip, PageStartsRangesAndStates) {
    const std::string text = [] {
        const auto b = testsupport::prose(5000, 33);
        return std::string(b.begin(), b.end());
    }();
    testsupport::Rng r(27);
    // 1500 pages (two runs of section 1), some without text, states mixed; the
    // last page runs to the end of the text.
    std::vector<PageRecord> pages;
    std::uint32_t at = 0;
    // At most 1600 pages, stopping once the text is used up. About one in sixteen has no text and
    // a random flag.
    for (int i = 0; i < 1600 && at < text.size(); ++i) {
        if (r.below(16) == 0) {
            pages.push_back(page(at, at, r.below(2) ? 1 : 0xF0));  // no text: flags unchecked
            continue;
        }
        // Pages hold one to five characters, cut at the text's end, with flag 2 about one time in
        // three.
        const std::uint32_t end = std::min<std::uint32_t>(static_cast<std::uint32_t>(text.size()), at + 1 + r.below(5));
        pages.push_back(page(at, end, r.below(3) == 0 ? 2 : 0));
        at = end;
    }
    Written w;
    write(w, text, pages, {}, {});
    // More than 1024 records must come out of the random pages, so section 1 spans the two runs
    // the comment above names.
    ASSERT_GT(w.records.size(), 1024u);

    const auto doc = w.doc.open();
    ASSERT_TRUE(doc) << w.doc.open_error;
    const auto& starts = rd::page::page_starts(*doc);
    ASSERT_TRUE(starts.ok()) << starts.error().fmt();
    ASSERT_EQ(starts->size(), w.records.size());
    for (std::size_t i = 0; i < w.records.size(); ++i) {
        ASSERT_EQ((*starts)[i], w.records[i].text_start);
        // A page's range ends where the next page starts, and the last page's range ends at the
        // text's length.
        const std::uint32_t end =
            i + 1 < w.records.size() ? w.records[i + 1].text_start : static_cast<std::uint32_t>(text.size());
        ASSERT_EQ(doc->page_range(static_cast<std::uint32_t>(i)), std::make_pair(w.records[i].text_start, end));
    }

    // Section 1's values are the page classes; class 2 gives each class's state.
    const auto rows = rd::tables::section_table(*doc, 1, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.ok()) << rows.error().fmt();
    ASSERT_EQ(rows->rows.size(), w.records.size());
    const auto& classes = rd::cells::read_classes(*doc);
    EXPECT_TRUE(classes.problems.empty());
    ASSERT_EQ(classes.page_states.size(), 2u);
    for (std::size_t i = 0; i < w.records.size(); ++i) {
        // The row's value is the page's class. The state read back for that class must be the
        // record's state doubled, as write stored it.
        const auto& state = classes.page_states.at(rows->rows[i].value);
        ASSERT_TRUE(state.present);
        ASSERT_EQ(state.state, w.records[i].state << 1) << "page " << i;
    }
}

TEST(PageRecordsRoundTrip, Section4AndTheImageTable) {
    // Lines of text; list items start lines, bullets follow them, pictures stand on '#'.
    std::string text;
    std::vector<BreakEntry> marks;
    std::vector<ImagePlacement> placements;
    std::vector<std::uint32_t> item_starts, image_order;
    for (std::uint32_t line = 0; line < 40; ++line) {
        const auto at = static_cast<std::uint32_t>(text.size());
        // Every third line starts a list item and gets four marks at its first four positions.
        // Only the first two are meant to survive, as the notes on the other two say.
        if (line % 3 == 0) {
            marks.push_back({at, 0, 1});
            marks.push_back({at + 1, 0, 3});
            marks.push_back({at + 2, 0, 6});  // dropped
            marks.push_back({at + 3, 1, 4});  // pending: dropped
            item_starts.push_back(at);
            text += "\x07\x09 item ";
        }
        const auto picture = static_cast<std::uint32_t>(text.size());
        text += "words #";
        // The '#' sits six bytes after `picture`. Key 1000 + (line * 7) % 40 names image (line *
        // 7) % 40, and since 7 and 40 share no factor, the 40 lines place every image exactly
        // once.
        placements.push_back({1000 + (line * 7) % 40, picture + 6, 0});
        image_order.push_back((line * 7) % 40);
        text += " more words\n";
    }
    Written w;
    for (std::uint32_t i = 0; i < 40; ++i) {
        ImageTableEntry e;
        e.key = 1000 + i;
        // Widths run 10 to 29, then 310 to 367. Odd images are 300 high and even ones 7. Every
        // fifth image is tiled with depth bits 0x0708, whose low byte 8 reads back as the tile
        // width log and high byte 7 as the tile height log.
        e.width = static_cast<std::uint16_t>(i < 20 ? 10 + i : 250 + 3 * i);
        e.height = static_cast<std::uint16_t>(i % 2 ? 300 : 7);
        e.first_record = static_cast<std::uint16_t>(500 + i);
        e.tiling = static_cast<std::uint16_t>(i % 5 ? 4 : 12);
        e.depth_bits = static_cast<std::uint16_t>(i % 5 ? 0 : 0x0708);
        e.tag = static_cast<std::uint8_t>(i % 4 == 1 ? i : 0);
        e.tiled = i % 5 ? 0 : 1;
        w.images.push_back(e);
    }
    // One page covers the whole text.
    write(w, text, {page(0, static_cast<std::uint32_t>(text.size()), 0)}, marks, placements);

    const auto doc = w.doc.open();
    ASSERT_TRUE(doc) << w.doc.open_error;

    // Section 4 as written.
    const auto rows = rd::tables::section_table(*doc, 4, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.ok()) << rows.error().fmt();
    ASSERT_EQ(rows->rows.size(), w.section4.size());
    for (std::size_t i = 0; i < w.section4.size(); ++i) {
        // Section 4's rows must be the writer's positions and values, in the same order.
        EXPECT_EQ(rows->rows[i].key, w.section4[i].position);
        EXPECT_EQ(rows->rows[i].value, w.section4[i].value);
    }

    // The image table entry by entry.
    const auto& table = rd::image::read_image_table(*doc);
    ASSERT_FALSE(table.failure) << table.failure->fmt();
    ASSERT_EQ(table.entries.size(), w.images.size());
    for (std::size_t i = 0; i < w.images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const ImageTableEntry& in = w.images[i];
        const rd::image::ImageEntry& out = table.entries[i];
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.first_tile_record, in.first_record);
        EXPECT_EQ(out.carried_value, in.tiling);
        EXPECT_EQ(out.tile_width_log, in.depth_bits & 0xFF);
        EXPECT_EQ(out.tile_height_log, in.depth_bits >> 8);
        EXPECT_EQ(out.flags & 1, in.tiled);
        EXPECT_EQ(out.source, 0);
        EXPECT_EQ(out.carried_byte, in.tag);
    }

    // The page: a paragraph at every list-item start, the pictures in text order with their sizes.
    const auto built = rd::page::build_page(doc, 0);
    ASSERT_TRUE(built.ok()) << built.error().fmt();
    std::vector<std::uint32_t> element_starts;
    std::vector<std::uint16_t> pictures;
    // Each element's start is collected, and each picture run's image index in text order. Every
    // picture's size must match its table entry.
    for (const auto& e : built->elements) {
        element_starts.push_back(e.text_start);
        for (const auto& run : e.runs)
            if (const auto* image = std::get_if<rd::page::ImageRun>(&run)) {
                pictures.push_back(image->image);
                EXPECT_EQ(image->width, w.images[image->image].width);
                EXPECT_EQ(image->height, w.images[image->image].height);
            }
    }
    for (std::uint32_t start : item_starts)
        EXPECT_NE(std::find(element_starts.begin(), element_starts.end(), start), element_starts.end()) << start;
    // Each line holds one picture, so the pictures in text order must follow the placement order.
    EXPECT_EQ(pictures, std::vector<std::uint16_t>(image_order.begin(), image_order.end()));
}

TEST(PageRecordsRoundTrip, ImageTablesOf512And513Pictures) {
    // The cases are no picture, one picture, one full record at 512 and a second record at 513.
    // Records number (n + 511) / 512, that is 0, 1, 1 and 2.
    for (const std::uint32_t n : {0u, 1u, 512u, 513u}) {
        SCOPED_TRACE(std::to_string(n) + " pictures");
        Written w;
        for (std::uint32_t i = 0; i < n; ++i) {
            ImageTableEntry e;
            e.key = i;
            e.width = static_cast<std::uint16_t>(i);
            e.height = static_cast<std::uint16_t>(i * 3 % 700);
            e.first_record = static_cast<std::uint16_t>(i + 1);
            e.tiling = 4;
            // Tags are set on every seventh image and truncated to a byte.
            e.tag = static_cast<std::uint8_t>(i % 7 == 0 ? i : 0);
            w.images.push_back(e);
        }
        write(w, "some text\n", {page(0, 10, 2)}, {}, {});
        EXPECT_EQ(w.doc.image_table_records.size(), (n + 511) / 512);
        const auto doc = w.doc.open();
        ASSERT_TRUE(doc) << w.doc.open_error;
        const auto& table = rd::image::read_image_table(*doc);
        ASSERT_FALSE(table.failure) << table.failure->fmt();
        ASSERT_EQ(table.entries.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(table.entries[i].width, w.images[i].width);
            ASSERT_EQ(table.entries[i].height, w.images[i].height);
            ASSERT_EQ(table.entries[i].first_tile_record, w.images[i].first_record);
            ASSERT_EQ(table.entries[i].carried_byte, w.images[i].tag);
        }
    }
}

}  // namespace
