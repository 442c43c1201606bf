// The search's charset side: pattern encoding, folding in place, feeding blocks
// with what carries across them, and hits checked against a plain reference that
// works on Unicode characters with ICU's lower-case mapping.
#include "read/search.h"

#include "read/doc.h"
#include "read/inflate.h"
#include "read/text_cache.h"
#include "read/mbcs.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text_encoder.h"
#include "utf8_text.h"
#include "search_reference.h"
#include "vazir.h"

namespace search = qr::read::search;
namespace charset = qr::read::charset;
namespace mbcs = qr::read::mbcs;
using qr::read::TextCharset;
using Bytes = std::vector<std::uint8_t>;
using testsupport::hex_of;
using testsupport::put_utf8;
using testsupport::utf8;
using namespace testsupport::searchref;

namespace {

// Folds a copy of the whole buffer from index 0 and returns it, leaving the caller's bytes
// untouched.
Bytes fold(const search::Searcher& s, Bytes bytes) {
    s.fold_case(bytes.data(), bytes.size(), 0);
    return bytes;
}

}  // namespace

TEST(SearchFold, LowerCaseFormsAndTheUtf8FoldTable) {
    // Below U+00C0 only the ASCII letters have a lower-case form.
    for (std::uint32_t c = 0; c < 0xC0; ++c) {
        // Below 0xC0, only 'A'..'Z' change, each by adding 0x20.
        EXPECT_EQ(search::lower_case(c), (c >= 'A' && c <= 'Z') ? c + 0x20 : c) << c;
    }
    // U+0130 lower-cases to plain 'i' and U+1E9E to U+00DF. Final sigma U+03C2 stays, and
    // characters already in lower case or without case map to themselves.
    const std::pair<std::uint32_t, std::uint32_t> forms[] = {
        {0xC0, 0xE0}, {0x130, 'i'}, {0x1E9E, 0xDF}, {0x3A3, 0x3C3}, {0x3C2, 0x3C2}, {0xFF21, 0xFF41},
        {0x10400, 0x10428}, {0xE0, 0xE0}, {0x4E00, 0x4E00},
    };
    for (auto [c, l] : forms) EXPECT_EQ(search::lower_case(c), l) << std::hex << c;
    // The table maps code points up to U+07FF, the two-byte UTF-8 range, to their lower case when
    // that is also a two-byte character. Every other entry is 0.
    const auto& table = search::fold_table();
    EXPECT_EQ(table[0xC4], 0xE4);
    EXPECT_EQ(table[0x130], 0);  // its lower case "i" is not a two-byte character
    EXPECT_EQ(table[0x400], 0x450);
    EXPECT_EQ(table[0x3A3], 0x3C3);
    // An already lower-case character maps to 0.
    EXPECT_EQ(table[0xE4], 0);
    EXPECT_EQ(table['A'], 0);  // ASCII letters are folded directly, not through the table
    EXPECT_EQ(table[0x7FF], 0);
    // UTF-8 folding takes U+00C0..U+00FF without the table: the capitals but U+00D7 add 0x20.
    for (std::uint32_t c = 0xC0; c < 0x100; ++c) EXPECT_EQ(table[c], c <= 0xDE && c != 0xD7 ? c + 0x20 : 0) << c;
}

