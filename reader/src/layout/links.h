// Where the links of a page lead: a place in this document, a page of another document found
// beside it, or an outside address; their one-line descriptions; exported page paths resolved to
// text offsets. Reads the document and the file system only; nothing here follows a link.
#pragma once

#include "read/doc.h"
#include "read/link_names.h"
#include "read/page.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace layout {

struct LinkTarget {
    struct InDocument {
        std::uint32_t offset = 0;  // text offset in this document
        friend bool operator==(const InDocument&, const InDocument&) = default;
    };
    // A web, mail or telephone address, percent-escaped. Only classified here: it reaches the
    // desktop through link following's own checks.
    struct ExternalAddress {
        std::string address;
        friend bool operator==(const ExternalAddress&, const ExternalAddress&) = default;
    };
    // A page (and anchor) of another document, named without its extension.
    struct OtherDocument {
        std::string document;  // UTF-8
        std::string page;      // bytes, as the document stores them
        std::string anchor;    // bytes, possibly empty
        friend bool operator==(const OtherDocument&, const OtherDocument&) = default;
    };
    struct Unresolved {
        friend bool operator==(const Unresolved&, const Unresolved&) = default;
    };
    std::variant<InDocument, ExternalAddress, OtherDocument, Unresolved> what;
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The start of the home page: record 0's home-page field (counted from 1; 0, past the last
// page or a record 0 too short to hold it mean the first page); PalmDoc texts have none. 0
// without page starts.
std::uint32_t home_page_offset(const qr::read::doc::Document& doc);

// What a stored link destination leads to; `special` (the link has a special target: a menu, a
// clickable image, an embedded object) makes it unresolved.
LinkTarget classify_target(const qr::read::names::LinkRef& target, bool special);

// The one-line French description of a link: its tooltip, and the notice when it cannot be
// followed. `special` is the link's special target, when it has one.
std::string link_status_text(const qr::read::doc::Document& doc, const qr::read::page::PageLink& link,
                             const qr::read::page::SpecialTarget* special = nullptr);

// A page name in the byte form the converter stores exported names in: ASCII letters lower-cased,
// "\" read as "/", other bytes outside the unreserved set escaped as %xx, except inside the
// first 7 bytes of a name that starts with a scheme ("http:", "mailto:").
std::string normalise_exported_name(std::string_view name);

struct ExportedPosition {
    std::uint32_t offset = 0;
    std::optional<std::string> warning;  // French, when the anchor or the page was not found
    friend bool operator==(const ExportedPosition&, const ExportedPosition&) = default;
};

// The text offset of an exported page path with an anchor (possibly empty): the anchor's, else
// the page's with a warning, else the home page's with a warning unless the path is empty.
ExportedPosition resolve_exported_path(const qr::read::doc::Document& doc, std::string_view path,
                                       std::string_view anchor);

// The document file "{name}.pdb" in `directory`: as written, else the first entry in the
// folder's own order whose name matches it in lower case. Only regular files (or links to them)
// count; names that could leave the folder ("", ".", "..", "/", ":", "\", NUL) find nothing.
std::optional<std::filesystem::path> find_sibling_document(const std::filesystem::path& directory,
                                                           std::string_view name);

}  // namespace layout
