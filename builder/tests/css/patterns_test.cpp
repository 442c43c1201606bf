// Link patterns and the regular-expression subset: the cases each form is
// for, wildcards against a small dynamic-programming matcher, and the subset
// against std::regex on generated expressions inside it.
#include "css/builder.h"
#include "css/pcre.h"
#include "pattern_references.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace css::builder;
namespace pcre = css::pcre;

// What the pattern says of the URL: "match", "no", a status in hexadecimal, or "error -n".
std::string answer(std::string_view pattern, std::string_view url) {
    // A fresh cache on each call means every case compiles its expression anew, so no answer
    // depends on what an earlier case left cached.
    pcre::Cache cache;
    const auto r = match_link_pattern(pattern, url, cache);
    // The error is printed as its enumerator's integer, which the tables below spell as "error -1"
    // and "error -2".
    if (!r) return "error " + std::to_string(static_cast<int>(r.error()));
    if (*r == kPatternMatch) return "match";
    if (*r == kPatternNoMatch) return "no";
    // Any other value is a status, written as eight zero-padded hex digits, so a status of
    // 0x80180002 reads back as "80180002".
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", *r);
    return hex;
}

TEST(LinkPatterns, Forms) {
    struct Case {
        // Expected answers are kept as the strings answer() makes, so matches, misses, statuses
        // and errors share one table. The third case keeps the C flag but writes the text in the
        // URL's case, so exact comparison matches and lower-case form letters are still accepted.
        std::string pattern, url, expected;
    } cases[] = {
        {"WC::*.gif", "file:///C:/a/b.GIF", "match"},
        {"WC:C:*.gif", "file:///C:/a/b.GIF", "no"},
        {"wc:c:*.GIF", "file:///C:/a/b.GIF", "match"},
        {"WC::img*logo", "http://h/img/x/logo.png", "match"},
        {"WC::img*logo", "http://h/imglogo", "match"},
        {"WC::img*logo", "http://h/logo/img", "no"},
        {"WC::a?c", "xxabcxx", "match"},
        {"WC::a?c", "A-C", "match"},
        {"WC::a?c", "ac", "no"},
        {"WC::***", "x", "match"},
        {"WC:x:a:b", "xa:bx", "match"},  // the text may hold ':'; unknown flags are ignored
        {"WC::\xe9", "\xc9", "no"},      // bytes above 0x7F compare exactly
        {"XY:...", "x", "80180002"},
        {"W:x", "x", "80180002"},
        {"WCX:x", "x", "80180002"},
        {"WC:", "x", "80180003"},
        {"WC:C", "x", "80180003"},
        {"WC::", "x", "no"},  // an empty text
        {"", "x", "no"},
        {"", "", "no"},  // an empty pattern before an empty URL
        {"WC", "x", "error -1"},
        {"re", "x", "error -1"},
        {"WC::x", "", "error -1"},
        {"RE::[ab]", "a", "error -2"},
        {"RE::*a", "a", "80180001"},
        {"RE::gif", "file:///C:/a/B.GIF", "match"},
        {"RE:C:gif", "file:///C:/a/B.GIF", "no"},
    };
    // In this table, a pattern with no colon and a non-empty pattern before an empty URL both give
    // error -1. A form other than WC or RE gives 80180002, and a missing second colon gives
    // 80180003. A subset compile failure gives 80180001, and an expression outside the subset
    // gives error -2.
    for (const auto& k : cases) EXPECT_EQ(answer(k.pattern, k.url), k.expected) << k.pattern << " / " << k.url;
}

