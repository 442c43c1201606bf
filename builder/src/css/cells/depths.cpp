/*
 * Builds per-depth lists of table instances and paragraph groups as (start, length, value) rows,
 * the text ranges of instances and pre items, and a merge of two range lists into runs. Each depth
 * list is sized from the given depth count and filled in one pass. Too many depths, or a bad group
 * style, come back as a status. An entry at or past the depth count is thrown.
 */
#include "css/cells/depths.h"

#include "store/store.h"

#include <algorithm>
#include <optional>
#include <string>

namespace css::cells {

namespace {

// The kind of a group's text style, or nothing past the styles.
std::optional<std::uint32_t> group_kind(const kinds::KindState& state, const builder::BlockRecord& group) {
    if (group.text_style >= state.text_styles.size()) return std::nullopt;
    return state.text_styles[group.text_style].kind;
}

// The count comes from the same list: an entry deeper would be lost without a word.
void past_count(const char* what, std::uint32_t depth, std::uint32_t count) {
    throw store::ProgramError(std::string(what) + " at depth " + std::to_string(depth) + " past the depth count " +
                              std::to_string(count));
}

}  // namespace

DepthLists instances_by_depth(const CellLayout& layout) {
    if (layout.depth_count > kMaxDepths) return kStatusTooDeep;
    std::vector<zuvu::Group> lists(layout.depth_count);
    // One pass keeps each depth in instance order, as a pass per depth would.
    for (std::size_t i = 0; i < layout.instances.size(); ++i) {
        const TableInstance& t = layout.instances[i];
        if (t.depth >= lists.size()) past_count("a table instance", t.depth, layout.depth_count);
        // An instance that covers no text gets no row. Its index still advances, so the value in
        // each row stays its position in layout.instances.
        if (t.base == t.end) continue;
        lists[t.depth].push_back({t.base, t.end - t.base, static_cast<std::uint32_t>(i)});
    }
    return lists;
}

// Scans every group and keeps those of the given depth, in input order. There is no depth count to
// check here, so a depth with no groups gives an empty list.
vazir::Result<zuvu::Group, std::uint32_t> next_group_depth(const kinds::KindState& state, std::uint32_t depth) {
    zuvu::Group list;
    for (const builder::BlockRecord& g : state.groups) {
        if (g.depth != depth) continue;
        const auto kind = group_kind(state, g);
        if (!kind) return kStatusBadGroupStyle;
        list.push_back({g.start, g.end - g.start, *kind});
    }
    return list;
}

DepthLists paragraph_groups(const kinds::KindState& state) {
    if (state.group_depths > kMaxDepths) return kStatusTooDeep;
    std::vector<zuvu::Group> lists(state.group_depths);
    for (const builder::BlockRecord& g : state.groups) {
        if (g.depth >= lists.size()) past_count("a paragraph group", g.depth, state.group_depths);
        const auto kind = group_kind(state, g);
        // The first group with a style past the list ends the build, and the lists filled so far
        // are dropped.
        if (!kind) return kStatusBadGroupStyle;
        lists[g.depth].push_back({g.start, g.end - g.start, *kind});
    }
    return lists;
}

std::vector<Range> collect_positions(std::span<const TableInstance> instances) {
    std::vector<Range> out;
    out.reserve(instances.size());
    for (const TableInstance& t : instances) out.push_back({t.base, t.end});
    return out;
}

std::vector<Range> pre_ranges(std::span<const PreItem> items) {
    std::vector<Range> out;
    out.reserve(items.size());
    for (const PreItem& p : items) out.push_back({p.start, p.end});
    return out;
}

std::vector<zuvu::Triple> merge_ranges(std::span<const Range> a, std::span<const Range> b) {
    // Only the part of `a` before the first 0xFFFFFFFF start is merged. Any range after it is
    // ignored, even a valid one.
    const auto a_end = std::find_if(a.begin(), a.end(), [](const Range& r) { return r.start == 0xFFFFFFFFu; });
    a = a.first(static_cast<std::size_t>(a_end - a.begin()));
    std::vector<zuvu::Triple> out;
    bool open = false;
    Range run;
    std::uint32_t sources = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // The smaller start goes next, and on a tie the range of `a` goes first. Once one list is
        // used up, the other is drained in order.
        const bool from_a = j == b.size() || (i < a.size() && a[i].start <= b[j].start);
        const Range& r = from_a ? a[i] : b[j];
        const std::uint32_t source = from_a ? kFromA : kFromB;
        // A run closes only when the next range starts past its end, so touching ranges join: a =
        // {[0,5)} and b = {[5,8), [10,12)} give (0, 8, 3) and (10, 2, 2).
        if (open && run.end < r.start) {
            out.push_back({run.start, run.end - run.start, sources});
            open = false;
        }
        if (!open) {
            run = r;
            sources = source;
            open = true;
        } else {
            // The run keeps the largest end seen, so a range that lies inside it adds only its
            // source bit.
            run.end = std::max(run.end, r.end);
            sources |= source;
        }
        ++(from_a ? i : j);
    }
    if (open) out.push_back({run.start, run.end - run.start, sources});
    return out;
}

}  // namespace css::cells
