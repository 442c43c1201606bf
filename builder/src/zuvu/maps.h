// Image maps: their areas encoded one map after another into the image-map
// block, and that block copied into map-table records (kind 0x11) under a
// size limit, with the store trace that describes the same records.
#pragma once

#include "store/store.h"
#include "zuvu/lists.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

using store::Result;
using store::StoreTrace;

inline constexpr std::uint8_t kKindMapTable = 0x11;
inline constexpr std::uint32_t kStatusTooManyMaps = 0x8516000Eu;
inline constexpr std::size_t kMaxMaps = 0xFFFE;           // map numbers stay 16-bit
inline constexpr std::uint32_t kMapRecordLimit = 32000;   // bytes of one map-table record
inline constexpr std::uint32_t kMaxStoredMap = 0x4000;    // a longer map is stored as empty
inline constexpr std::uint32_t kCoordinateCap = 0x7FFF;

// One area of a map, its link resolved (or not): shapes 0 to 3 are written,
// any other is left out. A value with bit 31 set was a percentage.
struct MapArea {
    std::vector<std::uint32_t> values;
    bool resolved = false;
    std::uint32_t target = 0;
    std::uint16_t shape = 0;
    friend bool operator==(const MapArea&, const MapArea&) = default;
};

// A map with areas and the key it stands under.
struct ImageMap {
    std::uint32_t map_key = 0;
    std::vector<MapArea> areas;
    friend bool operator==(const ImageMap&, const ImageMap&) = default;
};

// The key of every map (4 bytes each, little-endian), then each map as a
// little-endian length and its area data; `first` is where the first map's
// length lies.
struct MapBlock {
    Bytes bytes;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    friend bool operator==(const MapBlock&, const MapBlock&) = default;
};

// The block of `maps`, or kStatusTooManyMaps past kMaxMaps of them.
Result<MapBlock> encode_maps(std::span<const ImageMap> maps);

struct MapTables {
    std::vector<Bytes> records;  // framed, kind 0x11
    StoreTrace trace;            // slot 0, record after record
};

// The map-table records of the `count` maps whose data starts at `first` in
// `block`; a refusal for a map that runs past the block, or for a map too
// long to store that falls in a record of exactly kMapRecordLimit bytes.
Result<MapTables> map_tables(std::span<const std::uint8_t> block, std::uint32_t first, std::uint32_t count);

}  // namespace zuvu
