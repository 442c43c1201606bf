// UTF-8 for the reader's decoders: the program's one codec (sys/utf8.h) under
// the names the reader's modules use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sys/utf8.h"

namespace qr::read::utf8 {

// Appends the UTF-8 form of a code point; values past U+10FFFF and surrogates
// become U+FFFD so the output is always valid UTF-8.
using sys::utf8::append;

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
inline std::u32string decode_lossy(std::span<const std::uint8_t> bytes) { return sys::utf8::decode(bytes); }

// The same bytes as valid UTF-8 text, each maximal invalid subpart replaced by U+FFFD.
inline std::string sanitize(std::span<const std::uint8_t> bytes) { return sys::utf8::sanitize(bytes); }

}  // namespace qr::read::utf8
