// The image table of a document and images decoded from their grids of tiles.
#include "read/image.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>

#include "palm_bitmap.h"
#include "read/bookmarks.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace image = qr::read::image;
namespace palm = qr::read::palm;
using qr::read::FormatError;
using Kind = FormatError::Kind;

namespace {

struct Failure {
    Kind kind;
    std::string_view label;
};

// Holds the kind and label a case expects from a FormatError, so cases can list their expected
// failure next to their input.
void expect_failure(const FormatError& e, Failure want, const std::string& what) {
    // Kind and label are checked separately, and `what` names the case in each message; on a kind
    // mismatch the formatted error is printed too.
    EXPECT_EQ(e.kind(), want.kind) << what << ": " << e.fmt();
    EXPECT_EQ(e.label(), want.label) << what;
}

// A document under construction: tiles first (their numbers go into the table),
// then the table records and the directory that lists them.
struct ImageDoc {
    // Record numbers are handed out in the order records are added, so the number returned by add
    // is where those bytes sit in the built file.
    VazirDb db;

    std::uint16_t add(Bytes record) { return db.add(std::move(record)); }

    // Adds the table records and a directory listing them as kind 9, plus the
    // given other entries before it.
    void set_table(const std::vector<Bytes>& records, Bytes widths = {8, 4, 4},
                   std::vector<DirectoryEntryFields> others = {}) {
        // Taken before the table records are added, so the kind 9 entry points at the run of
        // records added by the loop just below.
        const std::uint16_t first = db.next();
        for (const Bytes& r : records) db.add(r);
        // The kind 9 entry goes after any other entries. The default widths {8, 4, 4} are the only
        // ones shown to be accepted; the cases below expect {8, 4} and {8, 4, 2} to fail as
        // Unsupported.
        others.push_back({9, first, static_cast<std::uint16_t>(records.size()), std::move(widths)});
        // The directory is added last and record 0 is pointed at it, so it comes after every table
        // record.
        db.record0.property_directory = db.add(directory_record(others));
    }

