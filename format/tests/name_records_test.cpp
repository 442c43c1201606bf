// The writer's side of the name records: column records, name entries, item
// and leaf chunks and the name hash, each read back by the reader.
#include "deflate/deflate.h"
#include "names/names.h"
#include "read/link_names.h"
#include "read/names.h"
#include "store/store.h"
#include "vazir/crc.h"

#include <gtest/gtest.h>

#include <string>

#include "open_doc.h"
#include "texts.h"
#include "vazir.h"
#include "zlib_oracle.h"

namespace rnames = qr::read::names;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads a big-endian 16-bit field.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// The anchor chunk of a name chunk record: 08 00, count, hash range, offsets, names.
Bytes anchor_chunk(const std::vector<std::pair<Bytes, std::uint32_t>>& anchors) {
    // Builds the chunk as 08 00, a big-endian 16-bit count, the lowest and highest name_hash of
    // the names, a 32-bit big-endian value per anchor, then the names in the same order. With no
    // anchors the range stays 0xFFFF to 0. A single empty name gives FFFF to FFFF, as the one-page
    // record expects.
    std::uint16_t low = 0xFFFF, high = 0;
    for (const auto& a : anchors) {
        low = std::min(low, names::name_hash(a.first));
        high = std::max(high, names::name_hash(a.first));
    }
    Bytes out{0x08, 0x00, static_cast<std::uint8_t>(anchors.size() >> 8), static_cast<std::uint8_t>(anchors.size()),
              static_cast<std::uint8_t>(low >> 8),   static_cast<std::uint8_t>(low),
              static_cast<std::uint8_t>(high >> 8),  static_cast<std::uint8_t>(high)};
    for (const auto& a : anchors) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(a.second >> s));
    }
    for (const auto& a : anchors) names::push_name(out, a.first);
    return out;
}

std::uint64_t hash_pair(std::uint16_t low, std::uint16_t high) {
    // Packs the hash range for item_chunk: the kWithHashes flag, low in bits 16–31 and high in
    // bits 32–47. The 0x0c layout case shows item_chunk writing them as 12 34 AB CD after the
    // count.
    return names::kWithHashes | std::uint64_t{low} << 16 | std::uint64_t{high} << 32;
}

// Where each piece of a record lies, read from its length fields.
struct PieceSpan {
    // Offset of the piece in the record, and the value of its length field.
    std::size_t at = 0;
    std::uint16_t length = 0;
};

// Walks a record: 4 framing bytes, the prefix, one piece count per column, a zero byte when prefix
// plus columns is odd, then 16-bit lengths (a model per column, then one per piece). Data starts
// where the fields end, rounded up to 4. Models advance by their length, pieces by their length
// rounded up to 4. A 10-byte prefix with 2 columns and 3 pieces has fields from 16 to 26, and data
// starts at 28.
std::vector<std::vector<PieceSpan>> piece_spans(const Bytes& rec, std::size_t prefix, std::size_t columns) {
    std::vector<std::size_t> counts;
    for (std::size_t c = 0; c < columns; ++c) counts.push_back(rec[4 + prefix + c]);
    std::size_t field = 4 + prefix + columns + (prefix + columns) % 2;
    std::size_t total = 0;
    for (std::size_t n : counts) total += n;
    std::size_t at = (field + 2 * (columns + total) + 3) & ~std::size_t{3};
    std::vector<std::vector<PieceSpan>> out(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::uint16_t model = be16(rec, field);
        field += 2;
        out[c].push_back({at, model});
        at += model;
        for (std::size_t i = 0; i < counts[c]; ++i) {
            const std::uint16_t length = be16(rec, field);
            field += 2;
            out[c].push_back({at, length});
            at += (length + 3u) & ~3u;
        }
    }
    // Ending exactly at the record size shows no unaccounted bytes follow the last piece.
    EXPECT_EQ(at, rec.size());
    return out;
}

// Frame: 0x04, the kind, and a big-endian record_check over everything after these four bytes.
void expect_framed(const Bytes& rec, std::uint8_t kind) {
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(rec[0], 0x04);
    EXPECT_EQ(rec[1], kind);
    EXPECT_EQ(be16(rec, 2), deflate::record_check(std::span(rec).subspan(4)));
}

}  // namespace