TEST(SearchFold, InPlaceByKind) {
    struct Case {
        TextCharset cs;
        Bytes bytes, want;
    };
    const TextCharset w1252{TextCharset::Windows1252, 0};
    const TextCharset be{TextCharset::Utf16Be, 0}, le{TextCharset::Utf16Le, 0};
    // Each case lists its input bytes and then the wanted bytes. Bytes stay as they were when the
    // character has no lower case in that set or is incomplete at the end of the range. In
    // UTF-16BE, U+0130 becomes the single unit 00 69.
    const Case cases[] = {
        {w1252, {0xC9, 'A', 0x8A, 0x9F, 0x8C, 0xDF, 0xD7}, {0xE9, 'a', 0x9A, 0xFF, 0x9C, 0xDF, 0xD7}},
        {charset::text_charset(0, 2254), {0xDD, 'I', 0xDE}, {'i', 'i', 0xFE}},  // U+0130 folds to "i"
        {charset::text_charset(0, 2084), {0xE1, 0xB3, 0xC1}, {0xC1, 0xA3, 0xC1}},  // KOI8-R А, Ё
        {charset::text_charset(0, 5), {0xA1, 0xC6}, {0xB1, 0xE6}},                 // ISO-8859-2 Ą, Ć
        {{TextCharset::Utf8, 0}, {0xC3, 0x84, 'Z'}, {0xC3, 0xA4, 'z'}},
        {{TextCharset::Utf8, 0}, {0xD0, 0x80, 0xC4, 0xB0}, {0xD1, 0x90, 0xC4, 0xB0}},  // Ѐ folds, İ does not
        {{TextCharset::Utf8, 0}, {0xE1, 0xB8, 0x80, 0xF0, 0x90, 0x90, 0x80}, {0xE1, 0xB8, 0x80, 0xF0, 0x90, 0x90, 0x80}},
        {{TextCharset::Utf8, 0}, {0x84, 0xC3}, {0x84, 0xC3}},  // no lead before, a lead with nothing after
        {be, {0x00, 'A', 0x01, 0x30, 0x04, 0x10, 0xD8, 0x01, 0xDC, 0x00, 0x00}, {0x00, 'a', 0x00, 'i', 0x04, 0x30, 0xD8, 0x01, 0xDC, 0x00, 0x00}},
        {le, {'A', 0x00, 0xC9, 0x00, 0x21, 0xFF, 'B'}, {'a', 0x00, 0xE9, 0x00, 0x41, 0xFF, 'B'}},
        {{TextCharset::MultiByte, 0}, {0x82, 0x60, 'Q', 0x84, 0x40, 0x83, 0x9F}, {0x82, 0x81, 'q', 0x84, 0x70, 0x83, 0xBF}},
        {{TextCharset::MultiByte, 2}, {0xA3, 0xC1, 0xA5, 0xC1}, {0xA3, 0xE1, 0xA5, 0xE1}},
        // GB: Deseret and Ä fold (four bytes each way); Ü does not, ü has two bytes.
        {{TextCharset::MultiByte, 3},
         {0x90, 0x30, 0xE7, 0x34, 0x81, 0x30, 0x87, 0x32, 0x81, 0x30, 0x89, 0x35},
         {0x90, 0x30, 0xEB, 0x34, 0x81, 0x30, 0x8A, 0x31, 0x81, 0x30, 0x89, 0x35}},
    };
    for (const Case& c : cases) {
        // Folding is on for this searcher.
        search::Searcher s(c.cs, true);
        EXPECT_EQ(hex_of(fold(s, c.bytes)), hex_of(c.want)) << "kind " << int(c.cs.kind) << " index " << int(c.cs.index);
        // With folding off, fold_case must leave every byte as it was.
        search::Searcher exact(c.cs, false);
        EXPECT_EQ(fold(exact, c.bytes), c.bytes);
    }
}

// UTF-8 folding against a byte-by-byte walk on random bytes: ASCII, leads of two-byte characters
// (C0..DF, so C0 and C1 too), continuation bytes and longer leads, at every start and end of a
// range, leads before the start included.
TEST(SearchFold, Utf8MatchesAByteByByteWalk) {
    // The reference walk adds 0x20 to ASCII capitals. A continuation byte after a lead C2..DF
    // forms an 11-bit code point, and a nonzero table entry rewrites both bytes. For example, C3
    // 84 gives (0x03 << 6) | 0x04 = 0xC4, the table gives 0xE4, and the bytes become C3 A4.
    const auto plain = [](Bytes bytes, std::size_t end, std::size_t start) {
        const auto& table = search::fold_table();
        for (std::size_t i = start; i < end; ++i) {
            const std::uint8_t b = bytes[i];
            if (b < 0x80) {
                if (b >= 'A' && b <= 'Z') bytes[i] = static_cast<std::uint8_t>(b + 0x20);
            } else if (b <= 0xBF && i > 0 && bytes[i - 1] >= 0xC2 && bytes[i - 1] <= 0xDF) {
                if (const std::uint16_t f = table[(bytes[i - 1] & 0x1Fu) << 6 | (b & 0x3Fu)]) {
                    bytes[i - 1] = static_cast<std::uint8_t>(0xC0 | (f >> 6));
                    bytes[i] = static_cast<std::uint8_t>(0x80 | (f & 0x3F));
                }
            }
        }
        return bytes;
    };
    std::mt19937 rng(53);
    const search::Searcher s({TextCharset::Utf8, 0}, true);
    for (int round = 0; round < 4000; ++round) {
        // Each buffer is 1 to 80 bytes long.
        const std::size_t size = 1 + rng() % 80;
        // Every other round holds one lead only, so that some ranges have no other.
        const unsigned one_lead = round % 2 == 0 ? 0xC0 + rng() % 0x20 : 0;
        Bytes bytes(size);
        for (auto& b : bytes) {
            // The four byte classes are equally likely: ASCII, a two-byte lead, a continuation
            // byte, or E0..FF.
            const unsigned kind = rng() % 4;
            const unsigned r = rng();
            const unsigned lead = one_lead != 0 ? one_lead : 0xC0 + r % 0x20;
            b = static_cast<std::uint8_t>(kind == 0   ? r % 0x80
                                          : kind == 1 ? lead
                                          : kind == 2 ? 0x80 + r % 0x40
                                                      : 0xE0 + r % 0x20);
        }
        // end lies in [1, size] and start in [0, end), so the range is never empty.
        const std::size_t end = 1 + rng() % size;
        const std::size_t start = rng() % end;
        Bytes got = bytes;
        // fold_case takes the end before the start.
        s.fold_case(got.data(), end, start);
        ASSERT_EQ(hex_of(got), hex_of(plain(bytes, end, start))) << "start " << start << " end " << end << " of "
                                                                 << hex_of(bytes);
    }
}

