// The style-sheet tokenizer: token kinds, texts, numbers, units and positions
// for the cases its rules single out; byte and 16-bit sources; the bounds that
// hold over any input; the decimal reader.
#include "css/lex.h"

#include "css_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using css_test::bytes;
using css_test::tokens_of;
using css_test::wide_bytes;
using Lines = std::vector<std::string>;

// One input and its expected tokens, formatted by tokens_of as kind, text or value, and
// "@line:column", with lines and columns counted from 1.
struct TokenCase {
    std::string_view input;
    Lines tokens;
};

// Built once as a function-local static, so the byte test and the 16-bit test run the same table.
const std::vector<TokenCase>& token_cases() {
    // In number lines, "uN" is the unit code and "/N" follows the value when it has digits after
    // the point. Integers too large for 32 bits all show as 4294967295.
    static const std::vector<TokenCase> cases = {
        // Comments give no token; one left open ends the stream.
        {"a/**/b", {"Ident \"a\" @1:1", "Ident \"b\" @1:6"}},
        {"a/*b", {"Ident \"a\" @1:1"}},
        {"a/*/b*/", {"Ident \"a\" @1:1"}},
        {"/x", {"Delim '/' @1:1", "Ident \"x\" @1:2"}},
        // Numbers and units.
        {"12px", {"Length 12 u5 @1:1"}},
        {"1.50em", {"Ems 1.50/2 u3 @1:1"}},
        {"2EX 3Pt 1in 4Cm 5mm 6pc", {"Exs 2 u4 @1:1", "Space ' ' @1:4", "Length 3 u9 @1:5", "Space ' ' @1:8",
                                     "Length 1 u8 @1:9", "Space ' ' @1:12", "Length 4 u6 @1:13", "Space ' ' @1:16",
                                     "Length 5 u7 @1:17", "Space ' ' @1:20", "Length 6 u10 @1:21"}},
        {"9deg 1rad 2grad 3ms 4s 5Hz 6khz",
         {"Angle 9 u11 @1:1", "Space ' ' @1:5", "Angle 1 u12 @1:6", "Space ' ' @1:10", "Angle 2 u13 @1:11",
          "Space ' ' @1:16", "Time 3 u14 @1:17", "Space ' ' @1:20", "Time 4 u15 @1:21", "Space ' ' @1:23",
          "Freq 5 u16 @1:24", "Space ' ' @1:27", "Freq 6 u17 @1:28"}},
        {"5Q", {"Dimension 5 u1 \"Q\" @1:1"}},
        {"50%", {"Percentage 50 u2 @1:1"}},
        {"12px/14px", {"Length 12 u5 @1:1", "Delim '/' @1:5", "Length 14 u5 @1:6"}},
        {"-5px", {"Delim '-' @1:1", "Length 5 u5 @1:2"}},
        {"-x", {"Delim '-' @1:1", "Ident \"x\" @1:2"}},
        {".foo", {"Delim '.' @1:1", "Ident \"foo\" @1:2"}},
        {"12.x", {"Delim '.' @1:1", "Ident \"x\" @1:4"}},  // the digits before the point are dropped
        {".5", {"Number 0.5/1 u0 @1:1"}},
        {"4294967295 4294967296 12345678901",
         {"Number 4294967295 u0 @1:1", "Space ' ' @1:11", "Number 4294967295 u0 @1:12", "Space ' ' @1:22",
          "Number 4294967295 u0 @1:23"}},
        {"1.12345678901", {"Number 1.999999999/9 u0 @1:1"}},
        {"1.0000000001", {"Number 1.1/10 u0 @1:1"}},
        {"3-x", {"Number 3 u0 @1:1", "Delim '-' @1:2", "Ident \"x\" @1:3"}},
        // Hash, !important, at-keywords.
        {"# ff0000", {"Hash \"ff0000\" @1:1"}},
        {"#{", {"Delim '#' @1:1", "Delim '{' @1:2"}},
        {"! IMPORTANT", {"ImportantSym @1:1"}},
        {"!importantly", {"ImportantSym @1:1", "Ident \"ly\" @1:11"}},
        {"! x", {"Delim '!' @1:1", "Space ' ' @1:2", "Ident \"x\" @1:3"}},
        {"!impor", {"Delim '!' @1:1", "Ident \"impor\" @1:2"}},
        {"@import @MEDIA @page @font-face @charset @foo @ x",
         {"ImportSym \"import\" @1:1", "Space ' ' @1:8", "MediaSym \"MEDIA\" @1:9", "Space ' ' @1:15",
          "PageSym \"page\" @1:16", "Space ' ' @1:21", "FontFaceSym \"font-face\" @1:22", "Space ' ' @1:32",
          "CharsetSym \"charset\" @1:33", "Space ' ' @1:41", "AtKeyword \"foo\" @1:42", "Space ' ' @1:46",
          "Delim '@' @1:47", "Space ' ' @1:48", "Ident \"x\" @1:49"}},
        // Markers and matches.
        {"<!-- --> ~= |= ~x <!x", {"Cdo @1:1", "Space ' ' @1:5", "Cdc @1:6", "Space ' ' @1:9", "Includes @1:10",
                                    "Space ' ' @1:12", "DashMatch @1:13", "Space ' ' @1:15", "Delim '~' @1:16",
                                    "Ident \"x\" @1:17", "Space ' ' @1:18", "Delim '<' @1:19", "Delim '!' @1:20",
                                    "Ident \"x\" @1:21"}},
        // Addresses, functions, ranges.
        {"url( 'a b.png' )", {"Uri \"a b.png\" @1:1"}},
        {"URL(x)", {"Uri \"x\" @1:1"}},
        {"url(a.png", {"Uri \"a.png\" @1:1"}},
        {"url()", {"Uri \"\" @1:1"}},
        {"url(a b)", {"Uri \"a\" @1:1", "Ident \"b\" @1:7", "Delim ')' @1:8"}},
        {"urlx(", {"Function \"urlx\" @1:1"}},
        {"rgb(1", {"Function \"rgb\" @1:1", "Number 1 u0 @1:5"}},
        {"U+00A0-00FF", {"UnicodeRange A0-FF @1:1"}},
        {"u+4??", {"UnicodeRange 400-4FF @1:1"}},
        {"U+??????", {"UnicodeRange 0-FFFFFF @1:1"}},
        {"U+1-x", {"UnicodeRange 1-1 @1:1", "Delim '-' @1:4", "Ident \"x\" @1:5"}},
        {"U+x", {"Ident \"U\" @1:1", "Delim '+' @1:2", "Ident \"x\" @1:3"}},
        // Strings and escapes.
        {"\"a\\\"b\"", {"String \"a\\\"b\" @1:1"}},
        {"'a\\\nb'", {"String \"ab\" @1:1"}},
        {"'a\\\r\nb'", {"String \"ab\" @1:1"}},
        {"\"a\\62 c\"", {"String \"abc\" @1:1"}},
        {"\"a\nb", {"String \"a\\x0ab\" @1:1"}},
        {"\"a\\", {"String \"a\" @1:1"}},
        {"\\41 b", {"Ident \"Ab\" @1:1"}},
        {"b\\lack", {"Ident \"black\" @1:1"}},
        {"caf\xc3\xa9", {"Ident \"caf\\xc3\\xa9\" @1:1"}},
        // Line and column: CR LF is one break; a pushed-back break counts once.
        {"a\r\nb", {"Ident \"a\" @1:1", "Space '\\r' @1:2", "Space '\\n' @1:3", "Ident \"b\" @2:1"}},
        {"a\nb\rc\fd", {"Ident \"a\" @1:1", "Space '\\n' @1:2", "Ident \"b\" @2:1", "Space '\\r' @2:2",
                        "Ident \"c\" @3:1", "Space '\\f' @3:2", "Ident \"d\" @3:3"}},
        {"1\n2", {"Number 1 u0 @1:1", "Space '\\n' @1:2", "Number 2 u0 @2:1"}},
    };
    return cases;
}

