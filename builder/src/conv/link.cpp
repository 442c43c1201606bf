/*
 * Works on URLs by byte offsets. parse_url records where each part starts and how long it is
 * inside the original text, and put_components writes chosen parts back in URL syntax into either
 * a string or a Counter. resolve_relative_url runs the same writing steps twice, first counting
 * and then writing, and demands that the two agree. File URLs become backslash paths and canonical
 * lower-case keys. Hrefs are cleaned and rewritten, linked style sheets are read from disk, and a
 * table-count warning is formatted.
 */
#include "conv/link.h"

#include "sys/sys.h"
#include "conv/out/diagnostic.h"
#include "winpath/winpath.h"

#include <algorithm>
#include <iterator>

namespace conv::link {

namespace {

// Letters, digits, '+', '-' and '.'; a leading digit is not refused, so the run only has to end at
// ':'.
bool scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offsets are narrowed to 16 bits, which parse_url's refusal of texts of 65536 bytes or more keeps
// exact.
void set(ParsedUrl& u, std::size_t which, std::size_t from, std::size_t to) {
    u.start[which] = static_cast<std::uint16_t>(from);
    u.length[which] = static_cast<std::uint16_t>(to - from);
}

// The path and query of the body from `at` on.
void path_and_query(ParsedUrl& u, std::string_view body, std::size_t at) {
    // Only the first '?' splits, so later ones stay in the query. The query starts one past its
    // '?', which makes its start non-zero even when "a?" leaves it empty.
    const std::size_t q = body.find('?', at);
    if (q == std::string_view::npos) {
        set(u, part::Path, at, body.size());
        return;
    }
    set(u, part::Path, at, q);
    set(u, part::Query, q + 1, body.size());
}

void authority(ParsedUrl& u, std::string_view body, std::size_t from, std::size_t to) {
    // c1 is the first colon, c2 the last colon after it, and at the last '@'.
    std::size_t c1 = std::string_view::npos, c2 = std::string_view::npos, at = std::string_view::npos;
    for (std::size_t i = from; i < to; ++i) {
        if (body[i] == ':') {
            if (c1 == std::string_view::npos) c1 = i;
            else c2 = i;
        } else if (body[i] == '@') {
            at = i;
        }
    }
    constexpr auto none = std::string_view::npos;
    // With an '@', the user runs up to it, and a first colon before it separates the password. The
    // host then ends at the first colon after the '@', or else at the last colon when that follows
    // the '@'. For "u:p@h:80", c1 is 1, at is 3 and c2 is 5, giving user "u", password "p", host
    // "h" and port "80". For "u@h:1:2" the port is "1:2".
    if (at != none) {
        if (c1 != none && c1 < at) {
            set(u, part::User, from, c1);
            set(u, part::Password, c1 + 1, at);
        } else {
            set(u, part::User, from, at);
        }
        if (c1 != none && c1 > at) {
            set(u, part::Host, at + 1, c1);
            set(u, part::Port, c1 + 1, to);
        } else if (c2 != none && c2 > at) {
            set(u, part::Host, at + 1, c2);
            set(u, part::Port, c2 + 1, to);
        } else {
            set(u, part::Host, at + 1, to);
        }
    } else if (c1 != none) {
        set(u, part::Host, from, c1);
        set(u, part::Port, c1 + 1, to);
    } else {
        set(u, part::Host, from, to);
    }
}

void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Path bytes read leniently as UTF-8 (overlong forms taken, what cannot be
// read becomes '?') and written again; nothing when a value passes U+10FFFF,
// which no file name can hold.
std::optional<std::string> lenient_utf8(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        const auto lead = static_cast<unsigned char>(path[i]);
        std::size_t n = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) n = 1, value = lead;
        else if (lead >= 0xC0 && lead <= 0xDF) n = 2, value = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF) n = 3, value = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF7) n = 4, value = lead & 0x07;
        else if (lead >= 0xF8 && lead <= 0xFB) n = 5, value = lead & 0x03;
        else if (lead >= 0xFC && lead <= 0xFD) n = 6, value = lead & 0x01;
        // A sequence cut short by the end of the text is not whole. Neither is one whose lead byte
        // starts no sequence, that is 0x80 to 0xBF, 0xFE or 0xFF.
        bool whole = n != 0 && i + n <= path.size();
        for (std::size_t k = 1; whole && k < n; ++k) {
            const auto b = static_cast<unsigned char>(path[i + k]);
            if ((b & 0xC0) != 0x80) whole = false;
            value = value << 6 | (b & 0x3F);
        }
        // One '?' stands for one bad byte, and reading restarts at the next byte, so the rest of a
        // broken sequence is read again as leads. A value of 0, such as the overlong C0 80, also
        // becomes '?', which keeps NUL out of the name.
        if (!whole || value == 0) {
            out.push_back('?');
            ++i;
            continue;
        }
        // Only the five- and six-byte forms get here, or a four-byte one such as F4 90 80 80,
        // which gives 0x110000.
        if (value > 0x10FFFF) return std::nullopt;
        put_utf8(out, value);
        i += n;
    }
    return out;
}

}  // namespace