TEST(SearchPattern, EncodedInTheDocumentsCharacterSet) {
    struct Case {
        TextCharset cs;
        bool fold;
        std::u32string text;
        search::Searcher::PatternStatus status;
        Bytes want;
    };
    using S = search::Searcher::PatternStatus;
    // Each case gives the charset, the fold setting, the characters, and the wanted status and
    // bytes. NoCode leaves the pattern empty even when some characters did encode.
    const Case cases[] = {
        {{TextCharset::Windows1252, 0}, false, U"\u00E9\u20AC", S::Ok, {0xE9, 0x80}},
        {{TextCharset::Windows1252, 0}, true, U"\u00C9t\u00C9", S::Ok, {0xE9, 't', 0xE9}},
        {{TextCharset::Windows1252, 0}, false, U"a\u4E00", S::NoCode, {}},
        {charset::text_charset(0, 2251), true, U"\u0416", S::Ok, {0xE6}},
        {charset::text_charset(0, 5), false, U"\u20AC", S::NoCode, {}},  // ISO-8859-2 has no euro sign
        {{TextCharset::Utf8, 0}, true, U"\u00C4B", S::Ok, {0xC3, 0xA4, 'b'}},
        {{TextCharset::Utf16Be, 0}, false, U"A\U0001F600", S::Ok, {0x00, 'A', 0xD8, 0x3D, 0xDE, 0x00}},
        {{TextCharset::Utf16Le, 0}, true, U"A\u00C9", S::Ok, {'a', 0x00, 0xE9, 0x00}},
        {{TextCharset::MultiByte, 0}, true, U"\uFF21\u3042", S::Ok, {0x82, 0x81, 0x82, 0xA0}},
        {{TextCharset::MultiByte, 0}, false, U"\U0001F600", S::NoCode, {}},
        {{TextCharset::MultiByte, 3}, false, U"\U00010000", S::Ok, {0x90, 0x30, 0x81, 0x30}},
    };
    for (const Case& c : cases) {
        search::Searcher s(c.cs, c.fold);
        EXPECT_EQ(s.set_pattern(utf8(c.text)), c.status) << utf8(c.text);
        EXPECT_EQ(hex_of(Bytes(s.pattern().begin(), s.pattern().end())), hex_of(c.want)) << utf8(c.text);
    }
    // 512 copies of 'x' are accepted and 513 are refused as TooLong, and the refused call leaves
    // the pattern empty.
    search::Searcher s({TextCharset::Utf16Le, 0}, false);
    EXPECT_EQ(s.set_pattern(std::string(512, 'x')), search::Searcher::PatternStatus::Ok);
    EXPECT_EQ(s.set_pattern(std::string(513, 'x')), search::Searcher::PatternStatus::TooLong);
    EXPECT_TRUE(s.pattern().empty());
}

