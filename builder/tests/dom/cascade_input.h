// The input of the cascade fuzz target and of its seeds: an options byte, the
// page, then the sheets, each after a NUL byte. Separators keep the page and
// the sheets apart whatever a mutation inserts into or drops from one of them.
//
// Options: bits 0-2 the character set of the page text (every encoding of the
// converter's text, then one it has none for); bit 3 leaves the built-in sheet
// out; bit 4 links the first sheet instead of giving it a style element. Every
// other sheet has a style element of its own.
#pragma once

#include "cascade_support.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cascade_input {

inline constexpr std::array<std::uint32_t, 8> kCharsets = {106, 0, 1013, 1014, 1015, 4, 2252, 9};

struct Input {
    std::string page;
    std::uint32_t charset = kCharsets[0];
    cascade_test::Sheets sheets;
};

inline Input split(std::string_view data) {
    Input in;
    if (data.empty()) return in;
    const auto options = static_cast<std::uint8_t>(data[0]);
    data.remove_prefix(1);
    in.charset = kCharsets[options & 7];
    in.sheets.defaults = (options & 0x08) == 0;
    std::size_t end = data.find('\0');
    in.page = data.substr(0, end);
    for (bool first = true; end != std::string_view::npos; first = false) {
        data.remove_prefix(end + 1);
        end = data.find('\0');
        std::string sheet(data.substr(0, end));
        if (first && (options & 0x10)) in.sheets.linked.push_back(std::move(sheet));
        else in.sheets.style_elements.push_back(std::move(sheet));
    }
    return in;
}

}  // namespace cascade_input