    // If classification fails, the EXPECT records the formatted error and nullptr is returned, so
    // callers must assert on the pointer before using it.
    std::shared_ptr<const doc::Document> open() const {
        auto d = doc::classify_document(db.build());
        EXPECT_TRUE(d) << (d ? "" : d.error().fmt());
        return d ? *d : nullptr;
    }
};

// Builds a table record whose first entry has the image id first_id; later records must continue
// the ids where the previous one stopped.
ImageTableRecord table_of(std::uint16_t first_id, std::vector<ImageEntryFields> entries) {
    ImageTableRecord t;
    t.first_id = first_id;
    t.entries = std::move(entries);
    return t;
}

// Entries 0..n-1 of width 10 + id, height 1.
std::vector<ImageEntryFields> simple_entries(std::size_t n, std::uint16_t base = 0) {
    std::vector<ImageEntryFields> v;
    // Entry i gets width 10 + base + i. With base 3, the entry at i = 1 has width 14 and, in a
    // record starting at id 3, id 4; this keeps the later check width == 10 + id true across
    // records.
    for (std::size_t i = 0; i < n; ++i) v.push_back({static_cast<std::uint16_t>(10 + base + i), 1, 2});
    return v;
}

TEST(ImageTable, DecodesEntriesWithAndWithoutTheirColumns) {
    ImageDoc d;
    // Only four fields are given, so this entry uses none of the optional columns and its
    // remaining values stay at their defaults.
    ImageEntryFields plain{200, 100, 7, 0xBEEF};
    ImageEntryFields wide{300, 0x1234, 9, 0x0102, 8, 5, true, 0, 0};
    ImageEntryFields carried{1, 2, 3, 4};
    carried.carried_byte = 0x5A;
    ImageEntryFields both{0x0180, 0x0280, 11, 0, 16, 20, true, 0, 0x77};
    d.set_table({table_of(0, {plain, wide, carried, both}).build()});
    auto document = d.open();
    const image::ImageTable& t = image::read_image_table(*document);
    EXPECT_FALSE(t.failure);
    // In the seventh value of the expected entries, the entries built with the flag true
    // contribute 0x11, and the entry with a carried byte set contributes 0x20. For example, `both`
    // has both and gives 0x31.
    const std::vector<image::ImageEntry> want = {
        {200, 100, 7, 0xBEEF, 0, 0, 0x00, 0, 0},
        {300, 0x1234, 9, 0x0102, 8, 5, 0x11, 0, 0},
        {1, 2, 3, 4, 0, 0, 0x20, 0, 0x5A},
        {0x0180, 0x0280, 11, 0, 16, 20, 0x31, 0, 0x77},
    };
    EXPECT_EQ(t.entries, want);
}

TEST(ImageTable, KeepsTheEntriesReadBeforeAFailure) {
    struct Case {
        const char* what;
        std::function<void(ImageDoc&)> build;
        std::size_t entries;
        std::optional<Failure> failure;
    };
    // Holds ids 0 to 2 with widths 10 to 12; most cases put it first and make the second record
    // the one that fails.
    const Bytes good = table_of(0, simple_entries(3)).build();
    // Makes a build step whose table is `good` followed by the given bad record, so 3 entries
    // should survive the failure.
    auto second = [&](Bytes bad) {
        return [good, bad](ImageDoc& d) { d.set_table({good, bad}); };
    };
    // Changes one byte of an otherwise valid table record, leaving its length and all other bytes
    // as built.
    auto edited = [](ImageTableRecord t, std::size_t at, std::uint8_t v) {
        Bytes b = t.build();
        b[at] = v;
        return b;
    };
    Bytes cut_main = table_of(3, simple_entries(2)).build();
    // Dropping the last byte cuts the final entry short, so the record fails as truncated after
    // `good` has been read.
    cut_main.pop_back();
    ImageTableRecord cut_column = table_of(3, {{300, 5, 1}});
    cut_column.column1_offset_override = 0;  // no column-1 values: the offset is not read
    Bytes cut_column0 = cut_column.build();
    // With the column-1 offset override, the last byte belongs to column 0, so this cut truncates
    // that column rather than the entries.
    cut_column0.pop_back();

    // Each case gives how many entries must be served and the failure the table keeps. Entries
    // before a failing record are kept, while a failure in the first record leaves none; cases
    // with no table at all have no failure.
    const Case cases[] = {
        {"no directory", [](ImageDoc&) {}, 0, std::nullopt},
        {"no kind 9 in the directory",
         [](ImageDoc& d) { d.db.record0.property_directory = d.add(directory_record({{11, 1, 1, {6, 6}}})); }, 0,
         std::nullopt},
        {"record count 0", [](ImageDoc& d) { d.set_table({}); }, 0, std::nullopt},
        {"field widths 8, 4", [&](ImageDoc& d) { d.set_table({good}, {8, 4}); }, 0,
         Failure{Kind::Unsupported, "04 06 field widths of the image table"}},
        {"field widths 8, 4, 2", [&](ImageDoc& d) { d.set_table({good}, {8, 4, 2}); }, 0,
         Failure{Kind::Unsupported, "04 06 field widths of the image table"}},
        {"directory not a 04 06",
         [&](ImageDoc& d) { d.db.record0.property_directory = d.add(Bytes{4, 1, 0, 0, 4, 0, 1, 8}); }, 0,
         Failure{Kind::Damaged, "not a 04 06 record"}},
        {"directory past the last record", [&](ImageDoc& d) { d.db.record0.property_directory = 99; }, 0,
         Failure{Kind::Damaged, "04 06 past the last record"}},
        {"two good records", second(table_of(3, simple_entries(2, 3)).build()), 5, std::nullopt},
        {"second past the last record",
         [&](ImageDoc& d) {
             // The good record is the file's last; the second would lie past it.
             const std::uint16_t dir = d.db.next();
             // The directory takes record number dir and its kind 9 entry claims two records from
             // dir + 1. Only one record follows it, so the second is past the end.
             d.db.record0.property_directory = d.add(directory_record({{9, static_cast<std::uint16_t>(dir + 1), 2}}));
             d.add(good);
         },
         3, Failure{Kind::Damaged, "04 05 past the last record"}},
        {"second of 13 bytes", second(Bytes{4, 5, 0, 0, 6, 0, 0, 3, 0, 3, 0, 0, 0}), 3,
         Failure{Kind::Truncated, "04 05 image table"}},
        {"second not 04 05", second(edited(table_of(3, simple_entries(1)), 1, 0x09)), 3,
         Failure{Kind::Damaged, "not a 04 05 record"}},
        {"second with byte 4 not 6", second(edited(table_of(3, simple_entries(1)), 4, 4)), 3,
         Failure{Kind::Damaged, "not a 04 05 record"}},
        {"second of the instance type", second(edited(table_of(3, simple_entries(1)), 5, 1)), 3,
         Failure{Kind::Unsupported, "04 05 of another type than the image table"}},
        {"second ends before it starts",
         [&](ImageDoc& d) {
             // The override makes the record's last id 2 while its first is 3, so it claims to end
             // before it starts.
             ImageTableRecord t = table_of(3, simple_entries(1));
             t.last_id_override = 2;
             d.set_table({good, t.build()});
         },
         3, Failure{Kind::Damaged, "04 05 last image before the first"}},
        {"second's entries cut", second(cut_main), 3, Failure{Kind::Truncated, "04 05 image table"}},
        {"second's column 0 cut", second(cut_column0), 3, Failure{Kind::Truncated, "04 05 image table"}},
        {"second leaves a gap", second(table_of(4, simple_entries(1)).build()), 3,
         Failure{Kind::Damaged, "04 05 image records out of order"}},
        {"second repeats ids", second(table_of(0, simple_entries(1)).build()), 3,
         Failure{Kind::Damaged, "04 05 image records out of order"}},
        {"first is damaged", [&](ImageDoc& d) { d.set_table({edited(table_of(0, simple_entries(2)), 4, 5), good}); },
         0, Failure{Kind::Damaged, "not a 04 05 record"}},
    };
    // Each case gets a fresh document, so the table read in one case cannot carry over to the
    // next.
    for (const Case& c : cases) {
        ImageDoc d;
        c.build(d);
        auto document = d.open();
        ASSERT_TRUE(document) << c.what;
        const image::ImageTable& t = image::read_image_table(*document);
        EXPECT_EQ(t.entries.size(), c.entries) << c.what;
        EXPECT_EQ(t.failure.has_value(), c.failure.has_value()) << c.what;
        if (t.failure && c.failure) expect_failure(*t.failure, *c.failure, c.what);

        // Ids of the entries read are served; the next id gets the failure, or
        // "past the image table" when there is none.
        for (std::uint16_t id = 0; id < c.entries; ++id) {
            // Ids below the served count must resolve, with the widths simple_entries gave them.
            auto e = image::image_entry(*document, id);
            ASSERT_TRUE(e) << c.what << " id " << id;
            EXPECT_EQ(e->width, 10 + id) << c.what;
        }
        // The first id past the served entries and the largest id both get the same answer: the
        // kept failure, or the "past the image table" error when the table has none.
        for (std::uint16_t id : {static_cast<std::uint16_t>(c.entries), std::uint16_t{0xFFFF}}) {
            auto e = image::image_entry(*document, id);
            ASSERT_FALSE(e) << c.what;
            expect_failure(e.error(), c.failure.value_or(Failure{Kind::Damaged, "image id past the image table"}),
                           std::string(c.what) + ", id " + std::to_string(id));
            // decode_image must fail on these ids with exactly the error image_entry gave, not
            // with one of its own.
            auto img = image::decode_image(*document, id);
            ASSERT_FALSE(img) << c.what;
            EXPECT_EQ(img.error(), e.error()) << c.what;
        }
    }
}

// The table is read lazily on first use and kept, failure included, so later calls neither read
// the records again nor get a different answer.
TEST(ImageTable, IsReadOnceAndKeepsItsFailure) {
    ImageDoc d;
    // The second record is only four bytes long, so reading stops with a truncation failure after
    // the first record's two entries.
    d.set_table({table_of(0, simple_entries(2)).build(), Bytes{4, 5, 0, 0}});
    auto document = d.open();
    // Opening the document does not read the image table; it stays unfilled until something asks
    // for an image.
    EXPECT_FALSE(document->image_table.filled());
    auto e = image::image_entry(*document, 5);  // the first use reads the table
    EXPECT_TRUE(document->image_table.filled());
    const image::ImageTable& first = image::read_image_table(*document);
    const image::ImageTable& again = image::read_image_table(*document);
    EXPECT_EQ(&first, &again) << "the table is kept, not read again";
    ASSERT_TRUE(first.failure);
    // Id 5 is past the two entries read, so it gets the same failure the table keeps.
    EXPECT_EQ(e.error(), *first.failure);
    expect_failure(*again.failure, {Kind::Truncated, "04 05 image table"}, "kept failure");
}

// A picture of pixel values for the whole image; tiles take their part of it.
std::uint32_t value_at(std::size_t x, std::size_t y) { return static_cast<std::uint32_t>((x / 3 + y * 5) % 231); }

// Each tile reads the shared picture at its absolute position (x0 + x, y0 + y), so the composed
// image should equal the picture however the grid is cut.
PalmBitmap tile_of(std::uint32_t x0, std::uint32_t y0, std::uint16_t w, std::uint16_t h, unsigned depth,
                   PalmCompression compression) {
    PalmBitmap bm;
    bm.width = w;
    bm.height = h;
    bm.depth = static_cast<std::uint8_t>(depth);
    bm.compression = compression;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // For example, at (299, 63) this gives (99 + 315) % 231 = 183, which is below 231 and
            // fits the 8-bit tiles directly.
            const std::uint32_t v = value_at(x0 + x, y0 + y);
            // Each depth stores the same picture in its own values.
            bm.values.push_back(depth == 8 ? v : depth == 16 ? (v * 283u) & 0xFFFF : v % (1u << depth));
        }
    }
    return bm;
}

