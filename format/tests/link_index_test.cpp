// The link-target index: work items, anchors and targets gathered from crafted
// documents, error precedence, and the same result whatever the thread count.
#include "read/link_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "names.h"
#include "open_doc.h"
#include "read/names.h"
#include "read/sections.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace page = qr::read::page;
namespace names = qr::read::names;
namespace craft = testsupport::namecraft;
using craft::ChunkPage;
using page::IndexedAnchor;

namespace {

using Link = std::pair<std::uint32_t, std::uint32_t>;  // text position, target

// One 04 02 record of links: keys are the positions, the second column the targets.
Bytes link_table(const std::vector<Link>& links, std::uint32_t end_key = 0xFFFFFFFF) {
    // Every link pushes one key, a zero value and one target into the second column, so the three
    // lists always stay the same length.
    TableRecipe s;
    s.layout = 2;
    s.second.emplace();
    for (auto [key, target] : links) {
        s.keys.push_back(key);
        s.values.push_back(0);
        s.second->push_back(target);
    }
    // The end key closes the record's key range. uneven_document later rewrites it so each table
    // ends where the next one starts, and the last table keeps the default 0xFFFFFFFF.
    s.end_key = end_key;
    return s.build();
}

Bytes link_names_record() {
    craft::NameRecordRecipe s;
    // Kind 0x10 makes a link-names record. In section 16 it still becomes a chunk item, but it
    // adds no anchors to the index.
    s.kind = 0x10;
    return s.build();
}

// "<prefix><number>", built by appending (GCC 12 warns wrongly on chained +).
std::string numbered(std::string prefix, long n) {
    prefix += std::to_string(n);
    return prefix;
}

struct DocRecipe {
    std::vector<Bytes> chunks;       // section 16
    std::vector<Bytes> link_tables;  // section 5
    std::uint32_t text_length = 0;
};

// Chunks are laid out first and declared as section 16, then the tables as section 5. The tests
// expect the first chunk at record 2, as the chunk items for records 2 and 3 show.
std::shared_ptr<const doc::Document> open(const DocRecipe& recipe) {
    VazirDb db;
    db.record0.text_length = recipe.text_length;
    const std::uint16_t first_chunk = db.next();
    for (const Bytes& r : recipe.chunks) db.add(r);
    db.record0.section(16, first_chunk, static_cast<std::uint16_t>(recipe.chunks.size()));
    const std::uint16_t first_table = db.next();
    for (const Bytes& r : recipe.link_tables) db.add(r);
    db.record0.section(5, first_table, static_cast<std::uint16_t>(recipe.link_tables.size()));
    auto r = doc::classify_document(db.build());
    // A failed classification is reported as a test failure and gives a null document.
    EXPECT_TRUE(r) << r.error().fmt();
    return r ? *r : nullptr;
}

// Pairs offset and resolved name, so a whole anchor list compares in one expectation.
struct Named {
    std::uint32_t offset;
    std::string name;
    bool operator==(const Named&) const = default;
};
// Keeps the index's own anchor order, so the expectations check the sort as well as the names.
std::vector<Named> named(const page::LinkTargetIndex& index) {
    std::vector<Named> out;
    for (const auto& a : index.anchors) out.push_back({a.offset, std::string(index.name(a))});
    return out;
}

// Turns the first kept problem into its text, or "none", so errors compare as strings across
// thread counts.
std::string error_of(const page::LinkTargetIndex& index) { return index.error ? index.error->fmt() : "none"; }

// The index as read in one pass without work items: every 04 0f record of the
// name section in order, then the links of the whole text at once.
page::LinkTargetIndex reference(const doc::Document& d) {
    page::LinkTargetIndex out;
    const auto& s = d.sections[names::NAME_SECTION];
    // Visits every record of the name section. Records that are unreadable, shorter than two bytes
    // or not starting 04 0f are passed over, so link-names records and filler add nothing.
    for (std::uint32_t r = s.first; r < std::uint32_t{s.first} + s.count; ++r) {
        auto rec = d.record(r);
        if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) continue;
        auto chunk = names::read_name_chunk(*rec);
        if (!chunk) {
            // Only the first failing chunk's error is kept, and later chunks are still read; a
            // gather must match this precedence in item order.
            if (!out.error) out.error = chunk.error();
            continue;
        }
        for (const auto& e : chunk->entries) {
            for (const auto& a : e.anchors) {
                // Anchors with an empty name are dropped, like the nameless anchor at 5 in
                // GathersNamedAnchorsAndLinkTargets.
                if (a.name.empty()) continue;
                // Names go end to end into one byte buffer, and each anchor stores its offset with
                // its name's start and end there. For names x, y, zz and w the buffer is "xyzzw"
                // and w becomes {1, 4, 5}.
                const auto start = static_cast<std::uint32_t>(out.anchor_bytes.size());
                out.anchor_bytes.insert(out.anchor_bytes.end(), a.name.begin(), a.name.end());
                out.anchors.push_back({a.offset, start, static_cast<std::uint32_t>(out.anchor_bytes.size())});
            }
        }
    }
    // Sorting stably by offset alone keeps tied anchors in record and entry order. y and zz, both
    // at 5, stay y first because y's chunk comes earlier.
    std::stable_sort(out.anchors.begin(), out.anchors.end(),
                     [](const IndexedAnchor& a, const IndexedAnchor& b) { return a.offset < b.offset; });
    // Reads section 5 as one table over the text. The last argument is never below one, so a
    // document with no text still passes a nonzero bound.
    auto table = qr::read::tables::section_table(d, 5, 0, std::max<std::uint32_t>(d.text_length, 1));
    EXPECT_TRUE(table);
    for (const auto& row : table->rows) {
        // Only rows that have an end, and whose end is below 0x40000000, give targets. Larger
        // values are link-name indexes, so 0x3FFFFFFF is kept while 0x40000000 and 0x7FFFFFFF are
        // not.
        if (row.has_end && row.end < 0x40000000) out.targets.push_back(row.end);
    }
    // Sorting and then removing repeats turns targets 500, 500, 7, 7 and 0x3FFFFFFF into {7, 500,
    // 0x3FFFFFFF}.
    std::sort(out.targets.begin(), out.targets.end());
    out.targets.erase(std::unique(out.targets.begin(), out.targets.end()), out.targets.end());
    return out;
}

