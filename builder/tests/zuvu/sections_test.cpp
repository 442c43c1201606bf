// Run lists placed in sections 1 to 6 beside text records, opened by the
// document reader: every key range gives exactly the rows a plain filter of
// the input gives, and the page starts come back.
#include "zuvu/zuvu.h"

#include "read/doc.h"
#include "read/text_cache.h"
#include "read/sections.h"
#include "texts.h"
#include "vazir.h"
#include "writer_support.h"

#include <gtest/gtest.h>

namespace {

using zuvu::Bytes;
using zuvu::Triple;
using U32s = std::vector<std::uint32_t>;
namespace rt = qr::read::tables;

// Returns n strictly growing keys from first; each gap is 1 plus r.below(step), so it is between 1
// and step.
U32s growing(testsupport::Rng& r, std::size_t n, std::uint32_t first, std::uint32_t step) {
    U32s keys;
    for (std::uint32_t k = first; keys.size() < n; k += 1 + r.below(step)) keys.push_back(k);
    return keys;
}

using writertest::filter;

// The rows a run list placed from record `first` on must give.
std::vector<rt::TableRow> rows_of(const U32s& keys, const U32s& values, const U32s* second, std::uint32_t first) {
    std::vector<rt::TableRow> rows;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        rt::TableRow row;
        // Only lists with a second column have an end of their own; the test below sets the
        // others' end to the query's hi.
        row.has_end = second ? 1 : 0;
        row.end = second ? (*second)[i] : 0;
        row.key = keys[i];
        row.value = values[i];
        // Records hold 1024 rows each, so row 1500 lands in record first + 1 at index 476.
        row.record = first + static_cast<std::uint32_t>(i / 1024);
        row.index = static_cast<std::uint16_t>(i % 1024);
        rows.push_back(row);
    }
    return rows;
}

struct Split {
    U32s keys, first, second;
};
// Triples become columns: start as the keys, length as the first value column, value as the
// second.
Split split(const std::vector<Triple>& rows) {
    Split s;
    for (const Triple& t : rows) {
        s.keys.push_back(t.start);
        s.first.push_back(t.length);
        s.second.push_back(t.value);
    }
    return s;
}

TEST(SectionRuns, ReaderAnswersEveryRangeAsAFilterOfTheInput) {
    testsupport::Rng r(150);
    // Three full 0x8000-byte text records and one of 500 bytes, 98804 bytes in all.
    const Bytes text = testsupport::prose(3 * 0x8000 + 500, 151);
    const auto text_length = static_cast<std::uint32_t>(text.size());

    testsupport::VazirDb db;
    db.record0.text_length = text_length;
    std::vector<Bytes> text_records;
    for (std::size_t at = 0; at < text.size(); at += 0x8000)
        text_records.push_back(
            zuvu::text_record(std::span(text).subspan(at, std::min<std::size_t>(0x8000, text.size() - at)), false)
                .bytes);
    db.add_section(0, std::move(text_records));

    // Section 1: page starts below the text length, class indices as values.
    const U32s starts = growing(r, 1500, 0, 40);
    // 1499 gaps of at most 40 reach at most 59960, well below 98804, so every page start lies
    // inside the text.
    ASSERT_LT(starts.back(), text_length);
    U32s classes(starts.size());
    for (auto& c : classes) c = r.below(3);
    // Sections 2 and 3: style runs and paragraph runs, kinds as values.
    const U32s styles = growing(r, 2500, 0, 30), style_kinds = [&] {
        U32s k(2500);
        for (auto& x : k) x = r.below(300);
        return k;
    }();
    // 1024 paragraph keys fill exactly one record, while the 1025 merged ranges below spill one
    // row into a second.
    const U32s paras = growing(r, 1024, 3, 90), para_kinds(1024, 7);
    // Section 4: ranges; 5: links; 6: merged ranges.
    const U32s marks = growing(r, 3000, 10, 50), mark_values = growing(r, 3000, 0x10000, 3);
    std::vector<Triple> links, merged;
    for (std::uint32_t k : growing(r, 2100, 5, 60))
        links.push_back({k, 1 + r.below(40), r.below(2) ? 0x40000000u + r.below(9) : r.below(500)});
    for (std::uint32_t k : growing(r, 1025, 0, 100)) merged.push_back({k, r.below(90), r.below(4)});

    struct Section {
        std::size_t number;
        std::vector<Bytes> records;
        U32s keys, values, second;
        bool has_second;
    };
    const Split l = split(links), m = split(merged);
    std::vector<Section> sections;
    sections.push_back({1, zuvu::column_tables(4, starts, classes, text_length), starts, classes, {}, false});
    sections.push_back({2, zuvu::run_tables(0, styles, style_kinds), styles, style_kinds, {}, false});
    sections.push_back({3, zuvu::run_tables(1, paras, para_kinds), paras, para_kinds, {}, false});
    sections.push_back({4, zuvu::range_tables(marks, mark_values), marks, mark_values, {}, false});
    sections.push_back({5, zuvu::pair_tables(1, links, 1024), l.keys, l.first, l.second, true});
    sections.push_back({6, zuvu::triple_tables(merged, 1024), m.keys, m.first, m.second, true});
    std::vector<std::uint32_t> firsts;
    // add_section returns the number of the section's first record, which rows_of needs in order
    // to place each row.
    for (Section& s : sections) firsts.push_back(db.add_section(s.number, s.records));

    auto opened = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(opened.ok()) << opened.error().fmt();
    const auto& doc = **opened;

    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        SCOPED_TRACE("section " + std::to_string(s.number));
        const auto rows = rows_of(s.keys, s.values, s.has_second ? &s.second : nullptr, firsts[i]);
        // Queries reach 100 past the last key, so some of them start past every key.
        const std::uint32_t top = s.keys.back() + 100;
        for (int q = 0; q < 60; ++q) {
            std::uint32_t lo = r.below(top), hi = r.below(top);
            // Every sixth query has no upper bound, every eighth starts at 0 and every tenth
            // starts exactly on a key; query 0 matches all three, and since the later rule
            // overrides lo it starts on a key with hi at 0xFFFFFFFF.
            if (q % 6 == 0) hi = 0xFFFFFFFF;
            if (q % 8 == 0) lo = 0;
            if (q % 10 == 0) lo = s.keys[r.below(static_cast<std::uint32_t>(s.keys.size()))];
            auto got = rt::section_table(doc, static_cast<std::uint32_t>(s.number), lo, hi);
            ASSERT_TRUE(got.ok()) << got.error().fmt();
            // Rows without a second column carry hi as their end.
            auto expected = filter(rows, lo, hi);
            if (!s.has_second)
                for (auto& row : expected) row.end = hi;
            ASSERT_EQ(got->rows, expected) << "[" << lo << ", " << hi << ")";
        }
    }

    const auto& page_starts = qr::read::page::page_starts(doc);
    ASSERT_TRUE(page_starts.ok()) << page_starts.error().fmt();
    // Section 1's keys come back as the page starts, and the last page runs to the end of the
    // text.
    EXPECT_EQ(page_starts.value(), starts);
    EXPECT_EQ(doc.page_range(static_cast<std::uint32_t>(starts.size() - 1)),
              (std::pair<std::uint32_t, std::uint32_t>{starts.back(), text_length}));
    Bytes back;
    // Reading the whole text through its blocks must give back the input.
    ASSERT_TRUE(qr::read::page::text_blocks(doc, 0, text_length, back).ok());
    EXPECT_TRUE(back == text);
}

}  // namespace