TEST(DecodeImage, ComposesTilesAtTheirPlacesInTheGrid) {
    // 300 × 70 in tiles of 256 × 32: two columns (256 and 44 wide), three rows
    // (32, 32, 6 high); every tile in a different depth or compression.
    const std::uint16_t W = 300, H = 70;
    // One form for each tile in row-major order; indices 0 and 3 are the 8-bit tiles checked
    // against the palette at the end.
    const std::pair<unsigned, PalmCompression> forms[] = {
        {8, PalmCompression::None},      {16, PalmCompression::PackBits}, {4, PalmCompression::Rle},
        {8, PalmCompression::Scanline},  {1, PalmCompression::PackBits},  {2, PalmCompression::None},
    };
    ImageDoc d;
    std::vector<PalmBitmap> tiles;
    std::uint16_t first = 0;
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Tile k sits in column k % 2 and row k / 2. For example, k = 5 is at (256, 64) and is
        // min(256, 44) × min(32, 6) = 44 × 6.
        const std::uint32_t x = (k % 2) * 256, y = (k / 2) * 32;
        tiles.push_back(tile_of(x, y, static_cast<std::uint16_t>(std::min<std::uint32_t>(256, W - x)),
                                static_cast<std::uint16_t>(std::min<std::uint32_t>(32, H - y)), forms[k].first,
                                forms[k].second));
        // Tiles are added as consecutive records, so the entry only needs the record number of the
        // first one.
        const std::uint16_t n = d.add(tile_record(tiles.back().build()));
        if (k == 0) first = n;
    }
    // Logs 8 and 5 give tiles of 2^8 × 2^5 = 256 × 32, which matches the grid the tiles were cut
    // for above.
    d.set_table({table_of(0, {{W, H, first, 0, 8, 5, true}}).build()});
    auto document = d.open();
    auto img = image::decode_image(*document, 0);
    ASSERT_TRUE(img) << img.error().fmt();
    ASSERT_EQ(img->width, W);
    ASSERT_EQ(img->height, H);
    // Four bytes per pixel, red, green, blue and alpha, as the palette check below reads them.
    ASSERT_EQ(img->pixels.size(), std::size_t(W) * H * 4);
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Each tile decoded alone must reappear at its place.
        auto alone = palm::decode_bitmap(tiles[k].build(), 0);
        ASSERT_TRUE(alone);
        const std::uint32_t x0 = (k % 2) * 256, y0 = (k / 2) * 32;
        for (std::uint32_t y = 0; y < alone->height; ++y) {
            // The tile's row y starts in the composed image at row y0 + y, column x0, each pixel
            // being 4 bytes.
            const auto* got = img->pixels.data() + ((y0 + y) * W + x0) * 4;
            const auto* want = alone->pixels.data() + y * alone->width * 4;
            ASSERT_TRUE(std::equal(want, want + alone->width * 4, got)) << "tile " << k << " row " << y;
        }
    }
    // And the 8-bit tiles hold the palette colours of the picture.
    const std::pair<std::uint32_t, std::uint32_t> spots[] = {{0, 0}, {255, 31}, {256, 33}, {299, 63}};
    for (auto [x, y] : spots) {
        const auto c = palm::PALM_SYSTEM_PALETTE[value_at(x, y)];
        const auto* p = img->pixels.data() + (y * W + x) * 4;
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}))
            << x << "," << y;
    }
}

