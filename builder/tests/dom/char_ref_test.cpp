// Character references in their three contexts: page text, the value of a known
// attribute, the value of an unknown one (read like text). Expected results are our
// own rules' (test data); html5lib's inputs are also run whole for crashes, and its
// C1 expectations, the one part that agrees with ours, are cross-checked.
#include "dom/entities.h"
#include "dom/html_reader.h"
#include "html_support.h"
#include "utf8_text.h"

#include <regex>

namespace {

using namespace domtest;

// The characters of a UTF-8 value, four-byte forms past U+10FFFF included.
std::u32string decode_value(std::string_view v) {
    // Each pass reads one lead byte, widens its payload bits, then shifts in six bits from each
    // continuation byte; for example C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    std::u32string out;
    for (std::size_t i = 0; i < v.size();) {
        const auto b = static_cast<unsigned char>(v[i]);
        // The length comes from the lead byte alone, with no validation: a stray continuation byte
        // (0x80-0xBF) counts as the lead of a two-byte form, and F8-FF count as four-byte leads.
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // The bound on i + k stops at the end of the value, so a cut-off sequence yields only the
        // bits actually present.
        for (int k = 1; k < len && i + k < v.size(); ++k) c = c << 6 | (static_cast<unsigned char>(v[i + k]) & 0x3F);
        out += c;
        // This may step past the end on a cut-off sequence; the loop condition then ends the scan.
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// All text of a node's subtree, in order.
void collect_text(const dom::Dom& d, std::uint32_t node, std::u32string& out) {
    // Text8 and TextWide nodes contribute their characters; every other node is descended into, so
    // nested element text is included in document order.
    for (std::uint32_t c : dom::Dom::children(d.nodes, node)) {
        if (const auto* t = std::get_if<dom::Text8>(&d.nodes[c].payload)) {
            // Each byte is one character, widened as is and not decoded as UTF-8.
            for (unsigned char ch : t->chars) out += ch;
        } else if (const auto* w = std::get_if<dom::TextWide>(&d.nodes[c].payload)) {
            for (std::uint32_t ch : w->chars) out += static_cast<char32_t>(ch);
        } else {
            collect_text(d, c, out);
        }
    }
}

// What a reference reads as in each context, through the whole tokenizer.
std::u32string read_in(std::string_view context, std::string_view input) {
    // "text" reads the input as page content and gathers the text under HEAD_BODY; every other
    // context puts it inside an attribute of an a element.
    if (context == "text") {
        auto t = tokenize(input);
        EXPECT_FALSE(t.error);
        std::u32string out;
        collect_text(t.dom, dom::HEAD_BODY, out);
        return out;
    }
    // Only "known" selects title; any other context string, "unknown" included, selects data-x.
    const std::string name = context == "known" ? "title" : "data-x";
    auto t = tokenize("<a " + name + "=\"" + std::string(input) + "\">");
    EXPECT_FALSE(t.error);
    // The a element is taken to be the first child of HEAD_BODY, the only element the wrapped page
    // creates.
    const std::uint32_t a = t.dom.nodes[dom::HEAD_BODY].first_child;
    // A missing attribute reads as "(none)", so the comparison fails visibly instead of
    // dereferencing an empty optional.
    return decode_value(t.dom.attribute_value(a, name).value_or("(none)"));
}

std::u32string unescape(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 3) == "\\u{") {
            const std::size_t close = s.find('}', i);
            out += static_cast<char32_t>(std::stoul(std::string(s.substr(i + 3, close - i - 3)), nullptr, 16));
            // Landing on the '}' lets the loop's ++i step past it.
            i = close;
        } else {
            out += static_cast<unsigned char>(s[i]);
        }
    }
    return out;
}

