// The length reader of width and height attributes.
#include "dom/attribute_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using dom::AttributeLength;
using dom::parse_length;

// Good inputs must come back ok, holding either a length or nothing; bad ones must come back as a
// refusal, never as an empty ok.
TEST(AttributeValues, Length) {
    struct Case {
        std::string input;
        // Only when star is set may a bare or trailing '*' be read; the same "3*" with star unset
        // is refused.
        bool star;
        // nullopt means the reader accepted the text but found no length in it, as with blank or
        // empty input.
        std::optional<AttributeLength> expected;
    } cases[] = {
        {"50%", false, AttributeLength{50, true, false}},
        {"2*", true, AttributeLength{2, false, true}},
        {"*", true, AttributeLength{0, false, true}},
        {"%", false, AttributeLength{0, true, false}},
        {" 120 ", false, AttributeLength{120, false, false}},
        {"  ", false, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = parse_length(c.input, c.star);
        ASSERT_TRUE(r.ok()) << '"' << c.input << '"';
        EXPECT_EQ(*r, c.expected) << '"' << c.input << '"';
    }
    // A unit, a star where none is allowed, a fraction, a sign and a doubled percent all give the
    // same refusal text.
    for (const auto& [input, star] : {std::pair{"10px", true}, {"3*", false}, {"1.5", true}, {"-2", false}, {"5%%", false}}) {
        const auto r = parse_length(input, star);
        ASSERT_FALSE(r.ok()) << input;
        ASSERT_TRUE(r.error().is_refusal());
        EXPECT_EQ(r.error().refusal().text, "a length with a unit is not handled") << input;
    }
}

}  // namespace
