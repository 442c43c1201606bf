// PalmDoc LZ77 records: each token kind, each way a record can be damaged, and
// round trips through a compressor that uses every token kind.
#include "read/palmdoc_lz77.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lz77_encoder.h"

using qr::read::palmdoc::decode_lz77;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The decoded text, or "!" and the error's text.
std::string run(const Bytes& record, std::size_t max = 4096) {
    Bytes out = {'<'};  // decoding appends after what the list holds
    auto r = decode_lz77(record, max, out);
    // A failure comes back as "!" and the error's text, so one string compares both outcomes. The
    // check requires decode_lz77 to take back anything it appended before failing, leaving only
    // the '<'.
    if (!r) {
        EXPECT_EQ(out, Bytes{'<'}) << "a failed record must leave the text as it was";
        std::string text = "!";
        text += r.error().fmt();
        return text;
    }
    // Drops the leading '<', so the result holds only what this record added.
    return std::string(out.begin() + 1, out.end());
}

TEST(PalmDocLz77, Tokens) {
    struct Case {
        const char* name;
        Bytes record;
        std::size_t max;
        std::string want;
    };
    // A back-reference is two bytes read as one 16-bit value whose low 14 bits hold distance × 8
    // plus length − 3. So 0x80 0x0F is distance 1, length 10, and 0x80 0x18 is distance 3, length
    // 3, one byte past "ab". A lone byte 0xC1 is a space and then 0xC1 ^ 0x80, 'A'.
    const Case cases[] = {
        {"empty record", {}, 4096, ""},
        {"byte 0x00", {0x00, 'a'}, 4096, std::string("\0a", 2)},
        {"bytes 0x09..0x7F as themselves", {0x09, 'Z', 0x7F}, 4096, "\tZ\x7F"},
        {"literal run of 1", {0x01, 0xE9}, 4096, "\xE9"},
        {"literal run of 8", {0x08, 1, 2, 3, 4, 5, 6, 7, 0x80}, 4096, "\x01\x02\x03\x04\x05\x06\x07\x80"},
        {"space and a character", {0xC1}, 4096, " A"},
        {"space and 0x7F", {0xFF}, 4096, " \x7F"},
        {"A then distance 1 length 10", {0x41, 0x80, 0x0F}, 4096, std::string(11, 'A')},
        {"back-reference of 3 at distance 2", {'a', 'b', 0x80, 0x10}, 4096, "ababa"},
        {"distance 8 length 10 reads its own output", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x80, 0x47}, 4096,
         "abcdefghabcdefghab"},
        {"distance 9 length 10 reads its own output", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0x80, 0x4F}, 4096,
         "abcdefghiabcdefghia"},
        {"distance 7 length 9", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x80, 0x3E}, 4096, "abcdefgabcdefgab"},
        {"distance 2047", Bytes(), 4096, ""},  // filled below
        {"literal run cut short", {0x03, 'a', 'b'}, 4096, "!truncated file: PalmDoc literal run"},
        {"back-reference without its second byte", {'a', 0x80}, 4096, "!truncated file: PalmDoc back-reference"},
        {"back-reference as the first token", {0x80, 0x0F}, 4096,
         "!damaged file: PalmDoc back-reference before its record"},
        {"distance 0", {'a', 0x80, 0x07}, 4096, "!damaged file: PalmDoc back-reference before its record"},
        {"distance past the output", {'a', 'b', 0x80, 0x18}, 4096,
         "!damaged file: PalmDoc back-reference before its record"},
        {"exactly the record size", {'a', 'b', 'c'}, 3, "abc"},
        {"one byte over the record size", {'a', 'b', 'c', 'd'}, 3,
         "!damaged file: PalmDoc record longer than its maximum size"},
        {"a pair crossing the record size", {'a', 'b', 0xC1}, 3,
         "!damaged file: PalmDoc record longer than its maximum size"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A record of 2047 literals is too long to write in the table, so it is built here: 2047
        // bytes cycling a to z, then the largest distance.
        if (std::string(k.name) == "distance 2047") {
            Bytes rec;
            std::string want;
            for (int i = 0; i < 2047; ++i) {
                const char c = static_cast<char>('a' + i % 26);
                rec.push_back(static_cast<std::uint8_t>(c));
                want += c;
            }
            rec.push_back(0xBF);  // distance 2047, length 3 + 7
            rec.push_back(0xFF);
            // A distance of 2047 from the end of 2047 bytes lands on byte 0, so the ten copied
            // bytes are the first ten, "abcdefghij".
            want += want.substr(0, 10);
            EXPECT_EQ(run(rec), want);
            continue;
        }
        EXPECT_EQ(run(k.record, k.max), k.want);
    }
}

// A record's back-references cannot reach into what earlier records produced.
TEST(PalmDocLz77, BackReferencesStayInTheirRecord) {
    Bytes out;
    ASSERT_TRUE(decode_lz77(Bytes{'x', 'y', 'z'}, 4096, out));
    auto r = decode_lz77(Bytes{0x80, 0x18}, 4096, out);  // distance 3: only the earlier record has bytes
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fmt(), "damaged file: PalmDoc back-reference before its record");
    // The failed second call leaves the first record's three bytes as they were and appends
    // nothing.
    EXPECT_EQ(out, (Bytes{'x', 'y', 'z'}));
}

TEST(PalmDocLz77, RoundTrips) {
    std::mt19937 rng(11);
    const std::string prose = "The quick brown fox jumps over the lazy dog. ";
    // Sixty texts cycle through five kinds by t % 5, so each kind is used twelve times.
    for (int t = 0; t < 60; ++t) {
        Bytes text;
        // Sizes run from 0 to 4096, the same maximum passed to decode_lz77 below, so a text of the
        // full size must decode without tripping the limit.
        const std::size_t size = rng() % 4097;
        while (text.size() < size) {
            switch (t % 5) {
                case 0: text.insert(text.end(), prose.begin() + rng() % 10, prose.end()); break;
                case 1: text.push_back(static_cast<std::uint8_t>(rng())); break;  // all byte values
                case 2: text.insert(text.end(), 1 + rng() % 40, static_cast<std::uint8_t>(rng() % 3 ? ' ' : 0x00)); break;
                // Bytes 0x80 to 0x83 would read as back-reference starts, so the compressor has to
                // carry them inside literal runs.
                case 3: text.push_back(static_cast<std::uint8_t>(0x80 + rng() % 4)); break;
                default: {  // short periods: copies that overlap their own output
                    const std::size_t period = 1 + rng() % 16;
                    const std::size_t start = text.size();
                    for (std::size_t k = 0; k < period; ++k) text.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
                    for (std::size_t k = 0; k < 40; ++k) text.push_back(text[start + k % period]);
                    break;
                }
            }
        }
        // The last append can overshoot, and cutting back leaves exactly size bytes.
        text.resize(size);
        const Bytes packed = testsupport::lz77::compress(text);
        Bytes out;
        auto r = decode_lz77(packed, 4096, out);
        ASSERT_TRUE(r) << r.error().fmt();
        ASSERT_EQ(out, text) << "text " << t;
    }
}

}  // namespace