TEST(IndexItems, ChunksThenSlicesOfAMebibyte) {
    struct Case {
        std::uint32_t text_length;
        std::size_t slices;
        std::pair<std::uint32_t, std::uint32_t> last;
    };
    // A text of length 0 still yields one slice, [0, 0]. One byte more than a slice, 0x100001,
    // adds a second slice [0x100000, 0x100001]. 0xFFFFFFFF yields 4096 slices, the last starting
    // at 0xFFF00000.
    const Case cases[] = {
        {0, 1, {0, 0}},
        {1, 1, {0, 1}},
        {0x100000, 1, {0, 0x100000}},
        {0x100001, 2, {0x100000, 0x100001}},
        {0x200000, 2, {0x100000, 0x200000}},
        {0xFFFFFFFF, 4096, {0xFFF00000, 0xFFFFFFFF}},  // ends although start + slice passes 2^32
    };
    for (const auto& c : cases) {
        DocRecipe recipe;
        recipe.text_length = c.text_length;
        // One 04 0f record and one 04 10 record: both become chunk items, records 2 and 3, ahead
        // of every slice.
        recipe.chunks = {Bytes{0x04, 0x0f}, Bytes{0x04, 0x10}};
        const auto d = open(recipe);
        const auto items = page::index_items(*d);
        ASSERT_EQ(items.size(), 2 + c.slices) << c.text_length;
        EXPECT_EQ(std::get<page::IndexItem::Chunk>(items[0].what).record, 2u);
        EXPECT_EQ(std::get<page::IndexItem::Chunk>(items[1].what).record, 3u);
        std::uint32_t expect_start = 0;
        for (std::size_t i = 2; i < items.size(); ++i) {
            const auto& s = std::get<page::IndexItem::Slice>(items[i].what);
            // Slices start at successive multiples of INDEX_SLICE. Only the last slice's end is
            // checked, and it equals the text length.
            EXPECT_EQ(s.start, expect_start);
            expect_start += page::INDEX_SLICE;
        }
        const auto& last = std::get<page::IndexItem::Slice>(items.back().what);
        EXPECT_EQ(std::make_pair(last.start, last.end), c.last) << c.text_length;
    }
}

