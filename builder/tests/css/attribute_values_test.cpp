// The readers of presentational attribute values, one table each.
#include "css/lex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using css::lex::parse_html_color;
using css::lex::parse_integer;
using css::lex::squeeze_token;

TEST(AttributeValues, Integer) {
    const std::string long_digits(300, '7');
    struct Case {
        std::string input;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"  12 px", 12u},
        {"12px", std::nullopt},
        {"", std::nullopt},
        {" \t\n\f\r ", std::nullopt},
        {"007", 7u},
        {"+3", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},  // past 32 bits: the largest value
        {"99999999999999999999", 4294967295u},
        // Only the first 256 bytes of the word count: what follows is not looked at.
        {long_digits + "x", 4294967295u},
        {"\v12", std::nullopt},  // a vertical tab is no blank here
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integer(c.input), c.expected) << '"' << c.input << '"';
}

TEST(AttributeValues, Keyword) {
    struct Case {
        std::string input;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"Center", 13u},       {"  left  right", 33u}, {"above", 1u},         {"YES", 69u},
        {"circle", 16u},       {"default", 21u},       {"poly", 45u},         {"rect", 49u},
        {"rowgroup", 56u},     {"rows", 57u},          {"", std::nullopt},    {"centre", std::nullopt},
        {"cent", std::nullopt}, {"center;", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(squeeze_token(c.input), c.expected) << '"' << c.input << '"';
    EXPECT_EQ(css::lex::attribute_keyword("yes"), 69u);
}

TEST(AttributeValues, Colour) {
    constexpr auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; };
    struct Case {
        std::string input;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"Red", rgb(0xFF, 0, 0)},
        {"#00ff00", rgb(0, 0xFF, 0)},
        {"00ff00", rgb(0, 0xFF, 0)},
        {"#0f0", std::nullopt},
        {"#00ff00ff", rgb(0, 0xFF, 0)},
        {"00FF00FF", rgb(0, 0xFF, 0)},  // seven bytes or more without «#»: the first six
        {" #123456 x", rgb(0x12, 0x34, 0x56)},
        {"#12345", std::nullopt},  // six bytes, one of them «#»
        {"#12345g", std::nullopt},
        {"lightgoldenrodyellow", rgb(0xFA, 0xFA, 0xD2)},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_html_color(c.input), c.expected) << '"' << c.input << '"';
}

}  // namespace
