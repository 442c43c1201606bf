// The multi-byte character sets: every two-byte (and GB four-byte) code against
// ICU's converters, departures listed in test data; the sequence rules at their
// edges; decode/encode round trips; the length exceptions the page builder keeps.
#include "read/mbcs.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpora.h"
#include "utf8_text.h"

namespace mbcs = qr::read::mbcs;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Unspaced: the exception list is keyed by this form.
std::string hex_of(const Bytes& b) { return testsupport::hex_of(b, ""); }

// (set, oracle, code in hex) -> code point the reader gives instead.
std::map<std::tuple<int, std::string, std::string>, std::uint32_t> read_exceptions() {
    // Reads whitespace-separated fields: set number, converter or mapping-file name, code in
    // unspaced hex, and the code point in hex. Blank and '#' lines are skipped. A later line with
    // the same key overwrites an earlier one. A missing file yields an empty map, which the ICU
    // comparison asserts against.
    std::map<std::tuple<int, std::string, std::string>, std::uint32_t> out;
    std::ifstream in(std::string(QR_TESTDATA_DIR) + "/charset/mbcs_exceptions.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int set;
        std::string oracle, code, cp;
        fields >> set >> oracle >> code >> cp;
        out[{set, oracle, code}] = static_cast<std::uint32_t>(std::stoul(cp, nullptr, 16));
    }
    return out;
}

// The code point an ICU converter gives for exactly these bytes, 0 when it
// gives no single character for them.
std::uint32_t icu_decode(UConverter* cnv, const Bytes& bytes) {
    UErrorCode err = U_ZERO_ERROR;
    // Resetting clears any state left by the previous code. The stop callback makes an unmapped or
    // illegal sequence fail instead of giving a substitution character, so such codes compare as
    // 0.
    ucnv_reset(cnv);
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    UChar buf[8];
    err = U_ZERO_ERROR;
    // Eight UTF-16 units leave room for anything four input bytes can give; more than one
    // character falls through to 0.
    const int32_t n = ucnv_toUChars(cnv, buf, 8, reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err)) return 0;
    if (n == 1) return buf[0];
    // A supplementary character arrives as a surrogate pair and is combined into one code point,
    // so GB four-byte codes above the BMP compare against the reader's single value.
    if (n == 2 && U16_IS_LEAD(buf[0]) && U16_IS_TRAIL(buf[1])) return U16_GET_SUPPLEMENTARY(buf[0], buf[1]);
    return 0;
}

// What the reader gives for a whole code: its code point when it uses all the bytes, else 0.
std::uint32_t reader_decode(int set, const Bytes& bytes) {
    const auto d = mbcs::decode_char(static_cast<std::uint8_t>(set), bytes);
    // A decode that stops short counts as no character. For example, Shift_JIS 82 20 uses only one
    // byte, so it gives 0, matching icu_decode's 0 for a code ICU cannot take whole.
    return d.used == bytes.size() ? d.code_point : 0;
}

// Inclusive at both ends.
bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

}  // namespace

