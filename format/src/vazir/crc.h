// The CRC-32 register that both the record check and the name hash are made
// of: the reader and the writer share this one function so they cannot differ.
#pragma once

#include <cstdint>
#include <span>

namespace vazir {

// CRC-32 register (reflected, polynomial 0xEDB88320) advanced over `bytes`,
// without the final inversion. Start from 0xFFFFFFFF.
std::uint32_t crc_update(std::uint32_t reg, std::span<const std::uint8_t> bytes);

}  // namespace vazir