std::variant<ParsedUrl, std::uint32_t> parse_url(std::string_view text) {
    if (text.size() >= 0x10000) return STATUS_URL_TOO_LONG;
    ParsedUrl u;
    if (text.empty()) return u;
    std::string_view body = text;
    // The last '#' ends the body, so a '#' inside the fragment stays in it; the fragment's start,
    // one past the '#', is never 0.
    if (const std::size_t hash = text.rfind('#'); hash != std::string_view::npos) {
        set(u, part::Fragment, hash + 1, text.size());
        if (hash == 0) return u;
        body = text.substr(0, hash);
    }
    std::size_t at = 0;
    // A body starting with ':' has no scheme. Otherwise a run of scheme characters closed by ':'
    // is the scheme, so "c:/x" parses with scheme "c".
    if (body[0] != ':') {
        std::size_t i = 0;
        while (i < body.size() && scheme_char(body[i])) ++i;
        if (i < body.size() && body[i] == ':') {
            set(u, part::Scheme, 0, i);
            at = i + 1;
            // For "mailto:" with nothing after it, the path gets its start at the end and a length
            // of 0.
            if (at == body.size()) {
                u.start[part::Path] = static_cast<std::uint16_t>(at);
                return u;
            }
        }
    }
    if (body.size() - at > 2 && body[at] == '/' && body[at + 1] == '/') {
        const std::size_t from = at + 2;
        std::size_t to = body.find('/', from);
        if (to == std::string_view::npos) to = body.size();
        authority(u, body, from, to);
        at = to;
    }
    path_and_query(u, body, at);
    return u;
}

std::uint32_t scheme_id(std::string_view text) {
    struct Entry {
        std::string_view name;
        std::uint32_t id;
    };
    // Sorted by name for the halving search.
    static constexpr Entry kSchemes[] = {
        {"file", scheme::File},         {"ftp", scheme::Ftp},       {"gopher", scheme::Gopher},
        {"http", scheme::Http},         {"https", scheme::Https},   {"javascript", scheme::Javascript},
        {"mailto", scheme::Mailto},     {"news", scheme::News},     {"nntp", scheme::Nntp},
        {"prospero", scheme::Prospero}, {"sms", scheme::Sms},       {"tel", scheme::Tel},
        {"telnet", scheme::Telnet},     {"vazir", scheme::Vazir},   {"wais", scheme::Wais},
    };
    // The scheme is the run of scheme characters up to ':'; without that ':' the text has none. A
    // lower-case copy is searched because kSchemes is lower case: "HTTPS:x" finds https, and ":x"
    // searches for the empty name and finds nothing.
    std::size_t end = 0;
    while (end < text.size() && scheme_char(text[end])) ++end;
    if (end == text.size() || text[end] != ':') return scheme::None;
    std::string lowered(text.substr(0, end));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::size_t lo = 0, hi = std::size(kSchemes);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int order = lowered.compare(kSchemes[mid].name);
        if (order == 0) return kSchemes[mid].id;
        if (order < 0) hi = mid;
        else lo = mid + 1;
    }
    return scheme::None;
}

