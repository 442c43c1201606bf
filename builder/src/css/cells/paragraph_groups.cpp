/*
 * Walks the block tree, given in pre-order with each block's level, into paragraph groups appended
 * to state.groups. Walk keeps two depths in step: level_, the block nesting, and depth_, the group
 * nesting, which differ by dropped_, the open blocks that made no group. block must see the blocks
 * in order; it drops a block, extends a sibling group or makes a new one, then close lowers level_
 * and depth_ past every block that ends there. Groups are named by handles, which are byte offsets
 * into the group list, and these link siblings and flag parents.
 */
#include "css/cells/paragraph_groups.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace css::cells {

namespace {

using builder::BlockRecord;
using builder::TextStyle;
namespace ts = builder::text_style;

constexpr std::uint8_t kLevelDropped = 0x1;
constexpr std::uint8_t kLevelLastChild = 0x2;
constexpr std::uint8_t kMarked = 0x2;  // in the presence byte: the style keeps its paragraphs together
constexpr std::uint32_t kNoGroup = builder::kNone;

// Little-endian 16-bit field of the style record.
std::uint16_t u16_at(const TextStyle& s, std::size_t at) { return static_cast<std::uint16_t>(s[at] | s[at + 1] << 8); }

// Nothing that sets the paragraph apart: no margin or padding, and no side
// with both a border width and a border style.
bool plain(const TextStyle& s) {
    for (std::size_t at : {ts::Margins, ts::Margins + 4, ts::Paddings, ts::Paddings + 4})
        if (u16_at(s, at) != 0) return false;
    // A side counts only when it has both a width and a style, so a width with no style still
    // leaves the record plain.
    if (s[ts::BorderWidths] != 0 && s[ts::BorderStyles] != 0) return false;
    if (s[ts::BorderWidths + 2] != 0 && s[ts::BorderStyles + 2] != 0) return false;
    return true;
}

bool marked(const TextStyle& s) { return (s[ts::Presence] & kMarked) != 0; }

bool same_background(const TextStyle& a, const TextStyle& b) {
    return std::memcmp(a.data() + ts::Background, b.data() + ts::Background, 3) == 0;
}

// Per group depth: the record, handle, end and style of the last group made or extended here, and
// how many groups this depth has made over the whole walk.
struct DepthState {
    TextStyle record{};
    std::uint32_t group = kNoGroup;  // handle of the group last made here under the open parent
    std::uint32_t end = 0;
    std::uint32_t style = kNoGroup;
    std::uint32_t made = 0;
};

class Walk {
public:
    Walk(std::span<const TextStyle> styles, kinds::KindState& state, std::span<std::uint32_t> uses)
        : styles_(styles), state_(state), uses_(uses) {}

    // The block's depth must equal level_, so no level may be skipped. A block with no text is
    // always dropped, one with kBlockOwnGroup makes a group with its own style, and the rest go
    // through decide.
    vazir::Result<void, std::uint32_t> block(const BlockRecord& b) {
        if (b.depth != level_) return kStatusGroupShape;
        bool grouped = false;
        if (b.start == b.end) {
            if (level_ >= kMaxGroupLevels) return kStatusGroupTooDeep;
            levels_[level_] = kLevelDropped;
        } else if (b.flags & kBlockOwnGroup) {
            if (b.text_style != builder::kNone && b.text_style >= styles_.size()) return kStatusGroupTooDeep;
            if (level_ >= kMaxGroupLevels) return kStatusGroupTooDeep;
            levels_[level_] = 0;
            if (auto made = new_group(b, record_of(b.text_style)); !made) return made;
            grouped = true;
        } else {
            auto outcome = decide(b);
            if (!outcome) return outcome.error();
            grouped = outcome.value();
        }
        return close(b, grouped);
    }

    // Takes the largest made count of any depth, summed across all parents and not counting
    // extensions: 3 groups at depth 0 and 5 at depth 1 give 5.
    void finish() {
        std::uint32_t widest = 0;
        for (const DepthState& d : depths_) widest = std::max(widest, d.made);
        state_.groups_at_widest_depth = widest;
    }

private:
    // A block without a style reads as a zeroed record: no margins, padding or borders, so plain()
    // holds.
    TextStyle record_of(std::uint32_t style) const { return style == builder::kNone ? TextStyle{} : styles_[style]; }

    // Drops the block, continues its sibling group or makes a new one: whether it is grouped.
    vazir::Result<bool, std::uint32_t> decide(const BlockRecord& b) {
        if (depth_ >= kMaxGroupLevels) return kStatusGroupTooDeep;
        if (b.text_style != builder::kNone && b.text_style >= styles_.size()) return kStatusGroupTooDeep;
        DepthState& here = depths_[depth_];
        const DepthState* parent = depth_ != 0 ? &depths_[depth_ - 1] : nullptr;
        TextStyle record;
        // The record is taken from the parent group when it has the same style, else from this
        // depth's sibling group, else from the style list.
        if (parent && parent->style == b.text_style)
            record = parent->record;
        else if (here.group != kNoGroup && here.style == b.text_style)
            record = here.record;
        else
            record = record_of(b.text_style);

        if (level_ >= kMaxGroupLevels) return kStatusGroupTooDeep;
        levels_[level_] = 0;
        // Margins, padding or a bordered side always make a new group.
        if (!plain(record)) return made(new_group(b, record));
        // A plain style without the mark is dropped. So is a marked style inside a marked parent
        // with the same background.
        if (!marked(record) || (parent && marked(parent->record) && same_background(parent->record, record))) {
            levels_[level_] = kLevelDropped;
            return false;
        }
        // Extending needs the sibling group to end exactly where this block starts, with the mark
        // and the same background: a group [0,40) and a block [40,90) give [0,90). depth_ still
        // rises so that close can lower it. The child depth's state is kept, so children of this
        // block link after those of the extended group.
        if (here.group != kNoGroup && here.end == b.start && marked(here.record) &&
            same_background(here.record, record)) {
            auto g = group_at(here.group);
            if (!g) return g.error();
            g.value()->end = b.end;
            here.end = b.end;
            ++depth_;
            return true;
        }
        return made(new_group(b, record));
    }

