// The tokenizer's character source: a page as bytes or as 16-bit little-endian
// units, with CR and CR LF read as one line feed. Shared by the tokenizer and the
// character-reference reader; it lives for one tokenize call.
#pragma once

#include "dom/names.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dom {

struct HtmlReader {
    static constexpr std::uint32_t END = 0xFFFFFFFFu;

    HtmlReader(std::span<const std::uint8_t> input, bool wide_units)
        : data(input.data()), limit(wide_units ? input.size() & ~std::size_t{1} : input.size()), wide(wide_units) {}

    const std::uint8_t* data;
    std::size_t limit;        // in bytes; even for 16-bit input
    bool wide;                // 16-bit units rather than bytes
    std::size_t pos = 0;      // in bytes
    std::size_t last = 0;     // bytes taken by the last character read (0 after END)
    AttributeId current_attr = 0;  // the known attribute whose value is read: references read in its context
    std::int32_t pre_depth = 0;
    ElementKind tag_kind = 0;      // the tag just read

    std::uint32_t unit_at(std::size_t at) const {
        return wide ? std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 : data[at];
    }

    // The next character, or END at the limit.
    std::uint32_t next_char() {
        const std::size_t step = wide ? 2 : 1;
        if (pos >= limit) {
            last = 0;
            return END;
        }
        std::uint32_t c = unit_at(pos);
        last = step;
        if (c == '\r') {
            c = '\n';
            if (pos + step < limit && unit_at(pos + step) == '\n') last = 2 * step;
        }
        pos += last;
        return c;
    }

    // Moves to a position read before.
    void seek(std::size_t to) {
        pos = to;
        last = 0;
    }

    // Moves back over the last character read.
    void put_back() {
        pos -= last;
        last = 0;
    }
};

// The character of the reference after a '&' (the reader just past it): a named,
// decimal or hexadecimal reference, or '&' itself with the position left just
// after the '&'. The context is the value of a known attribute when the reader's
// current attribute is set, text otherwise. Never fails; values above 0x10FFFF pass.
std::uint32_t read_char_ref(HtmlReader& r);

}  // namespace dom