// ---- column records ----------------------------------------------------------

TEST(CompressColumns, HeadLayoutForBothPrefixForms) {
    // A 10-byte prefix with 2 columns puts the lengths at 4+10+2 = 16. A 12-byte prefix with 3
    // columns gives 4+12+3 plus one pad byte = 20.
    struct Case {
        std::uint8_t first;  // the prefix's first byte, as the reader wants it
        std::size_t prefix;
        std::size_t columns;
        std::size_t lengths_at;  // record offset of the first length field
    };
    for (const Case& c : {Case{0x0c, 10, 2, 16}, Case{0x10, 12, 3, 20}}) {
        Bytes prefix(c.prefix);
        // Distinct filler bytes, then the first byte set to the form the reader checks.
        for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<std::uint8_t>(0xA0 + i);
        prefix[0] = c.first;
        std::vector<deflate::Column> columns(c.columns);
        columns[0] = {bytes_of("one"), bytes_of("two two two")};
        columns[1] = {testsupport::prose(900, 3)};
        // A prefix starting 0x0c goes in kind 0x0f, one starting 0x10 in kind 0x10.
        const Bytes rec = deflate::compress_columns(c.first == 0x0c ? 0x0f : 0x10, prefix, columns);
        SCOPED_TRACE(c.prefix);
        expect_framed(rec, c.first == 0x0c ? 0x0f : 0x10);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), rec.begin() + 4));
        for (std::size_t k = 0; k < c.columns; ++k) EXPECT_EQ(rec[4 + c.prefix + k], columns[k].size());
        // An odd prefix plus count gets one zero byte before the lengths.
        if ((c.prefix + c.columns) % 2) {
            EXPECT_EQ(rec[4 + c.prefix + c.columns], 0);
        }
        EXPECT_EQ(4 + c.prefix + c.columns + (c.prefix + c.columns) % 2, c.lengths_at);
        const auto spans = piece_spans(rec, c.prefix, c.columns);
        // The first model starts at H, the head rounded up to a word.
        const std::size_t fields = c.columns + 3;
        EXPECT_EQ(spans[0][0].at, (c.lengths_at + 2 * fields + 3) & ~std::size_t{3});
        for (std::size_t i = c.lengths_at + 2 * fields; i < spans[0][0].at; ++i) EXPECT_EQ(rec[i], 0) << i;
        for (const auto& column : spans) EXPECT_EQ(column[0].length % 4, 0u);  // every model is padded

        // The reader must give back the prefix and every piece unchanged.
        auto back = rnames::read_name_records(rec);
        ASSERT_TRUE(back) << back.error().fmt();
        EXPECT_EQ(back->header, prefix);
        ASSERT_EQ(back->columns.size(), c.columns);
        for (std::size_t k = 0; k < c.columns; ++k) EXPECT_EQ(back->columns[k], columns[k]) << k;
    }
}

