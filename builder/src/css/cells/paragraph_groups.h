// Paragraph groups: the converter's block list walked once, in order, into the
// groups of the document. A block whose style is plain is dropped and its
// children move up a depth; a block that follows a sibling group with the same
// marked style at that group's end extends it; every other block with text
// makes a group.
#pragma once

#include "css/builder.h"
#include "css/kinds.h"
#include "vazir/result.h"

#include <cstdint>
#include <span>

namespace css::cells {

inline constexpr std::uint32_t kMaxGroupLevels = 256;
inline constexpr std::uint32_t kStatusGroupShape = 0x80000000u;  // levels out of step, a style past the list
inline constexpr std::uint32_t kStatusGroupTooDeep = 0xFFFFFFFEu;
inline constexpr std::uint32_t kStatusGroupOffset = 0xFFFFFFFFu;

// Flags of a block record.
inline constexpr std::uint16_t kBlockHasChildren = 0x1;
inline constexpr std::uint16_t kBlockOwnGroup = 0x2;

// Walks `blocks` into state.groups (next_sibling: the handle of the next group
// of the same depth under the same parent; flags bit 0: has child groups),
// state.group_depths and state.groups_at_widest_depth; each group's text
// style counts one more use in `text_uses` (one per text style).
vazir::Result<void, std::uint32_t> paragraph_group_walk(std::span<const builder::BlockRecord> blocks,
                                                        std::span<const builder::TextStyle> text_styles,
                                                        kinds::KindState& state,
                                                        std::span<std::uint32_t> text_uses);

}  // namespace css::cells
