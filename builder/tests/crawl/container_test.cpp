// The Palm database image: its header, record list and bounds, and a document
// assembled by the writer opening in the reader once packed.
#include "crawl/container.h"

#include "read/doc.h"
#include "read/text_cache.h"
#include "zuvu/zuvu.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using crawl::Bytes;
using crawl::pack_database;

// Reads width bytes at at as a big-endian number, the byte order of the header and the record
// list. For example, bytes 0x00 0xA0 give 160.
std::uint32_t be(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}

// The name field is the image's first 32 bytes, NUL padding included.
std::string name_field(const Bytes& image) { return std::string(image.begin(), image.begin() + 32); }

TEST(Container, HeaderRecordListAndData) {
    std::vector<Bytes> records;
    // Record i holds i+1 bytes of value i, except records 1, 4 and 7, which are empty. For
    // example, record 2 is three bytes of 2.
    for (std::uint8_t i = 0; i < 10; ++i) records.push_back(Bytes(i % 3 == 1 ? 0 : i + 1u, i));
    const auto image = pack_database("Notes", records);
    ASSERT_TRUE(image);
    const Bytes& b = *image;
    EXPECT_EQ(name_field(b), std::string("Notes") + std::string(27, '\0'));
    EXPECT_EQ(be(b, 32, 4), 0u);  // attributes, version
    EXPECT_EQ(be(b, 36, 4), 1u);  // created
    EXPECT_EQ(be(b, 40, 4), 1u);  // modified
    // The four fields from 44 to 59 are all zero.
    for (std::size_t at = 44; at < 60; at += 4) EXPECT_EQ(be(b, at, 4), 0u) << at;
    // Type and creator are the eight bytes at 60.
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 68), "ZUvuRidI");
    EXPECT_EQ(be(b, 68, 4), 0u);
    EXPECT_EQ(be(b, 72, 4), 0u);
    // The record count follows the two zero fields at 68 and 72.
    EXPECT_EQ(be(b, 76, 2), 10u);
    // Two zero bytes follow the ten 8-byte entries that start at 78.
    EXPECT_EQ(be(b, 78 + 80, 2), 0u);  // the gap
    std::uint32_t at = 160;            // 80 + 8 × 10
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Each entry holds the data offset, a zero attribute byte and a three-byte unique id equal
        // to the record's index. An empty record has the same offset as the record after it.
        EXPECT_EQ(be(b, 78 + 8 * i, 4), at) << i;
        EXPECT_EQ(b[78 + 8 * i + 4], 0) << i;
        EXPECT_EQ(be(b, 78 + 8 * i + 5, 3), i) << i;
        EXPECT_TRUE(std::equal(records[i].begin(), records[i].end(), b.begin() + at)) << i;
        at += static_cast<std::uint32_t>(records[i].size());
    }
    // The image ends right after the last record, with nothing after it.
    EXPECT_EQ(b.size(), at);
}

TEST(Container, Names) {
    // Names are written in windows-1252 and cut to 31 bytes, so the field always keeps a NUL. Each
    // character that encoding cannot hold becomes '?', and a replacement longer than the room left
    // is cut short.
    const std::pair<std::string, std::string> cases[] = {
        {"Untitled", "Untitled"},
        {std::string(40, 'n'), std::string(31, 'n')},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 \x80"},               // windows-1252 holds both
        {"\xe6\x97\xa5\xe6\x9c\xac", "??"},                         // it has no CJK
        {std::string(30, 'a') + "\xe2\x86\x92", std::string(30, 'a') + "-"},  // U+2192 is cut after its "->"
        {std::string(30, 'a') + "\xe2\x80\xa6", std::string(30, 'a') + "\x85"},  // U+2026 is a windows-1252 byte
        {"", ""},
    };
    for (const auto& [name, written] : cases) {
        const auto image = pack_database(name, {});
        ASSERT_TRUE(image);
        EXPECT_EQ(name_field(*image), written + std::string(32 - written.size(), '\0')) << name;
        // With no records, the image is only the 78-byte header plus the two-byte gap.
        EXPECT_EQ(image->size(), 80u);
    }
}