TEST(DecodeImage, ChecksTheEntryAndItsTilesBeforeDecoding) {
    // A tile record of the given size whose pixel values are all 3.
    auto bitmap = [](std::uint16_t w, std::uint16_t h) {
        PalmBitmap bm;
        bm.width = w;
        bm.height = h;
        bm.values.assign(std::size_t(w) * h, 3);
        return tile_record(bm.build());
    };
    struct Case {
        const char* what;
        std::function<ImageEntryFields(ImageDoc&)> build;
        std::optional<Failure> failure;  // nothing: decodes to the entry's size
    };
    // Every case builds its tiles first; the table record that set_table adds comes after them. In
    // the overflow case, 65535 × 2 tiles of 1 × 1 start at record 65535, so the end must not wrap
    // past 16 bits. In the size case, 4097 × 4096 × 4 = 67,125,248 bytes, just above 64 MiB =
    // 67,108,864.
    const Case cases[] = {
        {"one record, not tiled", [&](ImageDoc& d) { return ImageEntryFields{20, 10, d.add(bitmap(20, 10))}; }, {}},
        {"tile logs of 16 and more are one tile",
         [&](ImageDoc& d) { return ImageEntryFields{300, 70, d.add(bitmap(300, 70)), 0, 16, 200, true}; }, {}},
        {"tile logs without the tiled flag are not read",
         [&](ImageDoc& d) { return ImageEntryFields{30, 7, d.add(bitmap(30, 7)), 0, 2, 2, false}; }, {}},
        {"second column tile of full width",
         [&](ImageDoc& d) {
             const std::uint16_t first = d.add(bitmap(256, 4));
             d.add(bitmap(256, 4));
             // The grid's second column is only 44 wide (300 − 256), so the second 256-wide tile
             // does not fit its place.
             return ImageEntryFields{300, 4, first, 0, 8, 2, true};
         },
         Failure{Kind::Damaged, "image tile of another size than its place in the grid"}},
        {"tile of another height",
         [&](ImageDoc& d) { return ImageEntryFields{20, 10, d.add(bitmap(20, 11))}; },
         Failure{Kind::Damaged, "image tile of another size than its place in the grid"}},
        {"second tile is the table record",
         [&](ImageDoc& d) {
             const std::uint16_t first = d.add(bitmap(256, 4));
             // Only one tile is added, so the record after it, where the second tile is looked
             // for, is the table record that set_table adds next.
             return ImageEntryFields{300, 4, first, 0, 8, 2, true};
         },
         Failure{Kind::Damaged, "image tile not a 04 04 record"}},
        {"first tile past the last record", [&](ImageDoc&) { return ImageEntryFields{5, 5, 60000}; },
         Failure{Kind::Damaged, "image tiles past the last record"}},
        {"65535 + 65535 × 2 tiles does not wrap",
         [&](ImageDoc&) { return ImageEntryFields{65535, 2, 65535, 0, 0, 0, true}; },
         Failure{Kind::Damaged, "image tiles past the last record"}},
        {"4097 × 4096 pixels",
         [&](ImageDoc& d) { return ImageEntryFields{4097, 4096, d.add(Bytes{4, 4}), 0, 16, 16, true}; },
         Failure{Kind::Unsupported, "image above 64 MiB"}},
        {"tile not a 04 04", [&](ImageDoc& d) { return ImageEntryFields{2, 2, d.add(Bytes{4, 5, 0, 0})}; },
         Failure{Kind::Damaged, "image tile not a 04 04 record"}},
        {"empty tile record", [&](ImageDoc& d) { return ImageEntryFields{2, 2, d.add(Bytes{})}; },
         Failure{Kind::Damaged, "image tile not a 04 04 record"}},
        {"tile without a bitmap", [&](ImageDoc& d) { return ImageEntryFields{2, 2, d.add(Bytes{4, 4, 0, 0})}; },
         Failure{Kind::Truncated, "04 04 bitmap header"}},
        {"tile of a failing bitmap",
         [&](ImageDoc& d) {
             Bytes t = bitmap(2, 2);
             // The tile record starts with four bytes (4, 4, 0, 0), so the bitmap header begins at
             // offset 4.
             t[4 + 9] = 1;  // version 1
             return ImageEntryFields{2, 2, d.add(t)};
         },
         Failure{Kind::Unsupported, "Palm bitmap version other than 2"}},
        {"source 3", [&](ImageDoc& d) { return ImageEntryFields{2, 2, d.add(bitmap(2, 2)), 0, 0, 0, false, 3}; },
         Failure{Kind::Unsupported, "image entry of an unknown source (byte +5 above 2)"}},
    };
    for (const Case& c : cases) {
        ImageDoc d;
        ImageEntryFields e = c.build(d);
        // The entry becomes image id 0, in a table added after whatever records the case made.
        d.set_table({table_of(0, {e}).build()});
        auto document = d.open();
        auto img = image::decode_image(*document, 0);
        const std::optional<Failure> want = c.failure;
        // When no failure is expected, the image must have the entry's size with 4 bytes per
        // pixel.
        if (!want) {
            ASSERT_TRUE(img) << c.what << ": " << img.error().fmt();
            EXPECT_EQ(img->width, e.width) << c.what;
            EXPECT_EQ(img->height, e.height) << c.what;
            EXPECT_EQ(img->pixels.size(), std::size_t(e.width) * e.height * 4) << c.what;
            continue;
        }
        ASSERT_FALSE(img) << c.what;
        expect_failure(img.error(), *want, c.what);
    }
}

