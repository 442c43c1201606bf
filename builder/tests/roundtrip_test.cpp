// Round trip: a text is assembled into a document, packed into a Palm
// database, opened by the document reader and decoded back to the same bytes.
#include "zuvu/zuvu.h"

#include "palmdb.h"
#include "read/doc.h"
#include "read/inflate.h"
#include "read/text_cache.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace {

using zuvu::Bytes;
namespace rd = qr::read::doc;

// One named input text and the charset handed to the assembler; only the two UTF-16 samples change
// the default.
struct Sample {
    std::string name;
    Bytes text;
    std::uint32_t charset = 106;
};

// The sizes test record edges: empty gives no text records, 0x8000 fills exactly one record,
// 0x8001 puts one byte into a second record, and the zeros fill three records.
std::vector<Sample> samples() {
    return {
        {"empty", {}},
        {"one byte", {'z'}},
        {"prose", testsupport::prose(100000, 21)},
        {"html", testsupport::html(70000, 22)},
        {"cjk utf-8", testsupport::cjk_utf8(80000, 23)},
        {"utf-16be", testsupport::utf16(50000, true, 24), 1013},
        {"utf-16le", testsupport::utf16(50000, false, 25), 1014},
        {"random", testsupport::random_bytes(40000, 26)},
        {"exactly one record", testsupport::prose(0x8000, 27)},
        {"one byte over", testsupport::html(0x8001, 28)},
        {"zeros", Bytes(3 * 0x8000, 0)},
    };
}

// Big-endian 16-bit read at offset `at`; the caller keeps at + 1 inside `b`.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// The text of every block of every record of section 0, through the
// document reader's decoder.
std::optional<Bytes> decode_text(const rd::Document& doc) {
    Bytes out;
    // Rounds the record count up, so 0x8001 bytes give (0x8001 + 0x7FFF) / 0x8000 = 2 records and
    // an empty text gives 0, which leaves `out` empty.
    const std::uint32_t records = (doc.text_length + 0x7FFF) / 0x8000;
    for (std::uint32_t k = 0; k < records; ++k) {
        // Each text record is read as blocks 0 to 7, and every call is given the same `out`; the
        // caller compares the result with the whole text, so the blocks must come back in order.
        for (std::uint32_t j = 0; j < 8; ++j) {
            const auto done = qr::read::inflate::decode_text_record(doc, k, j, out);
            // The first failing block ends the walk: ADD_FAILURE records the error without
            // stopping the test, and nullopt lets the caller's ASSERT stop it.
            if (!done) {
                ADD_FAILURE() << "record " << k << " block " << j << ": " << done.error().fmt();
                return std::nullopt;
            }
        }
    }
    return out;
}

// Wraps the assembled records in a Palm database with fixed four-character type and creator
// strings, as the reader expects to open them.
Bytes pack(const std::vector<Bytes>& records) {
    testsupport::PalmDb db;
    db.name = "round trip";
    db.type = "ZUvu";
    db.creator = "RidI";
    db.records = records;
    return db.build();
}

TEST(RoundTrip, AssembledTextOpensAndDecodesToTheSameBytes) {
    // Fixed date, packed for the assembler and compared with what the reader unpacks from record
    // 0.
    const docdate::DocDate date{2026, 12, 14, 15, 4, 33};
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        zuvu::WriterInput in;
        in.text = s.text;
        // A single page starting at offset 0, which page_range(0) must then report as covering the
        // whole text.
        in.pages.push_back({0, 0});
        zuvu::AssemblyOptions opt;
        opt.charset = s.charset;
        auto plain = zuvu::assemble(in, opt, docdate::pack(date), {}, {});
        ASSERT_TRUE(plain.ok());
        // The same input is assembled again in store mode, and both record lists must be
        // identical.
        opt.force_store = true;
        auto checked = zuvu::assemble(in, opt, docdate::pack(date), {}, {});
        ASSERT_TRUE(checked.ok());
        ASSERT_EQ(plain.value().records, checked.value().records) << "store mode changes the output";
        const std::vector<Bytes>& records = plain.value().records;

        auto opened = rd::classify_document(pack(records));
        ASSERT_TRUE(opened.ok()) << opened.error().fmt();
        const rd::Document& doc = **opened;
        const std::uint32_t text_records = static_cast<std::uint32_t>((s.text.size() + 0x7FFF) / 0x8000);
        EXPECT_EQ(doc.record_count, records.size());
        EXPECT_EQ(doc.date, date);
        EXPECT_EQ(doc.text_length, s.text.size());
        // With text, section 0 starts at record 1, straight after record 0; an empty text gives
        // the range {0, 0}.
        EXPECT_EQ(doc.sections[0], (rd::SectionRange{static_cast<std::uint16_t>(text_records ? 1 : 0),
                                                     static_cast<std::uint16_t>(text_records)}));
        // The page-state classes, then the one page start.
        const auto after_text = static_cast<std::uint16_t>(1 + text_records);
        // Two section 13 records follow the text, then one section 1 record.
        EXPECT_EQ(doc.sections[13], (rd::SectionRange{after_text, 2}));
        EXPECT_EQ(doc.sections[1], (rd::SectionRange{static_cast<std::uint16_t>(after_text + 2), 1}));
        for (std::size_t i = 2; i < rd::kSectionCount; ++i)
            if (i != 13) {
                EXPECT_EQ(doc.sections[i], rd::SectionRange{}) << i;
            }
        // The closing record and the bookmark record are the last two records.
        EXPECT_EQ(doc.closing_record, records.size() - 2);
        EXPECT_EQ(doc.bookmark_record, records.size() - 1);
        // Before the driver's patch record 0 says UTF-8 whatever the text is.
        EXPECT_EQ(doc.text_flags, 0x0008);
        EXPECT_EQ(doc.mib_enum, 106);
        EXPECT_EQ(doc.value_24, 8);
        EXPECT_EQ(doc.value_26, 4096);
        EXPECT_EQ(doc.value_30, 1);
        // Record 0, t text records, two section 13 records and one section 1 record put the
        // directory at index 4 + t; for t = 2 that is record 6.
        EXPECT_EQ(doc.property_directory, 4 + text_records);
        EXPECT_EQ(be16(*doc.record(0), 56), 1) << "home page: the first page";
        // One page over the whole text.
        EXPECT_EQ(doc.page_range(0), (std::pair<std::uint32_t, std::uint32_t>{0, static_cast<std::uint32_t>(s.text.size())}));

        const auto text = decode_text(doc);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(*text == s.text);

        // The page text reader, across record boundaries, gives the same.
        Bytes pages;
        // A second, independent path: the page reader over [0, size) must give the same bytes as
        // the block decoder.
        const auto read = qr::read::page::text_blocks(doc, 0, static_cast<std::uint32_t>(s.text.size()), pages);
        ASSERT_TRUE(read.ok()) << read.error().fmt();
        EXPECT_TRUE(pages == s.text);
    }
}

}  // namespace
