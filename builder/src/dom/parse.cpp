/*
 * Turns one page's bytes into its Dom, decoding first by a byte-order mark, and again by a
 * declared charset when the tokenizer reports STATUS_CHARSET_RESTART. A marked page is decoded to
 * 16-bit units and tokenized with unit width 1, while an unmarked one is tokenized as bytes. On
 * restart the declared charset chooses the decoding, and the second pass keeps some of the first
 * pass's flags but none of its tree.
 */
#include "dom/parse.h"

#include "dom/charset.h"

namespace dom {
namespace {

using namespace charset;

bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> prefix) {
    if (b.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (std::uint8_t p : prefix) {
        if (b[i++] != p) return false;
    }
    return true;
}

}  // namespace

Result<Dom> parse_html_page(std::span<const std::uint8_t> page) {
    // A byte-order mark decides the decoding at once.
    std::uint32_t mark = 0;
    std::size_t skip = 0;
    if (starts_with(page, {0xFE, 0xFF})) {
        mark = MIB_UTF16BE;
        skip = 2;
    } else if (starts_with(page, {0xFF, 0xFE})) {
        mark = MIB_UTF16LE;
        skip = 2;
    } else if (starts_with(page, {0xEF, 0xBB, 0xBF})) {
        mark = MIB_UTF8;
        skip = 3;
    }
    std::vector<std::uint8_t> units;
    if (mark != 0) {
        auto decoded = decode_to_utf16(mark, page.subspan(skip));
        if (!decoded) return decoded.error();
        units = std::move(decoded).value();
    }

    Dom first;
    if (mark != 0) first.declared_charset = mark;
    // The first pass looks for a declared charset and starts with none declared.
    first.flags = (first.flags | DOM_FLAG_DETECT_CHARSET) & ~DOM_FLAG_CHARSET_DECLARED;
    const Result<void> parsed = mark != 0 ? tokenize(units, 1, first) : tokenize(page, 0, first);
    if (parsed) {
        first.input_charset = mark;
        return first;
    }
    if (parsed.error().is_refusal() || parsed.error().status_code() != STATUS_CHARSET_RESTART) return parsed.error();

    // A charset was declared before body: decode the page by it and parse again.
    std::uint32_t declared = first.declared_charset.value_or(0);
    if (declared == MIB_UTF16) {
        // A bare UTF-16 declaration takes its byte order from the page's mark; a page without one
        // is read as windows-1252.
        declared = starts_with(page, {0xFE, 0xFF})   ? MIB_UTF16BE
                   : starts_with(page, {0xFF, 0xFE}) ? MIB_UTF16LE
                                                     : MIB_WINDOWS_1252;
    }
    // ISO-8859-1 pages decode as windows-1252, while declared_charset keeps the declared value.
    const std::uint32_t decoding = declared == MIB_ISO_8859_1 ? MIB_WINDOWS_1252 : declared;
    skip = 0;
    if (decoding == MIB_UTF8 && starts_with(page, {0xEF, 0xBB, 0xBF})) skip = 3;
    // Either 16-bit mark is skipped before a 16-bit decoding.
    if ((decoding == MIB_UTF16BE || decoding == MIB_UTF16LE) &&
        (starts_with(page, {0xFE, 0xFF}) || starts_with(page, {0xFF, 0xFE}))) {
        skip = 2;
    }
    auto decoded = decode_to_utf16(decoding, page.subspan(skip));
    if (!decoded) return decoded.error();

    // The detection, id and reserved flags of the first pass are not carried over.
    const std::uint32_t flags = first.flags & ~(DOM_FLAG_DETECT_CHARSET | DOM_FLAG_HAS_ID | DOM_FLAG_RESERVED);
    first = Dom();  // the first tree is dropped before the second is built
    Dom second;
    second.declared_charset = declared;
    second.flags = flags;
    if (auto e = tokenize(*decoded, 1, second); !e) return e.error();
    second.input_charset = mark != 0 ? mark : declared;
    return second;
}

}  // namespace dom
