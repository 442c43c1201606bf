// Name chunks: the record form, nodes and names, the name hash, the chunk list
// and the lookup of a page name with an anchor.
#include "read/names.h"
#include "vazir/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "names.h"
#include "open_doc.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace names = qr::read::names;
namespace craft = testsupport::namecraft;
using craft::ChunkPage;
using craft::Column;
using craft::NameRecordRecipe;
using craft::stored;

namespace {

// A document whose section 16 is the given records, in order.
std::shared_ptr<const doc::Document> with_name_section(const std::vector<Bytes>& records) {
    // The first free record index is taken before any record is added. Section 16 then spans
    // exactly the records added here, in order. With no records it declares a count of 0 at that
    // index.
    VazirDb db;
    const std::uint16_t first = db.next();
    for (const Bytes& r : records) db.add(r);
    db.record0.section(16, first, static_cast<std::uint16_t>(records.size()));
    return open(db);
}

// Folds only ASCII A..Z by adding 32, so 'A' (0x41) becomes 'a' (0x61). Every other byte,
// including those above 0x7F, is kept, the same way name_hash folds before it hashes.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// name_hash is the low 16 bits of the CRC-32 register over the folded bytes, without zlib's final
// inversion. For "abc" and "ABC" this gives the same value, because both fold to "abc".
TEST(NameHash, MatchesTheStoredHashesAndZlibOverFoldedBytes) {
    // An empty string hashes to 0xFFFF because zlib's CRC-32 of no bytes is 0, and 0 ^ 0xFFFFFFFF
    // keeps 0xFFFF in its low 16 bits. The loop below checks the same rule on random input.
    EXPECT_EQ(names::name_hash(""), 0xFFFF);
    EXPECT_EQ(names::name_hash("abc"), 0xBE3D);
    EXPECT_EQ(names::name_hash("ABC"), 0xBE3D);
    EXPECT_EQ(names::name_hash("a"), 0x41BC);
    // Only A..Z fold: the neighbours '@' and '[' and bytes above 0x7F keep their hash.
    EXPECT_NE(names::name_hash("@"), names::name_hash("`"));
    // '[' (0x5B) and '{' (0x7B) differ by 32 like a case pair, but '[' is outside A..Z, so it is
    // not folded and the hashes differ.
    EXPECT_NE(names::name_hash("["), names::name_hash("{"));
    // 0xC4 and 0xE4 also differ by 32, but bytes above 0x7F are never folded.
    EXPECT_NE(names::name_hash("\xC4"), names::name_hash("\xE4"));

    // A fixed seed makes the 500 strings the same on every run, so a failure can be reproduced
    // from the index printed with it.
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        // Lengths run from 0 to 39, so the empty string is among the inputs.
        std::string s(rng() % 40, '\0');
        // One character in four is forced to an uppercase letter so that folding is exercised
        // often. The rest can be any byte, NUL and high bytes included.
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? 'A' + rng() % 26 : rng() % 256);
        const std::string l = lower(s);
        // zlib's crc32 starting from 0 applies both the initial and the final inversion. That is
        // why its result is XORed with 0xFFFFFFFF before comparing.
        const auto z = crc32(0, reinterpret_cast<const Bytef*>(l.data()), static_cast<uInt>(l.size()));
        EXPECT_EQ(names::name_hash(s), (z ^ 0xFFFFFFFFu) & 0xFFFF) << i;
        // crc_update started from 0xFFFFFFFF returns the raw register with no final inversion. It
        // must therefore equal zlib's result with that inversion undone.
        EXPECT_EQ(vazir::crc_update(0xFFFFFFFFu, qr::read::ByteSpan(reinterpret_cast<const std::uint8_t*>(l.data()),
                                                                      l.size())),
                  z ^ 0xFFFFFFFFu);
    }
}