TEST(SearchPattern, SingleByteTablesGiveTheFirstByteOfACharacter) {
    // Decoding a table byte and encoding the character again gives the byte back
    // for every mapped byte of every table (no table holds a character twice).
    for (std::uint8_t t = 0; t < charset::kSingleByteTables; ++t) {
        const TextCharset cs{TextCharset::SingleByte, t};
        for (unsigned b = 1; b < 256; ++b) {
            const std::uint16_t c = charset::single_byte_char(t, static_cast<std::uint8_t>(b));
            if (c == 0) continue;
            const std::string text = charset::decode_text(cs, Bytes{std::uint8_t(b)});
            // PatternIterator walks the decoded UTF-8 text.
            search::PatternIterator it(text);
            const auto got = search::next_single_byte(it, cs);
            ASSERT_EQ(got.status, search::PatternByte::Byte) << int(t) << " " << b;
            EXPECT_EQ(got.byte, b) << int(t);
            EXPECT_EQ(search::next_single_byte(it, cs).status, search::PatternByte::End);
        }
    }
}

TEST(SearchFeed, ShiftJisCharacterCutByABlockEnd) {
    search::Searcher s({TextCharset::MultiByte, 0}, true);
    search::SearchBuffers buffers;
    buffers.offset = 4096 - 3;
    // The trailing 0x82 cannot be walked until its second byte arrives, so walked stays at 3 and
    // its mark is 0.
    s.append_block(buffers, Bytes{'A', 0x82, 0x60, 0x82});  // Ａ, then the lead of ａ's upper case
    EXPECT_EQ(buffers.walked, 3u);
    // A mark of 1 flags a byte that starts a character, here 'A' and the first lead. Trail bytes
    // and the unresolved lead get 0.
    EXPECT_EQ(buffers.marks, (Bytes{1, 1, 0, 0}));
    // The second block completes the cut character, which is then marked and folded to 82 81.
    // walked then covers all six bytes.
    s.append_block(buffers, Bytes{0x60, 'B'});
    EXPECT_EQ(buffers.walked, 6u);
    EXPECT_EQ(buffers.marks, (Bytes{1, 1, 0, 1, 0, 1}));
    EXPECT_EQ(hex_of(buffers.bytes), hex_of({'a', 0x82, 0x81, 0x82, 0x81, 'b'}));
}

TEST(SearchFeed, CutCharactersAreFoldedWhenTheirLastByteArrives) {
    struct Case {
        TextCharset cs;
        std::uint32_t offset;
        Bytes first, second, want;
    };
    // In each case, the cut character is folded only once the second block arrives. In UTF-16LE at
    // offset 1, buffer index 0 is the second half of a unit, so units start at index 1 and 'X' 00
    // folds.
    const Case cases[] = {
        {{TextCharset::Utf8, 0}, 0, {'x', 0xC3}, {0x84, 'Y'}, {'x', 0xC3, 0xA4, 'y'}},
        {{TextCharset::Utf16Be, 0}, 0, {0x00, 'X', 0x00}, {'Y', 0x00}, {0x00, 'x', 0x00, 'y', 0x00}},
        {{TextCharset::Utf16Le, 0}, 1, {'?', 'X', 0x00}, {'Y', 0x00}, {'?', 'x', 0x00, 'y', 0x00}},  // odd start
        {{TextCharset::MultiByte, 2}, 0, {0xA3}, {0xC1}, {0xA3, 0xE1}},
    };
    for (const Case& c : cases) {
        search::Searcher s(c.cs, true);
        search::SearchBuffers buffers;
        buffers.offset = c.offset;
        s.append_block(buffers, c.first);
        s.append_block(buffers, c.second);
        EXPECT_EQ(hex_of(buffers.bytes), hex_of(c.want)) << int(c.cs.kind);
    }
}