// Record 0 of a file of a few hundred bytes may claim 65535 name records and 4 GiB
// of text: only the records the file holds become chunk items, and so little
// work starts no thread.
TEST(IndexItems, OnlyRecordsTheFileHoldsAndNoThreadsForLittleWork) {
    VazirDb db;
    db.record0.text_length = 0xFFFFFFFF;
    const std::uint16_t first = db.next();
    db.add(craft::plain_chunk({{"p", {{"a", 1}}}}).build());
    db.add(Bytes{0x04, 0x10});
    // Both sections claim 65535 records from the same first record, far more than the two records
    // the file holds.
    db.record0.section(16, first, 0xFFFF);
    db.record0.section(5, first, 0xFFFF);
    const auto d = open(db);
    ASSERT_TRUE(d);
    const auto items = page::index_items(*d);
    // Two chunk items for the records present, plus 4096 slices for a text length of 0xFFFFFFFF.
    ASSERT_EQ(items.size(), 2u + 4096u);
    EXPECT_EQ(std::get<page::IndexItem::Chunk>(items[1].what).record, first + 1u);
    EXPECT_TRUE(std::holds_alternative<page::IndexItem::Slice>(items[2].what));
    // The work stays below the threaded threshold, so 16 offered threads give one. The cached
    // build still equals a gather asked for four.
    EXPECT_LT(page::index_work(*d), page::THREADED_INDEX_WORK);
    EXPECT_EQ(page::index_threads(*d, 16), 1u);
    EXPECT_EQ(page::build_link_index(*d), page::gather_link_index(*d, 4));
}

TEST(LinkIndex, GathersNamedAnchorsAndLinkTargets) {
    DocRecipe recipe;
    recipe.text_length = 0x300000;
    recipe.chunks = {
        craft::plain_chunk({{"p", {{"", 5}, {"x", 9}, {"y", 5}}}}).build(),
        link_names_record(),  // link names: no item result
        craft::plain_chunk({{"q", {{"zz", 5}, {"w", 1}}}, {"r", {}}}).build(),
    };
    // A table without a second column gives rows with positions only, so it adds no targets.
    TableRecipe no_targets;  // positions without a target column
    no_targets.keys = {0x200100};
    no_targets.values = {77};
    const Bytes positions_only = no_targets.build();
    // The first two tables mix targets 0x3FFFFFFF, 500 twice and 7 twice with index values from
    // 0x40000000 up. Each end key is the next table's first key.
    recipe.link_tables = {
        link_table({{5, 0x3FFFFFFF}, {10, 500}, {0x100010, 500}, {0x100020, 7}}, 0x200000),
        link_table({{0x200000, 0x40000000}, {0x200010, 0x7FFFFFFF}, {0x2FFFFF, 7}}, 0x200100),
        positions_only,
    };
    const auto d = open(recipe);
    // Three chunks and three slices of a 0x300000-byte text make six items, so all three threads
    // are used.
    for (unsigned threads : {1u, 3u}) {
        page::IndexRun run;
        const auto index = page::gather_link_index(*d, threads, &run);
        // Offsets ascend and the tie at 5 keeps y before zz. The buffer keeps reading order, so
        // w's name comes last, at bytes 4 to 5.
        EXPECT_EQ(named(index), (std::vector<Named>{{1, "w"}, {5, "y"}, {5, "zz"}, {9, "x"}})) << threads;
        EXPECT_EQ(std::string(index.anchor_bytes.begin(), index.anchor_bytes.end()), "xyzzw");
        EXPECT_EQ(index.anchors[0], (IndexedAnchor{1, 4, 5}));
        EXPECT_EQ(index.targets, (std::vector<std::uint32_t>{7, 500, 0x3FFFFFFF})) << threads;
        EXPECT_EQ(error_of(index), "none");
        EXPECT_EQ(index, reference(*d));
        EXPECT_EQ(run.threads, threads);
        // The names fit within the file, so no second reading happens.
        EXPECT_FALSE(run.reread);
    }
    EXPECT_EQ(page::build_link_index(*d), reference(*d));
    // Two calls return the same object, so the first build is kept with the document.
    EXPECT_EQ(&page::build_link_index(*d), &page::build_link_index(*d));
}