TEST(LinkPatterns, ExclusionsAndExceptions) {
    const auto message = [](ListMessage m) { return static_cast<std::uint32_t>(m); };
    // Messages are passed as their raw numbers; the Append and Clear messages each act on one of
    // the two pattern lists.
    Converter c;
    c.list_message(message(ListMessage::AppendException), "WC::*");
    const auto empty = c.link_excluded("");  // no Exclude pattern: nothing is excluded, no error
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    // Clearing the exceptions drops the catch-all "WC::*", which would otherwise keep every URL
    // the Exclude list matches below.
    c.list_message(message(ListMessage::ClearExceptions), {});
    c.list_message(message(ListMessage::AppendExclude), "XY:x");  // a status passes to the next pattern
    c.list_message(message(ListMessage::AppendExclude), "WC::*.gif");
    // The "XY:x" status is skipped, so "a.gif" is excluded by the second pattern.
    EXPECT_TRUE(*c.link_excluded("a.gif"));
    EXPECT_FALSE(*c.link_excluded("a.png"));
    c.list_message(message(ListMessage::AppendException), "RE::logo");
    EXPECT_FALSE(*c.link_excluded("logo.gif"));  // matched by both lists: kept
    EXPECT_TRUE(*c.link_excluded("x.gif"));
    // An empty URL before a non-empty pattern is what answer() shows as "error -1"; here it comes
    // back as PatternError::Generic.
    EXPECT_EQ(c.link_excluded("").error(), PatternError::Generic);
    c.list_message(message(ListMessage::AppendException), "RE::a(b)");
    // "x.gif" matches an Exclude pattern, so the exceptions are tried; "RE::logo" misses, and the
    // refused "a(b)" turns the whole answer into OutsideSubset.
    EXPECT_EQ(c.link_excluded("x.gif").error(), PatternError::OutsideSubset);
    EXPECT_FALSE(*c.link_excluded("x.png"));  // the exceptions are not asked
    c.list_message(message(ListMessage::ClearExclude), {});
    // With the Exclude list empty, nothing is excluded even though the exceptions are still in
    // place.
    EXPECT_TRUE(c.exclude_patterns.empty());
    EXPECT_FALSE(*c.link_excluded("x.gif"));
}

// With options 0 the whole text is the expression, so slashes and trailing letters are literal
// bytes.
TEST(RegexSubset, Cases) {
    struct Case {
        std::string pattern, url;
        pcre::Answer expected;
    } cases[] = {
        {"a.c", "xabcx", pcre::Answer::Match},
        {"a.c", "a\nc", pcre::Answer::NoMatch},
        {"/a.c/s", "a\nc", pcre::Answer::NoMatch},  // without the O flag the slashes are literal
        {"/^a/", "a", pcre::Answer::Refused},
        {"a|b", "a", pcre::Answer::Refused},
        {"(a)", "a", pcre::Answer::Refused},
        {"[ab]", "a", pcre::Answer::Refused},
        {"a{2}", "aa", pcre::Answer::Refused},
        {"a+", "a", pcre::Answer::Refused},
        {"a\\.b", "a.b", pcre::Answer::Refused},
        {"a$", "a", pcre::Answer::Refused},
        {"*a", "a", pcre::Answer::CompileFailure},
        {"a**", "a", pcre::Answer::CompileFailure},
        {"a?*", "a", pcre::Answer::CompileFailure},
        {"a*?", "a", pcre::Answer::Refused},
        {"a??", "a", pcre::Answer::Refused},
        {"colou?r", "color", pcre::Answer::Match},
        {"colou?r", "colour", pcre::Answer::Match},
        {"x.*y", "x...y", pcre::Answer::Match},
        {"x.*y", "xy", pcre::Answer::Match},
        {"x.*y", "x\ny", pcre::Answer::NoMatch},
        {"b*", "aaa", pcre::Answer::Match},  // the empty match at 0
        {"a]}", "a]}", pcre::Answer::Match},
        {std::string("ab\0[", 4), "ab", pcre::Answer::Match},  // the expression ends at NUL
        {"", "x", pcre::Answer::Match},
    };
    for (const auto& k : cases) {
        pcre::Cache cache;
        EXPECT_EQ(pcre::search(cache, k.pattern, 0, k.url), k.expected) << k.pattern << " / " << k.url;
    }
    // PatternOptions makes "/expression/letters" be read. The letter s lets '.' take a line feed,
    // A anchors at the start and N refuses empty matches. The letter 8 fails to compile, and x and
    // U are refused.
    struct Optioned {
        std::string pattern, url;
        pcre::Answer expected;
    } with_options[] = {
        {"/a.c/s", "a\nc", pcre::Answer::Match},
        {"/^a/", "a", pcre::Answer::Refused},
        {"/abc/A", "abcd", pcre::Answer::Match},
        {"/abc/A", "zabc", pcre::Answer::NoMatch},
        {"/abc/", "zabcz", pcre::Answer::Match},
        {"/b*/N", "aaa", pcre::Answer::NoMatch},
        {"/b*/N", "aab", pcre::Answer::Match},
        {"/abc/8", "abc", pcre::Answer::CompileFailure},
        {"/abc/x", "abc", pcre::Answer::Refused},
        {"/abc/U", "abc", pcre::Answer::Refused},
        {"/ABC/qmEXBZ", "abc", pcre::Answer::Match},  // letters without effect, and unknown ones
        {"/abc", "x/abcx", pcre::Answer::Match},        // no closing slash: the whole text
        {"/a/b/", "xa/bx", pcre::Answer::Match},        // the last slash closes
    };
    // Under N, "b*" against "aaa" finds only empty matches and so misses, while "aab" offers the
    // one-byte "b".
    for (const auto& k : with_options) {
        pcre::Cache cache;
        EXPECT_EQ(pcre::search(cache, k.pattern, pcre::PatternOptions, k.url), k.expected) << k.pattern;
    }
    // One cache serves both searches: CaseSensitive stops letters folding, and the i letter read
    // under PatternOptions folds them again.
    pcre::Cache cache;
    EXPECT_EQ(pcre::search(cache, "ABC", pcre::CaseSensitive, "abc"), pcre::Answer::NoMatch);
    EXPECT_EQ(pcre::search(cache, "/ABC/i", pcre::CaseSensitive | pcre::PatternOptions, "abc"), pcre::Answer::Match);
}

