// The charset a page declares in a meta element, and the Content-Type pieces it is
// read with.
#include "dom/charset.h"
#include "html_support.h"

namespace {

using namespace domtest;
namespace cs = dom::charset;

// The declared charset after reading a page with detection on (none: -1).
std::int64_t declared(std::string_view page, std::optional<std::uint32_t> known = std::nullopt) {
    // The Tokenized is built by hand so the detection flag and a preset charset can be set before
    // tokenizing.
    Tokenized t;
    t.dom.flags = dom::DOM_FLAG_DETECT_CHARSET;
    // known is the charset the page is already marked with, if any.
    t.dom.declared_charset = known;
    t.error = failure(dom::tokenize(bytes(page), 0, t.dom));
    EXPECT_FALSE(t.error) << page;
    // The tree is checked on every page, whatever the outcome.
    EXPECT_EQ(check_tree(t.dom), "");
    const bool flagged = (t.dom.flags & dom::DOM_FLAG_CHARSET_DECLARED) != 0;
    // Without the declared flag, the stored charset must be left exactly as it was passed in.
    if (!flagged) {
        EXPECT_EQ(t.dom.declared_charset, known) << page;
        return -1;
    }
    // The flag set without a value returns 0, which stays distinct from -1.
    return t.dom.declared_charset.value_or(0);
}

// name becomes the test's parameter name; mib is the expected number (106 for UTF-8 in these rows)
// or -1 when nothing is declared.
struct MetaRow {
    const char* name;
    std::string_view page;
    std::int64_t mib;
};

class DeclaredCharset : public ::testing::TestWithParam<MetaRow> {};

TEST_P(DeclaredCharset, OfPage) { EXPECT_EQ(declared(GetParam().page), GetParam().mib) << GetParam().page; }

// The -1 rows cover a comma ending the read, a parameter without '=' taking the next token as its
// value, a non-Content-Type http-equiv, an unknown or empty charset, a pending content with no
// http-equiv, and elements other than meta.
const MetaRow kMetaRows[] = {
    {"HttpEquivThenContent", R"(<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">)", 106},
    {"ContentThenHttpEquiv", R"(<meta content="text/html; charset=UTF-8" http-equiv="Content-Type">)", 106},
    {"QuotedName", R"(<meta http-equiv="Content-Type" content='text/html; charset="utf-8"'>)", 106},
    {"AnyCase", R"(<META HTTP-EQUIV="content-type" CONTENT="text/html; CHARSET=Utf-8">)", 106},
    {"ShiftJis", R"(<meta http-equiv="Content-Type" content="text/html; charset=shift_jis">)", 17},
    {"Gbk", R"(<meta http-equiv="Content-Type" content="text/html; charset=GBK">)", 113},
    {"Windows874", R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-874">)", 8000},
    {"Latin1", R"(<meta http-equiv=Content-Type content="text/html; charset=iso-8859-1">)", 4},
    {"BlanksAfterEquals", R"(<meta http-equiv="Content-Type" content="text/html; charset=   koi8-r">)", 2084},
    {"EmptyHttpEquivCounts", R"(<meta http-equiv content="text/html; charset=utf-8">)", 106},
    {"CommaEndsReading", R"(<meta http-equiv="Content-Type" content="text/html, text/plain; charset=UTF-8">)", -1},
    {"ParameterWithoutValueTakesTheNext",
     R"(<meta http-equiv="Content-Type" content="text/html; foo; charset=UTF-8">)", -1},
    {"OtherParametersPassedOver", R"(<meta http-equiv="Content-Type" content="text/html; a=b; charset=UTF-8">)", 106},
    {"RefreshStopsTheElement", R"(<meta http-equiv="refresh" content="text/html; charset=UTF-8">)", -1},
    {"OtherHttpEquivAfterPending", R"(<meta content="text/html; charset=UTF-8" http-equiv="refresh">)", -1},
    {"UnknownName", R"(<meta http-equiv="Content-Type" content="text/html; charset=x-unknown">)", -1},
    {"UnknownNameEndsTheValue",
     R"(<meta http-equiv="Content-Type" content="text/html; charset=x-unknown; charset=utf-8">)", -1},
    {"PendingWithoutHttpEquivDropped", R"(<meta content="text/html; charset=UTF-8" name="x">)", -1},
    {"CharsetAttributeIgnored", R"(<meta charset="utf-8">)", -1},
    {"EmptyValueAtTheEnd", R"(<meta http-equiv="Content-Type" content="text/html; charset=">)", -1},
    {"LastDeclarationStands",
     R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)"
     R"(<meta http-equiv="Content-Type" content="text/html; charset=big5">)", 2026},
    {"OnlyInMetaElements", R"(<link http-equiv="Content-Type" content="text/html; charset=utf-8">)", -1},
};

