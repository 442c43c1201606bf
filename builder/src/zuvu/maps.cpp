/*
 * Encodes image maps into one block, then cuts that block into map-table records. encode_maps
 * writes every map key first, then each map as a little-endian length followed by its areas from
 * encode_area, and patches each length once the areas are written. map_tables reads those lengths
 * back from `first` onward and packs as many maps as fit under kMapRecordLimit into each record.
 * It builds both the framed record and a slot-0 store trace of the same bytes. A map longer than
 * kMaxStoredMap still counts as a map but is stored as one zero length byte with no data.
 */
#include "zuvu/maps.h"

#include "deflate/deflate.h"
#include "read/bytes.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace zuvu {

namespace {

using qr::read::le32;
using store::TraceOp;
using store::WriterError;

constexpr std::string_view kLabelMapTables = "map tables";
constexpr std::string_view kTextPastBlock = "a map table runs past the end of the image-map block";
constexpr std::string_view kTextLongMapInFullRecord =
    "a map table of more than 0x4000 bytes falls in a full 04 11 record, whose last maps would be left as zeros";

constexpr std::uint32_t kHeadAndHeader = 12;  // record head, 08 00 00 00, first and last map number
constexpr std::uint8_t kSlot = 0;
constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kCappedBits = 0x7FFF8000u;  // bits 15-30

WriterError refuse(std::string_view text) {
    return WriterError::refusal(std::string(kLabelMapTables), std::string(text));
}

void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

void put_be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

void encode_area(Bytes& out, const MapArea& area) {
    // Any other shape adds no bytes at all, not even its shape byte.
    if (area.shape > 3) return;
    out.push_back(static_cast<std::uint8_t>(area.shape | (area.resolved ? 0x10 : 0)));
    if (area.resolved) put_be32(out, area.target);
    const std::size_t n = area.values.size();
    std::size_t used = n;
    if (area.shape == 3) {
        // Shape 3 writes only an even number of values, capped at 0xFFFE, and stores the pair
        // count: 7 values give used 6 and one byte 3, while 300 values give 0x80 0x96, the top bit
        // marking the two-byte form.
        used = std::min<std::size_t>(n & ~std::size_t{1}, 0xFFFE);
        if (n < 0x100) {
            out.push_back(static_cast<std::uint8_t>(used / 2));
        } else {
            out.push_back(static_cast<std::uint8_t>(0x80 | used >> 9));
            out.push_back(static_cast<std::uint8_t>(used >> 1 & 0xFF));
        }
    }
    // The sign byte carries over from group to group within the area.
    std::uint8_t signs = 0;
    // One sign byte per group of up to eight values, bit k for value group + k, so 20 values give
    // three sign bytes ahead of the values.
    for (std::size_t group = 0; group < used; group += 8) {
        for (std::size_t k = 0; k < 8 && group + k < used; ++k)
            if (area.values[group + k] & kSignBit) signs = static_cast<std::uint8_t>(signs | 1u << k);
        out.push_back(signs);
    }
    for (std::size_t i = 0; i < used; ++i) {
        std::uint32_t v = area.values[i];
        // Any value using bits 15 to 30 is clamped to kCoordinateCap; bit 31 alone does not clamp,
        // and the byte masks below drop it, so 0x80000005 is written as 0x80 0x05.
        if (v & kCappedBits) v = kCoordinateCap;
        if (v < 0x80) {
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            // Two bytes, big-endian, with 0x80 set in the first: 0x1234 gives 0x92 0x34, and the
            // cap 0x7FFF gives 0xFF 0xFF.
            out.push_back(static_cast<std::uint8_t>((0x80 | v >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
}

// Same one- or two-byte form as the values: 300 gives 0x81 0x2C, and a length past kMaxStoredMap
// collapses to a single 0x00, as for an empty map.
Bytes length_entry(std::uint32_t length) {
    if (length > kMaxStoredMap) return {0x00};
    if (length > 127) return {static_cast<std::uint8_t>(length >> 8 | 0x80), static_cast<std::uint8_t>(length & 0xFF)};
    return {static_cast<std::uint8_t>(length)};
}

struct Taken {
    std::uint64_t at = 0;  // where the map's length lies in the block
    std::uint32_t length = 0;
};

}  // namespace

Result<MapBlock> encode_maps(std::span<const ImageMap> maps) {
    if (maps.size() > kMaxMaps) return WriterError::status(kStatusTooManyMaps);
    MapBlock block;
    for (const ImageMap& m : maps) put_le32(block.bytes, m.map_key);
    block.first = static_cast<std::uint32_t>(block.bytes.size());
    block.count = static_cast<std::uint32_t>(maps.size());
    for (const ImageMap& m : maps) {
        const std::size_t at = block.bytes.size();
        put_le32(block.bytes, 0);
        for (const MapArea& area : m.areas) encode_area(block.bytes, area);
        const auto length = static_cast<std::uint32_t>(block.bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i) block.bytes[at + i] = static_cast<std::uint8_t>(length >> (8 * i) & 0xFF);
    }
    return block;
}

Result<MapTables> map_tables(std::span<const std::uint8_t> block, std::uint32_t first, std::uint32_t count) {
    MapTables out;
    std::uint64_t next = first;
    std::uint32_t j = 0;
    while (j < count) {
        // Which maps fit: sizes in 64 bits, so lengths near 2^32 cannot wrap.
        std::uint64_t size = kHeadAndHeader;
        std::vector<Taken> taken;
        for (std::uint32_t l = j; l < count; ++l) {
            // Only the 4-byte length is checked here; a stored map's data is bounds-checked when
            // it is copied.
            if (next + 4 > block.size()) return refuse(kTextPastBlock);
            const std::uint32_t g = le32(block, static_cast<std::size_t>(next));
            if (g <= kMaxStoredMap) {
                // The test reserves two length bytes even for a short map, so a record may close a
                // byte early; a long map costs one byte but still skips its data in `next`.
                if (size + g + 2 > kMapRecordLimit) break;
                size += 1 + std::uint64_t{g} + (g > 127 ? 1 : 0);
            } else {
                if (size + 1 > kMapRecordLimit) break;
                size += 1;
            }
            taken.push_back({next, g});
            next += 4 + std::uint64_t{g};
        }
        // 12 + 0x4000 + 2 stays under the limit, so `taken` is never empty here.
        const auto last = static_cast<std::uint32_t>(j + taken.size() - 1);  // the first map always fits
        const auto record_size = static_cast<std::uint32_t>(size);

        // Payload: 08 00 00 00, then the first and last map numbers as big-endian 16-bit values,
        // which kMaxMaps keeps in range.
        Bytes payload{0x08, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(j >> 8 & 0xFF),
                      static_cast<std::uint8_t>(j & 0xFF), static_cast<std::uint8_t>(last >> 8 & 0xFF),
                      static_cast<std::uint8_t>(last & 0xFF)};
        // Trace offsets are payload offsets plus 4 for the record head; record_size always ends
        // equal to 4 plus the final payload length.
        out.trace.push_back(TraceOp::create_open(record_size, kSlot));
        out.trace.push_back(TraceOp::zero(0, 4, kSlot));
        out.trace.push_back(TraceOp::write(4, payload, kSlot));
        for (const Taken& t : taken) {
            // A long map is refused only in a record that reached exactly kMapRecordLimit.
            if (t.length > kMaxStoredMap && record_size == kMapRecordLimit) return refuse(kTextLongMapInFullRecord);
            if (t.length <= kMaxStoredMap && t.at + 4 + t.length > block.size()) return refuse(kTextPastBlock);
            Bytes entry = length_entry(t.length);
            out.trace.push_back(TraceOp::write(static_cast<std::uint32_t>(4 + payload.size()), entry, kSlot));
            payload.insert(payload.end(), entry.begin(), entry.end());
            if (t.length == 0 || t.length > kMaxStoredMap) continue;
            const auto bytes = block.subspan(static_cast<std::size_t>(t.at + 4), t.length);
            out.trace.push_back(
                TraceOp::write(static_cast<std::uint32_t>(4 + payload.size()), Bytes(bytes.begin(), bytes.end()), kSlot));
            payload.insert(payload.end(), bytes.begin(), bytes.end());
        }
        out.trace.push_back(TraceOp::seal(record_size, kKindMapTable, kSlot));
        out.trace.push_back(TraceOp::close(kSlot));
        out.records.push_back(deflate::frame_record(kKindMapTable, payload));
        j = last + 1;
    }
    return out;
}

}  // namespace zuvu