TEST(RegexSubset, SizeLimit) {
    // 7 + n + 2 per piece of 255: 65022 literal bytes fit, one more does not.
    const std::size_t fits = 65022;
    // compile reports success as Answer::Match in the entry's failure field.
    EXPECT_EQ(pcre::compile(std::string(fits, 'a'), 0).failure, pcre::Answer::Match);
    const pcre::Entry big = pcre::compile(std::string(fits + 1, 'a'), 0);
    EXPECT_EQ(big.failure, pcre::Answer::CompileFailure);
    EXPECT_EQ(big.reason, "regular expression too large");
    // A run of '.' has its own bound, 65532 bytes fitting and 65533 failing, apart from the
    // literal bound above.
    EXPECT_EQ(pcre::compile(std::string(65532, '.'), 0).failure, pcre::Answer::Match);
    EXPECT_EQ(pcre::compile(std::string(65533, '.'), 0).failure, pcre::Answer::CompileFailure);
}

TEST(RegexSubset, CompiledOncePerExpressionAndOptions) {
    // Entries are keyed by the parsed expression and its compile options; N only changes the
    // search, so "/a/N" reuses the entry made for "a".
    pcre::Cache cache;
    EXPECT_EQ(pcre::search(cache, "a", 0, "a"), pcre::Answer::Match);
    EXPECT_EQ(pcre::search(cache, "a", 0, "b"), pcre::Answer::NoMatch);
    EXPECT_EQ(pcre::search(cache, "/a/N", pcre::PatternOptions, "a"), pcre::Answer::Match);  // search options apart
    EXPECT_EQ(cache.size(), 1u);
    // CaseSensitive changes compilation and adds a second entry. The failing "*" is cached too,
    // and asking for it again adds nothing, leaving three.
    EXPECT_EQ(pcre::search(cache, "a", pcre::CaseSensitive, "a"), pcre::Answer::Match);
    EXPECT_EQ(pcre::search(cache, "*", 0, "a"), pcre::Answer::CompileFailure);
    EXPECT_EQ(pcre::search(cache, "*", 0, "a"), pcre::Answer::CompileFailure);
    EXPECT_EQ(cache.size(), 3u);
}

