/*
 * Lays out a Palm database image in one buffer. data_offsets computes each record's start with
 * 32-bit checks, pack_database writes the header, the record list and the records, and
 * too_large_text gives the error when the offsets cannot be made. Header fields are written
 * big-endian through put_be, and bytes not written stay zero.
 */
#include "crawl/container.h"

#include "conv/out/diagnostic.h"
#include "read/charset.h"

#include <algorithm>
#include <cstring>

namespace crawl {

namespace {

constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kNameField = 32;
// One second after the Palm epoch, whatever the document's own date.
constexpr std::uint32_t kFixedDate = 1;

// Writes the low width bytes of value, most significant first: width 2 with 0x1234 at 76 puts 0x12
// at 76, then 0x34 at 77.
void put_be(Bytes& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)) & 0xFF);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> data_offsets(std::span<const std::uint64_t> lengths) {
    if (lengths.size() > kMaxRecords) return std::nullopt;
    // Records begin two bytes past the record list: with 2 records the first starts at 78 + 16 + 2
    // = 96, and the second at 96 plus the first record's length.
    std::uint64_t at = kHeaderSize + kEntrySize * lengths.size() + 2;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(lengths.size());
    for (const std::uint64_t length : lengths) {
        offsets.push_back(static_cast<std::uint32_t>(at));
        // Each record must end at or below 0xFFFFFFFF, so the running offset never wraps in 32
        // bits.
        if (length > 0xFFFFFFFFu - at) return std::nullopt;
        at += length;
    }
    return offsets;
}

std::string too_large_text(std::optional<std::uint64_t> records) {
    const std::string count = records ? std::to_string(*records) : "more than " + std::to_string(kMaxRecords);
    return conv::out::format_diagnostic("error", "the document is too large: " + count + " records (at most " +
                                                     std::to_string(kMaxRecords) + "), or over 4 GiB of data");
}

vazir::Result<Bytes, std::string> pack_database(std::string_view name, std::span<const Bytes> records) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(records.size());
    for (const Bytes& r : records) lengths.push_back(r.size());
    const auto offsets = data_offsets(lengths);
    // Here the record count is known, so the error text shows it.
    if (!offsets) return too_large_text(records.size());
    const std::uint64_t total =
        records.empty() ? kHeaderSize + 2 : std::uint64_t{offsets->back()} + records.back().size();

    Bytes image(static_cast<std::size_t>(total), 0);
    const Bytes encoded = qr::read::charset::encode_windows_1252(name);
    // At most 31 name bytes are copied, which leaves at least one zero byte in the 32-byte name
    // field.
    std::copy_n(encoded.begin(), std::min(encoded.size(), kNameField - 1), image.begin());
    put_be(image, 36, kFixedDate, 4);
    put_be(image, 40, kFixedDate, 4);
    std::memcpy(image.data() + 60, "ZUvu", 4);
    std::memcpy(image.data() + 64, "RidI", 4);
    put_be(image, 76, records.size(), 2);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t entry = kHeaderSize + kEntrySize * i;
        put_be(image, entry, (*offsets)[i], 4);
        put_be(image, entry + 5, i, 3);  // attributes 0, then the unique ID
        std::copy(records[i].begin(), records[i].end(), image.begin() + (*offsets)[i]);
    }
    return image;
}

}  // namespace crawl
