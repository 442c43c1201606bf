// The page text's encoders, per character set, the windows-1252 table against
// the best-fit table it is made from, and the small page-text operations.
#include "conv/decimal.h"
#include "css/builder.h"
#include "read/charset.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace css::builder;
using Units = std::u16string;

std::vector<std::uint8_t> v(std::string_view s) { return {s.begin(), s.end()}; }

std::optional<std::vector<std::uint8_t>> wide(std::uint32_t set, const Units& units) {
    return Converter::encode_wide_text(set, std::span(reinterpret_cast<const std::uint16_t*>(units.data()), units.size()));
}

TEST(Codec, EncodesEightBitText) {
    struct Case {
        std::uint32_t charset;
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {2252, "\x80\x81\x8d\x8f\x90\x9d\x9f", std::string("?\x81\x8d\x8f\x90\x9d?")},
        {2252, std::string("a\0\xa0\xff", 4), std::string("a?\xa0\xff")},
        {3, "\x85", std::string("?")},
        {4, "\xe9", std::string("\xe9")},
        {106, "\xe9", std::string("\xc3\xa9")},
        {106, "A", std::string("A")},
        {0, "\xe9", std::string("\xe9")},
        {1013, "A", std::string("\0A", 2)},
        {1014, "A", std::string("A\0", 2)},
        {1015, "A", std::string("A\0", 2)},
        {5, "A", std::nullopt},
        {5, "", std::string("")},  // an empty text encodes in every set
        {17, "", std::string("")},
    };
    for (const auto& k : cases) {
        const auto r = Converter::encode_text(k.charset, k.text);
        if (!k.expected) {
            EXPECT_FALSE(r) << k.charset;
        } else {
            ASSERT_TRUE(r) << k.charset;
            EXPECT_EQ(*r, v(*k.expected)) << k.charset;
        }
    }
    // 8-bit text reads as U+0000 to U+00FF: in windows-1252 the bytes 0xA0 to 0xFF stay.
    std::string high;
    for (int b = 0xA0; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    EXPECT_EQ(*Converter::encode_text(2252, high), v(high));
}

TEST(Codec, EncodesWideText) {
    struct Case {
        std::uint32_t charset;
        Units text;
        std::optional<std::string> expected;
    } cases[] = {
        {2252, u"\u2019\u0141\u4e00", std::string("\x92L?")},
        {2252, u"\xd83d\xde00", std::string("?")},  // a pair is one character, without a byte
        {2252, u"\xdc00", std::string("?")},
        {2252, Units(u"\xd800") + u"x", std::string("?x")},  // a high surrogate before another unit
        {2252, Units(u"a\xd800"), std::nullopt},             // ... or at the very end
        {2252, Units(1, u'\0') + u"\xffff\u0080\u00ff", std::string("??\x3f\xff")},
        {3, u"\u3000\uff21", std::string(" A")},
        {106, u"a\u00e9\u4e00", std::string("a\xc3\xa9\xe4\xb8\x80")},
        {106, u"\xd83d\xde00", std::string("\xf0\x9f\x98\x80")},
        {106, u"\xd840\xdc00", std::string("\xf0\xa0\x80\x80")},  // U+20000
        {106, Units(u"a\xd800"), std::string("a\xef\xbf\xbd")},   // a lone surrogate is U+FFFD
        {106, Units(u"\xdc00\xd800"), std::string("\xef\xbf\xbd\xef\xbf\xbd")},
        {106, Units(1, u'\0'), std::string(1, '\0')},
        {0, u"\u00ff\u0100a", std::string("\xff" "a")},
        {1014, u"A\u4e00", std::string("A\0\0\x4e", 4)},
        {1015, u"\u00e9", std::string("\xe9\0", 2)},
        {1013, u"A", std::nullopt},
        {1013, u"", std::nullopt},  // UTF-16BE fails even when empty
        {5, u"A", std::nullopt},
        {5, u"", std::string()},
    };
    for (const auto& k : cases) {
        const auto r = wide(k.charset, k.text);
        if (!k.expected) {
            EXPECT_FALSE(r) << k.charset << " " << k.text.size();
        } else {
            ASSERT_TRUE(r) << k.charset << " " << k.text.size();
            EXPECT_EQ(*r, v(*k.expected)) << k.charset << " " << k.text.size();
        }
    }
}

// Runs of ASCII, of characters without a byte and of three-byte characters
// are encoded many units at a time: a special unit at every position of a
// long run, and pieces cut anywhere, must come out as one unit at a time would.
std::vector<std::uint8_t> one_by_one(std::uint32_t set, const Units& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size();
        const auto part = wide(set, text.substr(i, pair ? 2 : 1));
        EXPECT_TRUE(part);
        if (part) out.insert(out.end(), part->begin(), part->end());
        if (pair) ++i;
    }
    return out;
}