TEST(LinkIndex, EmptyDocumentRunsItsOneItemInline) {
    // An empty document has no chunks but still one slice, so one item and one thread even when 16
    // are offered.
    const auto d = open(DocRecipe{});
    page::IndexRun run;
    const auto index = page::gather_link_index(*d, 16, &run);
    EXPECT_EQ(index, page::LinkTargetIndex{});
    EXPECT_EQ(run.threads, 1u);

    DocRecipe three;
    // Two chunks and one slice make three items.
    three.chunks = {craft::plain_chunk({{"p", {{"a", 1}}}}).build(), Bytes{0x04, 0x10}};
    const auto d3 = open(three);
    page::gather_link_index(*d3, 16, &run);
    EXPECT_EQ(run.threads, 3u);  // never more threads than items
    // Asking for zero threads still runs with one.
    page::gather_link_index(*d3, 0, &run);
    EXPECT_EQ(run.threads, 1u);
}

TEST(LinkIndex, KeepsTheFirstProblemInItemOrder) {
    // Cut to eight bytes, this chunk fails as a truncated record.
    Bytes eight = craft::plain_chunk({{"p", {{"a", 1}}}}).build();
    eight.resize(8);
    // The page claims three anchors where the record holds one, which fails the leaf count.
    craft::NameRecordRecipe bad_count = craft::plain_chunk({{"p", {{"a", 2}}}});
    bad_count.columns[0].pieces[0] = craft::stored(craft::page_node({{"p", 3}}));
    Bytes broken_table = link_table({{0x100005, 9}});
    broken_table[4] = 0x55;  // not a table header
    struct Case {
        const char* what;
        DocRecipe recipe;
        const char* error;
        std::vector<Named> anchors;
    };
    // In case two the leaf-count chunk comes before the truncated one, so the earlier item's error
    // wins. Case three shows that a chunk error outranks a table error, since chunk items precede
    // slices; a broken chunk also gives no anchors.
    const Case cases[] = {
        {"an eight-byte name chunk", {{eight, craft::plain_chunk({{"q", {{"b", 2}}}}).build()}, {}, 10},
         "truncated file: name record", {{2, "b"}}},
        {"two broken chunks", {{craft::plain_chunk({{"q", {{"b", 2}}}}).build(), bad_count.build(), eight}, {}, 10},
         "damaged file: 04 0f leaf count", {{2, "b"}}},
        {"a broken chunk and a broken table", {{bad_count.build()}, {link_table({{1, 3}}, 0x100000), broken_table}, 0x200000},
         "damaged file: 04 0f leaf count", {}},
    };
    for (const auto& c : cases) {
        const auto d = open(c.recipe);
        // name_chunk_list leaves out every record shorter than ten bytes, while the index still
        // reports the eight-byte one.
        EXPECT_TRUE(std::none_of(names::name_chunk_list(*d).chunks.begin(), names::name_chunk_list(*d).chunks.end(),
                                 [&](const names::ChunkRef& r) { return d->record(r.record)->size() < 10; }));
        // Each case runs with one thread, with two, and with more threads than items; the error
        // and the anchors must not change.
        for (unsigned threads : {1u, 2u, 16u}) {
            const auto index = page::gather_link_index(*d, threads);
            EXPECT_EQ(error_of(index), c.error) << c.what << ", " << threads << " threads";
            EXPECT_EQ(named(index), c.anchors) << c.what;
        }
    }
    // Without a broken chunk the table's problem is kept; the anchors still count.
    DocRecipe tables_only{{craft::plain_chunk({{"q", {{"b", 2}}}}).build()},
                        {link_table({{1, 3}}, 0x100000), broken_table},
                        0x200000};
    const auto d = open(tables_only);
    const auto index = page::gather_link_index(*d, 2);
    EXPECT_EQ(error_of(index), "damaged file: 04 02 header length");
    EXPECT_EQ(named(index), (std::vector<Named>{{2, "b"}}));
    // One thread and sixteen give the same index as two, error included.
    EXPECT_EQ(page::gather_link_index(*d, 1), index);
    EXPECT_EQ(page::gather_link_index(*d, 16), index);
}