// Each name is a length prefix, the name bytes and a NUL. A length of 128 or more takes two bytes,
// the first with its top bit set, as 0x80 0x80 for 128.
TEST(ReadNameList, ReadsShortAndLongLengthsAndRefusesBrokenNames) {
    const std::string n127(127, 'x'), n128(128, 'y'), n300(300, 'z');
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t start;
        std::uint32_t count;
        std::vector<std::string> want;
        const char* error;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto& p : parts) put_bytes(b, p);
        return b;
    };
    // Two error texts separate two checks. A count that cannot fit at two bytes per name from
    // start fails at once as "name chunk", as with three names asked of five bytes. A name whose
    // length, bytes or NUL run short fails as "name chunk name".
    const Case cases[] = {
        {"empty and one-byte names", cat({craft::name(""), craft::name("ab")}), 0, 2, {"", "ab"}, nullptr},
        {"127 bytes take one length byte", cat({{0xFF, 0x7F}, bytes_of(n127), {0}}), 1, 1, {n127}, nullptr},
        {"128 bytes take 0x80 0x80", cat({{0x80, 0x80}, bytes_of(n128), {0}}), 0, 1, {n128}, nullptr},
        {"300 bytes", craft::name(n300), 0, 1, {n300}, nullptr},
        {"nothing to read", {}, 0, 0, {}, nullptr},
        {"count without bytes", {}, 0, 1, {}, "damaged file: name chunk"},
        {"start past the end", {0, 0}, 2, 1, {}, "damaged file: name chunk"},
        {"fewer than two bytes a name", craft::name("abc"), 0, 3, {}, "damaged file: name chunk"},
        {"missing NUL", {2, 'a', 'b', 'c'}, 0, 1, {}, "damaged file: name chunk name"},
        {"name runs past the end", {5, 'a', 'b', 0}, 0, 1, {}, "damaged file: name chunk name"},
        {"second name cut", cat({craft::name("a"), Bytes{1, 'b'}}), 0, 2, {}, "damaged file: name chunk name"},
        {"two-byte length cut", {0, 0, 0x81}, 1, 1, {}, "damaged file: name chunk name"},
    };
    for (const auto& c : cases) {
        auto r = names::read_name_list(c.bytes, c.start, c.count);
        if (c.error) {
            EXPECT_EQ(text_of(r), c.error) << c.what;
            continue;
        }
        // This is an ASSERT rather than an EXPECT, so a failed read stops here before r is
        // dereferenced.
        ASSERT_TRUE(r) << c.what << ": " << r.error().fmt();
        EXPECT_EQ(r->names, c.want) << c.what;
        // On success, end is the offset just past the last name's NUL. Every good case ends
        // exactly at the end of its bytes.
        EXPECT_EQ(r->end, c.bytes.size()) << c.what;
    }
}

TEST(ReadNode, ReadsTheWritersPageNodeAndRefusesBadHeads) {
    // The page node of a chunk that holds page "a" with one anchor, as the writer stores it.
    const Bytes writer = {0x0C, 0x00, 0x00, 0x01, 0x41, 0xBC, 0x41, 0xBC, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x61, 0x00};
    // Page nodes are read with a 12-byte head and the long-head flag. Level nodes, below, are read
    // with an 8-byte head and without it.
    auto r = names::read_node(writer, 12, true);
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_EQ(*r, (names::NodeItems{{"a", 1}}));

    const Bytes level = craft::level_node({{"doc", 3}, {"", 0}});
    auto l = names::read_node(level, 8, false);
    ASSERT_TRUE(l) << l.error().fmt();
    EXPECT_EQ(*l, (names::NodeItems{{"doc", 3}, {"", 0}}));

    struct Case {
        Bytes piece;
        std::uint8_t head;
        bool long_head;
        const char* error;
    };
    // The node declares one more name than it holds. The read is refused as "name chunk" by the
    // same up-front length check that read_name_list makes.
    Bytes three_declared = craft::page_node({{"a", 1}, {"b", 2}});
    three_declared[3] = 3;  // three names declared, two held
    // A piece too short for any head, or a level node read as a page node, fails as "header". A
    // head that is present but cut, or names that run short, fail as "name chunk".
    const Case cases[] = {
        {{12, 0, 0}, 12, true, "damaged file: name chunk header"},
        {level, 12, true, "damaged file: name chunk header"},
        {{12, 0, 0, 0, 0, 0}, 12, true, "damaged file: name chunk"},
        {{8, 0, 0, 2, 0, 0, 0, 0, 0, 1}, 8, false, "damaged file: name chunk"},
        {three_declared, 12, true, "damaged file: name chunk"},
    };
    // text_of turns a failed result into its error text, and every case here is expected to fail.
    for (const auto& c : cases) EXPECT_EQ(text_of(names::read_node(c.piece, c.head, c.long_head)), c.error);
}

