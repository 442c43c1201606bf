// Helpers of the HTML tests: pages as bytes or UTF-16 units, parses whose tree is
// checked every time, and readable failures.
#pragma once

#include "dom/parse.h"
#include "tree_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace dom {
inline void PrintTo(const HtmlError& e, std::ostream* os) { *os << e.describe(); }
}  // namespace dom

namespace domtest {

inline std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each character of a page (bytes below 0x80, or code units) as a 16-bit little-endian unit.
inline std::vector<std::uint8_t> units_le(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}
inline std::vector<std::uint8_t> units_le(std::string_view ascii) {
    return units_le(std::u16string(ascii.begin(), ascii.end()));
}

// dom::parse_html_page with the tree checked.
inline dom::Result<dom::Dom> parse(std::span<const std::uint8_t> page) {
    auto r = dom::parse_html_page(page);
    if (r) {
        EXPECT_EQ(check_tree(*r), "");
    }
    return r;
}
inline dom::Result<dom::Dom> parse(std::string_view page) { return parse(bytes(page)); }

// The failure of an operation without a value; nothing when it succeeded.
inline std::optional<dom::HtmlError> failure(const dom::Result<void>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// dom::tokenize on a fresh Dom, with the tree checked whatever the outcome.
struct Tokenized {
    dom::Dom dom;
    std::optional<dom::HtmlError> error;
};
inline Tokenized tokenize(std::span<const std::uint8_t> input, std::uint32_t unit_width, std::uint32_t flags = 0) {
    Tokenized t;
    t.dom.flags = flags;
    t.error = failure(dom::tokenize(input, unit_width, t.dom));
    EXPECT_EQ(check_tree(t.dom), "");
    return t;
}
inline Tokenized tokenize(std::string_view page) { return tokenize(bytes(page), 0); }

// The body's content of a parsed page, or "error: …".
inline std::string body_of(std::string_view page) {
    auto r = parse(page);
    if (!r) return "error: " + r.error().describe();
    return dump(*r, dom::HEAD_BODY);
}

// A file of the project's test data, or of the public corpora; nothing when absent.
inline std::optional<std::string> read_text_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
inline std::string testdata(std::string_view name) { return std::string(QR_TESTDATA_DIR) + "/html/" + std::string(name); }
inline std::string corpus(std::string_view name) { return std::string(QR_CORPORA_DIR) + "/" + std::string(name); }

}  // namespace domtest