TEST(MultiByteTables, MatchIcuConvertersExceptTheListedDepartures) {
    // set is the reader's set number; lead and trail choose which two-byte codes are tried. Sets
    // whose trail test is always true try every trail byte, so invalid trails must also give 0 on
    // both sides.
    struct Oracle {
        int set;
        const char* converter;
        bool (*lead)(unsigned);
        bool (*trail)(unsigned);
    };
    const Oracle oracles[] = {
        {0, "ibm-943_P15A-2003", [](unsigned l) { return in(l, 0x81, 0x9F) || in(l, 0xE0, 0xEF); },
         [](unsigned) { return true; }},
        {2, "windows-949-2000", [](unsigned l) { return in(l, 0xA1, 0xFE); }, [](unsigned t) { return in(t, 0xA1, 0xFE); }},
        {3, "gb18030", [](unsigned l) { return in(l, 0x81, 0xFE); }, [](unsigned) { return true; }},
        {4, "windows-950-2000", [](unsigned l) { return in(l, 0x81, 0xFE); }, [](unsigned) { return true; }},
    };
    const auto exceptions = read_exceptions();
    ASSERT_FALSE(exceptions.empty());
    for (const Oracle& o : oracles) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(o.converter, &err);
        ASSERT_TRUE(U_SUCCESS(err)) << o.converter;
        std::vector<Bytes> codes;
        // Only lead bytes 0x80 and up are tried as two-byte codes.
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                if (o.lead(lead) && o.trail(trail)) codes.push_back({std::uint8_t(lead), std::uint8_t(trail)});
            }
        }
        // GB18030 four-byte codes come from a pointer p: bytes 0x81+p/12600, 0x30+(p/1260)%10,
        // 0x81+(p/10)%126 and 0x30+p%10. This loop covers pointers 0 to 39419, the range the
        // decode cases accept below the supplementary block.
        if (o.set == 3) {
            for (std::uint32_t p = 0; p < 39420; ++p) {
                codes.push_back({std::uint8_t(0x81 + p / 12600), std::uint8_t(0x30 + (p / 1260) % 10),
                                 std::uint8_t(0x81 + (p / 10) % 126), std::uint8_t(0x30 + p % 10)});
            }
            // Four supplementary pointers. 189000 gives 90 30 81 30: 189000/12600 is 15, 150%10 is
            // 0, 18900%126 is 0 and the last digit is 0. 1237575 gives E3 32 9A 35, the last
            // pointer the decode cases accept.
            for (std::uint32_t p : {189000u, 189001u, 250000u, 1237575u}) {
                codes.push_back({std::uint8_t(0x81 + p / 12600), std::uint8_t(0x30 + (p / 1260) % 10),
                                 std::uint8_t(0x81 + (p / 10) % 126), std::uint8_t(0x30 + p % 10)});
            }
        }
        int mapped = 0;
        for (const Bytes& code : codes) {
            auto it = exceptions.find({o.set, o.converter, hex_of(code)});
            // A listed departure replaces the converter's answer; otherwise ICU's value is
            // expected, with 0 meaning neither side gives a whole character.
            const std::uint32_t want = it != exceptions.end() ? it->second : icu_decode(cnv, code);
            const std::uint32_t got = reader_decode(o.set, code);
            EXPECT_EQ(got, want) << "set " << o.set << " code " << hex_of(code);
            mapped += got != 0;
        }
        // More than 7000 mapped codes per set keeps both sides from agreeing merely by both
        // returning 0.
        EXPECT_GT(mapped, 7000) << o.converter;
        ucnv_close(cnv);
    }
}

TEST(MultiByteTables, EucJpSharesShiftJisTableAndReadsJisX0212) {
    // Every JIS X 0208 row and cell decodes alike in EUC-JP and Shift_JIS.
    for (unsigned row = 0; row < 94; ++row) {
        for (unsigned cell = 0; cell < 94; ++cell) {
            // Maps a JIS row and cell, both counted from 0, to Shift_JIS. Each lead byte covers
            // 188 cells; leads run 0x81–0x9F for the first 31, then continue at 0xE0. Trails start
            // at 0x40 and skip 0x7F. Row 2 cell 32 gives p 220, lead 0x82 and trail 0x60, paired
            // with EUC A3 C1.
            const unsigned p = row * 94 + cell;
            const unsigned lead = p / 188 + (p / 188 < 31 ? 0x81 : 0xC1);
            const unsigned t = p % 188 + 0x40;
            const Bytes sjis{std::uint8_t(lead), std::uint8_t(t >= 0x7F ? t + 1 : t)};
            const Bytes euc{std::uint8_t(0xA1 + row), std::uint8_t(0xA1 + cell)};
            ASSERT_EQ(reader_decode(1, euc), reader_decode(0, sjis)) << hex_of(euc) << " vs " << hex_of(sjis);
        }
    }
    // The rest runs only when the mapping file is present in the corpus.
    QR_CORPUS_OR_SKIP(file, "unicode-mappings/eastasia/Obsolete/jis/jis0212.txt");
    std::map<std::string, std::uint32_t> want;  // code in hex
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string jis, cp;
        fields >> jis >> cp;
        // Each JIS X 0212 code becomes a three-byte EUC-JP code: 0x8F, then both bytes with the
        // top bit set. So 0x2237 becomes 8F A2 B7.
        const unsigned code = std::stoul(jis, nullptr, 16);
        want[hex_of({0x8F, std::uint8_t((code >> 8) | 0x80), std::uint8_t((code & 0xFF) | 0x80)})] =
            std::stoul(cp, nullptr, 16);
    }
    ASSERT_GT(want.size(), 6000u);
    // Departures listed under set 1 with this file's name override the file's code point.
    for (const auto& [key, cp] : read_exceptions()) {
        if (std::get<0>(key) == 1 && std::get<1>(key) == "jis0212.txt") want[std::get<2>(key)] = cp;
    }
    // Every three-byte code in the 94 x 94 area is checked, so codes the file lacks must decode to
    // 0.
    for (unsigned a = 0xA1; a <= 0xFE; ++a) {
        for (unsigned b = 0xA1; b <= 0xFE; ++b) {
            const Bytes code{0x8F, std::uint8_t(a), std::uint8_t(b)};
            auto it = want.find(hex_of(code));
            EXPECT_EQ(reader_decode(1, code), it == want.end() ? 0u : it->second) << hex_of(code);
        }
    }
}