namespace {

// Counts what a writer would append, so that a result is sized before it is built.
struct Counter {
    std::size_t n = 0;
    Counter& operator+=(std::string_view s) {
        n += s.size();
        return *this;
    }
    Counter& operator+=(char) {
        ++n;
        return *this;
    }
};

template <class Out>
void put_components(Out& out, std::string_view text, const ParsedUrl& parts, std::size_t first, std::size_t last) {
    const auto piece = [&](std::size_t which) { return parts.component(text, which); };
    if (first == part::Password || first == part::Port) {
        out += piece(first);
        return;
    }
    if (first == part::Scheme) {
        if (!piece(part::Scheme).empty()) {
            out += piece(part::Scheme);
            out += ':';
        }
        if (last < part::Password) return;
        first = part::User;
    }
    if (first == part::User || first == part::Host) {
        out += "//";
        if (first == part::User && !piece(part::User).empty()) {
            out += piece(part::User);
            out += ':';
            out += piece(part::Password);
            out += '@';
        }
        out += piece(part::Host);
        if (!piece(part::Port).empty()) {
            out += ':';
            out += piece(part::Port);
        }
        if (last < part::Path) return;
        first = part::Path;
    }
    if (first == part::Path) {
        out += piece(part::Path);
        if (last < part::Query) return;
        first = part::Query;
    }
    if (first == part::Query) {
        // An empty query loses its '?', so "a?" is written as "a"; the fragment below is treated
        // the same way.
        if (!piece(part::Query).empty()) {
            out += '?';
            out += piece(part::Query);
        }
        if (last < part::Fragment) return;
        first = part::Fragment;
    }
    if (first == part::Fragment && !piece(part::Fragment).empty()) {
        out += '#';
        out += piece(part::Fragment);
    }
}

}  // namespace

void write_components(std::string& out, std::string_view text, const ParsedUrl& parts, std::size_t first,
                      std::size_t last) {
    put_components(out, text, parts, first, last);
}

// Cleans an href in place, and the write index never passes the read index. Leading white space
// and tabs are dropped, each CR or LF drops the spaces just before it and the white space after
// it, and backslashes before the first '?' become '/'. kept marks the end before any trailing
// spaces, w the end of all that was written. For " a\b \r\n c" the result is "a/bc".
std::size_t clean_href(std::string& buffer) {
    std::size_t w = 0, kept = 0;
    bool skipping = true, query_seen = false;
    // Only white space skipped at the very end cuts the spaces before a line break.
    bool ended_skipping = true;
    for (std::size_t r = 0; r < buffer.size(); ++r) {
        const char c = buffer[r];
        if (skipping) {
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
                ended_skipping = true;
                continue;
            }
            buffer[kept] = c;
            w = kept = kept + 1;
            skipping = false;
            ended_skipping = false;
            continue;
        }
        ended_skipping = false;
        if (c == '\t') continue;
        if (c == '\r' || c == '\n') {
            skipping = true;
            continue;
        }
        if (c == '\\' && !query_seen) {
            buffer[w++] = '/';
        } else {
            if (c == '?') query_seen = true;
            buffer[w++] = c;
            // A space is written, but kept stays behind it, so a following line break can cut it.
            if (c == ' ') continue;
        }
        kept = w;
    }
    // Trailing spaces go only when the text ends in skipped white space after a line break; "a  "
    // keeps both of its spaces.
    buffer.resize(ended_skipping ? kept : w);
    return buffer.size();
}

std::variant<std::string, std::uint32_t> canonical_file_url(std::string_view text) {
    static constexpr std::size_t kLimit = 2048;
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kEscaped = " \"#$&+,:;<=>?@[]^`{|}";
    std::string out;
    out.reserve(std::min(text.size(), kLimit));
    for (const char raw : text) {
        if (out.size() >= kLimit) return STATUS_KEY_TOO_LONG;
        char c = raw;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        else if (c == '\\') c = '/';
        const auto byte = static_cast<unsigned char>(c);
        const bool escape = out.size() >= 7 && c != '/' && c != '%' &&
                            (byte >= 0x80 || byte < 0x20 || byte == 0x7F || kEscaped.find(c) != std::string_view::npos);
        if (!escape) {
            out.push_back(c);
            continue;
        }
        // An escape needs three bytes of room under the limit.
        if (out.size() > kLimit - 3) return STATUS_KEY_TOO_LONG;
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    return out;
}

std::variant<std::string, std::uint32_t> file_url_to_path(std::string_view text) {
    static constexpr std::string_view kPrefix = "file://";
    if (text.size() < kPrefix.size()) return STATUS_NOT_FILE_URL;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != kPrefix[i]) return STATUS_NOT_FILE_URL;
    }
    std::string_view rest = text.substr(kPrefix.size());
    std::string path;
    if (!rest.empty()) {
        if (rest[0] == '/') rest.remove_prefix(1);
        else path = "\\\\";
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 && hex_digit(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(c == '/' ? '\\' : c);
        }
    }
    if (path.size() > 259) return STATUS_PATH_TOO_LONG;
    return path;
}