// Tokenizes every case from its bytes and compares the formatted tokens line by line.
TEST(CssTokenizer, TokensOfEachRule) {
    for (const auto& c : token_cases()) EXPECT_EQ(tokens_of(c.input), c.tokens) << css_test::quoted(c.input);
}

// Reruns the table through wide_bytes; cases with non-ASCII bytes are skipped because the 16-bit
// source keeps only each unit's low byte.
TEST(CssTokenizer, WideSourceGivesTheTokensOfItsAsciiText) {
    for (const auto& c : token_cases()) {
        bool ascii = true;
        // Any byte of 0x80 or above marks the case as not ASCII.
        for (const char ch : c.input) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
        if (ascii) {
            EXPECT_EQ(tokens_of(wide_bytes(c.input)), c.tokens) << css_test::quoted(c.input);
        }
    }
}

TEST(CssTokenizer, WideSourceKeepsLowBytesAndEndsAtAHalfUnit) {
    // U+0141 is kept as its low 8 bits; the last odd byte is not a character.
    std::vector<std::uint8_t> src = {0xff, 0xfe, 'a', 0, 0x41, 0x01, ' ', 0, 'x'};
    // After the 0xff 0xfe mark, units are read low byte first: 'a' 0 gives 'a', 0x41 0x01 gives
    // 'A', and the lone 'x' is no character.
    EXPECT_EQ(tokens_of(src), (Lines{"Ident \"aA\" @1:1", "Space ' ' @1:3"}));
    // 0x42 0x30 keeps 'B'; the trailing 'z' is half a unit, so the unclosed string ends there.
    src = {0xff, 0xfe, '\'', 0, 0x42, 0x30, 'z'};
    EXPECT_EQ(tokens_of(src), (Lines{"String \"B\" @1:1"}));
    // One byte after the mark: no character at all.
    EXPECT_TRUE(tokens_of(std::vector<std::uint8_t>{0xff, 0xfe, '.'}).empty());
    // Without the full mark the bytes are read as they stand.
    EXPECT_EQ(tokens_of(std::vector<std::uint8_t>{0xff}), (Lines{"Ident \"\\xff\" @1:1"}));
}