// A chunk of one page whose anchors are named by `width` copies of a letter,
// coded so that the names take far more room than the record.
Bytes wide_chunk(char letter, int count, std::size_t width, std::uint32_t first_offset) {
    // count anchors named by width copies of letter, at first_offset, first_offset + 1 and so on.
    // The page node claims all of them and the anchor column is coded.
    std::vector<std::pair<std::string, std::uint32_t>> anchors;
    for (int i = 0; i < count; ++i) anchors.emplace_back(std::string(width, letter), first_offset + i);
    craft::NameRecordRecipe s;
    s.columns = {craft::Column{{}, {craft::stored(craft::page_node({{"p", static_cast<std::uint16_t>(count)}}))}},
                 craft::coded_column({craft::anchor_node(anchors)})};
    return s.build();
}

TEST(LinkIndex, NamesPastTheFileLengthAreReadAgainInRecordOrder) {
    DocRecipe recipe;
    // A: 20 names of 200 bytes; B: 40 more, which together pass the file's
    // length; C: names of one byte that still fit after B is cut; the filler
    // record sets the file's length.
    recipe.chunks = {wide_chunk('a', 20, 200, 1000), wide_chunk('b', 40, 200, 2000), wide_chunk('c', 5, 1, 3000),
                   Bytes(9000, 0xEE)};
    recipe.text_length = 100;
    const auto d = open(recipe);
    const std::size_t file = d->image().size();
    ASSERT_GT(file, 4000u + 200u);
    ASSERT_LT(file, 4000u + 40 * 200u);
    // A's 4000 bytes fit. from_b counts the whole 200-byte names of B that fit in what is left,
    // and from_c counts C's one-byte names in the rest, at most five. For a 5350-byte file, from_b
    // is 6 and from_c is min(5, 150), which is 5.
    const std::size_t from_b = (file - 4000) / 200;
    const std::size_t from_c = std::min<std::size_t>(5, file - 4000 - 200 * from_b);

    for (unsigned threads : {1u, 2u, 16u}) {
        page::IndexRun run;
        const auto index = page::gather_link_index(*d, threads, &run);
        // Names larger than the file force a second reading in record order, for every thread
        // count.
        EXPECT_TRUE(run.reread);
        EXPECT_EQ(error_of(index), "damaged file: 04 0f names larger than the file");
        ASSERT_EQ(index.anchors.size(), 20 + from_b + from_c) << threads;
        // The kept name bytes never exceed the file's length.
        EXPECT_LE(index.anchor_bytes.size(), file);
        for (std::size_t i = 0; i < index.anchors.size(); ++i) {
            const auto& a = index.anchors[i];
            const char letter = i < 20 ? 'a' : i < 20 + from_b ? 'b' : 'c';
            // Expected offsets start at 1000, 2000 and 3000 per record, so the kept anchors are
            // each record's first ones, in record order.
            const std::uint32_t offset = letter == 'a' ? 1000 + i : letter == 'b' ? 2000 + (i - 20) : 3000 + (i - 20 - from_b);
            EXPECT_EQ(a.offset, offset) << i;
            EXPECT_EQ(index.name(a), std::string(letter == 'c' ? 1 : 200, letter)) << i;
        }
    }
}