TEST(DecodeImage, RefusesSourcesItDoesNotDrawAndHandsBackEmptyImages) {
    ImageDoc d;
    // Entries 0 and 1 carry source bytes 1 and 2. Entries 2 to 4 each have a zero side and a first
    // tile at record 60000, past the end, so their success shows no tile record is read.
    d.set_table({table_of(0, {{5, 5, 1, 0, 0, 0, false, 1},
                              {5, 5, 1, 0, 0, 0, false, 2},
                              {0, 9, 60000},
                              {9, 0, 60000},
                              {0x0100, 0, 60000}})
                     .build()});
    auto document = d.open();
    struct Sourced {
        std::uint16_t id;
        std::string_view starts, ends;
    };
    // Only the ends of each label are checked, since the middle is left to the reader's wording.
    for (const Sourced& s : {Sourced{0, "image that scales another entry (", "entry byte +5 = 1)"},
                             Sourced{1, "lossy (JPEG) image record (", "entry byte +5 = 2)"}}) {
        auto img = image::decode_image(*document, s.id);
        ASSERT_FALSE(img);
        EXPECT_EQ(img.error().kind(), Kind::Unsupported);
        EXPECT_TRUE(img.error().label().starts_with(s.starts)) << img.error().label();
        EXPECT_TRUE(img.error().label().ends_with(s.ends)) << img.error().label();
    }
    // A zero side: no pixels, the other side as stored, and no tile is looked at.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 9}, {9, 0}, {0x100, 0}};
    // Ids 2 to 4 map to sizes[0] to sizes[2]; the width or height that is not zero must be
    // returned as stored.
    for (std::uint16_t id = 2; id < 5; ++id) {
        auto img = image::decode_image(*document, id);
        ASSERT_TRUE(img) << img.error().fmt();
        EXPECT_EQ(img->width, sizes[id - 2].first);
        EXPECT_EQ(img->height, sizes[id - 2].second);
        EXPECT_TRUE(img->pixels.empty());
    }
}