// Backtracking that would run away ends in the refusal, within the matcher's call budget.
TEST(RegexSubset, RunawayBacktrackingIsRefused) {
    pcre::Cache cache;
    // The final "b" means a match exists. But from each earlier start the six stars split the run
    // of 60 a's in many ways before the 'c' stops them, and the call budget runs out first.
    const std::string url = std::string(60, 'a') + "cb";
    EXPECT_EQ(pcre::search(cache, "a*a*a*a*a*a*b", 0, url), pcre::Answer::Refused);
    // Through a link pattern the same refusal becomes error -2.
    EXPECT_EQ(answer("RE::a*a*a*a*a*a*b", url), "error -2");
    // Two hundred nested repeats pass the nesting bound; fewer do not.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "a*";
    EXPECT_EQ(pcre::search(cache, deep + "b", 0, "b"), pcre::Answer::Refused);
    EXPECT_EQ(pcre::search(cache, deep.substr(2) + "b", 0, "b"), pcre::Answer::Match);
}

// ---- against second answers ------------------------------------------------------------------

TEST(LinkPatterns, WildcardsAgreeWithTheReference) {
    // A fixed seed makes every failure repeatable. The pattern alphabet mixes cases and both
    // wildcards, and the URL alphabet holds no wildcard bytes.
    std::mt19937 rng(115);
    const std::string alphabet = "aAb?*";
    const std::string url_alphabet = "aAbB";
    for (int i = 0; i < 20000; ++i) {
        std::string text, url;
        // Texts of 0 to 6 bytes and URLs of 0 to 8 bytes, so empty texts and empty URLs both
        // occur.
        for (std::uint32_t k = rng() % 7; k > 0; --k) text += alphabet[rng() % alphabet.size()];
        for (std::uint32_t k = rng() % 9; k > 0; --k) url += url_alphabet[rng() % url_alphabet.size()];
        // Each pair is tried both folded and exact, with the exact side passing CaseSensitive to
        // the converter's matcher.
        for (const bool exact : {false, true}) {
            ASSERT_EQ(wildcard_match(text, exact ? std::uint32_t{pcre::CaseSensitive} : 0u, url), pattern_reference::wildcard(text, exact, url))
                << text << " / " << url << " exact " << exact;
        }
    }
}

TEST(RegexSubset, AgreesWithStdRegex) {
    std::mt19937 rng(116);
    // Atoms are letters in both cases, '.', and a line feed, so dot handling, the s letter and
    // case folding are all exercised.
    const std::string atoms = "aAb.\n";
    const std::string url_bytes = "aAbB\n";
    const char* option_sets[] = {"", "s", "A", "N", "sAN", "i"};
    std::size_t compared = 0;
    for (int i = 0; i < 6000; ++i) {
        std::string expression;
        for (std::uint32_t k = rng() % 6; k > 0; --k) {
            expression += atoms[rng() % atoms.size()];
            if (rng() % 3 == 0) expression += "*?"[rng() % 2];
        }
        std::string url;
        for (std::uint32_t k = rng() % 10; k > 0; --k) url += url_bytes[rng() % url_bytes.size()];
        const std::string letters = option_sets[rng() % std::size(option_sets)];
        const bool case_sensitive = rng() % 2;
        const std::uint32_t flags = pcre::PatternOptions | (case_sensitive ? std::uint32_t{pcre::CaseSensitive} : 0u);
        // The expression never holds '/', so the slash before the letters is the last one and
        // closes it; an empty expression gives "//".
        const std::string text = "/" + expression + "/" + letters;
        pcre::Cache cache;
        const pcre::Answer got = pcre::search(cache, text, flags, url);
        ASSERT_NE(got, pcre::Answer::Refused) << text;
        ASSERT_NE(got, pcre::Answer::CompileFailure) << text;
        // read_options yields the expression and option bits the subset used, so std::regex is
        // built from the same flags.
        const pcre::Expression e = pcre::read_options(text, flags);
        ASSERT_EQ(got == pcre::Answer::Match, pattern_reference::regex(e.text, e.options, url))
            << text << " / " << url << " case-sensitive " << case_sensitive;
        ++compared;
    }
    // Every iteration reaches the comparison, because any refusal or compile failure would already
    // have stopped the test.
    EXPECT_EQ(compared, 6000u);
}

}  // namespace
