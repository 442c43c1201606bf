// What a URL points to, told from its scheme and the extension of its file name
// alone: never from the content, never from the file system.
#pragma once

#include <cstdint>
#include <string_view>

namespace conv::kind {

// The groups of formats this converter refuses. The driver tells the last two
// apart from other Palm databases by their header.
enum class Family : std::uint8_t {
    None,
    WebAddress,
    Xml,
    VCard,
    PalmDatabase,
    Image,
    PalmDocText,
    VazirDocument,
};

struct ContentKind {
    enum Value : std::uint8_t { Html = 0, Text = 1, Unconverted = 2, Other = 3 };
    Value value = Other;
    Family family = Family::None;  // only for Unconverted

    friend bool operator==(const ContentKind&, const ContentKind&) = default;
};

// The kind of a URL: web addresses are Unconverted, other schemes than file
// Other; a file URL by its extension's media type.
ContentKind kind_of(std::string_view url);

// A short name of a refused family, as the user reads it in a refusal.
std::string_view family_name(Family family);

}  // namespace conv::kind