TEST(DecodeChar, SequenceRulesAtTheirEdges) {
    struct Case {
        int set;
        Bytes bytes;
        std::uint32_t code_point;
        std::uint8_t used;
    };
    // used 0 means the sequence is cut short and needs more input. used 1 with code point 0 means
    // the first byte is rejected alone. A longer used with code point 0 means a well-formed code
    // that has no mapping.
    const Case cases[] = {
        {0, {0x82}, 0, 0},              // lead with nothing after it: incomplete
        {0, {0x82, 0x20}, 0, 1},        // bad trail: invalid, one byte
        {0, {0x82, 0x60}, 0xFF21, 2},   // Ａ
        {0, {0xA0, 0x41}, 0, 1},
        {0, {0xF0, 0x40}, 0, 1},        // the user-defined leads are not accepted
        {0, {0xFC, 0x40}, 0, 1},
        {0, {0xFF}, 0, 1},
        {0, {0x80}, 0x80, 1},
        {0, {0xA1}, 0xFF61, 1},
        {0, {0xDF}, 0xFF9F, 1},
        {0, {0x87, 0x40}, 0x2460, 2},   // NEC row
        {0, {0x81, 0x7F}, 0, 1},
        {0, {0x00}, 0, 1},
        {1, {0x8E, 0xE0}, 0, 2},
        {1, {0x8E, 0xA1}, 0xFF61, 2},
        {1, {0x8E, 0x41}, 0, 1},
        {1, {0x8E}, 0, 0},
        {1, {0x8F, 0xA2}, 0, 0},
        {1, {0x8F, 0x41, 0x41}, 0, 1},
        {1, {0x8F, 0xA2, 0x41}, 0, 1},
        {1, {0x8F, 0xA2, 0xB7}, 0xFF5E, 3},
        {1, {0x8F, 0xA1, 0xA1}, 0, 1},  // unmapped JIS X 0212 code
        {1, {0x8D}, 0x8D, 1},
        {1, {0x90}, 0, 1},
        {1, {0xA4, 0xA2}, 0x3042, 2},
        {2, {0xA1, 0xA9}, 0x0026, 2},
        {2, {0xA4, 0xD4}, 0x3164, 2},
        {2, {0xC9, 0xA1}, 0xE000, 2},
        {2, {0xFE, 0xFE}, 0xE0BB, 2},
        {2, {0xB0, 0x41}, 0, 1},        // outside the 94 x 94 area
        {2, {0xB0}, 0, 0},
        {2, {0x8E}, 0, 1},
        {3, {0x80}, 0x20AC, 1},
        {3, {0xFF}, 0, 1},
        {3, {0x81, 0x30, 0x81, 0x30}, 0x80, 4},     // pointer 0
        {3, {0x90, 0x30, 0x81, 0x30}, 0x10000, 4},  // pointer 189000
        {3, {0xE3, 0x32, 0x9A, 0x35}, 0x10FFFF, 4}, // pointer 1237575
        {3, {0xE3, 0x32, 0x9A, 0x36}, 0, 1},        // past the last pointer
        {3, {0x84, 0x31, 0xA4, 0x39}, 0, 4},        // pointer 39419: unmapped, four bytes
        {3, {0x84, 0x31, 0xA5, 0x30}, 0, 1},        // pointer 39420: invalid
        {3, {0x81, 0x35, 0xF4, 0x37}, 0xE7C7, 4},   // pointer 7457
        {3, {0x81, 0x30, 0x81}, 0, 0},
        {3, {0x81, 0x30}, 0, 0},
        {3, {0x81, 0x30, 0x20, 0x30}, 0, 1},
        {3, {0x81, 0x30, 0x81, 0x20}, 0, 1},
        {3, {0x81, 0x20}, 0, 1},
        {3, {0xB0, 0xA1}, 0x554A, 2},
        {4, {0x80}, 0x20AC, 1},
        {4, {0xA4, 0x40}, 0x4E00, 2},
        {4, {0x81, 0x40}, 0xEEB8, 2},
        {4, {0xA3, 0xE1}, 0x20AC, 2},
        {4, {0xA4, 0x80}, 0, 1},
        {4, {0xA4}, 0, 0},
        {4, {0xFF, 0x40}, 0, 1},
    };
    for (const Case& c : cases) {
        const auto d = mbcs::decode_char(static_cast<std::uint8_t>(c.set), c.bytes);
        EXPECT_EQ(d.code_point, c.code_point) << "set " << c.set << " " << hex_of(c.bytes);
        EXPECT_EQ(d.used, c.used) << "set " << c.set << " " << hex_of(c.bytes);
    }
}