TEST(CompressColumns, StoresWhatDoesNotCodeShorterUnlessItsLengthLooksCoded) {
    // Random bytes give every literal a long code, so short pieces beside them
    // do not code shorter.
    const Bytes noise = testsupport::random_bytes(4096, 11);
    // Five is not a multiple of 4, so a stored five-byte piece's length field differs from a coded
    // one. The eight, twelve, noise and empty pieces all have lengths divisible by 4.
    const Bytes five = {0x11, 0x92, 0x3A, 0xE4, 0x05};
    const Bytes eight = {0x17, 0x2B, 0xC3, 0x44, 0xF5, 0x06, 0x97, 0x68};
    const Bytes twelve(noise.begin() + 100, noise.begin() + 112);
    std::vector<deflate::Column> columns = {{noise, five, eight, twelve, Bytes{}}, {}};
    Bytes prefix(10, 0);
    prefix[0] = 0x0c;
    const Bytes rec = deflate::compress_columns(0x0f, prefix, columns);
    const auto spans = piece_spans(rec, 10, 2);

    // One model plus five pieces: index 1 is noise, 2 five, 3 eight, 4 twelve and 5 the empty
    // piece.
    ASSERT_EQ(spans[0].size(), 6u);
    EXPECT_EQ(spans[0][2].length, 5);  // stored: its raw length, 8 bytes in the record
    EXPECT_TRUE(std::equal(five.begin(), five.end(), rec.begin() + static_cast<std::ptrdiff_t>(spans[0][2].at)));
    EXPECT_EQ(spans[0][3].at - spans[0][2].at, 8u);
    // Pieces of 8, 12, 4096 and 0 bytes keep their coded form: as stored
    // pieces their lengths would read as coded ones.
    for (std::size_t i : {1u, 3u, 4u, 5u}) {
        EXPECT_EQ(spans[0][i].length % 4, 0u) << i;
        EXPECT_GT(spans[0][i].length, 0u) << i;
    }
    // The coded eight-byte piece takes at least 12 bytes, so it stays coded even though it is
    // longer than its raw form.
    EXPECT_GE(spans[0][3].length, 12u);
    // The empty column still has its model.
    ASSERT_EQ(spans[1].size(), 1u);
    // The empty second column's model still has a nonzero length.
    EXPECT_GT(spans[1][0].length, 0u);

    auto back = rnames::read_name_records(rec);
    ASSERT_TRUE(back) << back.error().fmt();
    EXPECT_EQ(back->columns[0], columns[0]);
    EXPECT_TRUE(back->columns[1].empty());
}

TEST(CompressColumns, RandomColumnsReadBackByTheReader) {
    // The fixed seed makes rounds reproducible. Odd rounds build 3 columns with a 12-byte prefix
    // starting 0x10; even rounds build 2 columns with a 10-byte prefix starting 0x0c. The first 40
    // rounds keep pieces under 64 bytes; later ones reach 4096. Each piece is random bytes, prose
    // or one repeated byte, chosen by its seed modulo 3.
    testsupport::Rng rng(21);
    for (int round = 0; round < 60; ++round) {
        const bool table = round % 2 == 1;
        std::vector<deflate::Column> columns(table ? 3 : 2);
        for (auto& column : columns) {
            const std::size_t pieces = rng.next() % 6;
            for (std::size_t i = 0; i < pieces; ++i) {
                const std::size_t size = rng.next() % (round < 40 ? 64 : 4097);
                const std::uint64_t seed = rng.next();
                column.push_back(seed % 3 == 0   ? testsupport::random_bytes(size, seed)
                                 : seed % 3 == 1 ? testsupport::prose(size, seed)
                                                 : Bytes(size, static_cast<std::uint8_t>(seed)));
            }
        }
        Bytes prefix(table ? 12 : 10, static_cast<std::uint8_t>(round));
        prefix[0] = table ? 0x10 : 0x0c;
        const Bytes rec = deflate::compress_columns(table ? 0x10 : 0x0f, prefix, columns);
        expect_framed(rec, table ? 0x10 : 0x0f);
        auto back = rnames::read_name_records(rec);
        ASSERT_TRUE(back) << round << ": " << back.error().fmt();
        ASSERT_EQ(back->columns.size(), columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) EXPECT_EQ(back->columns[k], columns[k]) << round << " " << k;
        // Compressing the same input twice must give identical bytes.
        EXPECT_EQ(deflate::compress_columns(table ? 0x10 : 0x0f, prefix, columns), rec) << "not deterministic";
    }
}

TEST(CompressColumns, InputOutsideTheLimitsIsAProgramError) {
    const Bytes prefix(10, 0);
    // One and four columns are rejected; two and three are the counts used elsewhere.
    EXPECT_THROW(deflate::compress_columns(0x0f, prefix, std::vector<deflate::Column>(1)), store::ProgramError);
    EXPECT_THROW(deflate::compress_columns(0x0f, prefix, std::vector<deflate::Column>(4)), store::ProgramError);
    std::vector<deflate::Column> wide(2);
    // 256 pieces exceed what the one-byte piece count per column holds.
    wide[0].assign(256, Bytes{1});
    EXPECT_THROW(deflate::compress_columns(0x0f, prefix, wide), store::ProgramError);
    std::vector<deflate::Column> long_piece(2);
    // 4097 is one byte past the largest piece the random rounds use.
    long_piece[1].push_back(Bytes(4097, 'x'));
    EXPECT_THROW(deflate::compress_columns(0x0f, prefix, long_piece), store::ProgramError);
}