TEST(Codec, FastRunsAgreeWithUnitByUnit) {
    const Units specials[] = {u"\u00e9", Units(1, u'\0'), u"\xd83d\xde00", u"\u2019", u"\xdc00", u"q", u"\u4e00",
                              u"\uac00"};
    for (const char16_t filler : {u'q', u'\u4e00', u'\ud7ff', u'\u00e9'}) {
        for (const Units& special : specials) {
            for (std::size_t at = 0; at <= 70; ++at) {
                Units text(70, filler);
                text.insert(at, special);
                for (const std::uint32_t set : {106u, 2252u}) {
                    const auto whole = wide(set, text);
                    ASSERT_TRUE(whole);
                    ASSERT_EQ(*whole, one_by_one(set, text)) << set << " at " << at << " filler " << int(filler);
                }
            }
        }
    }
}

// Long texts go through the encoder in pieces; a pair on a piece's edge stays one character.
TEST(Codec, PairsOnPieceEdgesStayWhole) {
    for (std::size_t at = 8188; at < 8194; ++at) {
        Units text(16400, u'a');
        text.replace(at, 2, u"\xd83d\xde00");
        text.replace(at + 8192, 2, u"\xd83d\xde00");
        for (const std::uint32_t set : {106u, 2252u}) {
            const auto whole = wide(set, text);
            ASSERT_TRUE(whole);
            EXPECT_EQ(*whole, one_by_one(set, text)) << set << " at " << at;
        }
    }
}

// A pair split across what a legacy encoder handled in pieces of 64 units is still one character.
TEST(Codec, PairAcrossTheSixtyFourthUnit) {
    Units text(63, u'a');
    text += u"\xd83d\xde00";
    text += u"b";
    const auto r = wide(2252, text);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, v(std::string(63, 'a') + "?b"));
}

// Characters past U+FFFF survive the trip through the reader's UTF-8 decoding.
TEST(Codec, Utf8OfPairsReadsBackWhole) {
    const Units text = u"x\xd83d\xde00y\xd840\xdc00z\xdbff\xdfff";
    const auto bytes = wide(106, text);
    ASSERT_TRUE(bytes);
    const std::string s(bytes->begin(), bytes->end());
    EXPECT_TRUE(sys::utf8::is_valid(s));
    EXPECT_EQ(qr::read::charset::decode_text({qr::read::charset::TextCharset::Utf8}, *bytes),
              "x\U0001F600y\U00020000z\U0010FFFF");
}

// The table of every character up to U+FFFF against WCTABLE: the file's byte,
// "?" for a character without one, U+0000 (byte 0) and U+FFFF.
std::map<std::uint32_t, std::uint32_t> read_wctable(const std::string& path) {
    std::ifstream f(path);
    std::map<std::uint32_t, std::uint32_t> table;
    std::string line;
    bool in_table = false;
    while (std::getline(f, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first)) continue;
        if (first == "WCTABLE") in_table = true;
        else if (first == "ENDCODEPAGE" || first == "MBTABLE") in_table = false;
        else if (in_table && (words >> second)) table[std::stoul(first, nullptr, 16)] = std::stoul(second, nullptr, 16);
    }
    return table;
}