TEST(SearchHits, BoundariesAndCharacterStartsRejectCandidates) {
    struct Case {
        TextCharset cs;
        std::u32string text, pattern;
        std::vector<std::uint32_t> boundaries;  // text offsets (buffer offset 100)
        std::vector<std::size_t> want;          // buffer indexes
    };
    // A hit at buffer index i starts at text offset 100 + i. A boundary anywhere from a hit's
    // start to its last byte rejects it. So 102 rejects the hit at 101 and 104 rejects the hit at
    // 104, while 103 lies between hits.
    const Case cases[] = {
        {{TextCharset::Windows1252, 0}, U"abcabcabc", U"bc", {}, {1, 4, 7}},
        {{TextCharset::Windows1252, 0}, U"abcabcabc", U"bc", {102, 104}, {7}},  // a boundary inside or at the start
        {{TextCharset::Windows1252, 0}, U"abcabcabc", U"bc", {103}, {1, 4, 7}},  // just outside
        {{TextCharset::Utf16Be, 0}, U"AA\u4100", U"\u4100", {}, {4}},  // 00 41 00 41 41 00: index 1 is no unit start
        {{TextCharset::MultiByte, 0}, U"\u30A2A", U"A", {}, {2}},     // ア is 83 41: its trail is no start
        {{TextCharset::MultiByte, 0}, U"\u30A2A", U"\u30A2", {100}, {}},
    };
    for (const Case& c : cases) {
        // Matching is exact, without folding.
        search::Searcher s(c.cs, false);
        ASSERT_EQ(s.set_pattern(utf8(c.pattern)), search::Searcher::PatternStatus::Ok);
        search::SearchBuffers buffers;
        buffers.offset = 100;
        Bytes text;
        for (char32_t ch : c.text) {
            Bytes b = encode(c.cs, ch);
            text.insert(text.end(), b.begin(), b.end());
        }
        s.append_block(buffers, text);
        // Boundaries are set only after append_block has run.
        buffers.boundaries = c.boundaries;
        std::vector<std::size_t> got;
        // find_hit returns the first hit at or after the given index, or nothing. Stepping one
        // past each hit collects them all.
        for (auto p = search::find_hit(s, buffers, 0); p; p = search::find_hit(s, buffers, *p + 1)) got.push_back(*p);
        EXPECT_EQ(got, c.want) << utf8(c.text) << " / " << utf8(c.pattern);
    }
}

namespace {


}  // namespace

// Text fed in blocks of random sizes, searched after every block as a worker does,
// finds exactly the hits a search over the decoded characters finds.
TEST(SearchHits, MatchAPlainReferenceInEveryKindOfCharacterSet) {
    struct Kind {
        TextCharset cs;
        std::u32string alphabet;
    };
    const std::u32string latin = U"aAbB \u00C9\u00E9";
    const Kind kinds[] = {
        {{TextCharset::Windows1252, 0}, latin + U"\u0160\u0161\u0178\u00FF\u0152\u0153\u00DF\u0081"},
        {{TextCharset::SingleByte, 7}, U"iIaA \u0130\u0131\u015E\u015F\u011E\u011F"},
        {{TextCharset::SingleByte, 9}, U"aA \u0410\u0430\u042F\u044F\u0401\u0451"},
        {{TextCharset::SingleByte, 5}, U"aA \u0391\u03B1\u03A3\u03C3\u03C2\u02BD"},
        {{TextCharset::Utf8, 0}, latin + U"\u00C4\u00E4\u0400\u0450\u0130i\u03A9\u03C9\u1E00\u1E01\U0001F600\U00010400"},
        {{TextCharset::Utf16Be, 0}, latin + U"\u0130i\u0410\u0430\u1E00\u1E01\U00010400\U00010428\u4E00"},
        {{TextCharset::Utf16Le, 0}, latin + U"\u0130i\u0410\u0430\uFF21\uFF41\U00010400\U0001F600\u0100"},
        {{TextCharset::MultiByte, 0}, U"aA \uFF21\uFF41\u0410\u0430\u3042\u6F22\uFF71\u03A9\u03C9\u30A2"},
        {{TextCharset::MultiByte, 1}, U"aA \uFF21\uFF41\u0386\u03AC\u3042\uFF71\u02D8\u30A2"},
        {{TextCharset::MultiByte, 2}, U"aA \uFF21\uFF41\u0391\u03B1\uAC00\u00C6\u00E6"},
        {{TextCharset::MultiByte, 3}, U"aA \uFF21\uFF41\u00C4\u00E4\u00DC\u00FC\u0130\U00010400\U00010428\u554A\u20AC"},
        {{TextCharset::MultiByte, 4}, U"aA \uFF21\uFF41\u0391\u03B1\u4E2D\u20AC"},
    };
    std::mt19937 rng(1106);
    for (const Kind& k : kinds) {
        for (int round = 0; round < 40; ++round) {
            const bool fold = round % 2 == 0;
            // Each text is 150 to 349 characters long.
            const Generated text = generate(k.cs, k.alphabet, 150 + rng() % 200, rng);
            // A pattern taken from the text with its letters' case changed at random, or a random one.
            std::vector<char32_t> pattern;
            const std::size_t len = 1 + rng() % 4;
            // Two rounds in three take the pattern from the text, so hits exist. The third builds
            // it from random alphabet characters.
            if (round % 3 != 2) {
                const std::size_t at = rng() % (text.chars.size() - len);
                pattern.assign(text.chars.begin() + at, text.chars.begin() + at + len);
            } else {
                for (std::size_t i = 0; i < len; ++i) pattern.push_back(k.alphabet[rng() % k.alphabet.size()]);
            }
            // ICU upper-cases about half the characters. Any character that then has no code in
            // the set becomes 'a', so set_pattern must succeed.
            for (char32_t& c : pattern) {
                if (rng() % 2) c = static_cast<char32_t>(u_toupper(UChar32(c)));
                if (encode(k.cs, c).empty()) c = 'a';
            }
            search::Searcher s(k.cs, fold);
            ASSERT_EQ(s.set_pattern(utf8(std::u32string(pattern.begin(), pattern.end()))),
                      search::Searcher::PatternStatus::Ok);
            // The start offset is a multiple of 4096 plus 0 or 2, and always plus 0 for UTF-16LE.
            const std::uint32_t offset = 4096 * (rng() % 4) + (k.cs.kind == TextCharset::Utf16Le ? 0 : rng() % 2) * 2;
            search::SearchBuffers buffers;
            buffers.offset = offset;
            std::set<std::size_t> got;
            // from is the first buffer index not yet searched, and fed counts the bytes already
            // given.
            std::size_t from = 0, fed = 0;
            while (fed < text.bytes.size()) {
                // Each block is 1 to 40 bytes long.
                const std::size_t n = std::min<std::size_t>(text.bytes.size() - fed, 1 + rng() % 40);
                s.append_block(buffers, std::span(text.bytes).subspan(fed, n));
                fed += n;
                // Hits are searched after every block, as a worker does between reads.
                while (auto p = search::find_hit(s, buffers, from)) {
                    got.insert(*p);
                    from = *p + 1;
                }
                // Any hit starting before settled + 1 - size lies wholly before the settled end
                // and has already been found, so from moves up to there. The guard keeps the
                // unsigned subtraction from wrapping.
                const std::size_t settled = search::settled_end(s, buffers);
                if (settled + 1 >= s.pattern().size()) from = std::max(from, settled + 1 - s.pattern().size());
            }
            const auto want = reference_hits(k.cs, fold, text, pattern);
            ASSERT_EQ(got, want) << "kind " << int(k.cs.kind) << " index " << int(k.cs.index) << " fold " << fold
                                 << " pattern " << utf8(std::u32string(pattern.begin(), pattern.end()));
            // The blocks leave the same bytes and marks as one feed of the whole text.
            search::SearchBuffers whole;
            whole.offset = offset;
            s.append_block(whole, text.bytes);
            ASSERT_EQ(whole.bytes, buffers.bytes);
            ASSERT_EQ(whole.marks, buffers.marks);
        }
    }
}

