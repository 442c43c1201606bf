// The conditions of one simple selector tested against one element.
#pragma once

#include "css/engine.h"
#include "dom/dom.h"

#include <cstdint>
#include <span>

namespace dom {

// Stop codes of match_selector; 0 means every condition holds.
inline constexpr std::uint32_t MATCH_FAILED = 4;
inline constexpr std::uint32_t STATUS_UNKNOWN_CONDITION = 0x80000005u;  // a condition of unknown type or match kind
inline constexpr std::uint32_t STATUS_EMPTY_INCLUDES = 0x800000FFu;     // «[a~=""]» against a value without words

std::uint32_t match_selector(const css::engine::StyleEngine& engine, std::uint32_t first_condition,
                             std::uint32_t condition_count, std::span<const DomNode> nodes, std::uint32_t element);

}  // namespace dom