TEST(Codec, Windows1252TableFollowsTheBestFitFile) {
    const auto table = read_wctable(QR_TESTDATA_DIR "/charset/bestfit1252.txt");
    ASSERT_EQ(table.size(), 698u);
    std::size_t mapped = 0;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const auto it = table.find(c);
        const bool has = it != table.end() && it->second != 0 && it->second <= 0xFF && c != 0xFFFF;
        const std::uint8_t expected = has ? static_cast<std::uint8_t>(it->second) : '?';
        mapped += has;
        const auto r = wide(2252, Units(1, static_cast<char16_t>(c)));
        ASSERT_TRUE(r) << c;
        ASSERT_EQ(*r, std::vector<std::uint8_t>{expected}) << std::hex << c;
    }
    // 250 characters of the code page, its five undefined bytes and 442 best
    // fits; one of those, U+FF1F, fits to the "?" every character without a byte gets.
    EXPECT_EQ(mapped, 250u + 5 + 442);
    EXPECT_EQ(table.at(0xFF1F), 0x3Fu);
    // The 8-bit text reads the same table for U+0000 to U+00FF.
    for (std::uint32_t c = 0; c <= 0xFF; ++c) {
        const auto r8 = Converter::encode_text(2252, std::string(1, static_cast<char>(c)));
        EXPECT_EQ(*r8, *wide(2252, Units(1, static_cast<char16_t>(c)))) << c;
    }
}

TEST(Codec, LineFeedsAndBreaks) {
    Converter c;
    ASSERT_EQ(c.append_newline(0), 0);  // at the very start the runs stay at 0
    EXPECT_EQ(c.open_text_run.start, 0u);
    TextStyle a{};
    a[20] = 7;
    c.push_style(1, &a, nullptr);
    ASSERT_EQ(c.append_newline(5), 0);
    EXPECT_EQ(c.open_text_run, (css::builder::Run{2, 1}));  // out of the run that opened at the line feed
    EXPECT_EQ(c.breaks, (std::vector<BreakEntry>{{1, 0, 5}}));
    EXPECT_EQ(c.page.break_count, 1u);

    c.push_style(2, &c.text_styles[0], nullptr);
    ASSERT_EQ(c.append_break(0), 0);  // a break entry whatever the value; the run stays
    EXPECT_EQ(c.breaks.back(), (BreakEntry{2, 0, 0}));
    EXPECT_EQ(c.open_text_run.start, 2u);
    const auto lf = c.append_line_feed();
    ASSERT_TRUE(lf);
    EXPECT_EQ(*lf, 3u);
    EXPECT_EQ(c.breaks.size(), 2u);

    // In UTF-16 a line feed is a unit: a run opened at it starts after both bytes.
    c.charset = 1013;
    c.push_style(3, &a, nullptr);
    ASSERT_EQ(c.append_newline(0), 0);
    EXPECT_EQ(c.page_text, v(std::string("\n\n\n\n\0\n", 6)));
    EXPECT_EQ(c.open_text_run.start, 6u);

    c.charset = 9999;  // no encoder: nothing changes
    EXPECT_EQ(c.append_newline(1), as_status(STATUS_ENCODING));
    EXPECT_EQ(c.append_break(1), as_status(STATUS_ENCODING));
    EXPECT_FALSE(c.append_line_feed());
    EXPECT_EQ(c.page_text.size(), 6u);
    EXPECT_EQ(c.breaks.size(), 2u);
}

TEST(Codec, TrimsOneTrailingSpace) {
    struct Case {
        std::uint32_t charset;
        std::string text, expected;
    } cases[] = {
        {106, "a  ", "a "},
        {106, "", ""},
        {106, "a", "a"},
        {1013, std::string("\0a\0 ", 4), std::string("\0a", 2)},
        {1014, std::string("a\0 \0", 4), std::string("a\0", 2)},
        {1014, std::string("\0 ", 2), std::string("\0 ", 2)},  // " \0" would be the space, not "\0 "
        {1015, " ", ""},                                       // one byte: read as a byte
    };
    for (const auto& k : cases) {
        Converter c;
        c.charset = k.charset;
        c.append_text(v(k.text));
        c.trim_trailing_space();
        EXPECT_EQ(c.page_text, v(k.expected)) << k.charset << " " << k.text.size();
    }
}

TEST(Codec, DecimalText) {
    EXPECT_EQ(conv::decimal_text(0), "0");
    EXPECT_EQ(conv::decimal_text(7), "7");
    EXPECT_EQ(conv::decimal_text(10), "10");
    EXPECT_EQ(conv::decimal_text(4294967295u), "4294967295");
}

}  // namespace
