// The public style-sheet corpus: its inputs only (its expectations are for a
// later grammar of component values). Every input goes through the tokenizer,
// the parser and the engine; a subset has tokens and events derived by hand in
// test data; the colour-keyword file is an oracle for the colour names.
#include "css/engine.h"

#include "css_support.h"
#include "engine_checker.h"
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace {

using Lines = std::vector<std::string>;

// Root of the corpus directory. When the corpus is not present, the tests below skip rather than
// fail.
const std::string kCorpus = std::string(QR_CORPORA_DIR) + "/css-parsing-tests/";

// Reads the whole file in binary mode, so the bytes reach the tests unchanged. It returns nullopt
// only when the file cannot be opened, and callers treat that as a missing corpus.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The inputs of a corpus file: the strings at even positions of its array.
std::vector<std::string> inputs(const std::string& file) {
    // A missing file gives an empty list, so the count in the first test stays at 0 for that file.
    const auto text = read_text(kCorpus + file);
    if (!text) return {};
    const auto doc = css_test::JsonReader(*text).document();
    std::vector<std::string> out;
    // The array alternates input and expectation. Stepping by two takes the inputs and ignores the
    // expectations. Strings at odd positions are never read.
    for (std::size_t i = 0; i < doc.items.size(); i += 2) out.push_back(doc.items[i].string);
    return out;
}

// Builds the FF FE byte-order mark followed by each byte as a little-endian unit with a zero high
// byte. For example, "a" becomes FF FE 61 00, and a byte 0xE9 becomes the unit U+00E9.
std::vector<std::uint8_t> wide(const std::string& s) {
    std::vector<std::uint8_t> b = {0xff, 0xfe};
    for (const char c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

TEST(CssCorpus, EveryInputGoesThroughTokenizerParserAndEngine) {
    std::size_t count = 0;
    for (const char* file : {"component_value_list.json", "declaration_list.json", "rule_list.json", "stylesheet.json"}) {
        for (const auto& input : inputs(file)) {
            ++count;
            // Each input runs twice: as raw bytes and as UTF-16 little-endian. Both passes must
            // keep the token bounds and leave a consistent engine.
            for (const auto& src : {css_test::bytes(input), wide(input)}) {
                EXPECT_EQ(css_test::token_bounds_error(src), "") << file << ": " << css_test::quoted(input);
                // With fail_at left at 0, the recorder never answers -1. Its lines are not checked
                // here; the parse only has to finish.
                css_test::Recorder r;
                css::lex::CssLexer lx(src, &r);
                css::lex::parse_sheet(lx);

                css::engine::StyleEngine e;
                // The same bytes go through twice: first as a style sheet added to the engine,
                // then as the declarations of a style attribute. check_engine then checks the
                // state both leave behind.
                css::lex::parse_sheet(e, css::engine::add_sheet(e, "s.css", false), src);
                e.declared.style_attribute_mode = true;
                css::lex::CssLexer attribute(src, &e);
                css::lex::parse_declaration(attribute);
                EXPECT_EQ(css_test::check_engine(e), "") << file << ": " << css_test::quoted(input);
            }
        }
    }
    // The skip comes only after every file was tried, because a missing directory makes all four
    // lists empty. With the corpus present, the four files hold 91 inputs together.
    if (count == 0) GTEST_SKIP() << "no corpus at " << kCorpus;
    EXPECT_EQ(count, 91u);
}

// One hand-derived case: the mode that picks the helper, the unescaped input, the lines it must
// produce, and the file line of its header for failure messages.
struct Expectation {
    std::string mode;  // tokens, sheet or declarations
    std::string input;
    Lines lines;
    int line_number = 0;
};

// Header lines start with "== ", followed by the mode and a quoted input. Every following
// non-empty line belongs to the latest header. Lines starting with "#" are skipped, and lines
// before the first header are dropped. A missing file is reported but gives an empty list.
std::vector<Expectation> expectations() {
    const std::string path = std::string(QR_TESTDATA_DIR) + "/css/corpus_expectations.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<Expectation> out;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.starts_with("#")) continue;
        if (line.starts_with("== ")) {
            // The mode runs from after "== " to the next space. The input lies between the first
            // and the last quote, so escaped quotes inside it survive. For example, == tokens
            // "a\"b" gives the mode tokens and the input a"b after unescape.
            const auto space = line.find(' ', 3);
            const auto first = line.find('"');
            const auto last = line.rfind('"');
            Expectation e{line.substr(3, space - 3), css_test::unescape(line.substr(first + 1, last - first - 1)), {}, n};
            out.push_back(std::move(e));
        } else if (!line.empty() && !out.empty()) {
            out.back().lines.push_back(line);
        }
    }
    return out;
}

TEST(CssCorpus, HandDerivedTokensAndEvents) {
    const auto cases = expectations();
    // Requiring more than 20 cases catches a file that was read empty or cut short. Such a file
    // would otherwise pass with no checks.
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases) {
        Lines got;
        if (c.mode == "tokens") got = css_test::tokens_of(c.input);
        else if (c.mode == "sheet") got = css_test::sheet_events(c.input);
        else if (c.mode == "declarations") got = css_test::declaration_events(c.input);
        else ADD_FAILURE() << "unknown mode " << c.mode;
        EXPECT_EQ(got, c.lines) << "corpus_expectations.txt:" << c.line_number << " " << css_test::quoted(c.input);
    }
}

// The slot-51 colour a declaration of `name` leaves, if any.
std::optional<std::string> colour_named(const std::string& name) {
    // Parses the sheet "p { color: NAME }" and scans the first block for a Colour value in slot
    // 51. The first such value is returned as "r,g,b" from its payload. With no such declaration,
    // the result is nullopt.
    css::engine::StyleEngine e;
    css::lex::parse_sheet(e, css::engine::add_sheet(e, "s.css", false), css_test::bytes(css_test::cat("p { color: ", name, " }")));
    for (const auto& d : e.block(0)) {
        if (d.slot != 51 || d.kind != css::values::kind::Colour) continue;
        const auto p = e.payload(d);
        return css_test::cat(std::to_string(p[0]), ",", std::to_string(p[1]), ",", std::to_string(p[2]));
    }
    return std::nullopt;
}

TEST(CssCorpus, ColourNames) {
    const auto text = read_text(kCorpus + "color3_keywords.json");
    if (!text) GTEST_SKIP() << "no corpus at " << kCorpus;
    const auto doc = css_test::JsonReader(*text).document();
    std::set<std::string> plain;
    std::size_t checked = 0;
    // Items pair a name with its expected value. The bound i + 1 keeps an unpaired last item from
    // being read.
    for (std::size_t i = 0; i + 1 < doc.items.size(); i += 2) {
        const std::string& name = doc.items[i].string;
        const auto& want = doc.items[i + 1];
        std::optional<std::string> expected;
        // An array holds red, green, blue and alpha. Any other value means the name must set no
        // colour.
        if (want.type == css_test::Json::Type::Array) {
            // Only fully opaque entries are colour names. An alpha other than 1 skips the name
            // entirely, so it is neither checked nor counted.
            if (want.items[3].number != 1) continue;  // transparent is not a colour name here
            expected = css_test::cat(std::to_string(static_cast<int>(want.items[0].number)), ",",
                                     std::to_string(static_cast<int>(want.items[1].number)), ",",
                                     std::to_string(static_cast<int>(want.items[2].number)));
        }
        // Through tokenizer, parser and the colour property, escapes and all.
        EXPECT_EQ(colour_named(name), expected) << css_test::quoted(name);
        ++checked;

        // The table itself, on the plain ASCII names.
        bool ascii_letters = !name.empty();
        // Only non-empty names made entirely of ASCII letters go to the table directly. Names with
        // escapes, digits or other bytes are checked only through the parser above.
        for (const char c : name) ascii_letters = ascii_letters && std::isalpha(static_cast<unsigned char>(c));
        if (!ascii_letters) continue;
        const auto rgb = css::values::find_colour(name);
        if (!expected) {
            EXPECT_FALSE(rgb) << name;
            continue;
        }
        ASSERT_TRUE(rgb) << name;
        EXPECT_EQ(css_test::cat(std::to_string(rgb->red), ",", std::to_string(rgb->green), ",", std::to_string(rgb->blue)),
                  *expected)
            << name;
        std::string folded;
        // Folding to lower case lets the set merge case variants of one name. The size comparison
        // below then shows that the table has exactly as many names as the corpus has distinct
        // opaque letter-only names.
        for (const char c : name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        plain.insert(folded);
    }
    EXPECT_GT(checked, 700u);
    EXPECT_EQ(plain.size(), css::values::COLOUR_NAMES.size());
    // The Kelvin sign is not a K.
    EXPECT_EQ(css::values::find_colour("blac\xe2\x84\xaa"), std::nullopt);
}

}  // namespace
