// Image maps: the page's map names, the open map's areas, and the stored maps
// with the links of their areas.
#include "css/builder.h"

#include <cstring>

namespace css::builder {

namespace {

// Appends the four bytes of `v` as they lie in memory, so the key uses host byte order.
void put_u32(std::string& key, std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    key.append(b, 4);
}

// Equal keys exactly for maps that compare equal area by area.
std::string identity_key(std::span<const MapArea> areas) {
    // Each string and the coordinate list are preceded by their length, so different areas cannot
    // run together into the same bytes: target "ab" with no fragment and target "a" with fragment
    // "b" give different length fields.
    std::string key;
    for (const MapArea& a : areas) {
        put_u32(key, a.shape);
        put_u32(key, a.marker);
        put_u32(key, static_cast<std::uint32_t>(a.target.size()));
        key += a.target;
        put_u32(key, static_cast<std::uint32_t>(a.fragment.size()));
        key += a.fragment;
        put_u32(key, static_cast<std::uint32_t>(a.coordinates.size()));
        for (const std::uint32_t v : a.coordinates) put_u32(key, v);
    }
    return key;
}

}  // namespace

// Counted in 64 bits so close_image_map can test the sum against the 32-bit offset range. Example:
// one Rect area with a 1-byte target and no fragment gives 16 + 4 + 20 + 1 + 0 + 16 = 57.
std::uint64_t map_table_size(std::span<const MapArea> areas) {
    std::uint64_t size = 16 + 4 * std::uint64_t{areas.size()};
    for (const MapArea& a : areas)
        size += 20 + a.target.size() + a.fragment.size() + 4 * std::uint64_t{a.coordinates.size()};
    return size;
}

// close_image_map later writes the map's table offset into the name set entry at the position this
// registration produced.
Registered Converter::add_map_name(std::string_view name) {
    return add_to_name_set(map_set_handle, page.map_handle, page.map_count, name, kNone);
}

// Opening replaces any map still open, and that map's areas are dropped without being stored.
void Converter::open_image_map(std::uint32_t name_position) { open_map = OpenImageMap{{}, true, name_position}; }

std::int32_t Converter::add_map_area(std::uint32_t shape, std::optional<std::string_view> target,
                                     std::optional<std::string_view> fragment,
                                     std::span<const std::uint32_t> coordinates) {
    // Only a missing open map gives -1; an area with an unknown shape or too few coordinates is
    // dropped and still gives 0.
    if (!open_map) return -1;
    const std::size_t n = coordinates.size();
    std::size_t kept = 0;
    // Rect needs 4 coordinates and keeps 4. Circle needs 3 and keeps 4 when a fourth is given.
    // Poly needs 6 and keeps an even count, so 7 coordinates keep 6.
    switch (shape) {
    case map_shape::Default: kept = 0; break;
    case map_shape::Rect:
        if (n < 4) return 0;
        kept = 4;
        break;
    case map_shape::Circle:
        if (n < 3) return 0;
        kept = n >= 4 ? 4 : 3;
        break;
    case map_shape::Poly:
        if (n < 6) return 0;
        kept = n & ~std::size_t{1};
        // A closing point that repeats the first is dropped, unless that leaves a line.
        if (coordinates[0] == coordinates[kept - 2] && coordinates[1] == coordinates[kept - 1]) {
            if (n < 8) return 0;
            kept -= 2;
        }
        break;
    default: return 0;
    }
    MapArea area;
    area.shape = shape;
    // A fragment is kept only together with a non-empty target.
    if (target && !target->empty()) {
        area.target = *target;
        if (fragment) area.fragment = *fragment;
    }
    take_entry(area.target.size() + area.fragment.size() + 4 * kept);
    area.coordinates.assign(coordinates.begin(), coordinates.begin() + static_cast<std::ptrdiff_t>(kept));
    append(open_map->areas, std::move(area));
    return 0;
}

std::int32_t Converter::close_image_map() {
    if (!open_map) return 0;
    OpenImageMap open = std::move(*open_map);
    open_map.reset();
    // An empty map stores nothing, and its name entry is left unchanged.
    if (open.areas.empty()) return 0;

    std::string key = identity_key(open.areas);
    std::uint32_t offset = 0;
    // Maps that are equal area by area share one table offset and one set of link records.
    if (const auto found = map_index_.find(key)) {
        offset = image_maps[*found].table_offset;
    } else {
        const std::uint64_t end = map_table_end + map_table_size(open.areas);
        // Table offsets are 32-bit. On overflow the map is already closed and nothing of it is
        // stored.
        if (end > 0xFFFFFFFFu) return as_status(STATUS_OUT_OF_RANGE);
        offset = map_table_end;
        ImageMap map;
        map.table_offset = offset;
        budget_.reserve(map.link_offsets, open.areas.size());
        for (std::size_t i = 0; i < open.areas.size(); ++i) {
            const MapArea& area = open.areas[i];
            // The target is cut to kMaxUrlBytes and the fragment to what is left, so together they
            // never exceed kMaxUrlBytes.
            const std::string_view target = std::string_view(area.target).substr(0, kMaxUrlBytes);
            const std::string_view fragment =
                std::string_view(area.fragment).substr(0, kMaxUrlBytes - target.size());
            if (target.empty() && fragment.empty()) {
                // An area with no link gets kNone, so link_offsets stays aligned with the areas
                // index for index.
                map.link_offsets.push_back(kNone);
                continue;
            }
            auto link = outside_link(target, fragment.empty() ? std::nullopt : std::optional(fragment));
            if (!link) return link.error();
            LinkRecord r = *link;
            r.page = kNone;
            r.start = offset;
            // Each area of the map gets its own end value: the map-area text end plus the area's
            // index.
            r.end = outside_text_end(LinkKind::MapArea) + static_cast<std::uint32_t>(i);
            r.resolved = kNone;
            map.link_offsets.push_back(next_link_offset);
            append(links, r);
            next_link_offset += kLinkRecordSize;
        }
        map.areas = std::move(open.areas);
        take_entry(key.size());
        // The size taken before the append is the new map's position.
        map_index_.insert(key, static_cast<std::uint32_t>(image_maps.size()));
        append(image_maps, std::move(map));
        map_table_end = static_cast<std::uint32_t>(end);
    }
    // The name entry is updated only for a valid set handle and a position inside its entries.
    if (map_set_handle != 0 && open.named && map_set_handle <= anchor_sets.size()) {
        auto& entries = anchor_sets[map_set_handle - 1].entries;
        if (open.name_position < entries.size()) entries[open.name_position].second = offset;
    }
    return 0;
}

std::vector<MapEntry> Converter::map_entries() const {
    std::vector<MapEntry> out;
    out.reserve(image_maps.size());
    // Gives one entry per stored map, keyed by its table offset. Shared maps appear once, and
    // shapes are narrowed to 16 bits.
    for (const ImageMap& m : image_maps) {
        MapEntry e;
        e.key = m.table_offset;
        e.has_areas = true;
        for (const MapArea& a : m.areas) e.areas.push_back({static_cast<std::uint16_t>(a.shape), a.coordinates});
        e.references = m.link_offsets;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace css::builder
