// The rows of the link table (section 5): links whose target the conversion
// recorded as text, resolved to an anchor's value or to a link key's
// ordinal, followed by the links the cells step resolved itself.
#pragma once

#include "names/link_keys.h"
#include "zuvu/tables.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zuvu {

inline constexpr std::uint32_t kExternalLink = 0x40000000;

struct LinkItem {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::string target;  // UTF-8
};

// The document's anchor names and their values.
using NameContext = std::map<std::string, std::uint32_t, std::less<>>;

// First the items that resolve, in item order (a link key to kExternalLink +
// its ordinal, any other target, without its leading '#', through the name
// context), then `resolved` unchanged. Items that resolve to nothing are left
// out; an empty map or context resolves nothing.
std::vector<Triple> link_rows(std::span<const LinkItem> items, std::span<const Triple> resolved,
                              const NameContext& names, const names::OrdinalMap& ordinals);

}  // namespace zuvu
