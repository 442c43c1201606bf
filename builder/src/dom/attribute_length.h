// The length of a width or height attribute, read from the value's first word.
#pragma once

#include "dom/error.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dom {

// Digits, then «%» (percent) or, where allowed, «*» (relative).
struct AttributeLength {
    std::uint32_t value = 0;
    bool percent = false;
    bool relative = false;
    bool operator==(const AttributeLength&) const = default;
};

// None when the value has no word; the refusal of a length with a unit (or a
// «*» where none is allowed).
Result<std::optional<AttributeLength>> parse_length(std::string_view value, bool star_allowed);

}  // namespace dom