namespace {

using namespace testsupport;

// Section 4 marks inline objects at 5, 4100 and 9000; the second group record
// holds a table group (starts 4090, 4200, 5000 with lengths 20, 1, 8192) and a
// group whose rows have no second value.
testsupport::Bytes boundary_document(std::uint16_t text_flags, bool damaged_section4) {
    VazirDb db;
    db.record0.text_flags = text_flags;
    // The text is three blocks of 4096.
    db.record0.text_length = 3 * 4096;
    TableRecipe objects;
    objects.keys = {5, 4100, 9000};
    objects.values = {1, 2, 3};
    // The damaged variant holds only four bytes, 04 02 and two zeros.
    const std::uint16_t objects_record = db.add(damaged_section4 ? testsupport::Bytes{0x04, 0x02, 0, 0} : objects.build());
    db.record0.section(4, objects_record, 1);
    TableRecipe tables;
    tables.layout = 2;
    tables.keys = {4090, 4200, 5000};
    tables.values = {20, 1, 8192};
    tables.second = {{1, 1, 1}};
    TableRecipe plain;
    plain.keys = {4095};
    plain.values = {10};
    // The group record's number is taken before it is added, so the group can name the two records
    // that follow it.
    const std::uint16_t group_record_number = db.next();
    db.add(group_record({{std::uint16_t(group_record_number + 1), 1}, {std::uint16_t(group_record_number + 2), 1}}, 1));
    db.add(tables.build());
    db.add(plain.build());
    // second_group points at the group record.
    db.record0.second_group = group_record_number;
    return db.build();
}

}  // namespace