// Many chunks of very different sizes: the large first ones finish last, so a
// result merged in finishing order would reorder the names and the anchors
// that share an offset.
DocRecipe uneven_document(std::uint32_t seed) {
    // A fixed seed builds the same document on every run.
    std::mt19937 rng(seed);
    DocRecipe recipe;
    // Twelve whole slices plus 77 bytes make thirteen slice items.
    recipe.text_length = 12 * page::INDEX_SLICE + 77;
    std::vector<std::uint32_t> offsets(50);
    for (auto& o : offsets) o = static_cast<std::uint32_t>(rng());
    for (int c = 0; c < 120; ++c) {
        // The first four chunks hold 2500 anchors each and the other 116 only one to six, so the
        // earliest items take longest.
        const int anchors = c < 4 ? 2500 : 1 + static_cast<int>(rng() % 6);
        std::vector<ChunkPage> pages(1 + rng() % 3);
        for (int a = 0; a < anchors; ++a) {
            auto& p = pages[rng() % pages.size()];
            std::string name = numbered("c", c);
            name += numbered("a", a);
            // Few offsets, so many ties, spread over all 32 bits.
            p.anchors.emplace_back(rng() % 5 == 0 ? std::string() : name, offsets[rng() % offsets.size()]);
        }
        for (std::size_t i = 0; i < pages.size(); ++i) pages[i].name = numbered("page", static_cast<long>(i));
        // A chunk holds up to 255 nodes; spread big ones over several pieces.
        craft::NameRecordRecipe s;
        std::vector<std::pair<std::string, std::uint16_t>> page_items;
        std::vector<std::pair<std::string, std::uint32_t>> all;
        for (const auto& p : pages) {
            page_items.emplace_back(p.name, static_cast<std::uint16_t>(p.anchors.size()));
            all.insert(all.end(), p.anchors.begin(), p.anchors.end());
        }
        craft::Column names_col{{}, {craft::stored(craft::page_node(page_items))}}, anchors_col;
        // Anchors are stored 500 to a piece, so a chunk of 2500 anchors takes five pieces.
        for (std::size_t at = 0; at < all.size(); at += 500) {
            anchors_col.pieces.push_back(craft::stored(craft::anchor_node(
                {all.begin() + static_cast<std::ptrdiff_t>(at),
                 all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 500))})));
        }
        s.columns = {names_col, anchors_col};
        recipe.chunks.push_back(s.build());
    }
    // Each link raises the key by 1 to 7000 across all six tables, so keys keep increasing from
    // one table to the next.
    std::uint32_t key = 0;
    for (int t = 0; t < 6; ++t) {
        std::vector<Link> links;
        for (int i = 0; i < 300; ++i) {
            key += 1 + rng() % 7000;
            // About a third of the targets are 0x40000000 plus a small number, which the index
            // leaves out; the rest are positions inside the text.
            links.emplace_back(key, rng() % 3 == 0 ? 0x40000000 + rng() % 100 : rng() % recipe.text_length);
        }
        recipe.link_tables.push_back(link_table(links));
    }
    for (std::size_t t = 0; t + 1 < recipe.link_tables.size(); ++t) {
        // Each record's end key is the next record's first key.
        set_u32(recipe.link_tables[t], 16, qr::read::u32_at(recipe.link_tables[t + 1], 12).value());
    }
    return recipe;
}