TEST(DecodeImage, ADamagedRecordFailsOnlyWhatNeedsIt) {
    ImageDoc d;
    PalmBitmap bm;
    bm.width = 3;
    bm.height = 2;
    bm.values = {0, 1, 2, 3, 4, 5};
    const std::uint16_t good = d.add(tile_record(bm.build()));
    // A 04 04 record with only two bytes after its four-byte prefix, too short for a bitmap
    // header; entries 0 and 2 both use it.
    const std::uint16_t bad = d.add(Bytes{4, 4, 0, 0, 0, 3});
    d.set_table({table_of(0, {{3, 2, bad}, {3, 2, good}, {3, 2, bad}}).build()});
    auto document = d.open();
    // Two rounds show that a failure on one image is not kept in a way that changes later answers
    // or spoils the good image.
    for (int round = 0; round < 2; ++round) {
        auto broken = image::decode_image(*document, 0);
        ASSERT_FALSE(broken);
        expect_failure(broken.error(), {Kind::Truncated, "04 04 bitmap header"}, "image 0");
        auto fine = image::decode_image(*document, 1);
        ASSERT_TRUE(fine) << fine.error().fmt();
        // Byte 4 × 5 is the red channel of pixel 5, whose stored value 5 is a palette index.
        EXPECT_EQ(fine->pixels[4 * 5], palm::PALM_SYSTEM_PALETTE[5].r);
        EXPECT_FALSE(image::decode_image(*document, 2));
        // Decoding image 2 fails, yet its table entry is still served, since only its tile record
        // is damaged.
        EXPECT_TRUE(image::image_entry(*document, 2));
    }
    // Image failures must not spread to other reads of the same document.
    EXPECT_TRUE(qr::read::names::bookmarks(*document)) << "other tables are not touched";
}

}  // namespace