TEST(EncodeChar, EveryCodeDecodesBackAndEveryCharacterHasTheFirstCode) {
    // Each reverse map pairs a code point with the code encode_char must return for it.
    for (std::uint8_t set = 0; set < mbcs::kSets; ++set) {
        const auto& map = mbcs::reverse_maps(set);
        EXPECT_GT(map.size(), 7000u) << int(set);
        for (const auto& [cp, code] : map) {
            // Each stored code must decode fully to its own code point and equal encode_char's
            // answer, tying the map and the decoder together.
            const auto d = mbcs::decode_char(set, std::span(code.bytes.data(), code.length));
            ASSERT_EQ(d.code_point, cp) << int(set) << " " << hex_of(Bytes(code.bytes.begin(), code.bytes.begin() + code.length));
            ASSERT_EQ(d.used, code.length);
            ASSERT_EQ(mbcs::encode_char(set, cp), code);
        }
        // Every two-byte code that decodes whole encodes to a code of the same character,
        // itself unless an earlier code in decoding order holds the character.
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const Bytes two{std::uint8_t(lead), std::uint8_t(trail)};
                const std::uint32_t cp = reader_decode(set, two);
                if (cp == 0) continue;
                const auto code = mbcs::encode_char(set, cp);
                ASSERT_TRUE(code.has_value()) << int(set) << " " << hex_of(two);
                const Bytes back(code->bytes.begin(), code->bytes.begin() + code->length);
                // Only a one-byte code, or a two-byte code not greater when read big-endian,
                // counts as earlier; any three- or four-byte answer fails. In set 2, A1 A9 reads
                // as U+0026 and encodes as the single byte 0x26, which passes.
                const bool earlier = back.size() < 2 || (back.size() == 2 && (back[0] << 8 | back[1]) <= int(lead << 8 | trail));
                EXPECT_TRUE(earlier) << int(set) << " " << hex_of(two) << " encodes as " << hex_of(back);
            }
        }
    }
    struct Case {
        int set;
        std::uint32_t cp;
        Bytes want;  // empty: no code
    };
    // Covers the GB18030 supplementary ends, values outside Unicode or in the surrogate range,
    // preferred codes among duplicates, and characters with no code.
    const Case cases[] = {
        {3, 0x10000, {0x90, 0x30, 0x81, 0x30}},
        {3, 0x10FFFF, {0xE3, 0x32, 0x9A, 0x35}},
        {3, 0x110000, {}},
        {3, 0xD800, {}},
        {3, 0xFFFF, {}},
        {3, 0x80, {0x81, 0x30, 0x81, 0x30}},
        {3, 0x20AC, {0x80}},        // the single byte comes first
        {4, 0x20AC, {0x80}},
        {2, 0x26, {0x26}},
        {0, 0xFF21, {0x82, 0x60}},
        {0, 0x2252, {0x81, 0xE0}},  // the JIS row, not the NEC duplicate 0x8790
        {1, 0xFF5E, {0xA1, 0xC1}},  // JIS X 0208 before JIS X 0212 0x2237
        {1, 0x02D8, {0x8F, 0xA2, 0xAF}},
        {0, 0x1F600, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto code = mbcs::encode_char(static_cast<std::uint8_t>(c.set), c.cp);
        // A missing code compares as an empty byte vector, matching an empty want.
        const Bytes got = code ? Bytes(code->bytes.begin(), code->bytes.begin() + code->length) : Bytes{};
        EXPECT_EQ(got, c.want) << "set " << c.set << " U+" << std::hex << c.cp;
    }
}