TEST(Container, RecordCountBound) {
    // 65535 records is the most the two-byte count allows. Since they are all empty, every offset
    // equals the image end.
    std::vector<Bytes> records(65535);
    const auto full = pack_database("n", records);
    ASSERT_TRUE(full);
    EXPECT_EQ(be(*full, 76, 2), 65535u);
    EXPECT_EQ(full->size(), 80u + 8 * 65535);
    // The last entry points at 80 + 8 × 65535, the end of the image, and its id is 65534.
    EXPECT_EQ(be(*full, 78 + 8 * 65534, 4), 80u + 8 * 65535);
    EXPECT_EQ(be(*full, 78 + 8 * 65534 + 5, 3), 65534u);
    records.emplace_back();
    const auto over = pack_database("n", records);
    ASSERT_FALSE(over);
    // One more record is refused with the full message.
    EXPECT_EQ(over.error(), "error: the document is too large: 65536 records (at most 65535), or over 4 GiB of data");
}

TEST(Container, FourGibBound) {
    using crawl::data_offsets;
    // The data of two records starts at 96: a 78-byte header, two 8-byte entries and the 2-byte
    // gap.
    const std::uint64_t first = 80 + 8 * 2;
    const std::uint64_t room = 0xFFFFFFFFull - first;  // what two records may hold together
    // The two sizes add up to room, so the last record ends exactly at 0xFFFFFFFF.
    const std::vector<std::uint64_t> fits = {room - 5, 5};
    const auto offsets = data_offsets(fits);
    ASSERT_TRUE(offsets);
    EXPECT_EQ(*offsets, (std::vector<std::uint32_t>{96, static_cast<std::uint32_t>(first + room - 5)}));
    // One byte more would end the data at 2^32.
    EXPECT_FALSE(data_offsets(std::vector<std::uint64_t>{room - 5, 6}));   // the last addition passes
    // A single size of 2^32 is refused, and so is a sum of sizes that would wrap around in 64
    // bits.
    EXPECT_FALSE(data_offsets(std::vector<std::uint64_t>{std::uint64_t{1} << 32, 0}));
    EXPECT_FALSE(data_offsets(std::vector<std::uint64_t>{0, std::numeric_limits<std::uint64_t>::max()}));
    // Three empty records all start at 80 + 24 = 104.
    EXPECT_EQ(data_offsets(std::vector<std::uint64_t>{0, 0, 0}), (std::vector<std::uint32_t>{104, 104, 104}));
}

// The writer's records, packed here, open in the reader with the same text.
TEST(Container, AssembledDocumentsOpen) {
    // The texts are an empty text, one line, and 70000 bytes ending in a two-byte character.
    const std::string texts[] = {"", "one line\n", std::string(70000, 'x') + "\xc3\xa9"};
    for (const std::string& text : texts) {
        zuvu::WriterInput in;
        in.text.assign(text.begin(), text.end());
        in.pages.push_back({0, 0});
        const docdate::DocDate date{2001, 2, 3, 4, 5, 6};
        auto assembled = zuvu::assemble(in, {}, docdate::pack(date), {}, {});
        ASSERT_TRUE(assembled);
        const auto& records = assembled->records;
        auto image = pack_database("Caf\xc3\xa9 notes", records);
        ASSERT_TRUE(image);
        // The image is moved into the reader, so a copy is kept for the unique-id checks.
        const Bytes copy = *image;
        auto opened = qr::read::doc::classify_document(std::move(*image));
        ASSERT_TRUE(opened) << opened.error().fmt();
        const auto& doc = **opened;
        EXPECT_EQ(doc.name, "Caf\xc3\xa9 notes");
        EXPECT_EQ(std::string(doc.type_creator.begin(), doc.type_creator.end()), "ZUvuRidI");
        // The packer writes 1 for created and modified; the document date is checked separately
        // through doc.date.
        EXPECT_EQ(doc.created, 1u);
        EXPECT_EQ(doc.modified, 1u);
        EXPECT_EQ(doc.date, date);
        ASSERT_EQ(doc.record_count, records.size());
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(be(copy, 78 + 8 * i + 5, 3), i);
            const auto r = doc.record(i);
            ASSERT_TRUE(r);
            EXPECT_TRUE(std::equal(r->begin(), r->end(), records[i].begin(), records[i].end())) << i;
        }
        Bytes read;
        // Reads the whole text back, from offset 0 to text_length.
        ASSERT_TRUE(qr::read::page::text_blocks(doc, 0, doc.text_length, read).ok());
        EXPECT_EQ(std::string(read.begin(), read.end()), text);
    }
}

}  // namespace