// ---- names and chunks ---------------------------------------------------------

TEST(PushName, LengthFormsAndTheCut) {
    struct Case {
        std::size_t length;
        Bytes head;
        std::size_t stored;
    };
    // Lengths under 128 take one byte. From 128 to 0x7FFF they take two big-endian bytes with the
    // top bit set, so 300 (0x012C) becomes 81 2C. Longer names are cut to 0x7FFF bytes, and every
    // name ends with a zero byte.
    const Case cases[] = {
        {0, {0x00}, 0},          {1, {0x01}, 1},          {127, {0x7F}, 127},
        {128, {0x80, 0x80}, 128}, {300, {0x81, 0x2C}, 300}, {0x7FFF, {0xFF, 0xFF}, 0x7FFF},
        {0x8000, {0xFF, 0xFF}, 0x7FFF},
    };
    for (const Case& c : cases) {
        const Bytes name = testsupport::prose(c.length, c.length);
        // The leading 0xEE checks that push_name appends, and gives the reader a nonzero start
        // offset.
        Bytes out{0xEE};
        names::push_name(out, name);
        ASSERT_EQ(out.size(), 1 + c.head.size() + c.stored + 1) << c.length;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin() + 1)) << c.length;
        EXPECT_TRUE(std::equal(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(c.stored),
                               out.begin() + 1 + static_cast<std::ptrdiff_t>(c.head.size())))
            << c.length;
        EXPECT_EQ(out.back(), 0) << c.length;
        // The reader takes the same name back.
        auto list = rnames::read_name_list(out, 1, 1);
        ASSERT_TRUE(list) << c.length;
        EXPECT_EQ(list->names[0], std::string(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(c.stored)));
        EXPECT_EQ(list->end, out.size());
    }
}

TEST(NameHash, TheRecordCheckOverTheNameLoweredForPages) {
    EXPECT_EQ(names::name_hash(bytes_of("abc")), 0xBE3D);
    EXPECT_EQ(names::name_hash(Bytes{}), 0xFFFF);
    EXPECT_EQ(names::page_hash(Bytes{}), 0xFFFF);
    EXPECT_EQ(names::page_hash(bytes_of("ABC")), 0xBE3D);
    EXPECT_NE(names::name_hash(bytes_of("ABC")), 0xBE3D);  // anchors keep their case
    testsupport::Rng rng(5);
    // About a third of bytes are forced to capitals, so lowering changes most names.
    for (int i = 0; i < 300; ++i) {
        Bytes name = testsupport::random_bytes(rng.next() % 700, rng.next());
        for (auto& b : name) {
            if (rng.next() % 3 == 0) b = static_cast<std::uint8_t>('A' + b % 26);
        }
        Bytes lowered = name;
        for (auto& b : lowered) {
            if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 32);
        }
        // name_hash equals record_check and the low 16 bits of the complemented zlib CRC-32.
        // page_hash equals name_hash of the name with only ASCII A–Z lowered, and the reader's
        // name_hash agrees with page_hash.
        EXPECT_EQ(names::name_hash(name), deflate::record_check(name)) << i;
        EXPECT_EQ(names::name_hash(name), ~testsupport::zlib_crc32(name) & 0xFFFF) << i;
        EXPECT_EQ(names::page_hash(name), names::name_hash(lowered)) << i;
        EXPECT_EQ(names::page_hash(name), rnames::name_hash(std::string(name.begin(), name.end()))) << i;
    }
}

