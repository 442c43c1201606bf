// Link keys: link target texts of the form "ext:" + document field, 0x01,
// page field [, 0x01, anchor field] that lead into another document, and the
// ordinals the writer gives their distinct (document, page, anchor) triples.
//
// No conversion makes such texts today: the converter resolves its own links,
// so the link items it hands the writer carry no target text. The ordinals
// here must agree with the numbering of the link-name records before anything
// produces "ext:" links.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace names {

// The kinds of target document, in the order their ordinals are given.
struct Numbered {
    std::uint64_t number = 0;
    auto operator<=>(const Numbered&) const = default;
};
struct Named {
    std::string_view name;
    auto operator<=>(const Named&) const = default;
};
// Any other type letter: every such document is the same one.
struct LocalFile {
    auto operator<=>(const LocalFile&) const = default;
};
using LinkDocument = std::variant<Numbered, Named, LocalFile>;

// The fields are views into the parsed text, which must outlive the key.
struct LinkKey {
    LinkDocument document;
    std::string_view page;
    std::string_view anchor;
    auto operator<=>(const LinkKey&) const = default;
};

// The key a target text spells, or none when it is an ordinary target.
std::optional<LinkKey> parse_link_key(std::string_view text);

// Triple -> ordinal, ordinals 0, 1, 2, ... without gaps. Holds views into the
// texts the keys were parsed from.
using OrdinalMap = std::map<LinkKey, std::uint32_t>;

// The ordinals of the distinct triples among `keys` (in link order):
// documents by kind (numbered, named, local) and then by first appearance,
// their pages by first appearance, a page's empty anchor first and its other
// anchors in the order of the last link that named each.
OrdinalMap build_index(std::span<const LinkKey> keys);

}  // namespace names