// A 3000-byte name or string keeps its first 2048 bytes, and the formatted line adds "/3000" for
// the full length.
TEST(CssTokenizer, LongTextsKeep2048BytesAndTheFullCount) {
    const std::string name(3000, 'n');
    const std::string kept = css_test::quoted(std::string(2048, 'n'));
    EXPECT_EQ(tokens_of(name), (Lines{"Ident " + kept + "/3000 @1:1"}));
    EXPECT_EQ(tokens_of("\"" + name + "\""), (Lines{"String " + kept + "/3000 @1:1"}));
    // A unit name past the limit is a dimension, not a cut match.
    EXPECT_EQ(tokens_of(css_test::cat("1", std::string(2048, 'x'), "px")).at(0).substr(0, 15), "Dimension 1 u1 ");
}

// Drives the low-level readers directly on "\41 x\g".
TEST(CssTokenizer, ReadersOnTheLexer) {
    const auto src = bytes("\\41 x\\g");
    css::lex::CssLexer lx(src);
    EXPECT_EQ(css::lex::next_char(lx), '\\');
    EXPECT_EQ(css::lex::read_escape(lx), 0x41);  // the blank after the digits is consumed
    EXPECT_EQ(css::lex::next_char(lx), 'x');
    // Steps back over 'x' and the blank the escape consumed.
    css::lex::unread(lx, 2);
    EXPECT_EQ(css::lex::next_char(lx), ' ');
    // read_name returns 2: 'x' plus the escaped 'g', with the backslash dropped.
    EXPECT_EQ(css::lex::read_name(lx), 2u);  // "x", then the escape "\g" reads as g
    EXPECT_EQ(lx.token.text(), "xg");
    EXPECT_TRUE(css::lex::at_end(lx));
    EXPECT_EQ(css::lex::next_char(lx), -1);
    // Unreading too far stops at the first character rather than going before it.
    css::lex::unread(lx, 100);  // never before the first character
    EXPECT_EQ(css::lex::next_char(lx), '\\');
}

// Seed 25 makes the 400 inputs repeatable. Each input is up to 299 bytes, about three quarters of
// them drawn from the alphabet and the rest arbitrary bytes. An empty string from
// token_bounds_error means every bound held.
TEST(CssTokenizer, BoundsHoldOverArbitraryInput) {
    std::mt19937 rng(25);
    const std::string alphabet = "a-_.#!@/*\\'\"()u+?0123456789e%<>~|= \n\r\t{};:,[]\xc3\xff";
    for (int i = 0; i < 400; ++i) {
        std::vector<std::uint8_t> src(rng() % 300);
        for (auto& b : src) b = static_cast<std::uint8_t>(rng() % 4 ? alphabet[rng() % alphabet.size()] : rng());
        // Every third input with at least two bytes begins with the 16-bit mark, so both sources
        // are covered.
        if (i % 3 == 0 && src.size() >= 2) src[0] = 0xff, src[1] = 0xfe;
        ASSERT_EQ(css_test::token_bounds_error(src), "");
    }
    // Long runs of '!' or of blanks after '#' stretch the lookahead that "! IMPORTANT" and "#
    // ff0000" rely on.
    EXPECT_EQ(css_test::token_bounds_error(bytes(css_test::cat(std::string(5000, '!'), " important"))), "");
    EXPECT_EQ(css_test::token_bounds_error(bytes(css_test::cat("#", std::string(5000, ' ')))), "");
}

// Leading whitespace is skipped and reading stops at the first non-digit. Empty or non-digit input
// gives 0 with status 0. An overflowing value saturates to 4294967295 with the too-large status.
TEST(CssTokenizer, DecimalReader) {
    struct Case {
        std::string_view input;
        std::uint32_t status;
        std::uint32_t value;
    };
    // Eleven digits count as too large even when their value is 1.
    const Case cases[] = {
        {"  12", 0, 12},
        {"\t\n 7x", 0, 7},
        {"", 0, 0},
        {"x1", 0, 0},
        {"4294967295", 0, 4294967295u},
        {"4294967296", css::lex::kStatusDecimalTooLarge, 4294967295u},
        {"00000000001", css::lex::kStatusDecimalTooLarge, 4294967295u},
    };
    for (const auto& c : cases) {
        const auto d = css::lex::parse_decimal(bytes(c.input));
        EXPECT_EQ(d.status, c.status) << c.input;
        EXPECT_EQ(d.value, c.value) << c.input;
    }
}

}  // namespace