    static vazir::Result<bool, std::uint32_t> made(vazir::Result<void, std::uint32_t> r) {
        if (!r) return r.error();
        return true;
    }

    // Group i has handle i * kBlockRecordSize. A handle that is not a multiple of that size, or
    // lies past the list, gives kStatusGroupOffset.
    vazir::Result<BlockRecord*, std::uint32_t> group_at(std::uint32_t handle) {
        if (handle % builder::kBlockRecordSize != 0 || handle / builder::kBlockRecordSize >= state_.groups.size())
            return kStatusGroupOffset;
        return &state_.groups[handle / builder::kBlockRecordSize];
    }

    vazir::Result<void, std::uint32_t> new_group(const BlockRecord& b, const TextStyle& record) {
        // depth_ + dropped_ must equal level_, meaning each open block above either made a group
        // or was dropped. A style outside styles_ or uses_ can make no group.
        if (depth_ + dropped_ != level_ || depth_ >= kMaxGroupLevels) return kStatusGroupShape;
        if (b.text_style >= styles_.size()) return kStatusGroupShape;
        if (b.text_style >= uses_.size()) return kStatusGroupOffset;
        DepthState& here = depths_[depth_];
        here.record = record;
        const auto handle = static_cast<std::uint32_t>(state_.groups.size() * builder::kBlockRecordSize);
        // An earlier group at this depth gets this one as its next_sibling. Otherwise the first
        // child sets its parent group's has-children flag.
        if (here.group != kNoGroup) {
            auto before = group_at(here.group);
            if (!before) return before.error();
            before.value()->next_sibling = static_cast<std::int32_t>(handle);
        } else if (depth_ != 0) {
            auto parent = group_at(depths_[depth_ - 1].group);
            if (!parent) return parent.error();
            parent.value()->flags |= kBlockHasChildren;
        }
        // Appended with no next sibling (-1) and flags 0, at group depth depth_ rather than the
        // block's level.
        state_.groups.push_back({-1, b.start, b.end, b.text_style, static_cast<std::uint16_t>(depth_), 0});
        here.group = handle;
        here.end = b.end;
        here.style = b.text_style;
        ++here.made;
        ++depth_;
        state_.group_depths = std::max(state_.group_depths, depth_);
        // Clears the child depth so that this group's first child does not link to an earlier
        // group's children. At depth 256 there is no child slot, and any further level is
        // rejected.
        if (depth_ < kMaxGroupLevels) {
            depths_[depth_].group = kNoGroup;
            depths_[depth_].style = kNoGroup;
        }
        ++uses_[b.text_style];
        return {};
    }

    vazir::Result<void, std::uint32_t> close_group() {
        if (depth_ == 0) return kStatusGroupShape;
        --depth_;
        return {};
    }

    // A block with children only moves one level deeper, adding to dropped_ if it made no group;
    // its group stays open until its last descendant closes. A leaf closes its own group, and if
    // it is a last child the loop closes its ancestors in turn.
    vazir::Result<void, std::uint32_t> close(const BlockRecord& b, bool grouped) {
        const bool last = b.next_sibling == -1;
        if (last) levels_[level_] |= kLevelLastChild;
        if (b.flags & kBlockHasChildren) {
            ++level_;
            if (!grouped) ++dropped_;
            return {};
        }
        if (grouped)
            if (auto c = close_group(); !c) return c;
        if (!last) return {};
        // The enclosing blocks whose last child this was end here, innermost first.
        while (level_ > 0) {
            --level_;
            // A dropped ancestor only gives back its dropped_ count, while a grouped one lowers
            // depth_.
            if (levels_[level_] & kLevelDropped) {
                if (dropped_ == 0) return kStatusGroupShape;
                --dropped_;
            } else if (auto c = close_group(); !c) {
                return c;
            }
            // An ancestor that has a next sibling is followed by that sibling at this level, so
            // the climb stops there.
            if (!(levels_[level_] & kLevelLastChild)) break;
        }
        return {};
    }

    std::span<const TextStyle> styles_;
    kinds::KindState& state_;
    std::span<std::uint32_t> uses_;
    std::array<DepthState, kMaxGroupLevels> depths_{};
    // Per block level: kLevelDropped when that block made no group, and kLevelLastChild when it
    // has no next sibling.
    std::array<std::uint8_t, kMaxGroupLevels> levels_{};
    std::uint32_t level_ = 0;
    std::uint32_t depth_ = 0;
    std::uint32_t dropped_ = 0;
};

}  // namespace

// Stops at the first error and leaves the groups pushed so far in state. finish runs only after
// every block is accepted.
vazir::Result<void, std::uint32_t> paragraph_group_walk(std::span<const BlockRecord> blocks,
                                                        std::span<const TextStyle> text_styles, kinds::KindState& state,
                                                        std::span<std::uint32_t> text_uses) {
    Walk walk(text_styles, state, text_uses);
    for (const BlockRecord& b : blocks)
        if (auto r = walk.block(b); !r) return r;
    walk.finish();
    return {};
}

}  // namespace css::cells