// The name generator uses each row's name, so names must be unique identifiers of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Meta, DeclaredCharset, ::testing::ValuesIn(kMetaRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A declaration equal to the known charset (106) reports nothing; a different known one (4) lets
// 106 be reported.
TEST(DeclaredCharsetKnown, SameCharsetAsTheMarkDeclaresNothingNew) {
    const std::string_view page = R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)";
    EXPECT_EQ(declared(page, 106), -1);
    EXPECT_EQ(declared(page, 4), 106);
}

// Without the detection flag, even a valid declaration leaves declared_charset empty and the flag
// clear.
TEST(DeclaredCharsetKnown, DetectionOffDeclaresNothing) {
    auto t = tokenize(R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8"><body>x)");
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.dom.declared_charset, std::nullopt);
    EXPECT_EQ(t.dom.flags & dom::DOM_FLAG_CHARSET_DECLARED, 0u);
}

TEST(ContentType, TokensAndQuotedStrings) {
    EXPECT_TRUE(cs::is_token_char('a') && cs::is_token_char('Z') && cs::is_token_char('7'));
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) EXPECT_TRUE(cs::is_token_char(static_cast<unsigned char>(c))) << c;
    for (char c : std::string_view(" \t\"(),/:;<=>?@[\\]{}\x7F")) EXPECT_FALSE(cs::is_token_char(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(cs::is_token_char(0));
    EXPECT_FALSE(cs::is_token_char(0xE9));

    // token skips blanks and semicolons before the token and returns a half-open span; " ;; utf-8;
    // x" gives 4 to 9, the five bytes of utf-8, and at the end or after only separators the span
    // is empty.
    EXPECT_EQ(cs::token(" ;; utf-8; x", 0), (cs::Span{4, 9}));
    EXPECT_EQ(cs::token("abc", 3), (cs::Span{3, 3}));
    EXPECT_EQ(cs::token(";;", 0), (cs::Span{2, 2}));
    // The span covers both quotes: from 1 in x"ab"c it runs to 5, one past the closing quote.
    EXPECT_EQ(cs::quoted_string(R"(x"ab"c)", 1), (cs::Span{1, 5}));
    EXPECT_EQ(cs::quoted_string(R"("a\"b"c)", 0), (cs::Span{0, 6}));  // the backslash takes the quote
    // A trailing backslash or a missing closing quote makes the span run to the end of the value.
    EXPECT_EQ(cs::quoted_string(R"("a\)", 0), (cs::Span{0, 3}));
    EXPECT_EQ(cs::quoted_string(R"("abc)", 0), (cs::Span{0, 4}));
}

// Each case lists the name and value pairs expected in order, with quotes removed from quoted
// values.
TEST(ContentType, Parameters) {
    struct Case {
        std::string_view value;
        std::vector<std::pair<std::string_view, std::string_view>> params;
    };
    // A name without '=' takes the following token as its value (foo gets UTF-8), a comma ends the
    // reading with no parameters, and blanks including tab and newline around a value are skipped.
    const Case cases[] = {
        {"text/html; charset=UTF-8", {{"charset", "UTF-8"}}},
        {R"(text/html; charset="utf-8"; q=1)", {{"charset", "utf-8"}, {"q", "1"}}},
        {R"(text/html; charset="utf-8)", {{"charset", "utf-8"}}},
        {R"(text/html; charset="")", {{"charset", "\""}}},
        {"text/html; foo; charset=UTF-8", {{"foo", "UTF-8"}}},
        {"text/html, text/plain; charset=UTF-8", {}},
        {"text/html; charset", {}},
        {"text/html;", {}},
        {"text/html; charset=\t\n x ;y=z", {{"charset", "x"}, {"y", "z"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string_view, std::string_view>> got;
        // Names and values are copied out as string views for comparison with the expected pairs.
        for (const auto& p : cs::content_parameters(c.value)) got.emplace_back(p.name, p.value);
        EXPECT_EQ(got, c.params) << c.value;
    }
}

// ---- html5lib ------------------------------------------------------------------------------

struct DatCase {
    std::string data;
    // data holds the lines after "#data", joined by '\n' without a trailing newline.
    std::string expected;  // the line after the last section header
};

// Cases of the html5lib .dat form: "#data", lines, then "#<name>" and one line.
std::vector<DatCase> read_dat(const std::string& text, std::string_view result_header) {
    // cur stays null until the first "#data", so header lines before it are ignored.
    std::vector<DatCase> out;
    std::istringstream in(text);
    std::string line;
    DatCase* cur = nullptr;
    bool in_data = false, want_result = false, first_line = false;
    while (std::getline(in, line)) {
        if (line == "#data") {
            out.emplace_back();
            // cur is taken again right after emplace_back, so it never points into storage the
            // vector has moved.
            cur = &out.back();
            in_data = first_line = true;
            continue;
        }
        // Once a case is open, any '#' line ends the data, even one meant as content; want_result
        // is set only for the requested header.
        if (!line.empty() && line[0] == '#' && cur) {
            in_data = false;
            want_result = line == result_header;
            continue;
        }
        if (in_data) {
            if (!first_line) cur->data += '\n';
            cur->data += line;
            first_line = false;
        } else if (want_result && cur) {
            // Only the first line after the header is kept; later lines are dropped.
            cur->expected = line;
            want_result = false;
        }
    }
    return out;
}

TEST(DeclaredCharsetHtml5lib, SubsetWithOurNumbers) {
    // The file is local, so it is asserted present rather than skipped.
    const auto text = read_text_file(testdata("declared_charsets.dat"));
    ASSERT_TRUE(text);
    const auto cases = read_dat(*text, "#mib");
    // The exact count catches a misread file; an expectation of "-" stands for no declaration.
    ASSERT_EQ(cases.size(), 10u);
    for (const DatCase& c : cases) {
        EXPECT_EQ(declared(c.data), c.expected == "-" ? -1 : std::stoll(c.expected)) << c.data;
    }
}

TEST(DeclaredCharsetHtml5lib, EveryInputParses) {
    int inputs = 0;
    for (const char* file : {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat", "scripted/tests1.dat"}) {
        const auto text = read_text_file(corpus("html5lib-tests/encoding/") + file);
        if (!text) GTEST_SKIP() << "html5lib-tests not found under " << QR_CORPORA_DIR;
        for (const DatCase& c : read_dat(*text, "#encoding")) {
            // A failed parse is accepted only as a refusal; any other error fails the case.
            auto r = parse(c.data);  // the tree is checked on success
            if (!r) {
                // Only a declared charset that UTF-8 is not ends a page of these.
                EXPECT_TRUE(r.error().is_refusal()) << c.data;
            }
            ++inputs;
        }
    }
    // The floor catches a corpus read that produced too few cases.
    EXPECT_GT(inputs, 80);
}

}  // namespace