TEST(LinkIndex, SameIndexWhateverTheThreadCount) {
    for (std::uint32_t seed : {1u, 2u}) {
        const auto d = open(uneven_document(seed));
        // Enough work for every processor, never more than the most threads.
        ASSERT_GE(page::index_work(*d), page::THREADED_INDEX_WORK);
        // With enough work, the thread count follows the request up to MAX_INDEX_THREADS, and zero
        // gives one.
        EXPECT_EQ(page::index_threads(*d, 3), 3u);
        EXPECT_EQ(page::index_threads(*d, 64), page::MAX_INDEX_THREADS);
        EXPECT_EQ(page::index_threads(*d, 0), 1u);
        const auto want = reference(*d);
        // The reference must be large, error-free and rich in targets for the comparison to prove
        // much.
        ASSERT_GT(want.anchors.size(), 8000u);
        ASSERT_FALSE(want.error);
        ASSERT_GT(want.targets.size(), 1000u);
        for (unsigned threads : {1u, 2u, 8u, 16u}) {
            // Each thread count runs three times, so an order that depends on timing would show as
            // a mismatch.
            for (int repeat = 0; repeat < 3; ++repeat) {
                page::IndexRun run;
                const auto got = page::gather_link_index(*d, threads, &run);
                EXPECT_EQ(run.threads, threads);
                EXPECT_EQ(got.anchor_bytes, want.anchor_bytes) << threads << " threads";
                EXPECT_EQ(got.anchors, want.anchors) << threads << " threads";
                EXPECT_EQ(got.targets, want.targets) << threads << " threads";
                EXPECT_EQ(error_of(got), error_of(want));
            }
        }
    }
}

// Anchors crowded into ranges of the text, many to an offset, so that every
// part of the sort meets work: ranges of one offset, of a few hundred, of
// thousands (whose start is no round number), and a lone far one.
TEST(LinkIndex, CrowdedAnchorsSortAsOneStableSort) {
    std::mt19937 rng(9);
    struct Spread {
        // Anchors fall in [from, from + width); a width of 1 puts all 60000 anchors on one offset.
        std::uint32_t from, width;
        bool far;  // one anchor more, near 2^32
    };
    for (const Spread spread : {Spread{0x10007, 8192, false}, Spread{0x2345, 300, false}, Spread{77, 1, false},
                                Spread{0x7FFFFF0D, 1u << 20, true}}) {
        DocRecipe recipe;
        recipe.text_length = 100;
        for (int c = 0; c < 60; ++c) {
            ChunkPage p{"p", {}};
            for (int a = 0; a < 1000; ++a) {
                std::string name = numbered("c", c);
                name += numbered("a", a);
                p.anchors.emplace_back(std::move(name), spread.from + rng() % spread.width);
            }
            // Chunk 30 adds one anchor at 0xFFFFFFF0, far past the crowded range.
            if (c == 30 && spread.far) p.anchors.emplace_back("far", 0xFFFFFFF0);
            recipe.chunks.push_back(craft::plain_chunk({p}).build());
        }
        recipe.chunks.push_back(Bytes(60 * 1000 * 12, 0xEE));  // room for the names in the file
        const auto d = open(recipe);
        const auto want = reference(*d);
        // 60 chunks of 1000 anchors, plus the far one when present.
        ASSERT_EQ(want.anchors.size(), spread.far ? 60001u : 60000u);
        for (unsigned threads : {1u, 2u, 8u, 16u}) {
            page::IndexRun run;
            const auto got = page::gather_link_index(*d, threads, &run);
            // The filler keeps the names inside the file's length, so they are read only once.
            EXPECT_FALSE(run.reread);
            // A boolean check keeps a failure from printing both 60000-anchor indexes.
            EXPECT_TRUE(got == want) << spread.from << " " << threads << " threads";
        }
    }
}

TEST(LinkIndex, ConcurrentFirstCallersShareOneBuild) {
    const auto d = open(uneven_document(3));
    // Six callers race to the first build on a fresh document.
    std::vector<const page::LinkTargetIndex*> seen(6);
    {
        // The jthreads join when the block ends, so every slot is written before it is read.
        std::vector<std::jthread> callers;
        for (auto& s : seen) callers.emplace_back([&d, &s] { s = &page::build_link_index(*d); });
    }
    // All callers see one object, and that object matches the reference.
    for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(*seen[0], reference(*d));
}

}  // namespace
