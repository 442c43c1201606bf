// The conversion's links at its end: each link record resolved to its final
// kind, extent and target; the link table those give; the image maps with
// their areas' links resolved; and whether two pages share scheme and host.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "css/builder.h"
#include "zuvu/maps.h"
#include "zuvu/tables.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace conv::out {

using css::builder::LinkRecord;
using css::builder::MapEntry;

// The failure of a link index past the table.
inline constexpr std::uint32_t STATUS_NO_LINK = 0xFFFFFFFFu;

// Kinds of a resolved link, in bits 16-30.
inline constexpr std::uint32_t kKindBits = 0x7FFF0000u;
inline constexpr std::uint32_t kKindExternal = 0x50000;
inline constexpr std::uint32_t kKindMapReference = 0x70000;
// Targets the reader takes apart from text offsets.
inline constexpr std::uint32_t kExternalTarget = 0x40000000u;
inline constexpr std::uint32_t kClickableImage = 0x7FF10000u;

struct ResolvedLink {
    std::uint32_t kind = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t target = 0;
    friend bool operator==(const ResolvedLink&, const ResolvedLink&) = default;
};

// Link `index` of `links`, a reference to a map resolved against `map_keys`
// (ascending). STATUS_NO_LINK past the table; links into target tables the
// document cannot hold are refused.
Result<ResolvedLink> resolve_link_target(std::span<const LinkRecord> links, std::span<const std::uint32_t> map_keys,
                                         std::size_t index);

// The rows of section 5 (start, length, target), starts growing: the links in
// the text and the references to maps. A link left without target, or starts
// that do not grow, are refused.
Result<std::vector<zuvu::Triple>> link_table(std::span<const LinkRecord> links,
                                             std::span<const std::uint32_t> map_keys);

struct MapEntries {
    std::vector<std::uint32_t> keys;                  // of the maps with areas, in order
    std::vector<std::optional<zuvu::ImageMap>> maps;  // one per entry; none for a map without areas
    // The maps with areas, in order: what encode_maps takes.
    std::vector<zuvu::ImageMap> with_areas() const;
};

// The maps of `entries` with each area's link resolved through `links`.
Result<MapEntries> map_entries(std::span<const MapEntry> entries, std::span<const LinkRecord> links);

// Whether the two URLs have byte for byte the same scheme and the same host.
bool same_scheme_and_host(std::string_view a, const link::ParsedUrl& parsed_a, std::string_view b,
                          const link::ParsedUrl& parsed_b);

}  // namespace conv::out
