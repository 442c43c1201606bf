// URLs as the converter holds them: byte strings cut at their delimiters, never
// decoded except where a file URL becomes a path; and the reading of local
// files that pages name (linked style sheets).
//
// All of it runs on the conversion's thread and keeps no state between calls.
#pragma once

#include "conv/failure.h"
#include "dom/error.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace conv::link {

inline constexpr std::uint32_t STATUS_URL_TOO_LONG = 0x800c0001u;   // 65536 bytes or more
inline constexpr std::uint32_t STATUS_NOT_FILE_URL = 0x800c000eu;   // no "file://" at the start
inline constexpr std::uint32_t STATUS_PATH_TOO_LONG = 0x800c0006u;  // a path over 259 bytes
inline constexpr std::uint32_t STATUS_KEY_TOO_LONG = 0x80000000u;   // a canonical form over 2048 bytes

// Scheme numbers; 0 is no scheme, or one not listed.
namespace scheme {
inline constexpr std::uint32_t None = 0, File = 5, Ftp = 6, Gopher = 7, Http = 8, Https = 9, Vazir = 10,
                               Javascript = 11, Mailto = 12, News = 13, Nntp = 14, Prospero = 15, Sms = 16, Tel = 17,
                               Telnet = 18, Wais = 19;
}  // namespace scheme

// Component numbers of a ParsedUrl.
namespace part {
inline constexpr std::size_t Scheme = 0, User = 1, Password = 2, Host = 3, Port = 4, Path = 5, Query = 6,
                             Fragment = 7;
}  // namespace part

// Where each of the eight components lies in the URL text. A component of
// length 0 is absent; its start is then 0 or where it would have begun.
struct ParsedUrl {
    std::array<std::uint16_t, 8> start{};
    std::array<std::uint16_t, 8> length{};

    std::string_view component(std::string_view text, std::size_t which) const {
        return text.substr(start[which], length[which]);
    }
    bool operator==(const ParsedUrl&) const = default;
};

// Splits a URL of fewer than 65536 bytes (else STATUS_URL_TOO_LONG).
std::variant<ParsedUrl, std::uint32_t> parse_url(std::string_view text);

// The number of the scheme that opens the text (letters compared without regard
// to ASCII case), scheme::None when there is none or it is not listed. Unlike
// parse_url it does not stop at '#'.
std::uint32_t scheme_id(std::string_view text);

// Appends components `first` to `last` of `text` to `out` with their
// delimiters: "//" always opens the authority, a user is written "user:pw@",
// and a lone password or port (first 2 or 4) is written bare.
void write_components(std::string& out, std::string_view text, const ParsedUrl& parts, std::size_t first,
                      std::size_t last);

// Cleans an href value in place, as browsers read one: white space around it
// dropped, line breaks cut out with the spaces before them, tabs dropped, '\'
// before any '?' read as '/'. Shrinks `buffer` to the new length and returns it.
std::size_t clean_href(std::string& buffer);

// ---- relative references ----

inline constexpr std::uint32_t STATUS_BASE_UNPARSED = 0x800c0003u;       // a base of 65536 bytes or more
inline constexpr std::uint32_t STATUS_REFERENCE_UNPARSED = 0x800c0005u;  // a reference of 65536 bytes or more
inline constexpr std::uint32_t STATUS_RESOLVED_TOO_LONG = 0x800c0006u;   // a result over kMaxUrl bytes

// Hrefs, resolved URLs and copied attribute values are at most this long.
inline constexpr std::size_t kMaxUrl = 2048;

struct ResolvedUrl {
    std::string text;
    ParsedUrl parts;
    bool operator==(const ResolvedUrl&) const = default;
};

// `reference` made absolute against `base`, "." and ".." segments removed; a
// ".." above the first segment stays as a leading "../", and an empty base
// path removes none. The result is sized before it is written, so one over
// kMaxUrl bytes fails (STATUS_RESOLVED_TOO_LONG) without being built.
std::variant<ResolvedUrl, std::uint32_t> resolve_relative_url(std::string_view base, std::string_view reference);

