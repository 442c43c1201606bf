/*
 * Reads the first word of a width or height attribute into an AttributeLength. A trailing «%»
 * marks a percent, and a trailing «*» marks a relative length only when `star_allowed`. Whatever
 * remains must be decimal digits.
 */
#include "dom/attribute_length.h"

#include "css/lex.h"

namespace dom {

Result<std::optional<AttributeLength>> parse_length(std::string_view value, bool star_allowed) {
    std::string_view word = css::lex::first_word(value);
    if (word.empty()) return std::optional<AttributeLength>{};
    AttributeLength length;
    if (word.back() == '%') {
        length.percent = true;
        word.remove_suffix(1);
    } else if (star_allowed && word.back() == '*') {
        length.relative = true;
        word.remove_suffix(1);
    }
    // Any unit left in the word fails here, and so does a «*» where none is allowed: "12px", or
    // "3*" on a cell, is refused.
    for (const char c : word)
        if (c < '0' || c > '9') return HtmlError::refusal("html length", "a length with a unit is not handled");
    length.value = css::lex::parse_decimal({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()}).value;
    return std::optional<AttributeLength>{length};
}

}  // namespace dom