TEST(SearchFeed, BoundariesFromTheSectionTablesBlockByBlock) {
    struct Case {
        std::uint16_t text_flags;
        std::vector<std::uint32_t> after_first, after_second;
    };
    // After block 1, only offsets below 4096 appear: object 5 and table start 4090. Block 2 adds
    // object 4100, start 5000, and either 4109 or 4108 in UTF-16, the last byte or last two-byte
    // character of the 20-long table at 4090. Offsets 4095, 4200 and 9000 never appear.
    const Case cases[] = {
        {0, {5, 4090}, {5, 4090, 4100, 4109, 5000}},
        {0x10, {5, 4090}, {5, 4090, 4100, 4108, 5000}},  // UTF-16: the last character is two bytes
    };
    for (const Case& c : cases) {
        auto d = qr::read::doc::classify_document(boundary_document(c.text_flags, false));
        ASSERT_TRUE(d) << d.error().fmt();
        const auto& document = **d;
        // The charset comes from the document's text flags and MIBenum.
        search::Searcher s(charset::text_charset(document.text_flags, document.mib_enum), true);
        search::SearchBuffers buffers;
        const Bytes block(4096, 'x');
        auto r = s.feed_block(document, buffers, block);
        ASSERT_TRUE(r) << r.error().fmt();
        EXPECT_EQ(buffers.boundaries, c.after_first);
        r = s.feed_block(document, buffers, block);
        ASSERT_TRUE(r) << r.error().fmt();
        EXPECT_EQ(buffers.boundaries, c.after_second);
        EXPECT_EQ(buffers.bytes.size(), 8192u);
        // Blocks cut anywhere collect the same boundaries as whole ones.
        std::mt19937 rng(c.text_flags);
        for (int round = 0; round < 20; ++round) {
            search::SearchBuffers pieces;
            for (std::size_t fed = 0; fed < 8192;) {
                // Pieces are 1 to 3000 bytes long and total 8192.
                const std::size_t n = std::min<std::size_t>(8192 - fed, 1 + rng() % 3000);
                ASSERT_TRUE(s.feed_block(document, pieces, Bytes(n, 'x')));
                fed += n;
            }
            EXPECT_EQ(pieces.boundaries, c.after_second);
        }
    }
}

TEST(SearchFeed, ADamagedSectionFailsTheBlockAfterAppendingIt) {
    auto d = qr::read::doc::classify_document(boundary_document(0, true));
    ASSERT_TRUE(d) << d.error().fmt();
    search::Searcher s({TextCharset::Windows1252, 0}, true);
    search::SearchBuffers buffers;
    const auto r = s.feed_block(**d, buffers, Bytes{'A', 'B'});
    EXPECT_FALSE(r);
    // The block is appended and folded before the section failure is reported, and no boundary is
    // kept.
    EXPECT_EQ(buffers.bytes, (Bytes{'a', 'b'}));
    EXPECT_TRUE(buffers.boundaries.empty());
}

TEST(SearchFeed, APalmDocTextHasNoBoundaries) {
    qr::read::doc::DocFields fields;
    fields.text_length = 4096;
    // The document is built straight from fields and 4096 bytes and has no section tables.
    const qr::read::doc::Document palmdoc({0, 0}, {}, fields, std::vector<std::uint8_t>(4096, 'x'));
    search::Searcher s({TextCharset::Windows1252, 0}, false);
    search::SearchBuffers buffers;
    EXPECT_TRUE(s.feed_block(palmdoc, buffers, Bytes(4096, 'x')));
    EXPECT_TRUE(buffers.boundaries.empty());
    EXPECT_EQ(buffers.bytes.size(), 4096u);
}

namespace {

}  // namespace

