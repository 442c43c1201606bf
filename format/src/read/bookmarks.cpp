/*
 * Reads the bookmark record and turns it into named text offsets. read_bookmarks checks the 00 08
 * head and splits the zero-separated name area into n names. It pairs each name with a big-endian
 * 32-bit offset stored after the area. decode_bookmark_names then decodes every name by the
 * document's text flags and MIBenum. bookmarks stores the outcome in the document on first use, an
 * error included, so later calls get the same result.
 */
#include "read/bookmarks.h"

#include "read/bookmark_charsets.h"
#include "read/cp1252.h"
#include "sys/utf8.h"

namespace qr::read::names {
namespace {

constexpr std::uint16_t kFlagUtf16 = 0x10;
constexpr std::uint16_t kFlagUtf8 = 0x08;

FormatError bad_record() { return FormatError::damaged("bookmark record"); }
FormatError short_record() { return FormatError::truncated("bookmark record"); }

// Each byte becomes the code point of the same value, written as UTF-8.
std::string latin1(ByteSpan bytes) {
    std::string out;
    for (std::uint8_t b : bytes) sys::utf8::append(out, b);
    return out;
}

Result<std::string> decode_name(ByteSpan name, std::uint16_t flags, std::uint16_t mib) {
    // Checked first, so a UTF-16 flag wins even when the UTF-8 flag is also set.
    if ((flags & kFlagUtf16) != 0 || mib == 1013) {
        return FormatError::unsupported("bookmark names of a UTF-16 document");
    }
    if (mib == 106 || (flags & kFlagUtf8) != 0) return sys::utf8::sanitize(name);
    if (auto decoded = decode_name_with_charset_tables(mib, name)) return *decoded;
    if (mib == 0 || mib == 3 || mib == 4 || mib == 2252) return cp1252::decode(name);
    if (is_format_charset(mib)) return FormatError::unsupported("bookmark names in this charset");
    // An unknown MIBenum falls back to one code point per byte rather than failing.
    return latin1(name);
}

}  // namespace

Result<std::vector<DocumentBookmark>> decode_bookmark_names(
    const std::vector<std::pair<ByteSpan, std::uint32_t>>& names, std::uint16_t text_flags, std::uint16_t mib_enum) {
    std::vector<DocumentBookmark> out;
    out.reserve(names.size());
    for (const auto& [bytes, offset] : names) {
        auto name = decode_name(bytes, text_flags, mib_enum);
        if (!name) return name.error();
        out.push_back(DocumentBookmark{std::move(name).value(), offset});
    }
    return out;
}

Result<std::vector<DocumentBookmark>> read_bookmarks(const doc::Document& doc) {
    // A PalmDoc text carries no bookmark record.
    if (doc.is_palmdoc()) return std::vector<DocumentBookmark>{};
    const auto rec = doc.record(doc.bookmark_record);
    if (!rec) return FormatError::damaged("bookmark record number");
    const ByteSpan b = *rec;
    if (b.size() < 2) return short_record();
    if (b[0] != 0x00 || b[1] != 0x08) return bad_record();
    if (b.size() < 8) return short_record();
    const std::uint32_t n = *u16_at(b, 4);
    const std::uint32_t m = *u16_at(b, 6);
    // The offsets follow the m-byte name area padded to an even length: m = 5 gives 8 + 5 + 1 =
    // 14.
    const std::uint64_t offsets_at = 8 + std::uint64_t(m) + (m & 1);
    if (offsets_at + 4 * std::uint64_t(n) > b.size()) return short_record();
    if (n == 0) return std::vector<DocumentBookmark>{};

    ByteSpan area = b.subspan(8, m);
    // Dropping the final terminator keeps it from yielding an empty extra name.
    if (!area.empty() && area.back() == 0x00) area = area.first(area.size() - 1);
    // Bounded by the record: 4n bytes of offsets were checked to be present.
    std::vector<std::pair<ByteSpan, std::uint32_t>> names;
    names.reserve(n);
    std::size_t start = 0;
    while (names.size() < n) {
        std::size_t end = start;
        while (end < area.size() && area[end] != 0x00) ++end;
        names.emplace_back(area.subspan(start, end - start),
                           *u32_at(b, static_cast<std::size_t>(offsets_at) + 4 * names.size()));
        // Fewer pieces than n leave the loop early and fail below, and pieces past the n-th are
        // ignored. For the area "ab\0cd" and n = 2 the names are ab and cd.
        if (end >= area.size()) break;  // the last piece
        start = end + 1;
    }
    if (names.size() < n) return bad_record();
    return decode_bookmark_names(names, doc.text_flags, doc.mib_enum);
}

const Result<std::vector<DocumentBookmark>>& bookmarks(const doc::Document& doc) {
    return doc.bookmarks.get([&] { return read_bookmarks(doc); });
}

}  // namespace qr::read::names
