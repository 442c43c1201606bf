// Character-set choice and decoding to UTF-8. The single-byte tables are held
// against the WHATWG indexes, with every departure listed in test data; UTF-8
// replacement against ICU's converter.
#include "read/charset.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corpora.h"
#include "utf8_text.h"

namespace charset = qr::read::charset;
using charset::TextCharset;
using Bytes = std::vector<std::uint8_t>;
using testsupport::hex_of;
using testsupport::utf8;

// text_charset looks at flags first: bit 0x10 gives UTF-16BE and bit 0x08 gives UTF-8. When both
// are set, as in 0x18, UTF-16BE wins. Only when neither bit is set does the MIBenum choose the
// kind and the table index. Any MIBenum the table does not know, such as 1, 2259 or 65535, falls
// back to windows-1252 with index 0.
TEST(TextCharsetChoice, FlagsThenMibEnum) {
    struct Case {
        std::uint16_t flags, mib;
        TextCharset want;
    };
    // Several MIBenums share one index; for example 57, 113, 114 and 2025 all give MultiByte 3.
    // The cases pin both the kind and the index, so a renumbered table shows up as a failure.
    const Case cases[] = {
        {0x18, 0, {TextCharset::Utf16Be, 0}},  // both flags: UTF-16BE wins
        {0x10, 106, {TextCharset::Utf16Be, 0}},
        {0x08, 17, {TextCharset::Utf8, 0}},
        {0x01, 106, {TextCharset::Utf8, 0}},  // other flag bits do not matter
        {0, 0, {TextCharset::Windows1252, 0}},
        {0, 3, {TextCharset::Windows1252, 0}},
        {0, 4, {TextCharset::Windows1252, 0}},
        {0, 2252, {TextCharset::Windows1252, 0}},
        {0, 1013, {TextCharset::Utf16Be, 0}},
        {0, 1014, {TextCharset::Utf16Le, 0}},
        {0, 1015, {TextCharset::Utf16Le, 0}},
        {0, 17, {TextCharset::MultiByte, 0}},
        {0, 18, {TextCharset::MultiByte, 1}},
        {0, 38, {TextCharset::MultiByte, 2}},
        {0, 57, {TextCharset::MultiByte, 3}},
        {0, 113, {TextCharset::MultiByte, 3}},
        {0, 114, {TextCharset::MultiByte, 3}},
        {0, 2025, {TextCharset::MultiByte, 3}},
        {0, 2026, {TextCharset::MultiByte, 4}},
        {0, 2101, {TextCharset::MultiByte, 4}},
        {0, 5, {TextCharset::SingleByte, 0}},
        {0, 10, {TextCharset::SingleByte, 5}},
        {0, 12, {TextCharset::SingleByte, 7}},
        {0, 2254, {TextCharset::SingleByte, 7}},
        {0, 111, {TextCharset::SingleByte, 8}},
        {0, 2084, {TextCharset::SingleByte, 9}},
        {0, 2088, {TextCharset::SingleByte, 10}},
        {0, 2250, {TextCharset::SingleByte, 11}},
        {0, 2258, {TextCharset::SingleByte, 17}},
        {0, 8000, {TextCharset::SingleByte, 18}},
        {0, 1, {TextCharset::Windows1252, 0}},
        {0, 2259, {TextCharset::Windows1252, 0}},
        {0, 65535, {TextCharset::Windows1252, 0}},
    };
    for (const Case& c : cases) {
        // TextCharset is compared whole, so kind and index must both match.
        EXPECT_EQ(charset::text_charset(c.flags, c.mib), c.want) << "flags " << c.flags << " MIBenum " << c.mib;
    }
}

// Checks all 65536 MIBenum values against the fixed list. The counter is unsigned rather than
// std::uint16_t because a 16-bit counter would wrap from 0xFFFF back to 0, and the loop would
// never end. For each listed charset other than 3, 4 and 2252 it also requires that text_charset
// never gives the windows-1252 fallback.
TEST(TextCharsetChoice, EveryFormatCharsetIsDecodedAndNoOther) {
    const std::vector<std::uint16_t> listed = {3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   17,
                                               18,   38,   57,   106,  111,  113,  114,  1013, 1014, 1015, 2025,
                                               2026, 2084, 2088, 2101, 2250, 2251, 2252, 2253, 2254, 2255, 2256,
                                               2257, 2258, 8000};
    for (unsigned m = 0; m <= 0xFFFF; ++m) {
        const bool want = std::find(listed.begin(), listed.end(), m) != listed.end();
        ASSERT_EQ(charset::is_format_charset(static_cast<std::uint16_t>(m)), want) << m;
        // A format charset other than the windows-1252 ones never falls back to windows-1252.
        if (want && m != 3 && m != 4 && m != 2252) {
            EXPECT_NE(charset::text_charset(0, static_cast<std::uint16_t>(m)).kind, TextCharset::Windows1252) << m;
        }
    }
    // The windows-1252 MIBenums decode without a single-byte table, so no table index exists for
    // them.
    EXPECT_FALSE(charset::table_index(4).has_value());
    EXPECT_FALSE(charset::table_index(2252).has_value());
}