// A worker's search over a document: blocks decoded from the text records and
// fed with their boundaries find exactly what a search over the characters of
// the decoded text finds, less the hits that contain a boundary.
TEST(SearchHits, MatchAPlainReferenceOverWholeDocuments) {
    struct Kind {
        std::uint16_t flags, mib;
        std::u32string alphabet;
    };
    const Kind kinds[] = {
        {0, 2252, U"aAbB \u00C9\u00E9\u0160\u0161"},
        {0, 2254, U"iIaA \u0130\u0131\u015E\u015F"},
        {0x08, 0, U"aAbB \u00C4\u00E4\u0400\u0450\u1E00\u1E01\U0001F600"},
        {0x10, 0, U"aA \u0130\u0410\u0430\U00010400\u4E00"},
        {0, 1014, U"aA \u00C9\u00E9\uFF21\uFF41\U0001F600"},
        {0, 17, U"aA \uFF21\uFF41\u0410\u0430\u3042\u30A2"},
        {0, 18, U"aA \uFF21\uFF41\u0386\u03AC\u02D8"},
        {0, 38, U"aA \uFF21\uFF41\u0391\u03B1\uAC00"},
        {0, 114, U"aA \uFF21\uFF41\u00DC\u00FC\U00010400\U00010428"},
        {0, 2026, U"aA \uFF21\uFF41\u0391\u03B1\u4E2D"},
    };
    std::mt19937 rng(2106);
    std::size_t found = 0, rejected = 0;
    for (const Kind& k : kinds) {
        const TextCharset cs = charset::text_charset(k.flags, k.mib);
        // Each text is 9000 to 12999 characters long.
        const Generated text = generate(cs, k.alphabet, 9000 + rng() % 4000, rng);
        // search_document builds a document holding the text, together with the boundaries its
        // section tables give.
        const SearchDocument sd = search_document(k.flags, k.mib, text, rng);
        ASSERT_TRUE(sd.document);
        const auto& document = *sd.document;

        // The decoded text is the generated characters.
        Bytes whole;
        // text_blocks decodes the whole text, which must equal the generated bytes.
        ASSERT_TRUE(qr::read::page::text_blocks(document, 0, document.text_length, whole));
        ASSERT_EQ(whole, text.bytes);
        std::u32string chars(text.chars.begin(), text.chars.end());
        ASSERT_EQ(charset::decode_text(cs, whole), utf8(chars)) << "flags " << k.flags << " MIBenum " << k.mib;

        for (int round = 0; round < 6; ++round) {
            const bool fold = round % 2 == 0;
            const std::size_t len = 1 + rng() % 3;
            const std::size_t at = rng() % (text.chars.size() - len);
            std::vector<char32_t> pattern(text.chars.begin() + at, text.chars.begin() + at + len);
            for (char32_t& c : pattern) {
                if (rng() % 2) c = static_cast<char32_t>(u_toupper(UChar32(c)));
                if (encode(cs, c).empty()) c = 'a';
            }
            search::Searcher s(cs, fold);
            ASSERT_EQ(s.set_pattern(utf8(std::u32string(pattern.begin(), pattern.end()))),
                      search::Searcher::PatternStatus::Ok);
            search::SearchBuffers buffers;
            std::set<std::size_t> got;
            std::size_t from = 0;
            // Records are 32768 long, counted with rounding up: a text_length of 40000 gives 2
            // records.
            const std::uint32_t records = (document.text_length + 32767) / 32768;
            for (std::uint32_t rec = 0; rec < records; ++rec) {
                // Each record is read as eight blocks, j = 0..7, fed in order.
                for (std::uint32_t j = 0; j < 8; ++j) {
                    Bytes block;
                    ASSERT_TRUE(qr::read::inflate::decode_text_record(document, rec, j, block));
                    ASSERT_TRUE(s.feed_block(document, buffers, block));
                    while (auto p = search::find_hit(s, buffers, from)) {
                        got.insert(*p);
                        from = *p + 1;
                    }
                    const std::size_t settled = search::settled_end(s, buffers);
                    if (settled + 1 >= s.pattern().size()) from = std::max(from, settled + 1 - s.pattern().size());
                }
            }
            // The collected boundaries must equal those search_document reported.
            EXPECT_EQ(buffers.boundaries, sd.boundaries);
            std::set<std::size_t> want;
            for (std::size_t hit : reference_hits(cs, fold, text, pattern)) {
                // lower_bound finds the first boundary at or after the hit, and the hit stays only
                // if that boundary lies past its end. For example, hit 10 with a two-byte pattern
                // survives a boundary at 12 but not one at 11.
                auto b = std::lower_bound(sd.boundaries.begin(), sd.boundaries.end(), hit);
                if (b == sd.boundaries.end() || *b >= hit + s.pattern().size()) {
                    want.insert(hit);
                } else {
                    ++rejected;
                }
            }
            ASSERT_EQ(got, want) << "flags " << k.flags << " MIBenum " << k.mib << " fold " << fold;
            found += got.size();
        }
    }
    // Both sides of the boundary rule were exercised.
    EXPECT_GT(found, 1000u);
    EXPECT_GT(rejected, 10u);
}
