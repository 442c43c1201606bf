// Round trip: a text is assembled into a document, packed into a Palm
// database, opened by the document reader and decoded back to the same bytes.
#include "zuvu.h"

#include "deflate/deflate.h"
#include "palmdb.h"
#include "read/doc.h"
#include "texts.h"
#include "zlib_oracle.h"

#include <gtest/gtest.h>

namespace {

using zuvu::Bytes;
namespace rd = qr::read::doc;

struct Sample {
    std::string name;
    Bytes text;
    std::uint32_t charset = 106;
};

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

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// The text of every record of section 0, decoded block by block. The zlib
// oracle needs the model's exact bit length, which is taken from the expected
// text; the reader's own decoder replaces it when it lands.
std::optional<Bytes> decode_text(const rd::Document& doc, const Bytes& expected) {
    Bytes out;
    const std::uint32_t records = (doc.text_length + 0x7FFF) / 0x8000;
    for (std::uint32_t k = 0; k < records; ++k) {
        const auto rec = doc.record(std::uint32_t{doc.sections[0].first} + k);
        if (!rec) return std::nullopt;
        const std::size_t from = std::size_t{k} * 0x8000;
        const auto part = std::span(expected).subspan(from, std::min<std::size_t>(0x8000, expected.size() - from));
        std::vector<deflate::Tokens> tokens;
        for (std::size_t at = 0; at < part.size(); at += 4096)
            tokens.push_back(deflate::find_matches(part.subspan(at, std::min<std::size_t>(4096, part.size() - at))));
        const std::size_t bits = deflate::build_codes(deflate::count_symbols(tokens)).bit_count;
        const auto text = testsupport::zlib_decode_text_record(*rec, bits);
        if (!text) return std::nullopt;
        out.insert(out.end(), text->begin(), text->end());
    }
    return out;
}

Bytes pack(const std::vector<Bytes>& records) {
    testsupport::PalmDb db;
    db.name = "round trip";
    db.type = "ZUvu";
    db.creator = "RidI";
    db.records = records;
    return db.build();
}

TEST(RoundTrip, AssembledTextOpensAndDecodesToTheSameBytes) {
    const docdate::DocDate date{2026, 12, 14, 15, 4, 33};
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        zuvu::WriterInput in;
        in.text = s.text;
        in.pages.push_back({0, 0});
        zuvu::AssemblyOptions opt;
        opt.charset = s.charset;
        auto plain = zuvu::assemble(in, opt, docdate::pack(date), {}, {});
        ASSERT_TRUE(plain.ok());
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
        EXPECT_EQ(doc.sections[0], (rd::SectionRange{static_cast<std::uint16_t>(text_records ? 1 : 0),
                                                     static_cast<std::uint16_t>(text_records)}));
        for (std::size_t i = 1; i < rd::kSectionCount; ++i) EXPECT_EQ(doc.sections[i], rd::SectionRange{}) << i;
        EXPECT_EQ(doc.closing_record, records.size() - 2);
        EXPECT_EQ(doc.bookmark_record, records.size() - 1);
        // Before the driver's patch record 0 says UTF-8 whatever the text is.
        EXPECT_EQ(doc.text_flags, 0x0008);
        EXPECT_EQ(doc.mib_enum, 106);
        EXPECT_EQ(doc.value_24, 8);
        EXPECT_EQ(doc.value_26, 4096);
        EXPECT_EQ(doc.value_30, 1);
        EXPECT_EQ(doc.property_directory, 0);
        EXPECT_EQ(be16(*doc.record(0), 56), 1) << "home page: the first page";
        // No page starts: one page over the whole text.
        EXPECT_EQ(doc.page_range(0), (std::pair<std::uint32_t, std::uint32_t>{0, static_cast<std::uint32_t>(s.text.size())}));

        const auto text = decode_text(doc, s.text);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(*text == s.text);
    }
}

}  // namespace
