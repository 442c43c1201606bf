// Damaged text records and PalmDoc files, made by random mutation of good ones:
// every read ends, and every failure is one of the reader's own texts.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/text_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "lz77_encoder.h"
#include "text_encoder.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace inflate = qr::read::inflate;

namespace {

// Damages b in place with one of four random edits, each confined to bytes at or after from, so
// any header before from stays whole; a buffer with nothing past from is left as it is. Cutting
// short keeps at least from bytes: with size 100 and from 8 the new size is 8 to 99.
void mutate(Bytes& b, std::mt19937& rng, std::size_t from) {
    if (b.size() <= from) return;
    switch (rng() % 4) {
        case 0:  // flip bits
            // One to four single-bit flips at random positions; a position picked twice can have
            // its flip undone.
            for (int i = 1 + static_cast<int>(rng() % 4); i-- > 0;) b[from + rng() % (b.size() - from)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1:  // random bytes
            for (int i = 1 + static_cast<int>(rng() % 3); i-- > 0;) b[from + rng() % (b.size() - from)] = static_cast<std::uint8_t>(rng());
            break;
        case 2:  // cut short
            b.resize(from + rng() % (b.size() - from));
            break;
        default: {  // a run of one value
            // The run is up to 63 bytes long, clipped at the end of the buffer, and is empty when
            // rng() % 64 gives 0.
            const std::size_t at = from + rng() % (b.size() - from);
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + rng() % 64)),
                      static_cast<std::uint8_t>(rng() % 2 ? 0xFF : 0x00));
        }
    }
}

// Each trial damages one record of an encoded text, then reads the text both in ranges and record
// by record; every read must give the full answer or one of the listed errors.
TEST(TextRobustness, DamagedTextRecords) {
    const std::set<std::string> allowed = {
        "truncated file: text record header",        "damaged file: text record header",
        "truncated file: text record",               "damaged file: text record segment offsets",
        "truncated file: text record block",         "truncated file: text record model",
        "damaged file: text record model",           "damaged file: text record Huffman code",
        "damaged file: text record match distance",  "damaged file: text record block longer than 4 KB",
        "damaged file: text record stored block",    "damaged file: text record past the last record",
        "truncated file: text block",                "damaged file: text block past the records of section 0",
    };
    // A fixed seed makes every failing trial reproducible.
    std::mt19937 rng(17);
    const Bytes text = textenc::generate(textenc::Kind::Markup, 3 * 32768, 4);
    textenc::Options opt;
    opt.store_chance = 0.25;
    const auto recs = textenc::encode_text(text, opt);
    std::size_t failures = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Bytes> records;
        for (const auto& r : recs) records.push_back(r.bytes);
        // Only one record per trial is damaged; the others are fresh copies of the good encoding.
        Bytes& victim = records[rng() % records.size()];
        // Odd trials may damage from byte 0 on, headers included; even trials leave the first 8
        // bytes whole so the damage lands further in.
        for (int m = 1 + static_cast<int>(rng() % 3); m-- > 0;) mutate(victim, rng, trial % 2 ? 0 : 8);
        VazirDb db;
        // The stated length stays that of the good text, so the reader meets records that no
        // longer decode to what record 0 promises.
        db.record0.text_length = static_cast<std::uint32_t>(text.size());
        db.record0.section(0, db.next(), static_cast<std::uint16_t>(records.size()));
        for (const Bytes& r : records) db.add(r);
        auto d = doc::classify_document(db.build());
        ASSERT_TRUE(d);
        // Windows of 10000 bytes: for the 98304-byte text they run 0–10000, 10000–20000, up to
        // 90000–98304, the last 8304 long.
        for (std::uint32_t start = 0; start < text.size(); start += 10000) {
            const std::uint32_t end = std::min<std::uint32_t>(start + 10000, static_cast<std::uint32_t>(text.size()));
            Bytes out;
            auto r = qr::read::page::text_blocks(**d, start, end, out);
            if (r) {
                // A successful read gives exactly the asked range, and a failed one leaves out
                // empty.
                EXPECT_EQ(out.size(), end - start);
            } else {
                ++failures;
                EXPECT_TRUE(allowed.count(r.error().fmt())) << r.error().fmt();
                EXPECT_TRUE(out.empty());
            }
        }
        // k runs one past the last record so reads past the end are tried; a decoded record never
        // gives more than 4096 bytes.
        for (std::uint32_t k = 0; k < records.size() + 1; ++k) {
            for (std::uint32_t j = 0; j < 9; ++j) {
                Bytes out;
                auto r = inflate::decode_text_record(**d, k, j, out);
                if (r) {
                    EXPECT_LE(out.size(), 4096u);
                } else {
                    EXPECT_TRUE(allowed.count(r.error().fmt())) << r.error().fmt();
                }
            }
        }
    }
    // Over 100 failures makes sure the mutations reach the decoder rather than all being shrugged
    // off.
    EXPECT_GT(failures, 100u);
}

