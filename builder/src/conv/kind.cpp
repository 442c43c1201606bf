/*
 * Tells what a URL points to without opening it. http and https URLs are Unconverted web
 * addresses. A file URL is turned into a path, and the last extension of that path is looked up in
 * kExtensions; the media type found there is then split and classified. Every other scheme, an
 * unparsable URL, a name without an extension and an unlisted extension give the default
 * ContentKind, which is Other with Family::None. family_name supplies the words a refusal shows
 * for a family.
 */
#include "conv/kind.h"

#include "conv/link.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace conv::kind {

namespace {

// One lower-case extension, without its dot, and the media type classify reads for it.
struct Row {
    std::string_view extension;
    std::string_view media_type;
};

// Sorted by extension.
constexpr Row kExtensions[] = {
    {"asf", "video/x-ms-asf"},
    {"avi", "video/avi"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"doc", "application/msword"},
    {"dot", "application/msword"},
    {"epub", "application/epub+zip"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ixl", "application/x-vazir-document-list"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"mov", "video/quicktime"},
    {"mp2", "video/mpeg"},
    {"mp2v", "video/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mpa", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpv2", "video/mpeg"},
    {"pct", "image/pict"},
    {"pdb", "application/x-pdb"},
    {"pdf", "application/pdf"},
    {"pic", "image/pict"},
    {"pict", "image/pict"},
    {"png", "image/png"},
    {"prc", "application/x-prc"},
    {"rtf", "application/rtf"},
    {"shtm", "text/html"},
    {"shtml", "text/html"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain"},
    {"vcf", "text/x-vcard"},
    {"vcs", "text/x-vcal"},
    {"xhtm", "application/xhtml+xml"},
    {"xhtml", "application/xhtml+xml"},
    {"xml", "text/xml"},
    {"xsl", "text/xml"},
    {"zip", "application/zip"},
};

// Starts at 1 so that each value equals the 1-based position number_in returns for the same name
// in kTypes; the switch in classify depends on the two keeping one order.
enum Type : std::uint8_t { Application = 1, Audio, ImageType, Message, Model, Multipart, TextType, Video };

constexpr std::string_view kTypes[] = {"application", "audio", "image", "message", "model", "multipart", "text", "video"};

// The subtypes classify can recognise. A subtype outside this list makes the whole media type
// Other, even under a known type, and many listed ones also lead to Other.
constexpr std::string_view kSubtypes[] = {
    "avi", "base64", "basic", "bmp", "css", "epub+zip", "gif", "html", "java", "jpeg", "macbinhex40", "mpeg",
    "msword", "octet-stream", "pdf", "pjpeg", "plain", "png", "postscript", "quicktime", "rdf+xml", "richtext",
    "rss+xml", "rtf", "sgml", "tiff", "wav", "x-aiff", "x-compressed", "x-dtbncx+xml", "x-emf",
    "x-gzip-compressed", "x-vazir-document", "x-vazir-document-list", "x-jg", "x-msdownload", "x-pdb", "x-png",
    "x-prc", "x-vcal", "x-vcalendar", "x-vcard", "x-wmf", "x-www-form-urlencoded", "x-xbitmap",
    "x-zip-compressed", "xhtml+xml", "xml", "zip",
};

// ASCII only: bytes outside A to Z, non-ASCII bytes included, come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The size test comes first, which both settles unequal lengths and keeps std::equal from reading
// past the end of b.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The 1-based number of a name in a list, nothing when it is missing.
template <std::size_t N>
std::optional<std::size_t> number_in(const std::string_view (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_ignoring_case(names[i], name)) return i + 1;
    return std::nullopt;
}

bool media_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Splits "type/subtype; parameters". Leading white space is skipped and the type runs to a space
// or '/'. Any run of spaces and slashes is then skipped, and the subtype runs to a space or ';',
// which drops the parameters. For "text/html; charset=utf-8" the type is "text" and the subtype
// "html", giving Html.
ContentKind classify(std::string_view media_type) {
    std::size_t i = 0;
    while (i < media_type.size() && media_space(media_type[i])) ++i;
    const std::size_t type_start = i;
    while (i < media_type.size() && !media_space(media_type[i]) && media_type[i] != '/') ++i;
    const std::string_view type_name = media_type.substr(type_start, i - type_start);
    while (i < media_type.size() && (media_space(media_type[i]) || media_type[i] == '/')) ++i;
    const std::size_t sub_start = i;
    while (i < media_type.size() && !media_space(media_type[i]) && media_type[i] != ';') ++i;
    const std::string_view sub_name = media_type.substr(sub_start, i - sub_start);

    // Both names must be listed; otherwise the result is Other.
    const auto type = number_in(kTypes, type_name);
    const auto sub = number_in(kSubtypes, sub_name);
    if (!type || !sub) return {};
    // s is the list's own spelling, so the exact comparisons below also hold for input in another
    // case: "IMAGE/PNG" ends as Unconverted with Family::Image.
    const std::string_view s = kSubtypes[*sub - 1];
    const auto unconverted = [](Family f) { return ContentKind{ContentKind::Unconverted, f}; };
    // Types without a case here, such as audio and video, fall to Other, so an "mpg" file gives
    // Other.
    switch (*type) {
    case TextType:
        if (s == "html") return {ContentKind::Html};
        if (s == "plain") return {ContentKind::Text};
        if (s == "xml" || s == "rdf+xml" || s == "rss+xml") return unconverted(Family::Xml);
        if (s == "x-vcal" || s == "x-vcalendar" || s == "x-vcard") return unconverted(Family::VCard);
        break;
    case Application:
        if (s == "xhtml+xml") return {ContentKind::Html};
        if (s == "xml" || s == "rdf+xml" || s == "rss+xml") return unconverted(Family::Xml);
        if (s == "x-pdb" || s == "x-prc") return unconverted(Family::PalmDatabase);
        break;
    case ImageType:
        if (s == "bmp" || s == "gif" || s == "jpeg" || s == "pjpeg" || s == "png" || s == "x-png")
            return unconverted(Family::Image);
        break;
    default: break;
    }
    return {};
}

}  // namespace

ContentKind kind_of(std::string_view url) {
    const std::uint32_t scheme = link::scheme_id(url);
    if (scheme == link::scheme::Http || scheme == link::scheme::Https)
        return {ContentKind::Unconverted, Family::WebAddress};
    // Any scheme other than file, and text with no scheme, is Other.
    if (scheme != link::scheme::File) return {};
    const auto parsed = link::parse_url(url);
    const auto* parts = std::get_if<link::ParsedUrl>(&parsed);
    if (!parts) return {};
    // A fragment is present exactly when its start, one past the '#', is not 0.
    const std::uint16_t fragment = parts->start[link::part::Fragment];
    const auto converted = link::file_url_to_path(fragment != 0 ? url.substr(0, fragment - 1u) : url);
    const auto* path = std::get_if<std::string>(&converted);
    if (!path) return {};

    std::size_t dot = std::string::npos;
    // Walks back from the end and stops at the first separator, so only the last name is searched
    // for a dot: "c:\dir.d\readme" has none, and "a.tar.gz" gives "gz".
    for (std::size_t i = path->size(); i-- > 0;) {
        const char c = (*path)[i];
        if (c == '/' || c == ':' || c == '\\') break;
        if (c == '.') {
            dot = i;
            break;
        }
    }
    // No dot, or a dot as the last character, gives Other; a name such as ".htm" still has the
    // extension "htm".
    if (dot == std::string::npos || dot + 1 == path->size()) return {};
    const std::string_view extension = std::string_view(*path).substr(dot + 1);
    // A linear, case-insensitive search of the table: "PAGE.HTML" matches "html".
    const auto row = std::find_if(std::begin(kExtensions), std::end(kExtensions),
                                  [&](const Row& r) { return same_ignoring_case(r.extension, extension); });
    if (row == std::end(kExtensions)) return {};
    return classify(row->media_type);
}

std::string_view family_name(Family family) {
    switch (family) {
    case Family::WebAddress: return "web address";
    case Family::Xml: return "XML document";
    case Family::VCard: return "vCard or vCalendar file";
    case Family::PalmDatabase: return "Palm database";
    case Family::Image: return "image";
    case Family::PalmDocText: return "PalmDoc text";
    case Family::VazirDocument: return "vAzir document";
    case Family::None: break;
    }
    return "unknown";
}

}  // namespace conv::kind