TEST(ReadNameRecords, SplitsColumnsOfStoredPiecesWithoutReadingTheModel) {
    NameRecordRecipe recipe;
    // Pieces of 5, 6, 7 and 9 bytes are stored; the model is junk and never read.
    recipe.columns = {Column{{0xDE, 0xAD, 0xBE}, {craft::raw(Bytes(5, 1), 5), craft::raw(Bytes(6, 2), 6)}},
                    Column{{0x01}, {craft::raw(Bytes(7, 3), 7), craft::raw(Bytes(9, 4), 9)}}};
    recipe.first_hash = 0x1234;
    const Bytes rec = recipe.build();
    auto r = names::read_name_records(rec);
    ASSERT_TRUE(r) << r.error().fmt();
    // The kind is the record's second byte: 0x0f here, 0x10 for the link-name record below.
    EXPECT_EQ(r->kind, 0x0f);
    // A 04 0f record's header is the 10 bytes after its first four.
    EXPECT_EQ(r->header, Bytes(rec.begin() + 4, rec.begin() + 14));
    ASSERT_EQ(r->columns.size(), 2u);
    EXPECT_EQ(r->columns[0], (std::vector<Bytes>{Bytes(5, 1), Bytes(6, 2)}));
    EXPECT_EQ(r->columns[1], (std::vector<Bytes>{Bytes(7, 3), Bytes(9, 4)}));

    NameRecordRecipe links;
    links.kind = 0x10;
    // The middle column has no model and no pieces. It still takes its place as an empty list, so
    // column positions are kept.
    links.columns = {Column{{}, {craft::raw(Bytes(3, 7), 3)}}, Column{}, Column{{}, {craft::raw(Bytes(1, 8), 1)}}};
    auto l = names::read_name_records(links.build());
    ASSERT_TRUE(l) << l.error().fmt();
    EXPECT_EQ(l->kind, 0x10);
    // A 04 10 record has a 12-byte header, two more than a 04 0f record.
    EXPECT_EQ(l->header.size(), 12u);
    EXPECT_EQ(l->columns, (std::vector<std::vector<Bytes>>{{Bytes(3, 7)}, {}, {Bytes(1, 8)}}));
}