std::string show(std::u32string_view s) {
    std::string out;
    char buf[16];
    for (char32_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

TEST(CharRefs, CasesOfTestDataInTheirContext) {
    const auto data = read_text_file(testdata("char_refs.tsv"));
    ASSERT_TRUE(data) << "missing " << testdata("char_refs.tsv");
    std::istringstream lines(*data);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A line without two tabs leaves t2 at npos and fails the assertion below.
        const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        ASSERT_NE(t2, std::string::npos) << line;
        const std::string context = line.substr(0, t1), input = line.substr(t1 + 1, t2 - t1 - 1);
        // Both sides go through show so that a mismatch reports escapes instead of raw control or
        // non-ASCII characters.
        EXPECT_EQ(show(read_in(context, input)), show(unescape(line.substr(t2 + 1)))) << context << ": " << input;
        ++rows;
    }
    // The row floor catches a file that was truncated or split wrongly into too few rows.
    EXPECT_GT(rows, 50);
}

// Every name, with and without ';': text takes both, a known attribute only the first.
TEST(CharRefs, EveryNameWithAndWithoutSemicolon) {
    for (const auto& e : dom::ENTITY_TABLE) {
        const std::string name(e.name);
        // Every entry maps to exactly one code point.
        const std::u32string cp(1, static_cast<char32_t>(e.code_point));
        // The blank after an unterminated name is not consumed and reads back as text.
        const std::u32string cp_blank{static_cast<char32_t>(e.code_point), U' '};
        // "&" plus the name, unchanged: the form a known attribute keeps when the ';' is missing.
        std::u32string literal(name.begin(), name.end());
        literal.insert(literal.begin(), U'&');
        EXPECT_EQ(read_in("text", "&" + name + ";"), cp) << name;
        EXPECT_EQ(read_in("text", "&" + name + " "), cp_blank) << name;
        EXPECT_EQ(read_in("known", "&" + name + ";"), cp) << name;
        EXPECT_EQ(read_in("known", "&" + name), literal) << name;
        // An unknown attribute is read like text, so the reference decodes even without ';'.
        EXPECT_EQ(read_in("unknown", "&" + name), cp) << name;
    }
}

// The reader's position after a reference: what follows is read again as text.
TEST(CharRefs, PositionAfterTheReference) {
    // input starts after the '&'; value is what read_char_ref returns; pos is where the reader
    // stands afterwards.
    struct Case {
        std::string_view input;  // after the '&'
        bool attribute;
        std::uint32_t value;
        std::size_t pos;
    };
    // A value of '&' with pos 0 means nothing was read and the '&' stands alone, as for "#0;",
    // empty input, a line break, and "amp x" in an attribute; "amp;x" reaches 4 because it
    // consumes the ';', while "amp x" and "ampx" in text stop at 3, after the name.
    const Case cases[] = {
        {"amp;x", false, '&', 4}, {"amp x", false, '&', 3}, {"ampx", false, '&', 3},   {"copyx", false, 0xA9, 4},
        {"amp;x", true, '&', 4},  {"amp x", true, '&', 0},  {"#65;", true, 'A', 4},   {"#65 ", false, 'A', 3},
        {"#x41", false, 'A', 4},  {"#0;", false, '&', 0},   {"", false, '&', 0},      {"\r\n", false, '&', 0},
    };
    for (const Case& c : cases) {
        dom::HtmlReader r(bytes(c.input), false);
        // A nonzero current_attr makes read_char_ref apply the attribute rules; title is the known
        // attribute used for those cases.
        r.current_attr = c.attribute ? dom::attr::title : 0;
        EXPECT_EQ(dom::read_char_ref(r), c.value) << c.input;
        EXPECT_EQ(r.pos, c.pos) << c.input;
    }
}

// ---- html5lib ------------------------------------------------------------------------------

// The "input" strings of an html5lib tokenizer file, as UTF-16 (lone surrogates kept).
std::vector<std::u16string> html5lib_inputs(const std::string& json) {
    // The file is scanned for "input" keys, not parsed as JSON; each value is decoded by hand into
    // UTF-16 units.
    std::vector<std::u16string> out;
    const std::string key = "\"input\"";
    // After a value is read, at sits on its closing quote, so the next search starts beyond it.
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
        // Skips to the ':' after the key, then to the opening quote; at ends on the value's first
        // character.
        at = json.find('"', json.find(':', at + key.size())) + 1;
        std::u16string s;
        // An escaped quote never ends the value, because the escape branch consumes it.
        while (at < json.size() && json[at] != '"') {
            char c = json[at++];
            if (c != '\\') {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x80) {
                    s += static_cast<char16_t>(b);
                } else {  // raw UTF-8 in the file
                    const int len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                    char32_t v = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
                    for (int k = 1; k < len; ++k) v = v << 6 | (static_cast<unsigned char>(json[at++]) & 0x3F);
                    // Code points past the BMP become a surrogate pair; U+1F600 gives 0xF600 after
                    // the subtraction, then high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 =
                    // 0xDE00.
                    if (v >= 0x10000) {
                        s += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
                        s += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
                    } else {
                        s += static_cast<char16_t>(v);
                    }
                }
                continue;
            }
            c = json[at++];
            switch (c) {
            case 'n': s += u'\n'; break;
            case 't': s += u'\t'; break;
            case 'r': s += u'\r'; break;
            case 'b': s += u'\b'; break;
            case 'f': s += u'\f'; break;
            case 'u': s += static_cast<char16_t>(std::stoul(json.substr(at, 4), nullptr, 16)); at += 4; break;
            default: s += static_cast<char16_t>(c); break;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Only a high surrogate directly followed by a low one is combined; any other surrogate is encoded
// on its own.
std::string to_utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i
            // consumes the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        testsupport::put_utf8(out, c);  // lone surrogates as three bytes
    }
    return out;
}

const char* const kTokenizerFiles[] = {"entities.test", "namedEntities.test", "numericEntities.test"};

// Each input is fed twice, as a UTF-8 page to parse and as UTF-16 units to tokenize with charset
// detection on.
TEST(CharRefsHtml5lib, EveryInputParsesAsBytesAndAsUnits) {
    int inputs = 0;
    for (const char* file : kTokenizerFiles) {
        const auto json = read_text_file(corpus("html5lib-tests/tokenizer/") + file);
        // GTEST_SKIP returns from the test, so a missing corpus skips it instead of failing.
        if (!json) GTEST_SKIP() << "html5lib-tests not found under " << QR_CORPORA_DIR;
        for (const std::u16string& in : html5lib_inputs(*json)) {
            const std::string page = to_utf8(in);
            (void)parse(page);  // refusals allowed; the tree is checked on success
            const auto units = units_le(in);
            (void)tokenize(units, 1, dom::DOM_FLAG_DETECT_CHARSET);
            ++inputs;
        }
    }
    // The floor catches an extraction that found far fewer inputs than the three files hold.
    EXPECT_GT(inputs, 2000);
}

// Numeric references 0x80-0x9F: html5lib's table is the windows-1252 one too.
TEST(CharRefsHtml5lib, C1TableAgrees) {
    const auto json = read_text_file(corpus("html5lib-tests/tokenizer/entities.test"));
    if (!json) GTEST_SKIP() << "html5lib-tests not found under " << QR_CORPORA_DIR;
    // "input":"&#x08A;", "output": [["Character", "\u0160"]]
    const std::regex test(R"re("input":\s*"&#(x?)0*([0-9A-Fa-f]+);",\s*"output":\s*\[\["Character",\s*"(\\u[0-9a-fA-F]{4}|[^"]+)")re");
    int checked = 0;
    for (std::sregex_iterator it(json->begin(), json->end(), test), end; it != end; ++it) {
        const auto& m = *it;
        // Group 1 picks the base: "&#x08A;" reads 8A in base 16, 0x8A.
        const unsigned long v = std::stoul(m[2].str(), nullptr, m[1].str().empty() ? 10 : 16);
        if (v < 0x80 || v > 0x9F) continue;
        const std::string expected_text = m[3].str();
        std::u32string expected;
        // An escaped expectation is one code point; raw text is UTF-8 and is decoded.
        if (expected_text.rfind("\\u", 0) == 0) {
            expected += static_cast<char32_t>(std::stoul(expected_text.substr(2), nullptr, 16));
        } else {
            expected = decode_value(expected_text);
        }
        // The reference is rebuilt without its leading zeros before reading it as page text.
        EXPECT_EQ(read_in("text", "&#" + m[1].str() + m[2].str() + ";"), expected) << m[0].str();
        ++checked;
    }
    EXPECT_EQ(checked, 62);  // 0128-0157 and 0x80-0x9F
}

}  // namespace