TEST(ItemChunk, LayoutWithAndWithoutTheHashPair) {
    // Layout: kind byte, zero, 16-bit count, the hash pair for kind 0x0c, the 16-bit total of the
    // values, two zero bytes, one 16-bit value per item, then the names by push_name.
    EXPECT_EQ(names::item_chunk(0x08, {}, 0), (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(names::item_chunk(0x0c, {}, hash_pair(0x1234, 0xABCD)),
              (Bytes{0x0c, 0, 0, 0, 0x12, 0x34, 0xAB, 0xCD, 0, 0, 0, 0}));
    // Values are kept modulo 65536, and so is their total.
    const names::Item items[] = {{bytes_of("p"), 0xFFFF}, {bytes_of("qr"), 0x10002}};
    // 0xFFFF and 0x10002 are written as FFFF and 0002, and their total 0x20001 as 0001.
    EXPECT_EQ(names::item_chunk(0x08, items, 0),
              (Bytes{0x08, 0, 0, 2, 0x00, 0x01, 0, 0, 0xFF, 0xFF, 0x00, 0x02, 1, 'p', 0, 2, 'q', 'r', 0}));
    auto node = rnames::read_node(names::item_chunk(0x08, items, 0), 0x08, false);
    ASSERT_TRUE(node);
    // The reader gets the values back mod 65536, so "qr" reads as 2.
    EXPECT_EQ(*node, (rnames::NodeItems{{"p", 0xFFFF}, {"qr", 2}}));

    const Bytes leaves[] = {bytes_of("x"), Bytes{}, Bytes(200, 'y')};
    // 04 00, a 16-bit count, then each name by push_name; the empty leaf is 00 00.
    const Bytes list = names::count_list(leaves);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 9), (Bytes{0x04, 0, 0, 3, 1, 'x', 0, 0, 0}));
    auto read = rnames::read_name_list(list, 4, 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->names, (std::vector<std::string>{"x", "", std::string(200, 'y')}));
    EXPECT_EQ(read->end, list.size());
}

