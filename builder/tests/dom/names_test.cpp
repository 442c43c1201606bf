// The name tables: their sizes, every entry found by its own lookup in any letter
// case, and folding that touches ASCII letters only.
#include "dom/charset.h"
#include "dom/entities.h"
#include "dom/html_reader.h"
#include "dom/names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// Flips ASCII letters only. The unsigned char casts keep bytes above 0x7F from reaching islower
// and toupper as negative values, which those functions do not accept.
std::string swap_case(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (std::islower(static_cast<unsigned char>(c))) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isupper(static_cast<unsigned char>(c))) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Fixed counts: adding or removing a table entry must update them.
TEST(NameTables, Sizes) {
    EXPECT_EQ(dom::ELEMENT_NAMES.size(), 113u);
    EXPECT_EQ(dom::ATTRIBUTE_NAMES.size(), 120u);
    EXPECT_EQ(dom::charset::CHARSET_NAMES.size(), 606u);
    EXPECT_EQ(dom::ENTITY_TABLE.size(), 253u);
}

// element_kind and attribute_id return the 1-based table index, so entry 0 answers 1. Zero means
// no match, as the empty-name check below shows.
TEST(NameTables, EveryElementAndAttributeFoundInAnyCase) {
    for (std::size_t i = 0; i < dom::ELEMENT_NAMES.size(); ++i) {
        const std::string_view n = dom::ELEMENT_NAMES[i];
        EXPECT_EQ(dom::element_kind(n), i + 1) << n;
        EXPECT_EQ(dom::element_kind(swap_case(n)), i + 1) << n;
    }
    for (std::size_t i = 0; i < dom::ATTRIBUTE_NAMES.size(); ++i) {
        const std::string_view n = dom::ATTRIBUTE_NAMES[i];
        EXPECT_EQ(dom::attribute_id(n), i + 1) << n;
        EXPECT_EQ(dom::attribute_id(swap_case(n)), i + 1) << n;
    }
}

// Several names share one number, so 606 names give 246 distinct numbers. lookup answers nullopt
// for an unknown name.
TEST(NameTables, EveryCharsetNameFoundInAnyCase) {
    std::set<std::uint32_t> numbers;
    for (const auto& e : dom::charset::CHARSET_NAMES) {
        EXPECT_EQ(dom::charset::lookup(e.name), e.mib) << e.name;
        EXPECT_EQ(dom::charset::lookup(swap_case(e.name)), e.mib) << e.name;
        numbers.insert(e.mib);
    }
    EXPECT_EQ(numbers.size(), 246u);  // distinct registry entries
    EXPECT_EQ(dom::charset::lookup("windows-874"), 8000u);
    EXPECT_EQ(dom::charset::lookup("Shift_JIS"), 17u);
    EXPECT_EQ(dom::charset::lookup("x-unknown"), std::nullopt);
}

// Exact length, and folding of A-Z only: '_' (0x5F) is not DEL (0x7F), '-' is not CR,
// and bytes past 0x7F stay as they are.
TEST(NameTables, FoldingTouchesAsciiLettersOnly) {
    struct Case {
        std::string name;
        bool element;  // else a charset name
    };
    // Each control byte here differs from '_', '-' or a digit only by 0x20, the letter-case bit.
    // For example, 0x11 and '1' (0x31) differ that way, so "latin\x11" and "h\x11" would wrongly
    // match if non-letters were folded too.
    const Case misses[] = {
        {"tabl", true},     {"tables", true},       {"TABLE\xC9", true},  {"\x7Fsaved\x7F" "from\x7Furl", true},
        {"h\x11", true},    {"ISO\x7F" "8859-1", false}, {"ISO\x0D" "8859-1", false}, {"UTF\x0D" "8", false},
        {"latin\x11", false}, {"utf-8 ", false},
    };
    for (const Case& c : misses) {
        if (c.element) {
            EXPECT_EQ(dom::element_kind(c.name), 0u) << c.name;
        } else {
            EXPECT_EQ(dom::charset::lookup(c.name), std::nullopt) << c.name;
        }
    }
    // The '_' and '-' themselves still match when the letters around them are upper case.
    EXPECT_EQ(dom::element_kind("_SAVED_FROM_URL"), dom::kind::saved_from_url);
    EXPECT_EQ(dom::attribute_id("HTTP-EQUIV"), dom::attr::http_equiv);
    EXPECT_EQ(dom::element_kind(""), 0u);
}

TEST(EntityTable, SortedByBytesWithFirstLetterRanges) {
    const auto& t = dom::ENTITY_TABLE;
    // Strictly increasing, so the names are sorted and there are no duplicates.
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].name, t[i].name);
    for (int letter = 0; letter < 26; ++letter) {
        for (const auto& [index, first] : {std::pair{dom::ENTITY_INDEX_UPPER, 'A'}, std::pair{dom::ENTITY_INDEX_LOWER, 'a'}}) {
            const dom::EntityRange r = index[letter];
            const char c = static_cast<char>(first + letter);
            std::size_t expected_first = 0, expected_end = 0;
            for (std::size_t i = 0; i < t.size(); ++i) {
                if (t[i].name[0] != c) continue;
                if (expected_end == 0) expected_first = i;
                expected_end = i + 1;
            }
            // The range length is always compared. Its start is checked only when some name begins
            // with the letter, since an empty range's start is left free.
            EXPECT_EQ(r.end - r.first, expected_end - expected_first) << c;
            if (expected_end) {
                EXPECT_EQ(r.first, expected_first) << c;
            }
        }
    }
}

// Every entry found by the reference reader, and names are case-sensitive: Aacute
// and aacute are two characters, AMP none.
TEST(EntityTable, EveryNameFoundAndCaseSensitive) {
    // Each name plus ';' must give its code point, and pos at the end shows that the whole
    // reference, semicolon included, was consumed.
    for (const auto& e : dom::ENTITY_TABLE) {
        const std::string input = std::string(e.name) + ";";
        dom::HtmlReader r({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}, false);
        EXPECT_EQ(dom::read_char_ref(r), e.code_point) << e.name;
        EXPECT_EQ(r.pos, input.size()) << e.name;
    }
    for (const auto& [name, value] : {std::pair{"Aacute;", 0xC1u}, {"aacute;", 0xE1u}, {"AMP;", '&'}, {"Amp;", '&'}}) {
        const std::string_view input = name;
        dom::HtmlReader r({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}, false);
        EXPECT_EQ(dom::read_char_ref(r), value) << name;
    }
}

}  // namespace