namespace {

TEST(DecodeImage, ThreadsShareOneTableAndDecodeAlike) {
    ImageDoc d;
    PalmBitmap bm;
    bm.width = 40;
    bm.height = 30;
    bm.depth = 4;
    bm.compression = PalmCompression::Rle;
    // 40 × 30 = 1200 values, each below 13 and so within the 4-bit depth.
    for (std::uint32_t i = 0; i < 1200; ++i) bm.values.push_back(i % 13);
    const std::uint16_t tile = d.add(tile_record(bm.build()));
    // The second table record is two bytes long, so the table keeps ids 0 and 1 and a truncation
    // failure; only id 0 is expected to decode.
    d.set_table({table_of(0, {{40, 30, tile}, {40, 30, 0}}).build(), Bytes{4, 5}});
    auto document = d.open();
    const auto reference = palm::decode_bitmap(bm.build(), 0);
    ASSERT_TRUE(reference);

    constexpr int kThreads = 8;
    // Each thread writes only its own slot, so the vectors need no locking.
    std::vector<const image::ImageTable*> seen(kThreads);
    std::vector<int> same(kThreads, 0);
    {
        // jthreads join when this block ends, so seen and same are complete before they are
        // checked below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    // Ids 0, 1 and 2 are cycled through: id 0 must match the bitmap decoded alone,
                    // and ids 1 and 2 must fail, for 20 successes in all.
                    auto img = image::decode_image(*document, static_cast<std::uint16_t>(round % 3));
                    if (round % 3 == 0) same[t] += img && img->pixels == reference->pixels;
                    else same[t] += !img;
                }
                // Taken after decoding, when the table has certainly been read by some thread.
                seen[t] = &image::read_image_table(*document);
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        // Every thread must get the same table object, so concurrent first uses must read the
        // table only once.
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(same[t], 20) << "thread " << t;
    }
    ASSERT_TRUE(seen[0]->failure);
    expect_failure(*seen[0]->failure, {Kind::Truncated, "04 05 image table"}, "table");
}

}  // namespace