TEST(DecodeToUtf8, ReplacementsAndAnIncompleteEnd) {
    struct Case {
        int set;
        Bytes bytes;
        std::string want;
    };
    // Each invalid or unmapped sequence becomes one '?', and a trailing incomplete sequence is
    // dropped. In the second case, 82 20 gives '?' and leaves 0x20 to decode as a space; then 0x00
    // and 0xA0 each give '?'.
    const Case cases[] = {
        {0, {0x82, 0xA0, 0x41, 0x82}, "\xE3\x81\x82" "A"},  // incomplete end dropped
        {0, {0x82, 0x20, 0x00, 0xA0}, "? ??"},
        {1, {0x8E, 0xE0, 0x41}, "?A"},
        {3, {0x90, 0x30, 0x81, 0x30, 0x84, 0x31, 0xA4, 0x39, 0x81, 0x30}, "\xF0\x90\x80\x80?"},
        {4, {0x80, 0xA4, 0x40}, "\xE2\x82\xAC\xE4\xB8\x80"},
        {2, {0xC9, 0xA1, 0xB0}, "\xEE\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mbcs::decode_to_utf8(static_cast<std::uint8_t>(c.set), c.bytes), c.want) << c.set << " " << hex_of(c.bytes);
    }
}

TEST(LengthExceptions, MarkCharactersWhoseCodeHasAnotherLength) {
    struct Case {
        int set;
        Bytes bytes;
        std::uint32_t first_offset;
        std::vector<mbcs::LengthException> want;
    };
    // Each entry holds the offset (first_offset plus the position in bytes) and the code's input
    // length, for a character whose preferred code or '?' replacement has another length. An
    // invalid byte becomes a one-byte '?', so it needs no entry, and an incomplete end gets none.
    const Case cases[] = {
        {2, {0x41, 0xA1, 0xA9, 0xB0, 0xA1}, 100, {{101, 2}}},     // EUC-KR 0xA1A9 is "&", one byte
        {3, {0x84, 0x31, 0xA4, 0x39, 0xB0, 0xA1}, 0, {{0, 4}}},  // "?" for pointer 39419
        {4, {0xA4, 0x40, 0xA3, 0xE1}, 7, {{9, 2}}},              // the euro sign's first code is 0x80
        {1, {0x8E, 0xE0, 0x8E, 0xA1}, 0, {{0, 2}}},              // invalid two-byte sequence, "?"
        {0, {0x82, 0x20, 0x82, 0x60, 0x82}, 0, {}},              // invalid byte: "?" is one byte too
        {0, {0x82, 0x60, 0x82, 0x60}, 0xFFFFFFFE, {}},
        {2, {0xA1, 0xA9, 0xA1, 0xA9, 0xA1, 0xA9}, 0xFFFFFFFC, {{0xFFFFFFFC, 2}, {0xFFFFFFFE, 2}, {0xFFFFFFFF, 2}}},
    };
    // In the last case the codes sit at 0xFFFFFFFC, 0xFFFFFFFE and 0x100000000. The third is
    // expected at 0xFFFFFFFF, so offsets stop at the top of the 32-bit range instead of wrapping.
    for (const Case& c : cases) {
        EXPECT_EQ(mbcs::length_exceptions(static_cast<std::uint8_t>(c.set), c.bytes, c.first_offset), c.want)
            << c.set << " " << hex_of(c.bytes);
    }
}
