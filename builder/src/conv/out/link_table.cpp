/*
 * Turns the converter's link records into what the output writes. resolve_link_target gives one
 * record its final kind, extent and target. link_table keeps the text links and map references as
 * rows of start, length and target. map_entries resolves each image-map area's reference the same
 * way. A kind-7 link is looked up among the keys of the maps with areas, so callers build those
 * keys with map_entries before calling link_table. The first refusal from any resolve ends the
 * whole result.
 */
#include "conv/out/link_table.h"

#include <algorithm>

namespace conv::out {

namespace {

using css::builder::kLinkRecordSize;
using css::builder::kNone;

constexpr std::string_view kLabelLinkTargets = "link targets";
constexpr std::string_view kLabelLinkTable = "link table";
constexpr std::string_view kTextKind2 = "a link record of kind 0x20000, whose target table is not supported";
constexpr std::string_view kTextKind4 = "a link record of kind 0x40000, whose target table is not supported";
constexpr std::string_view kTextNeverResolved =
    "a link whose target was never resolved: the conversion found no target for it and no page of unresolved links "
    "lists it";
constexpr std::string_view kTextStartsDoNotGrow = "links whose starts do not grow";

// A component of a parse; one that does not lie in the text reads as empty.
std::string_view component(std::string_view text, const link::ParsedUrl& parts, std::size_t which) {
    // A start equal to the text size gives an empty view, and a larger one is caught below before
    // substr could throw. substr clamps a length that runs past the end.
    const std::size_t start = parts.start[which];
    if (start > text.size()) return {};
    return text.substr(start, parts.length[which]);
}

}  // namespace

Result<ResolvedLink> resolve_link_target(std::span<const LinkRecord> links, std::span<const std::uint32_t> map_keys,
                                         std::size_t index) {
    if (index >= links.size()) return Failure::status(STATUS_NO_LINK);
    // By the resolver's reading: target = the anchor, fragment = the kind of a
    // link without one, page = its place, end = its extent, resolved = its target.
    const LinkRecord& r = links[index];
    // Unless a branch below changes them, the extent stays as recorded and the target is the
    // record's resolved value.
    ResolvedLink out{0, r.start, r.end, r.resolved};
    std::uint32_t kind = 0;
    if (r.target == kNone) {
        kind = r.fragment;
    } else if (r.page != kNone) {
        return out;
    } else if (r.end == kKindMapReference) {
        kind = kKindMapReference;
        out.end = r.start + 1;
    } else {
        // The kind is read from the end field, and out.end keeps that same value.
        kind = r.end;
    }
    out.kind = kind;
    // Only bits 16-30 pick the case. For example, 0x50000 gives 5 and 0x70000 gives 7.
    switch (kind >> 16 & 0x7FFF) {
    case 2:
        return refuse(kLabelLinkTargets, kTextKind2);
    case 4:
        return refuse(kLabelLinkTargets, kTextKind4);
    case 5:
        // Bit 30 is set only for a non-empty extent; an empty one keeps its plain target.
        if (out.start < out.end) out.target |= kExternalTarget;
        break;
    case 7: {
        // lower_bound needs map_keys in ascending order. A hit at index 3 gives target 0x7FF10003.
        // A missing key, or an index of 0x10000 or more, gives kNone.
        const auto hit = std::lower_bound(map_keys.begin(), map_keys.end(), r.resolved);
        const auto j = static_cast<std::size_t>(hit - map_keys.begin());
        out.target = hit != map_keys.end() && *hit == r.resolved && j < 0x10000
                         ? kClickableImage + static_cast<std::uint32_t>(j)
                         : kNone;
        break;
    }
    default:
        break;
    }
    return out;
}

Result<std::vector<zuvu::Triple>> link_table(std::span<const LinkRecord> links,
                                             std::span<const std::uint32_t> map_keys) {
    std::vector<zuvu::Triple> rows;
    for (std::size_t i = 0; i < links.size(); ++i) {
        auto resolved = resolve_link_target(links, map_keys, i);
        if (!resolved) return resolved.error();
        const ResolvedLink& l = *resolved;
        const std::uint32_t bits = l.kind & kKindBits;
        // The masked kind decides what is listed: map references and kinds 0 and 5 are kept, and
        // every other kind is dropped.
        if (bits == kKindMapReference) {
            // Listed whatever its target: the reader shows an unknown map as unresolved.
        } else if (bits == 0 || bits == kKindExternal) {
            // Empty extents are dropped before the target check, so an unresolved empty link is
            // not refused.
            if (l.start >= l.end) continue;
            if (l.target == kNone) return refuse(kLabelLinkTable, kTextNeverResolved);
        } else {
            continue;
        }
        // Starts must rise strictly across all kept rows, so two rows with the same start are
        // refused.
        if (!rows.empty() && l.start <= rows.back().start) return refuse(kLabelLinkTable, kTextStartsDoNotGrow);
        rows.push_back({l.start, l.end - l.start, l.target});
    }
    return rows;
}

std::vector<zuvu::ImageMap> MapEntries::with_areas() const {
    std::vector<zuvu::ImageMap> out;
    // Empty slots are dropped and order is kept, so the result lines up with keys.
    for (const auto& m : maps)
        if (m) out.push_back(*m);
    return out;
}

Result<MapEntries> map_entries(std::span<const MapEntry> entries, std::span<const LinkRecord> links) {
    MapEntries out;
    // Keys are collected in a first pass, so an area can reference a map that comes later in the
    // list.
    for (const MapEntry& e : entries)
        if (e.has_areas) out.keys.push_back(e.key);
    for (const MapEntry& e : entries) {
        if (!e.has_areas) {
            // The empty slot keeps maps aligned with entries index for index.
            out.maps.emplace_back();
            continue;
        }
        zuvu::ImageMap map{e.key, {}};
        // An area without a reference, or a reference without an area, is ignored.
        const std::size_t n = std::min(e.areas.size(), e.references.size());
        for (std::size_t i = 0; i < n; ++i) {
            zuvu::MapArea area{e.areas[i].values, false, 0, e.areas[i].shape};
            if (e.references[i] != kNone) {
                // References are byte offsets into the link records. Dividing by the record size
                // gives the index, so offset 3*kLinkRecordSize is link 3, and a reference past the
                // table fails with STATUS_NO_LINK.
                auto resolved = resolve_link_target(links, out.keys, e.references[i] / kLinkRecordSize);
                if (!resolved) return resolved.error();
                area.resolved = true;
                area.target = resolved->target;
            }
            map.areas.push_back(std::move(area));
        }
        out.maps.emplace_back(std::move(map));
    }
    return out;
}

bool same_scheme_and_host(std::string_view a, const link::ParsedUrl& parsed_a, std::string_view b,
                          const link::ParsedUrl& parsed_b) {
    // A component lying outside its text compares as empty, so two such components are equal.
    return component(a, parsed_a, link::part::Scheme) == component(b, parsed_b, link::part::Scheme) &&
           component(a, parsed_a, link::part::Host) == component(b, parsed_b, link::part::Host);
}

}  // namespace conv::out
