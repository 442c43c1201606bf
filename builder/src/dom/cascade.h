// The cascade: every element of a page gets its computed record from the
// matching rules of the page's sheets, its parent, its presentational
// attributes and its style attribute, stored once per distinct record in the
// engine's style store.
#pragma once

#include "css/engine.h"
#include "dom/dom.h"
#include "dom/error.h"

#include <cstdint>
#include <span>

namespace dom {

// An element's computed record, by handle into the engine's style store.
struct NodeStyle {
    std::uint8_t present = 0;
    std::uint32_t handle = 0;
    bool operator==(const NodeStyle&) const = default;
};

inline constexpr std::uint32_t STATUS_BAD_STYLE_HANDLE = 0x83030001u;  // a parent's handle names no stored record
inline constexpr std::uint32_t STATUS_BAD_SLOT_COUNT = 0x83030002u;    // the engine's slot count is not 80

// Computes the elements of the subtree from `start` (the body head node for a
// page) in document order; `styles` holds one entry per node. The first
// failure ends the call; entries set so far stay.
Result<void> apply_styles(css::engine::StyleEngine& engine, std::span<NodeStyle> styles, std::span<const DomNode> nodes,
                     std::uint32_t start);

}  // namespace dom
