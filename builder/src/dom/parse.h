// Parsing one HTML page into its Dom: byte-order mark and declared charset, the
// tokenizer, and the second pass over the decoded page after a declaration.
#pragma once

#include "dom/dom.h"

#include <cstdint>
#include <span>

namespace dom {

// Reads a page given as bytes (unit_width 0) or as 16-bit little-endian units
// (unit_width 1) into `dom`, which keeps what was built even on failure. Fails only
// on the charset restart, an inline repair it cannot follow, the node bound, and
// the refusals: a comment holding "saved from url=", a '<' ending raw or title
// text, an attribute value character of 0x200000 or more.
Result<void> tokenize(std::span<const std::uint8_t> input, std::uint32_t unit_width, Dom& dom);

// The tree of one page. A page that declares, before its body, a charset other than
// UTF-8 is refused, as is a UTF-16 page.
Result<Dom> parse_html_page(std::span<const std::uint8_t> page);

}  // namespace dom