TEST(NameChunkRecord, OnePageRecordIsExactAndFoundByTheReader) {
    // Pages are found by page_hash, and "a" hashes to 0x41BC.
    const std::uint16_t h = names::page_hash(bytes_of("a"));
    ASSERT_EQ(h, 0x41BC);
    const names::Item page[] = {{bytes_of("a"), 1}};
    const Bytes pages = names::item_chunk(0x0c, page, hash_pair(h, h));
    // One page "a" whose value 1 is its anchor count, in a chunk with range 41BC..41BC and total
    // 1.
    EXPECT_EQ(pages, (Bytes{0x0C, 0x00, 0x00, 0x01, 0x41, 0xBC, 0x41, 0xBC, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01,
                            0x61, 0x00}));
    const Bytes anchors = anchor_chunk({{Bytes{}, 1234}});
    EXPECT_EQ(Bytes(anchors.begin(), anchors.begin() + 8), (Bytes{0x08, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    // 0C 00, the page hash range, then the anchor hash range, which is FFFF..FFFF for the single
    // empty anchor name.
    const Bytes prefix = {0x0C, 0x00, 0x41, 0xBC, 0x41, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<deflate::Column> columns = {{pages}, {anchors}};
    const Bytes rec = deflate::compress_columns(0x0f, prefix, columns);
    // rec[2] and rec[3] are the record check, taken from the record itself; the rest of the head
    // must be the frame and the prefix.
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 4 + 10),
              (Bytes{0x04, 0x0F, rec[2], rec[3], 0x0C, 0x00, 0x41, 0xBC, 0x41, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF}));

    auto chunk = rnames::read_name_chunk(rec);
    ASSERT_TRUE(chunk) << chunk.error().fmt();
    ASSERT_EQ(chunk->entries.size(), 1u);
    EXPECT_EQ(chunk->entries[0], (rnames::NameEntry{"a", {{"", 1234}}}));
}

TEST(NameChunkRecord, TestBuiltRecordsAreFoundByTheLookup) {
    // Pages sorted by (hash, lowered name), two records; one page's anchors
    // cross into the second record.
    struct Page {
        std::string name;
        std::vector<std::pair<std::string, std::uint32_t>> anchors;
    };
    std::vector<Page> pages;
    // Page i gets the empty anchor at 100*i and i%4 named anchors from 100*i+1 up, so anchor
    // counts run from 1 to 4.
    for (int i = 0; i < 40; ++i) {
        Page p{"Page" + std::to_string(i) + ".html", {{"", 100u * i}}};
        for (int a = 0; a < i % 4; ++a) p.anchors.push_back({"sec" + std::to_string(a), 100u * i + a + 1});
        pages.push_back(std::move(p));
    }
    // Sorting by page_hash gives the two records non-decreasing hash ranges, which name_chunk_list
    // must report as sorted.
    std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
        return names::page_hash(bytes_of(a.name)) < names::page_hash(bytes_of(b.name));
    });
    auto make_record = [](const std::vector<Page>& part) {
        std::vector<names::Item> items;
        std::vector<std::pair<Bytes, std::uint32_t>> anchors;
        std::uint16_t low = 0xFFFF, high = 0, alow = 0xFFFF, ahigh = 0;
        for (const Page& p : part) {
            const std::uint16_t h = names::page_hash(bytes_of(p.name));
            low = std::min(low, h);
            high = std::max(high, h);
            // A page's item value is its anchor count. Anchors are listed flat in page order, so a
            // page's anchors follow the sum of the counts before it.
            items.push_back({bytes_of(p.name), static_cast<std::uint32_t>(p.anchors.size())});
            for (const auto& a : p.anchors) {
                anchors.emplace_back(bytes_of(a.first), a.second);
                alow = std::min(alow, names::name_hash(bytes_of(a.first)));
                ahigh = std::max(ahigh, names::name_hash(bytes_of(a.first)));
            }
        }
        // Bytes 2–5 hold this record's page hash range and bytes 6–9 its anchor hash range, both
        // big-endian.
        const Bytes prefix = {0x0C, 0x00, static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low),
                              static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
                              static_cast<std::uint8_t>(alow >> 8), static_cast<std::uint8_t>(alow),
                              static_cast<std::uint8_t>(ahigh >> 8), static_cast<std::uint8_t>(ahigh)};
        const std::vector<deflate::Column> columns = {{names::item_chunk(0x0c, items, hash_pair(low, high))},
                                                      {anchor_chunk(anchors)}};
        return deflate::compress_columns(0x0f, prefix, columns);
    };
    const std::vector<Page> first(pages.begin(), pages.begin() + 20), second(pages.begin() + 20, pages.end());
    testsupport::VazirDb db;
    db.add_section(16, {make_record(first), make_record(second)});
    const auto doc = testsupport::open(db);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(rnames::name_chunk_list(*doc).sorted);
    for (const Page& p : pages) {
        // Looking up the uppercased name still finds the page, since page hashing lowers A–Z;
        // anchor names are passed as built.
        std::string upper = p.name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const auto& a : p.anchors) {
            auto found = rnames::find_name(*doc, upper, a.first);
            ASSERT_TRUE(found) << p.name;
            EXPECT_EQ(*found, std::optional<std::uint32_t>(a.second)) << p.name << "#" << a.first;
        }
        // An anchor that does not exist gives a successful lookup with no value, not an error.
        auto missing = rnames::find_name(*doc, p.name, "nowhere");
        ASSERT_TRUE(missing);
        EXPECT_FALSE(missing->has_value());
    }
}

TEST(NameTableRecord, PrefixCarriesTheFirstAndLastLeaf) {
    const names::Item doc[] = {{bytes_of("other.vzr"), 5}};
    const names::Item page[] = {{bytes_of("index.html"), 5}};
    const Bytes leaves[] = {bytes_of("a"), bytes_of("b"), Bytes{}, bytes_of("d"), bytes_of("e")};
    // 0x10, three zero bytes, then 32-bit big-endian 5 and 9. With five leaves, 5 is the first
    // leaf index and 9 = 5 + 5 - 1 is the last.
    const Bytes prefix = {0x10, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9};
    const std::vector<deflate::Column> columns = {
        {names::item_chunk(0x08, doc, 0)}, {names::item_chunk(0x08, page, 0)}, {names::count_list(leaves)}};
    const Bytes rec = deflate::compress_columns(0x10, prefix, columns);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), rec.begin() + 4));
    auto read = rnames::read_link_name_record(rec);
    ASSERT_TRUE(read) << read.error().fmt();
    EXPECT_EQ(read->first_index, 5u);
    ASSERT_EQ(read->leaves.size(), 5u);
    EXPECT_EQ(read->leaves[3], (rnames::LinkNameLeaf{"d", 0, 0}));
    // first_level holds the names from the first column's item chunk.
    EXPECT_EQ(read->first_level, std::vector<std::string>{"other.vzr"});
}
