// What the bookmark reader needs of the character-set module, in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "read/bytes.h"
#include "read/error.h"

namespace qr::read::names {

// A name decoded with the single-byte table or the multi-byte set the MIBenum
// names; nothing when it names neither.
std::optional<Result<std::string>> decode_name_with_charset_tables(std::uint16_t mib_enum, ByteSpan name);

// Whether the document format defines this MIBenum.
bool is_format_charset(std::uint16_t mib_enum);

}  // namespace qr::read::names
