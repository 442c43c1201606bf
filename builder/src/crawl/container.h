// The Palm database image of a converted document, held in memory: type
// "ZUvu", creator "RidI", the records back to back after the record list.
#pragma once

#include "vazir/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crawl {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxRecords = 65535;

// The data offset of each record, in order, with 32-bit arithmetic: nothing when
// there are more than kMaxRecords records or the image would reach 4 GiB.
std::optional<std::vector<std::uint32_t>> data_offsets(std::span<const std::uint64_t> lengths);

// The error text of a document the container cannot hold, `records` the count
// shown (a text of its own when the count is not known).
std::string too_large_text(std::optional<std::uint64_t> records);

// The image of `records` under `name` (UTF-8; written in windows-1252, at most
// 31 bytes), or the too-large error text.
vazir::Result<Bytes, std::string> pack_database(std::string_view name, std::span<const Bytes> records);

}  // namespace crawl