namespace {

// Parses a WHATWG index file into pointer to code point. Blank lines and lines starting with '#'
// are skipped, as is any line without two fields. The code field is parsed as hex, and base-16
// stoul accepts its 0x prefix. A repeated pointer keeps its last value. A missing file yields an
// empty map, which the caller asserts against.
std::map<unsigned, std::uint32_t> read_whatwg_index(const std::filesystem::path& path) {
    std::map<unsigned, std::uint32_t> index;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned pointer;
        std::string code;
        if (fields >> pointer >> code) index[pointer] = static_cast<std::uint32_t>(std::stoul(code, nullptr, 16));
    }
    return index;
}

// One row of the departure file. The any flag is false for a row whose byte column is "-". Such a
// row only registers a table's index name and changes no bytes.
struct SingleByteException {
    unsigned table;
    std::string index_name;
    unsigned lo, hi;
    std::uint32_t code_point;
    bool any;
};

// Reads the departure rows in file order. A byte column of "A1" means one byte, while "A1-A3"
// covers 0xA1 through 0xA3 inclusive, all mapped to the same code point.
std::vector<SingleByteException> read_single_byte_exceptions() {
    std::vector<SingleByteException> out;
    std::ifstream in(std::string(QR_TESTDATA_DIR) + "/charset/single_byte_exceptions.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // Value-initialised, so lo, hi and code_point stay 0 on "-" rows, which are never applied
        // anyway.
        SingleByteException e{};
        std::string bytes, code;
        fields >> e.table >> e.index_name >> bytes >> code;
        e.any = bytes != "-";
        if (e.any) {
            auto dash = bytes.find('-');
            e.lo = std::stoul(bytes.substr(0, dash), nullptr, 16);
            // Without a dash the range is a single byte: lo equals hi.
            e.hi = dash == std::string::npos ? e.lo : std::stoul(bytes.substr(dash + 1), nullptr, 16);
            e.code_point = static_cast<std::uint32_t>(std::stoul(code, nullptr, 16));
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace

// The set of tables comes only from the departure file. Every table therefore needs at least one
// row there, possibly a "-" row, or the size check against kSingleByteTables fails.
TEST(SingleByteTables, MatchTheWhatwgIndexesExceptTheListedDepartures) {
    QR_CORPUS_OR_SKIP(whatwg, "whatwg-encoding");
    const auto exceptions = read_single_byte_exceptions();
    ASSERT_FALSE(exceptions.empty());
    std::map<unsigned, std::string> names;
    for (const auto& e : exceptions) names[e.table] = e.index_name;
    ASSERT_EQ(names.size(), charset::kSingleByteTables);
    for (const auto& [table, name] : names) {
        const auto index = read_whatwg_index(whatwg / ("index-" + name + ".txt"));
        ASSERT_FALSE(index.empty()) << name;
        std::uint32_t want[256];
        // Bytes below 0x80 map to themselves. A byte at or above 0x80 uses WHATWG pointer b -
        // 0x80, so byte 0xA4 reads pointer 0x24. A pointer absent from the index is expected to
        // decode as 0. For b below 0x80 the unsigned subtraction wraps and the lookup misses, but
        // that result is not used.
        for (unsigned b = 0; b < 256; ++b) {
            auto it = index.find(b - 0x80);
            want[b] = b < 0x80 ? b : (it == index.end() ? 0 : it->second);
        }
        // Departures are applied after the WHATWG baseline, so they override it; a later row
        // overrides an earlier one.
        for (const auto& e : exceptions) {
            if (e.table != table || !e.any) continue;
            for (unsigned b = e.lo; b <= e.hi; ++b) want[b] = e.code_point;
        }
        // Both the per-byte lookup and the expanded 256-entry table must agree with the expected
        // values.
        const auto& expanded = charset::single_byte_tables(static_cast<std::uint8_t>(table));
        for (unsigned b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            EXPECT_EQ(charset::single_byte_char(static_cast<std::uint8_t>(table), byte), want[b])
                << name << " byte " << std::hex << b;
            EXPECT_EQ(expanded[b], want[b]) << name << " byte " << std::hex << b;
        }
    }
}

// Windows-1252 keeps its five undefined bytes as C1 controls and keeps 0x00 as U+0000. Table
// charsets instead turn 0x00 and their unmapped bytes into '?'. In the ISO-8859-2 case, 0x81, 0x80
// and 0x9F each become '?' while 0xA1 becomes U+0104. Windows-1250 still passes 0x81 through as
// U+0081.
TEST(DecodeText, SingleByteKindsAndTheirSpecialBytes) {
    struct Case {
        TextCharset charset;
        Bytes bytes;
        std::u32string want;
    };
    const TextCharset w1252{TextCharset::Windows1252, 0};
    const Case cases[] = {
        {w1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, U"\u0081\u008D\u008F\u0090\u009D"},
        {w1252, {0x00, 0x41, 0x80, 0xE9}, std::u32string(U"\0A\u20AC\u00E9", 4)},  // 0x00 stays U+0000
        {charset::text_charset(0, 2250), {0x81, 0x8A}, U"\u0081\u0160"},  // windows-1250
        {charset::text_charset(0, 5), {0x81, 0x80, 0x9F, 0xA1}, U"???\u0104"},  // ISO-8859-2
        {charset::text_charset(0, 5), {0x00, 0x41}, U"?A"},  // 0x00 in a table text
        {charset::text_charset(0, 12), {0x80, 0xDD, 0xFD}, U"\u20AC\u0130\u0131"},  // ISO-8859-9 as windows-1254
        {charset::text_charset(0, 10), {0xA1, 0xA2, 0xA4, 0xA5, 0xAA}, U"\u02BD\u02BC???"},
        {charset::text_charset(0, 11), {0xAF, 0xFD, 0xFE, 0xE0}, U"\u203E??\u05D0"},
        {charset::text_charset(0, 2253), {0xAA, 0xD2, 0xFF, 0xC1}, U"???\u0391"},
        {charset::text_charset(0, 2255), {0xCA, 0xD9, 0xDF, 0xFB, 0xFC, 0xFF}, U"\u05BA?????"},
        {charset::text_charset(0, 2257), {0xA1, 0xA5, 0x8A}, U"??\u008A"},
        {charset::text_charset(0, 8000), {0xDB, 0xDE, 0xFC, 0xFF, 0xA1, 0x81}, U"????\u0E01\u0081"},
        {charset::text_charset(0, 2084), {0x80, 0xFF}, U"\u2500\u042A"},  // KOI8-R
        {charset::text_charset(0, 2088), {0xAE, 0xBE, 0xA4}, U"\u255D\u256C\u0454"},  // KOI8-U
        {charset::text_charset(0, 111), {0xA4, 0xBC}, U"\u20AC\u0152"},  // ISO-8859-15
    };
    for (const Case& c : cases) {
        // decode_text returns UTF-8, compared against the UTF-8 form of the expected code points.
        const std::string got = charset::decode_text(c.charset, c.bytes);
        EXPECT_EQ(got, utf8(c.want)) << "kind " << int(c.charset.kind) << " table " << int(c.charset.index) << ": "
                                     << hex_of(got);
    }
}

// A lone surrogate becomes U+FFFD. The two byte orders differ at the edges. In UTF-16LE, a U+0000
// unit becomes '?', and a trailing lone high surrogate or odd byte is dropped. In UTF-16BE, U+0000
// is kept, and each trailing fault becomes U+FFFD.
TEST(DecodeText, Utf16InBothByteOrders) {
    struct Case {
        TextCharset::Kind kind;
        std::vector<std::uint16_t> units;
        bool odd_byte;  // one more byte 0x41 after the units
        std::u32string want;
    };
    // The pair 0xD83D 0xDE00 joins into U+1F600. In the LE case 0xD800 0xD800 0xDC00, the first
    // high surrogate has no low partner and is replaced, and the second pairs with 0xDC00.
    const Case cases[] = {
        {TextCharset::Utf16Le, {0xD800, 0x0041}, false, U"\uFFFDA"},
        {TextCharset::Utf16Le, {0xD800, 0x0000}, false, U"\uFFFD?"},
        {TextCharset::Utf16Le, {0x0041, 0xD800}, false, U"A"},  // a final lone high surrogate is dropped
        {TextCharset::Utf16Le, {0x0041, 0xD800}, true, U"A"},   // so is a last odd byte
        {TextCharset::Utf16Le, {0xDC00, 0x0000, 0x00E9}, false, U"\uFFFD?\u00E9"},
        {TextCharset::Utf16Le, {0xD83D, 0xDE00, 0xD800, 0xD800, 0xDC00}, false, U"\U0001F600\uFFFD\U00010000"},
        {TextCharset::Utf16Be, {0x0041, 0xD800}, false, U"A\uFFFD"},
        {TextCharset::Utf16Be, {0x0041}, true, U"A\uFFFD"},
        {TextCharset::Utf16Be, {0x0000, 0xDC00, 0xD800, 0x0042}, false, std::u32string(U"\0\uFFFD\uFFFDB", 4)},
        {TextCharset::Utf16Be, {0xD83D, 0xDE00, 0x4E00}, false, U"\U0001F600\u4E00"},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        // Each unit is laid out in the byte order of the case's kind, so the same unit list yields
        // the bytes for either order.
        for (std::uint16_t u : c.units) {
            const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u);
            if (c.kind == TextCharset::Utf16Be) {
                bytes.insert(bytes.end(), {hi, lo});
            } else {
                bytes.insert(bytes.end(), {lo, hi});
            }
        }
        // Adds a single byte, leaving the input one byte past a whole number of units.
        if (c.odd_byte) bytes.push_back(0x41);
        const std::string got = charset::decode_text({c.kind, 0}, bytes);
        EXPECT_EQ(got, utf8(c.want)) << "kind " << int(c.kind) << " units " << c.units.size() << ": " << hex_of(got);
    }
}

// ICU's UTF-8 converter replaces each maximal invalid subsequence with one U+FFFD, as the reader must.
TEST(DecodeText, Utf8ReplacesMaximalInvalidSubsequencesLikeIcu) {
    // One converter is reused for every round and reset before each, so no state carries between
    // inputs.
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("UTF-8", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    const std::uint8_t pieces[] = {0x41, 0x00, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xA0, 0x9F, 0xED,
                                   0xEF, 0xF0, 0x90, 0x8F, 0xF4, 0xF5, 0xFF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC};
    // A fixed seed makes every round reproducible, and a failing input is printed in hex.
    std::mt19937 rng(1104);
    for (int round = 0; round < 20000; ++round) {
        // Inputs are 0 to 11 bytes long, drawn from the pool with repeats.
        Bytes bytes(rng() % 12);
        for (auto& b : bytes) b = pieces[rng() % sizeof pieces];
        const std::string got = charset::decode_text({TextCharset::Utf8, 0}, bytes);
        // UTF-8 never yields more UTF-16 units than input bytes, so twice the length plus two
        // leaves ample room.
        std::u16string units(bytes.size() * 2 + 2, u'\0');
        err = U_ZERO_ERROR;
        ucnv_reset(cnv);
        const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                                        reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                        &err);
        ASSERT_TRUE(U_SUCCESS(err));
        units.resize(static_cast<std::size_t>(n));
        Bytes be;
        // ICU's result is re-encoded as UTF-16BE bytes and run through the reader's own UTF-16BE
        // decoding. Both sides therefore share the same output handling, including U+0000, which
        // the BE path keeps.
        for (char16_t u : units) be.insert(be.end(), {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
        ASSERT_EQ(got, charset::decode_text({TextCharset::Utf16Be, 0}, be)) << hex_of(std::string(bytes.begin(), bytes.end()));
    }
    ucnv_close(cnv);
}

// Characters that windows-1252 lacks get ASCII spellings where one is defined, such as U+2190 to
// "<-" and U+2260 to "!=". Zero-width characters and U+FEFF are dropped, and anything else becomes
// '?'. The five undefined C1 controls encode to their own bytes, while U+0080 does not, since 0x80
// is the euro sign.
TEST(EncodeWindows1252, BytesAndReplacements) {
    struct Case {
        std::u32string text;
        Bytes want;
    };
    const Case cases[] = {
        {U"\u00E9\u2026\u2212", {0xE9, 0x85, 0x2D}},
        {U"\u2190", {'<', '-'}},
        {U"\u2192\u2260\u2264\u2265", {'-', '>', '!', '=', '<', '=', '>', '='}},
        {U"a\u200Bb\u200C\u200D\uFEFF", {'a', 'b'}},
        {U"\u4E00", {'?'}},
        {U"\u2010\u2011\u2012\u2032\u2033", {'-', '-', '-', 0x27, 0x22}},
        {U"\u0081\u008D\u008F\u0090\u009D\u0080", {0x81, 0x8D, 0x8F, 0x90, 0x9D, '?'}},
        {U"\u20AC\u0178\u00FF\U0001F600", {0x80, 0x9F, 0xFF, '?'}},
    };
    for (const Case& c : cases) EXPECT_EQ(charset::encode_windows_1252(utf8(c.text)), c.want) << hex_of(utf8(c.text));
    // Invalid UTF-8 becomes one "?" per maximal invalid subsequence.
    EXPECT_EQ(charset::encode_windows_1252("\xE2\x82x\xFF"), (Bytes{'?', 'x', '?'}));
}

// Every byte, including 0x00 and the five undefined ones, decodes to text that encodes back to
// that same single byte.
TEST(Windows1252, DecodeThenEncodeGivesEveryByteBack) {
    for (unsigned b = 0; b < 256; ++b) {
        const Bytes one{static_cast<std::uint8_t>(b)};
        const std::string text = charset::decode_windows_1252(one);
        EXPECT_EQ(charset::encode_windows_1252(text), one) << b;
    }
}