TEST(TextRobustness, DamagedPalmDocFiles) {
    const std::set<std::string> allowed = {
        "damaged file: no PalmDoc record 0",
        "truncated file: PalmDoc record 0",
        "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)",
        "truncated file: PalmDoc text records",
        "damaged file: PalmDoc text length larger than its records",
        "truncated file: PalmDoc text record",
        "damaged file: PalmDoc record longer than its maximum size",
        "truncated file: PalmDoc literal run",
        "truncated file: PalmDoc back-reference",
        "damaged file: PalmDoc back-reference before its record",
        "truncated file: PalmDoc text shorter than record 0 says",
        // the container's own checks, met when the mutation hits the header
        "truncated file: PDB header",
        "truncated file: record list",
        "damaged file: record offsets out of order",
        "truncated file: record data",
    };
    std::mt19937 rng(23);
    const Bytes text = textenc::generate(textenc::Kind::Prose, 20000, 8);
    PalmDb db;
    db.type = "TEXt";
    Bytes r0;
    // Record 0: 2 marks LZ77 compression, then the text length, 5 text records (20000 / 4096
    // rounded up) of at most 4096 bytes.
    put_u16(r0, 2);
    put_u16(r0, 0);
    put_u32(r0, static_cast<std::uint32_t>(text.size()));
    put_u16(r0, 5);
    put_u16(r0, 4096);
    put_u32(r0, 0);
    db.add(r0);
    // Pieces start at 0, 4096, 8192, 12288 and 16384; the last holds 3616 bytes.
    for (std::size_t at = 0; at < text.size(); at += 4096) {
        db.add(lz77::compress(Bytes(text.begin() + static_cast<std::ptrdiff_t>(at),
                                    text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + 4096)))));
    }
    const Bytes good = db.build();
    auto d = doc::classify_document(good);
    ASSERT_TRUE(d);
    // The undamaged file must read back exactly, so every later failure comes from the damage.
    ASSERT_EQ(Bytes((*d)->palmdoc_text->begin(), (*d)->palmdoc_text->end()), text);
    std::size_t failures = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes file = good;
        // Most mutations after the record list, some in the record count and the list.
        for (int m = 1 + static_cast<int>(rng() % 3); m-- > 0;) mutate(file, rng, trial % 4 == 0 ? 68 : 78 + 6 * 8);
        auto r = doc::classify_document(file);
        if (!r) {
            ++failures;
            EXPECT_TRUE(allowed.count(r.error().fmt())) << r.error().fmt();
            continue;
        }
        EXPECT_EQ((*r)->palmdoc_text->size(), (*r)->text_length);
        // Whatever length a damaged record 0 claims, an accepted file never yields more than five
        // times its own size.
        EXPECT_LE((*r)->text_length, 5 * file.size());
    }
    EXPECT_GT(failures, 300u);
}

}  // namespace