namespace {

// True when every part has length 0; starts are not looked at.
bool all_empty(const ParsedUrl& u) {
    return std::all_of(u.length.begin(), u.length.end(), [](std::uint16_t n) { return n == 0; });
}

// The segment of `dir` that ends at `end` (just after its '/'): its start.
std::size_t previous_segment(std::string_view dir, std::size_t end) {
    const std::size_t slash = end >= 2 ? dir.rfind('/', end - 2) : std::string_view::npos;
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Visits, right to left, the segments of `dir` kept under the pending ".."
// count, which carries over to the next directory part.
template <class Visit>
void copy_segments(std::string_view dir, std::size_t& pending, Visit&& keep) {
    // Working right to left lets each "../" cancel the nearest segment to its left: "a/b/../"
    // keeps only "a/".
    std::size_t end = dir.size();
    while (end > 0) {
        const std::size_t start = previous_segment(dir, end);
        const std::string_view segment = dir.substr(start, end - start);
        end = start;
        if (segment == "./") continue;
        if (segment == "../") ++pending;
        else if (pending > 0) --pending;
        else keep(segment);
    }
}

// A relative path R against a non-empty base path B: the lead, the pending
// ".." that climb above the first segment, the kept segments and the last one.
struct MergePlan {
    std::string_view lead;
    std::string_view ref_dir;
    std::string_view base_dir;
    std::string_view last;
    std::size_t first_pending = 0;  // ".." of a final "..", before any segment
    std::size_t pending = 0;        // still pending after both directory parts
    std::size_t kept = 0;           // bytes of the kept segments
    std::size_t size() const { return lead.size() + 3 * pending + kept + last.size(); }
};

// The base's leading '/' is set aside as lead, and its last segment, the file name, is dropped. A
// reference ending in "." or ".." has no last segment, and a final ".." counts as one pending
// climb. For "../img/x.png" against "/doc/sub/p.htm", "img/" is kept, "../" cancels "sub/" and
// "doc/" is kept. The size is 1 + 8 + 5 = 14, for "/doc/img/x.png".
MergePlan merge_paths(std::string_view r, std::string_view b) {
    MergePlan m;
    if (!b.empty() && b[0] == '/') {
        m.lead = b.substr(0, 1);
        b.remove_prefix(1);
    }
    if (r == "." || r.ends_with("/.")) {
        m.ref_dir = r.substr(0, r.size() - 1);
    } else if (r == ".." || r.ends_with("/..")) {
        m.ref_dir = r.substr(0, r.size() - 2);
        m.first_pending = 1;
    } else {
        const std::size_t slash = r.rfind('/');
        const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
        m.ref_dir = r.substr(0, cut);
        m.last = r.substr(cut);
    }
    const std::size_t slash = b.rfind('/');
    m.base_dir = slash == std::string_view::npos ? std::string_view{} : b.substr(0, slash + 1);
    m.pending = m.first_pending;
    const auto count = [&](std::string_view segment) { m.kept += segment.size(); };
    copy_segments(m.ref_dir, m.pending, count);
    copy_segments(m.base_dir, m.pending, count);
    return m;
}

// The merged path written right to left into its exact room.
void put_merged(std::string& out, const MergePlan& m) {
    const std::size_t from = out.size();
    out.resize(from + m.size());
    std::size_t at = out.size();
    const auto put = [&](std::string_view piece) {
        at -= piece.size();
        std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(m.last);
    std::size_t pending = m.first_pending;
    copy_segments(m.ref_dir, pending, put);
    copy_segments(m.base_dir, pending, put);
    while (at > from + m.lead.size()) put("../");
    put(m.lead);
}

void put_merged(Counter& out, const MergePlan& m) { out.n += m.size(); }

// The resolution's output for a reference without scheme against a base with
// some component: the same steps count and write.
template <class Out>
void put_resolved(Out& out, std::string_view base, const ParsedUrl& b, std::string_view ref, const ParsedUrl& r) {
    if (all_empty(r)) {
        put_components(out, base, b, part::Scheme, part::Query);
        return;
    }
    put_components(out, base, b, part::Scheme, part::Scheme);
    if (r.length[part::Host] != 0) {
        put_components(out, ref, r, part::User, part::Fragment);
        return;
    }
    put_components(out, base, b, part::User, part::Port);
    const std::string_view path = r.component(ref, part::Path);
    if (path.empty()) {
        put_components(out, base, b, part::Path, part::Path);
        if (r.length[part::Query] != 0) {
            put_components(out, ref, r, part::Query, part::Fragment);
        } else {
            put_components(out, base, b, part::Query, part::Query);
            put_components(out, ref, r, part::Fragment, part::Fragment);
        }
    } else if (path[0] == '/') {
        put_components(out, ref, r, part::Path, part::Fragment);
    } else {
        const std::string_view base_path = b.component(base, part::Path);
        if (base_path.empty()) {
            // No base directory to climb: the reference's path stands as written.
            out += '/';
            out += path;
        } else {
            put_merged(out, merge_paths(path, base_path));
        }
        put_components(out, ref, r, part::Query, part::Fragment);
    }
}

}  // namespace

std::variant<ResolvedUrl, std::uint32_t> resolve_relative_url(std::string_view base, std::string_view reference) {
    const auto parsed_base = parse_url(base);
    const auto* b = std::get_if<ParsedUrl>(&parsed_base);
    if (!b) return STATUS_BASE_UNPARSED;
    const auto parsed_ref = parse_url(reference);
    const auto* r = std::get_if<ParsedUrl>(&parsed_ref);
    if (!r) return STATUS_REFERENCE_UNPARSED;
    // A reference with its own scheme, or a base with no parts at all, is returned unchanged,
    // checked only against kMaxUrl.
    if (r->length[part::Scheme] != 0 || all_empty(*b)) {
        if (reference.size() > kMaxUrl) return STATUS_RESOLVED_TOO_LONG;
        return ResolvedUrl{std::string(reference), *r};
    }
    // The first pass counts, so the limit is checked before anything is allocated and the string
    // is reserved once. Both passes run the same code, so a different size is a program error.
    Counter size;
    put_resolved(size, base, *b, reference, *r);
    if (size.n > kMaxUrl) return STATUS_RESOLVED_TOO_LONG;
    ResolvedUrl out;
    out.text.reserve(size.n);
    put_resolved(out.text, base, *b, reference, *r);
    if (out.text.size() != size.n) throw store::ProgramError("a resolved URL other than its counted size");
    // The parts are taken again from the written text, since offsets into base and reference do
    // not apply to it.
    out.parts = std::get<ParsedUrl>(parse_url(out.text));
    return out;
}

Result<HrefTarget> rewrite_href(std::string_view href, std::optional<std::string_view> base,
                                std::optional<std::string_view> current_page, const ExternalPrefixes* externals) {
    // Cleans the href, then tries the external prefixes unless the href is empty or only a
    // fragment; a hit becomes an external document target. Without a hit a base is required, even
    // for a fragment-only href. A fragment-only href is kept as it is, and anything else is
    // resolved against the base, with page_length marking the text before the '#'.
    std::string cleaned(href);
    clean_href(cleaned);
    HrefTarget out;
    if (externals && *externals && !cleaned.empty() && cleaned[0] != '#') {
        if (const auto hit = (*externals)(cleaned)) {
            const std::string_view rest = std::string_view(cleaned).substr(std::min(hit->position, cleaned.size()));
            const auto parsed = parse_url(rest);
            const auto* u = std::get_if<ParsedUrl>(&parsed);
            if (!u) return refuse(kLabelRewriteHref, kTextExternalTooLong);
            // Only the path is lowered: the query and fragment keep their case. A '#' is always
            // appended, even with an empty fragment, and page_length covers the whole text.
            std::string text(u->component(rest, part::Path));
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            put_components(text, rest, *u, part::Query, part::Query);
            text += '#';
            text += u->component(rest, part::Fragment);
            if (text.size() > kMaxUrl) return refuse(kLabelRewriteHref, kTextExternalTooLong);
            out.page_length = static_cast<std::uint32_t>(text.size());
            out.text = std::move(text);
            out.external_document = static_cast<std::int32_t>(hit->document);
            return out;
        }
    }
    if (!base) return refuse(kLabelRewriteHref, kTextNoBase);
    if (cleaned.empty()) return out;
    if (cleaned[0] == '#') {
        out.has_fragment = true;
        out.fragment_start = 1;
        out.fragment_length = static_cast<std::uint32_t>(cleaned.size() - 1);
        out.text = std::move(cleaned);
        return out;
    }
    auto resolved = resolve_relative_url(*base, cleaned);
    auto* r = std::get_if<ResolvedUrl>(&resolved);
    if (!r) return refuse(kLabelRewriteHref, kTextResolutionFailed);
    out.text = std::move(r->text);
    out.page_length = static_cast<std::uint32_t>(out.text.size());
    if (r->parts.length[part::Fragment] != 0) {
        out.has_fragment = true;
        out.fragment_start = r->parts.start[part::Fragment];
        out.fragment_length = r->parts.length[part::Fragment];
        // A fragment's start is one past its '#', so this length ends before the '#'.
        out.page_length = out.fragment_start - 1;
    }
    // A link to the current page keeps only its fragment, which a page length of 0 marks.
    if (current_page && out.page_part() == *current_page) out.page_length = 0;
    return out;
}

LinkedSheet read_linked_sheet(std::string_view url) {
    // Reads the file a style sheet URL names. The query is cut, the URL made into a path, the path
    // put into native form and then into lenient UTF-8. A non-file URL, any step that fails, a
    // missing file or one that is not a regular file gives monostate, so the sheet is left out. A
    // file that is too large or that fails while being read is refused.
    const auto parsed = parse_url(url);
    const auto* u = std::get_if<ParsedUrl>(&parsed);
    if (!u) return std::monostate{};
    // What follows '?' is no part of a file's name; a fragment without a query stays.
    if (u->start[part::Query] != 0) url = url.substr(0, u->start[part::Query] - 1u);
    const auto windows_path = file_url_to_path(url);
    const auto* path = std::get_if<std::string>(&windows_path);
    if (!path) return std::monostate{};
    const auto native = winpath::to_native(*path);
    if (!native) return std::monostate{};
    const auto name = lenient_utf8(*native);
    if (!name) return std::monostate{};
    auto read = sys::read_file(*name, kMaxLinkedFileSize);
    if (read.ok()) return std::move(read.bytes);
    switch (read.failure->kind) {
    case sys::ReadError::Open:
    case sys::ReadError::NotRegular: return std::monostate{};
    case sys::ReadError::TooLarge:
    case sys::ReadError::Io: break;
    }
    return dom::HtmlError::refusal("linked sheet", "a style sheet that was opened but is not readable to its end");
}

namespace {

// A file URL as its path, when it names one; any other URL as it stands.
std::string file_field(std::string_view url) {
    const auto parsed = parse_url(url);
    const auto* u = std::get_if<ParsedUrl>(&parsed);
    if (!u || scheme_id(url) != scheme::File) return std::string(url);
    const auto windows_path = file_url_to_path(url);
    const auto* path = std::get_if<std::string>(&windows_path);
    if (!path) return std::string(url);
    // A drive or host path has no local form; the user still reads it best as written.
    auto native = winpath::to_native(*path);
    return native ? std::move(*native) : *path;
}

}  // namespace

std::optional<std::string> warn_table_count(std::span<const PageSource> pages, std::uint64_t instances,
                                            std::uint32_t position) {
    // Returns nothing up to kMaxTableInstances. The page is the last one, by index, whose start is
    // at or before position, or the first page when there is none. Its 1-based number is always a
    // field, and the file field is added only when that page exists and has a URL.
    if (instances <= kMaxTableInstances) return std::nullopt;
    std::size_t page = 0;
    for (std::size_t i = pages.size(); i-- > 0;) {
        if (pages[i].start <= position) {
            page = i;
            break;
        }
    }
    const std::string message = "the document has " + std::to_string(instances) + " table instances, more than the " +
                                std::to_string(kMaxTableInstances) + " vAzir.exe reads";
    const std::string number = std::to_string(page + 1);
    const std::string fix = "split the document with 'quorvin-builder init', or use fewer tables";
    std::vector<out::Field> fields{{"page", number}};
    std::string file;
    if (page < pages.size() && !pages[page].url.empty()) {
        file = file_field(pages[page].url);
        fields.push_back({"file", file});
    }
    fields.push_back({"fix", fix});
    return out::format_diagnostic("warning", message, fields);
}

}  // namespace conv::link
