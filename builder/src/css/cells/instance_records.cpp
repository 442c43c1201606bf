/*
 * Packs the picture list into image-table records of up to kImagesPerRecord pictures, each framed
 * by deflate::frame_record. A record names its first and last picture id and holds three parts one
 * after another: an 8-byte entry per picture, then 4 bytes for each picture flagged wide, then 4
 * bytes for each picture flagged tagged, both in picture order.
 */
#include "css/cells/instance_records.h"

#include "deflate/deflate.h"
#include "store/store.h"

#include <algorithm>

namespace css::cells {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kWide = 0x10;
constexpr std::uint8_t kTagged = 0x20;
constexpr std::size_t kMaxImages = 0x10000;

void put_u16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

std::uint8_t entry_flags(const builder::ImageTableEntry& e) {
    std::uint8_t flags = e.tiled;
    // Wide when width or height needs more than 8 bits, or a depth is set. The low flag bits carry
    // the tiled value as given.
    if ((e.width | e.height) >= 0x100 || e.depth_bits != 0) flags |= kWide;
    if (e.tag != 0) flags |= kTagged;
    return flags;
}

Bytes run_record(std::size_t first, std::span<const builder::ImageTableEntry> run) {
    Bytes entries, wide, tagged;
    for (const auto& e : run) {
        const std::uint8_t flags = entry_flags(e);
        entries.push_back(flags);
        entries.push_back(0x00);
        entries.push_back(static_cast<std::uint8_t>(e.width & 0xFF));
        entries.push_back(static_cast<std::uint8_t>(e.height & 0xFF));
        put_u16(entries, e.first_record);
        put_u16(entries, e.tiling);
        // The high bytes of width and height come first, then depth_bits with its low byte first,
        // unlike the big-endian entry fields.
        if (flags & kWide) {
            wide.push_back(static_cast<std::uint8_t>(e.width >> 8));
            wide.push_back(static_cast<std::uint8_t>(e.height >> 8));
            wide.push_back(static_cast<std::uint8_t>(e.depth_bits & 0xFF));
            wide.push_back(static_cast<std::uint8_t>(e.depth_bits >> 8));
        }
        if (flags & kTagged) {
            const std::uint8_t tag[4] = {e.tag, 0, 0, 0};
            tagged.insert(tagged.end(), tag, tag + 4);
        }
    }
    Bytes payload = {0x06, 0x00};
    put_u16(payload, static_cast<std::uint32_t>(first));
    put_u16(payload, static_cast<std::uint32_t>(first + run.size() - 1));
    // Offsets of the wide and tagged parts, counted from the first entry: 3 pictures with one wide
    // give 24 and 28.
    put_u16(payload, static_cast<std::uint32_t>(entries.size()));
    put_u16(payload, static_cast<std::uint32_t>(entries.size() + wide.size()));
    payload.insert(payload.end(), entries.begin(), entries.end());
    payload.insert(payload.end(), wide.begin(), wide.end());
    payload.insert(payload.end(), tagged.begin(), tagged.end());
    return deflate::frame_record(kKindImageTable, payload);
}

}  // namespace

std::vector<Bytes> instance_records(std::span<const builder::ImageTableEntry> images) {
    // 65536 pictures still fit, with ids 0 to 65535. As an example, 1000 pictures give one record
    // for 0..511 and one for 512..999.
    if (images.size() > kMaxImages) throw store::ProgramError("more pictures than 16-bit image ids can number");
    std::vector<Bytes> records;
    for (std::size_t first = 0; first < images.size(); first += kImagesPerRecord)
        records.push_back(run_record(first, images.subspan(first, std::min(kImagesPerRecord, images.size() - first))));
    return records;
}

}  // namespace css::cells