// ---- hrefs ----

// A link target: `text` starts with the page part (`page_length` bytes, 0 for
// the current page) and may hold a fragment at `fragment_start`.
struct HrefTarget {
    bool has_fragment = false;
    std::uint32_t fragment_start = 0;
    std::string text;
    std::uint32_t page_length = 0;
    std::uint32_t fragment_length = 0;
    std::int32_t external_document = -1;  // none

    std::string_view page_part() const { return std::string_view(text).substr(0, page_length); }
    std::string_view fragment() const {
        return has_fragment ? std::string_view(text).substr(fragment_start, fragment_length) : std::string_view{};
    }
    bool operator==(const HrefTarget&) const = default;
};

// A registered external document whose prefix begins a URL: where the rest
// of the URL starts, and the document's index.
struct ExternalMatch {
    std::size_t position = 0;
    std::uint32_t document = 0;
};
// The external documents' prefix match, as the registry answers it.
using ExternalPrefixes = std::function<std::optional<ExternalMatch>(std::string_view url)>;

// Refusal texts of rewrite_href.
inline constexpr std::string_view kLabelRewriteHref = "href rewrite";
inline constexpr std::string_view kTextExternalTooLong =
    "the rewrite of a matched value past the 0x800 bytes of its buffer";
inline constexpr std::string_view kTextNoBase = "an href on a page without a base URL to resolve it against";
inline constexpr std::string_view kTextResolutionFailed =
    "an href whose resolution failed: the resolved URL would pass 0x800 bytes";

// The raw value of an href (at most kMaxUrl bytes: callers refuse longer ones)
// cleaned and turned into a link target: into a registered external document
// when `externals` matches it, else resolved against `base`; a page part equal
// to `current_page` becomes the current page.
Result<HrefTarget> rewrite_href(std::string_view href, std::optional<std::string_view> base,
                                std::optional<std::string_view> current_page, const ExternalPrefixes* externals);

// The key form of a file URL: letters lowered (existing escapes too), '\' as
// '/', bytes that may not stand bare escaped in lower-case hexadecimal. Fails
// with STATUS_KEY_TOO_LONG past 2048 bytes.
std::variant<std::string, std::uint32_t> canonical_file_url(std::string_view text);

// The Windows-form path a "file://" URL names: percent escapes decoded, '/'
// written as '\', a host name after the slashes written "\\host". Fails with
// STATUS_NOT_FILE_URL or STATUS_PATH_TOO_LONG.
std::variant<std::string, std::uint32_t> file_url_to_path(std::string_view text);

// A file read whole is refused past this size: the converter's input limit.
inline constexpr std::uint64_t kMaxLinkedFileSize = std::uint64_t{64} << 20;

// The bytes of the local file a file URL names (possibly none: an empty file);
// nothing when the URL names no local regular file or it cannot be opened; a
// refusal when it opened but could not be read to its end (or is too large).
using LinkedSheet = std::variant<std::monostate, std::vector<std::uint8_t>, dom::HtmlError>;
LinkedSheet read_linked_sheet(std::string_view url);

// ---- the table-count warning ----

inline constexpr std::uint64_t kMaxTableInstances = 65536;  // what the document's reader program reads

// A converted page as the warning names it: where its text starts and the URL
// it came from (empty: none).
struct PageSource {
    std::uint32_t start = 0;
    std::string_view url;
};

// The warning text for a document of `instances` table instances, or nothing
// at kMaxTableInstances or fewer. `position` is where the first instance past
// the limit begins; the warning names the page that holds it and that page's
// file (a file URL as its local path).
std::optional<std::string> warn_table_count(std::span<const PageSource> pages, std::uint64_t instances,
                                            std::uint32_t position);

}  // namespace conv::link
