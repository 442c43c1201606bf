/*
 * Routes a bookmark name to the charset module: a single-byte table for the MIBenum is tried
 * first, then a multi-byte set; any other MIBenum gets nothing back.
 */
#include "read/bookmark_charsets.h"

#include "read/charset.h"
#include "read/mbcs.h"

namespace qr::read::names {

std::optional<Result<std::string>> decode_name_with_charset_tables(std::uint16_t mib_enum, ByteSpan name) {
    if (auto table = charset::table_index(mib_enum)) return Result<std::string>(charset::decode_single_byte(*table, name));
    // Flags 0, so only the MIBenum picks the set.
    const TextCharset cs = charset::text_charset(0, mib_enum);
    if (cs.kind == TextCharset::MultiByte) return Result<std::string>(mbcs::decode_to_utf8(cs.index, name));
    return std::nullopt;
}

bool is_format_charset(std::uint16_t mib_enum) { return charset::is_format_charset(mib_enum); }

}  // namespace qr::read::names