TEST(ReadNameRecords, RefusesCutAndDamagedRecords) {
    // Truncates a built record to n bytes to simulate a cut file.
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    NameRecordRecipe good;
    good.columns = {Column{{}, {craft::raw(Bytes(5, 1), 5)}}, Column{{}, {craft::raw(Bytes(6, 2), 6)}}};
    const Bytes g = good.build();  // 16 + 6 directory -> data at 24; pieces 24..32, 32..40
    NameRecordRecipe links = good;
    links.kind = 0x10;
    const Bytes l = links.build();
    NameRecordRecipe bad_head = good;
    bad_head.header_byte = 16;
    NameRecordRecipe empty_piece = good;
    // A zero-length piece is refused as damaged rather than truncated.
    empty_piece.columns[1].pieces.push_back(craft::raw({}, 0));
    NameRecordRecipe model_past = good;
    model_past.columns[1].model = Bytes(3, 0);
    Bytes model_too_long = g;
    model_too_long[16] = 0x40;  // column 0's model now runs past the end

    struct Case {
        const char* what;
        Bytes record;
        const char* error;
    };
    // The minimum sizes are 14 bytes for 04 0f and 16 for 04 10, and more for their counts.
    // Cutting at 39 leaves the last piece, which ends at 40, one byte short.
    const Case cases[] = {
        {"three bytes", {0x04, 0x0f, 0}, "truncated file: name record"},
        {"other tag", {0x04, 0x02, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "damaged file: not a 04 0f or 04 10 record"},
        {"04 0f below 14 bytes", cut(g, 13), "truncated file: name record"},
        {"04 10 below 16 bytes", cut(l, 15), "truncated file: name record"},
        {"header byte", bad_head.build(), "damaged file: name record header"},
        {"04 0f without its counts", cut(g, 15), "truncated file: name record"},
        {"04 10 without its counts", cut(l, 18), "truncated file: name record"},
        {"directory cut", cut(g, 20), "truncated file: name record"},
        {"piece padding cut", cut(g, 39), "truncated file: name record"},
        {"model past the end", model_too_long, "truncated file: name record"},
        {"empty piece", empty_piece.build(), "damaged file: empty name chunk"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(names::read_name_records(c.record)), c.error) << c.what;
    EXPECT_TRUE(names::read_name_records(model_past.build()));
    EXPECT_TRUE(names::read_name_records(g));
}

TEST(ReadNameChunk, GivesEachPageItsRunOfAnchors) {
    NameRecordRecipe recipe;
    // Two page nodes and two anchor nodes: ownership runs across piece boundaries.
    recipe.columns = {
        Column{{}, {stored(craft::page_node({{"index.html", 2}, {"A/b.html", 0}})), stored(craft::page_node({{"c", 3}}))}},
        Column{{}, {stored(craft::anchor_node({{"", 10}, {"top", 11}, {"x", 12}})), stored(craft::anchor_node({{"y", 13}, {"", 14}}))}}};
    auto r = names::read_name_chunk(recipe.build());
    ASSERT_TRUE(r) << r.error().fmt();
    const std::vector<names::NameEntry> want = {
        {"index.html", {{"", 10}, {"top", 11}}}, {"A/b.html", {}}, {"c", {{"x", 12}, {"y", 13}, {"", 14}}}};
    EXPECT_EQ(r->entries, want);
}

TEST(ReadNameChunk, DecodesCodedPiecesBesideStoredOnes) {
    const std::string long_name(300, 'n');
    const Bytes pages_a = craft::page_node({{"index.html", 2}, {long_name, 1}});
    const Bytes pages_b = craft::page_node({{"b.html", 2}});
    const Bytes anchors_a = craft::anchor_node({{"top", 1}, {"", 2}, {"x", 0xFFFFFFFF}});
    const Bytes anchors_b = craft::anchor_node({{"y", 4}, {long_name, 5}});
    NameRecordRecipe recipe;
    // Column 0: coded, stored; column 1: coded only.
    recipe.columns = {craft::coded_column({pages_a, pages_b}, {false, true}), craft::coded_column({anchors_a, anchors_b})};
    // The coded piece's stored length must be a multiple of four for the layout this test builds.
    ASSERT_EQ(recipe.columns[0].pieces[0].stored_length % 4, 0);
    const Bytes record = recipe.build();
    auto rec = names::read_name_records(record);
    ASSERT_TRUE(rec) << rec.error().fmt();
    // Decoding gives back the exact node bytes that were coded, the same as for a stored piece.
    EXPECT_EQ(rec->columns[0][0], pages_a);
    EXPECT_EQ(rec->columns[1][1], anchors_b);
    auto chunk = names::read_name_chunk(record);
    ASSERT_TRUE(chunk) << chunk.error().fmt();
    // The 300-byte name needs a two-byte length, and 0xFFFFFFFF checks that the largest 32-bit
    // anchor offset survives.
    const std::vector<names::NameEntry> want = {{"index.html", {{"top", 1}, {"", 2}}},
                                                {long_name, {{"x", 0xFFFFFFFF}}},
                                                {"b.html", {{"y", 4}, {long_name, 5}}}};
    EXPECT_EQ(chunk->entries, want);

    // A damaged model fails the record; so does a piece that decodes past its maximum.
    NameRecordRecipe bad_model = recipe;
    // Filling the anchor column's model with 0xFF makes decoding fail, so the whole record is
    // refused.
    bad_model.columns[1].model.assign(bad_model.columns[1].model.size(), 0xFF);
    EXPECT_FALSE(names::read_name_records(bad_model.build()));
    NameRecordRecipe too_long = recipe;
    // One byte over MAX_CODED_PIECE fails. Exactly MAX_CODED_PIECE, below, is accepted, so the
    // limit is inclusive.
    too_long.columns[1] = craft::coded_column({anchors_a, Bytes(names::MAX_CODED_PIECE + 1, 'a')});
    EXPECT_EQ(text_of(names::read_name_records(too_long.build())), "damaged file: coded segment longer than its maximum");
    NameRecordRecipe at_most = recipe;
    at_most.columns[1] = craft::coded_column({anchors_a, Bytes(names::MAX_CODED_PIECE, 'a')});
    auto full = names::read_name_records(at_most.build());
    ASSERT_TRUE(full) << full.error().fmt();
    EXPECT_EQ(full->columns[1][1].size(), names::MAX_CODED_PIECE);
}

// The anchor counts of all pages must add up to the anchors held. Five owned against four or six
// held fails, while four against four passes.
TEST(ReadNameChunk, RefusesCountsThatDoNotAddUpAndForeignNodes) {
    auto chunk = [](Bytes pages, Bytes anchors) {
        NameRecordRecipe s;
        s.columns = {Column{{}, {stored(std::move(pages))}}, Column{{}, {stored(std::move(anchors))}}};
        return s.build();
    };
    const auto four = craft::anchor_node({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    const auto six = craft::anchor_node({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}});
    NameRecordRecipe links;
    links.kind = 0x10;
    struct Case {
        const char* what;
        Bytes record;
        const char* error;
    };
    // A node of the wrong kind in either column fails on its head. A 04 10 record is refused here
    // even though read_name_records accepts it.
    const Case cases[] = {
        {"5 owned, 4 held", chunk(craft::page_node({{"p", 5}}), four), "damaged file: 04 0f leaf count"},
        {"5 owned, 6 held", chunk(craft::page_node({{"p", 2}, {"q", 3}}), six), "damaged file: 04 0f leaf count"},
        {"anchor node head", chunk(craft::page_node({{"p", 0}}), craft::page_node({})), "damaged file: name chunk header"},
        {"anchor node of 3 bytes", chunk(craft::page_node({}), {8, 0, 0}), "damaged file: name chunk header"},
        {"anchor node head cut", chunk(craft::page_node({}), {8, 0, 0, 0, 0}), "damaged file: name chunk"},
        {"anchor offsets cut", chunk(craft::page_node({}), {8, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0}), "damaged file: name chunk"},
        {"page node head", chunk(craft::anchor_node({}), four), "damaged file: name chunk header"},
        {"link names", links.build(), "damaged file: not a 04 0f record"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(names::read_name_chunk(c.record)), c.error) << c.what;
    EXPECT_TRUE(names::read_name_chunk(chunk(craft::page_node({{"p", 4}}), four)));
}

// Only 04 0f records of at least ten bytes are listed, with their first and last hash. The list is
// sorted when each first is at most its last and no first falls below the previous last.
TEST(NameChunkList, KeepsUsable04_0fRecordsAndJudgesTheirOrder) {
    auto chunk = [](std::uint16_t first, std::uint16_t last) { return craft::plain_chunk({}, first, last).build(); };
    NameRecordRecipe links;
    links.kind = 0x10;
    // Cut to nine bytes, this record is dropped. Cut to ten bytes, the next one is still listed
    // with its range (3, 4).
    Bytes nine = chunk(1, 2);
    nine.resize(9);
    Bytes ten = chunk(3, 4);
    ten.resize(10);
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
        bool sorted;
    };
    const Case cases[] = {
        {"no records", {}, {}, true},
        {"link names only", {links.build()}, {}, true},
        {"short, foreign and ten-byte records", {nine, Bytes{0x04}, Bytes{0x04, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ten},
         {{3, 4}}, true},
        {"touching ranges", {chunk(0, 5), chunk(5, 5), chunk(6, 0xFFFF)}, {{0, 5}, {5, 5}, {6, 0xFFFF}}, true},
        {"first above last", {chunk(0, 5), chunk(9, 8)}, {{0, 5}, {9, 8}}, false},
        {"falls back below the previous last", {chunk(0, 5), chunk(4, 9)}, {{0, 5}, {4, 9}}, false},
    };
    for (const auto& c : cases) {
        auto d = with_name_section(c.records);
        const auto& list = names::name_chunk_list(*d);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
        for (const auto& ch : list.chunks) ranges.emplace_back(ch.first, ch.last);
        EXPECT_EQ(ranges, c.ranges) << c.what;
        EXPECT_EQ(list.sorted, c.sorted) << c.what;
        for (std::size_t i = 0; i < list.chunks.size(); ++i) {
            // Each listed chunk's record index leads back to a document record whose kind byte is
            // 0x0f.
            EXPECT_EQ((*d->record(list.chunks[i].record))[1], 0x0f) << c.what;
        }
    }
}

TEST(FindName, FoldsPageNamesMatchesAnchorsExactlyAndSearchesOn) {
    // Folding makes this equal to the hash of "index.html" and "INDEX.HTML".
    const std::uint16_t h = names::name_hash("Index.html");
    const std::uint16_t e = names::name_hash("");
    const std::uint16_t other = names::name_hash("other");
    // This picks a hash other than the hash of "other", so its chunk's range never holds that
    // name.
    const std::uint16_t elsewhere = other == 0 ? 1 : 0;
    // The ranges (elsewhere), (h), (h) and (0xFFFF) are then in order, which the sorted list
    // needs. The empty name's hash is 0xFFFF.
    ASSERT_LT(elsewhere, h);
    ASSERT_NE(other, h);
    // With a different hash, "index.htm" never makes the broken chunk a candidate, so its lookup
    // returns none instead of the error.
    ASSERT_NE(names::name_hash("index.htm"), h);
    NameRecordRecipe broken = craft::plain_chunk({}, h, h);
    broken.columns[1].pieces[0] = stored(craft::page_node({}));  // wrong anchor head: the chunk fails
    const auto d = with_name_section({
        craft::plain_chunk({{"other", {{"top", 1}}}}, elsewhere, elsewhere).build(),
        broken.build(),
        craft::plain_chunk({{"index.html", {{"", 100}, {"Top", 101}}}, {"INDEX.HTML", {{"top", 102}, {"", 103}}}}, h, h)
            .build(),
        craft::plain_chunk({{"", {{"", 7}, {"x", 8}}}}, e, e).build(),
    });
    ASSERT_TRUE(names::name_chunk_list(*d).sorted);
    struct Case {
        std::string name, anchor;
        std::string want;  // offset, "none", or the error
    };
    // The broken chunk is a candidate before the good one, yet hits in the good chunk are still
    // returned. Its error is returned only when no candidate holds the anchor, as with "TOP",
    // because anchors match exactly.
    const Case cases[] = {
        {"index.html", "", "100"},
        {"Index.HTML", "Top", "101"},
        {"index.html", "top", "102"},   // only the second entry of that name holds it
        {"index.html", "TOP", "damaged file: name chunk header"},  // no hit: the broken candidate's error
        {"index.htm", "", "none"},      // another hash: the broken chunk is no candidate
        {"", "", "7"},
        {"", "x", "8"},
        {"other", "top", "none"},       // stored under a range that does not hold its hash
    };
    for (const auto& c : cases) {
        auto r = names::find_name(*d, c.name, c.anchor);
        // The result is shown as the error text, the found offset, or "none" when the lookup
        // succeeds without a match.
        const std::string got = !r ? r.error().fmt() : *r ? std::to_string(**r) : "none";
        EXPECT_EQ(got, c.want) << c.name << "#" << c.anchor;
    }
    // With no chunks the lookup succeeds and finds nothing.
    EXPECT_FALSE(*names::find_name(*with_name_section({}), "", ""));
}

// Lookups agree with a scan of every chunk whose range holds the hash, sorted
// list or not, with names repeated across chunks.
TEST(FindName, AgreesWithAScanOfEveryChunk) {
    std::mt19937 rng(11);
    const std::vector<std::string> pages = {"a", "B", "c/d.html", "E.HTM", "", "f g", "Hh", "ii", "j", "K"};
    for (int round = 0; round < 30; ++round) {
        // Even rounds tile 0..0xFFFF with touching ranges in order. Odd rounds use random ranges
        // that may overlap or have first above last.
        const bool sorted_ranges = round % 2 == 0;
        std::vector<ChunkPage> all;
        std::vector<Bytes> records;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
        std::vector<std::vector<ChunkPage>> contents;
        std::uint16_t lo = 0;
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) {
            std::uint16_t first, last;
            if (sorted_ranges) {
                first = lo;
                // The remainder is halved after the modulus. From lo = 0, last falls in 0..0x7FFF.
                // The final chunk always ends at 0xFFFF.
                last = i + 1 == n ? 0xFFFF : static_cast<std::uint16_t>(lo + rng() % (0x10000 - lo) / 2);
                lo = last;  // touching: a hash on the edge has two candidates
            } else {
                first = static_cast<std::uint16_t>(rng());
                last = static_cast<std::uint16_t>(rng());
            }
            std::vector<ChunkPage> content;
            for (const auto& p : pages) {
                const std::uint16_t h = names::name_hash(p);
                if (!(first <= h && h <= last) && rng() % 4) continue;  // now and then filed in the wrong chunk
                // Half of the remaining pages are left out, so some names are in no chunk at all.
                if (rng() % 2) continue;
                // Storing the name as given or lowercased checks that page names match
                // case-insensitively.
                ChunkPage page{rng() % 2 ? p : lower(p), {}};
                // Each page gets zero to two anchors named p, q or r, with repeats possible. The
                // lookup for "P" below never matches, because anchors compare exactly.
                for (int a = static_cast<int>(rng() % 3); a > 0; --a) {
                    page.anchors.emplace_back(std::string(1, static_cast<char>('p' + rng() % 3)), rng() % 1000);
                }
                content.push_back(page);
            }
            records.push_back(craft::plain_chunk(content, first, last).build());
            ranges.emplace_back(first, last);
            contents.push_back(content);
        }
        const auto d = with_name_section(records);
        for (const auto& p : pages) {
            for (const std::string anchor : {"p", "q", "r", "P"}) {
                // The expected answer comes from the first chunk, in record order, whose range
                // holds the hash. Within it, the first folded page match and then the first exact
                // anchor win, and a chunk with first above last holds nothing.
                std::optional<std::uint32_t> want;
                const std::uint16_t h = names::name_hash(p);
                for (std::size_t c = 0; c < contents.size() && !want; ++c) {
                    if (ranges[c].first > h || h > ranges[c].second) continue;
                    for (const auto& page : contents[c]) {
                        if (lower(page.name) != lower(p)) continue;
                        for (const auto& [a, off] : page.anchors) {
                            if (a == anchor && !want) want = off;
                        }
                    }
                }
                auto got = names::find_name(*d, p, anchor);
                // Every chunk is well formed, so the lookup must succeed even when it finds
                // nothing.
                ASSERT_TRUE(got) << got.error().fmt();
                EXPECT_EQ(*got, want) << "round " << round << " page " << p << " anchor " << anchor;
            }
        }
    }
}

}  // namespace
