// The style application: at the start and the end of each styled element of
// the page walk, the element's computed record becomes style levels, block
// levels and the two style records of the converter's output state.
#pragma once

#include "css/builder.h"
#include "css/engine.h"
#include "dom/cascade.h"
#include "dom/dom.h"
#include "dom/error.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dom {

inline constexpr std::uint32_t STATUS_PENDING_ITEM_KIND = 0x80000000u;  // a table part's format is not 44 bytes

// The element kinds the page walk styles.
bool styled_element(ElementKind kind);

// Flags of a style level, as the converter keeps them (its current tag).
enum class LevelFlag : std::uint32_t {
    Block = 0x01,
    Preformatted = 0x02,
    Capitalize = 0x04,
    Uppercase = 0x08,
    Lowercase = 0x10,
};
constexpr std::uint32_t bits(LevelFlag f) { return static_cast<std::uint32_t>(f); }
constexpr std::uint32_t operator|(LevelFlag a, LevelFlag b) { return bits(a) | bits(b); }
constexpr bool has(std::uint32_t levels, LevelFlag f) { return (levels & bits(f)) != 0; }

// Applies `node`'s computed record at its start (`closing` false) or closes
// what its start opened. The first failure ends the call; nothing already
// pushed is undone.
Result<void> apply_computed_style(WalkState& walk, css::builder::Converter& converter,
                             const css::engine::StyleEngine& engine, std::span<const NodeStyle> styles,
                             std::span<const DomNode> nodes, std::uint32_t node, ElementKind kind, bool closing);

// The block entry a handle (20 × index) names. 0, STATUS_BLOCK_PAST_END at or
// past the end, all ones for a negative or misaligned handle.
std::uint32_t read_block_entry(const std::vector<css::builder::BlockRecord>& blocks, std::uint32_t handle,
                               css::builder::BlockRecord& entry);
// Replaces what follows the entry's first word (start, end, text style, depth, flags).
std::uint32_t write_block_entry(std::vector<css::builder::BlockRecord>& blocks, std::uint32_t handle,
                                const css::builder::BlockRecord& values);

}  // namespace dom
