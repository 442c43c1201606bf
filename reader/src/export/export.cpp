#include "export/export.h"

#include "layout/paragraph_runs.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace export_ {

namespace {

namespace page = qr::read::page;
using layout::EncodingClass;
using sys::utf8::is_continuation;

constexpr std::uint64_t MAX_POSITION = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view BULLET = "\u2022 ";
constexpr std::string_view IMAGE = "[image]";
constexpr std::string_view REPLACEMENT = "\uFFFD";

bool is_bullet(const page::Element& el) { return std::holds_alternative<page::ListMarker::Bullet>(el.marker.what); }

// Control characters never reach the clipboard; TAB is kept. Line feeds come from the structure only.
bool dropped(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }

// The leads the block scan lets through: two-byte characters (from C3 never a control, always
// well-formed with a continuation) and three-byte ones from U+1000 but the surrogates (ED).
bool three_byte_lead(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xE1 && b <= 0xEF && b != 0xED;
}
bool lead(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0xC2 && b <= 0xDF) || three_byte_lead(c);
}

// The 32-byte blocks that copy unchanged are found a block at a time; the rest goes a character at
// a time.
constexpr std::size_t BLOCK = 32;

#if defined(__x86_64__)
// A block is plain when it holds only printable ASCII, TAB and two-byte characters from U+00A0,
// each lead followed by its continuation (at least A0 after C2: below are the C1 controls). The
// vectors are the block and the block one byte earlier; a byte set in the result breaks the rule.
__m128i two_byte_leads16(__m128i x) {
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(0xC2)));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(0x1D)), d);
}

__m128i irregular16(__m128i v, __m128i earlier) {
    // As signed bytes, everything from 0x80 up is below the space too.
    const __m128i below_space =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    const __m128i stops = _mm_or_si128(below_space, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    const __m128i continuations = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i leads = two_byte_leads16(v);
    const __m128i c1 = _mm_and_si128(_mm_cmpeq_epi8(earlier, _mm_set1_epi8(static_cast<char>(0xC2))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0))));
    return _mm_or_si128(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(continuations, leads), stops), c1),
                        _mm_xor_si128(continuations, two_byte_leads16(earlier)));
}

__m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

std::size_t plain_blocks_sse2(const char* s, std::size_t pos, std::size_t size) {
    for (; pos + BLOCK <= size; pos += BLOCK) {
        const __m128i a = load16(s + pos), b = load16(s + pos + 16);
        const __m128i earlier = pos == 0 ? _mm_slli_si128(a, 1) : load16(s + pos - 1);
        if (_mm_movemask_epi8(_mm_or_si128(irregular16(a, earlier), irregular16(b, load16(s + pos + 15)))) != 0) break;
    }
    return pos;
}

#define QR_AVX2 __attribute__((target("avx2")))

QR_AVX2 __m256i load32(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// Bytes in [low, low + span].
QR_AVX2 __m256i in_range32(__m256i x, unsigned char low, char span) {
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(low)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
}

// With three-byte characters from U+1000 as well: leads C2–EF but E0 (overlong from 80) and ED
// (surrogates from A0), which stop it.
QR_AVX2 std::size_t plain_blocks_avx2(const char* s, std::size_t pos, std::size_t size) {
    const std::size_t start = pos;
    for (; pos + BLOCK <= size; pos += BLOCK) {
        const __m256i v = load32(s + pos);
        // The bytes one and two earlier. Before the first block, at a character's start, zeros:
        // what came before leads nothing into it.
        __m256i one, two;
        if (pos == start) {
            const __m256i low = _mm256_permute2x128_si256(v, v, 0x08);
            one = _mm256_alignr_epi8(v, low, 15);
            two = _mm256_alignr_epi8(v, low, 14);
        } else {
            one = load32(s + pos - 1);
            two = load32(s + pos - 2);
        }
        // As signed bytes after adding 1, controls, DEL and everything from 0x80 up fall below 0x21.
        const __m256i stops =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_add_epi8(v, _mm256_set1_epi8(1))));
        const __m256i continuations = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v);
        const __m256i odd_leads = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE0))),
                                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xED))));
        const __m256i leads = in_range32(v, 0xC2, 0x2D);
        const __m256i wanted = _mm256_or_si256(in_range32(one, 0xC2, 0x2D), in_range32(two, 0xE0, 0x0F));
        const __m256i c1 = _mm256_and_si256(_mm256_cmpeq_epi8(one, _mm256_set1_epi8(static_cast<char>(0xC2))),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), v));
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(continuations, leads), stops), odd_leads),
            _mm256_or_si256(c1, _mm256_xor_si256(continuations, wanted)));
        if (!_mm256_testz_si256(bad, bad)) break;
    }
    return pos;
}

#undef QR_AVX2

// The start of the first block from `pos` that is not plain, or of the last one shorter than a block.
std::size_t plain_blocks(const char* s, std::size_t pos, std::size_t size) {
    static const auto scan = __builtin_cpu_supports("avx2") ? plain_blocks_avx2 : plain_blocks_sse2;
    return scan(s, pos, size);
}

// Where the printable ASCII that starts at `pos` ends: at the first control, DEL, TAB or byte of a
// longer character, or at `size`.
std::size_t printable_end(const char* s, std::size_t pos, std::size_t size) {
    // Sixteen at a time.
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    const auto stops = [&](const char* at) {
        const __m128i v = load16(at);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del))));
    };
    for (; pos + 16 <= size; pos += 16) {
        if (const unsigned m = stops(s + pos); m != 0) return pos + static_cast<std::size_t>(std::countr_zero(m));
    }
    if (pos < size && size >= 16) {
        // The last sixteen bytes again, without those already passed.
        const unsigned m = stops(s + size - 16) >> (pos - (size - 16));
        return m != 0 ? pos + static_cast<std::size_t>(std::countr_zero(m)) : size;
    }
    while (pos < size && static_cast<unsigned char>(s[pos]) >= 0x20 && static_cast<unsigned char>(s[pos]) < 0x7F) ++pos;
    return pos;
}
#else
std::size_t plain_blocks(const char*, std::size_t pos, std::size_t) { return pos; }

std::size_t printable_end(const char* s, std::size_t pos, std::size_t size) {
    while (pos < size && static_cast<unsigned char>(s[pos]) >= 0x20 && static_cast<unsigned char>(s[pos]) < 0x7F) ++pos;
    return pos;
}
#endif

// Copies whole stretches at once: only C0 controls, DEL, the C1 range (lead byte C2) and ill-formed
// bytes change on the way.
void append_filtered(std::string& out, std::string_view text) {
    const char* s = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0, pos = 0;
    while (pos < size) {
        const std::size_t q = plain_blocks(s, pos, size);
        // A character that ends the plain blocks has its continuations still to be seen.
        if (q > pos) pos = lead(s[q - 1]) ? q - 1 : three_byte_lead(s[q - 2]) ? q - 2 : q;
        // Character by character through the block that stopped them, or to the end.
        const std::size_t limit = std::min(size, q + BLOCK);
        while ((pos = printable_end(s, pos, limit)) < limit) {
            const auto b = static_cast<unsigned char>(s[pos]);
            if (b == '\t') {
                ++pos;
                continue;
            }
            // Most letters past ASCII: two bytes from U+00C0 and three from U+1000, never controls
            // nor surrogates (ED) nor overlong (E0).
            if (b >= 0xC3 && b <= 0xDF && pos + 1 < size && is_continuation(s[pos + 1])) {
                pos += 2;
                continue;
            }
            if (three_byte_lead(s[pos]) && pos + 2 < size && is_continuation(s[pos + 1]) &&
                is_continuation(s[pos + 2])) {
                pos += 3;
                continue;
            }
            const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
            if (d.valid && !dropped(d.c)) {
                pos += d.size;
                continue;
            }
            out.append(text.substr(kept, pos - kept));
            if (!d.valid) out.append(REPLACEMENT);
            pos += d.size;
            kept = pos;
        }
    }
    out.append(text.substr(kept));
}

// The first min(slots, contents) cells are the table's.
std::size_t cell_count(const page::Container& c) { return std::min(c.table.cells.size(), c.cells.size()); }

// Cells first..last as lines or TAB-separated rows, each flattened to one line; `text_of` builds a
// cell's text from its elements.
template <class CellText>
void append_cells(std::string& out, const page::Container& c, std::size_t first, std::size_t last,
                  const CellText& text_of) {
    std::string cell;
    for (std::size_t i = first; i <= last; ++i) {
        if (i > first) out += c.table.cells[i].row == c.table.cells[i - 1].row ? '\t' : '\n';
        cell.clear();
        for (const page::Element& el : c.cells[i]) text_of(cell, el);
        append_cell_text(out, cell);
    }
}

TextExtent unite(TextExtent a, TextExtent b) {
    if (!b.present) return a;
    if (!a.present) return b;
    return {true, std::min(a.first, b.first), std::max(a.last, b.last)};
}

// The end of the positions an element still holds for a range start: a paragraph without text
// still counts its first position.
std::uint64_t open_end(TextExtent e) { return std::max<std::uint64_t>(std::uint64_t{e.first} + 1, e.last); }

bool meets(TextExtent e, std::uint32_t from, std::uint32_t to) {
    return e.present && to > e.first && from < open_end(e);
}

// The units an ASCII character takes where every one takes as many; none for a multi-byte set,
// whose codes (and stored lengths) differ.
std::optional<std::uint64_t> ascii_width(EncodingClass enc) {
    switch (enc.kind) {
        case EncodingClass::UTF8:
        case EncodingClass::SINGLE_BYTE: return 1;
        case EncodingClass::UTF16: return 2;
        case EncodingClass::FIXED_WIDTH: return enc.param;
        default: return std::nullopt;
    }
}

// The units a well-formed two- or three-byte character below U+10000 takes where that depends only
// on its size: none for a multi-byte set.
std::optional<std::uint64_t> bmp_width(EncodingClass enc, std::uint64_t size) {
    if (enc.kind == EncodingClass::UTF8) return size;
    return ascii_width(enc);
}

bool ascii8(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return (w & 0x8080808080808080ull) == 0;
}

void paragraph_range_text(std::string& out, const page::Element& el, std::uint32_t from, std::uint32_t to,
                          EncodingClass encoding) {
    if (is_bullet(el) && from <= el.text_start) out += BULLET;
    const auto in_range = [&](std::uint64_t p) { return from <= p && p < to; };
    std::uint32_t cursor = el.text_start;
    auto exception = el.byte_exceptions.begin();
    for (const page::Run& run : el.runs) {
        const auto* t = std::get_if<page::TextRun>(&run);
        if (!t) {
            if (in_range(cursor)) out += std::holds_alternative<page::ImageRun>(run) ? IMAGE : std::string_view("\n");
            continue;
        }
        const EncodingClass enc =
            encoding.kind == EncodingClass::UNDETERMINED ? EncodingClass{layout::guessed_mode(*t), 0} : encoding;
        const std::optional<std::uint64_t> ascii = ascii_width(enc);
        const std::optional<std::uint64_t> two = bmp_width(enc, 2), three = bmp_width(enc, 3);
        const std::string_view text = t->text;
        // The characters that start inside [from, to) are the bytes [first, pos): found by walking
        // the positions, then copied at once.
        std::optional<std::size_t> first;
        std::uint64_t p = t->start;
        std::size_t pos = 0;
        while (pos < text.size() && p < to) {
            const std::uint64_t bound = first ? to : from;
            if (!first && p >= from) {
                first = pos;
                continue;
            }
            // Eight ASCII characters at once while none of them reaches the next bound.
            if (ascii && pos + 8 <= text.size() && p + 7 * *ascii < bound && ascii8(text.data() + pos)) {
                p = std::min(MAX_POSITION, p + 8 * *ascii);
                pos += 8;
                continue;
            }
            // Well-formed two- and three-byte characters without decoding them; E0 and ED, whose
            // second bytes are narrower, are decoded.
            const auto b = static_cast<unsigned char>(text[pos]);
            if (two && b >= 0xC2 && b <= 0xDF && pos + 1 < text.size() && is_continuation(text[pos + 1])) {
                p = std::min(MAX_POSITION, p + *two);
                pos += 2;
                continue;
            }
            if (three && three_byte_lead(text[pos]) && pos + 2 < text.size() && is_continuation(text[pos + 1]) &&
                is_continuation(text[pos + 2])) {
                p = std::min(MAX_POSITION, p + *three);
                pos += 3;
                continue;
            }
            const sys::utf8::Decoded d = sys::utf8::decode_at(text, pos);
            std::uint64_t width;
            // A character stored at another length than its code in the set has says so itself.
            while (exception != el.byte_exceptions.end() && exception->offset < p) ++exception;
            if (enc.kind == EncodingClass::MULTI_BYTE && exception != el.byte_exceptions.end() &&
                exception->offset == p) {
                width = exception->length;
            } else {
                width = layout::count_chars(enc.kind, enc.param, text.substr(pos, d.size));
            }
            p = std::min(MAX_POSITION, p + width);
            pos += d.size;
        }
        if (first) append_filtered(out, text.substr(*first, pos - *first));
        cursor = t->end;
    }
}

void range_text_of(std::string& out, const page::Element& el, TextExtent e, std::uint32_t from, std::uint32_t to,
                   EncodingClass encoding) {
    if (!meets(e, from, to)) return;
    if (from <= e.first && to >= e.last) {
        element_text(out, el);
        return;
    }
    if (!el.is_container()) {
        paragraph_range_text(out, el, from, to, encoding);
        if (to > e.last) out += '\n';
        return;
    }
    if (!el.container) return;
    const page::Container& c = *el.container;
    for (const page::Element& child : c.caption) element_range_text(out, child, from, to, encoding);
    std::optional<std::size_t> first_marked;
    std::size_t last_marked = 0;
    for (std::size_t i = 0; i < cell_count(c); ++i) {
        if (!meets(elements_extent(c.cells[i]), from, to)) continue;
        if (!first_marked) first_marked = i;
        last_marked = i;
    }
    if (!first_marked) return;
    append_cells(out, c, *first_marked, last_marked, [&](std::string& cell, const page::Element& inner) {
        element_range_text(cell, inner, from, to, encoding);
    });
    out += '\n';
}

}  // namespace

void element_text(std::string& out, const page::Element& el) {
    if (el.is_container()) {
        if (el.container) {
            const page::Container& c = *el.container;
            for (const page::Element& child : c.caption) element_text(out, child);
            if (const std::size_t n = cell_count(c); n > 0) append_cells(out, c, 0, n - 1, element_text);
        }
    } else {
        if (is_bullet(el)) out += BULLET;
        for (const page::Run& run : el.runs) {
            if (const auto* t = std::get_if<page::TextRun>(&run)) {
                append_filtered(out, t->text);
            } else if (std::holds_alternative<page::ImageRun>(run)) {
                out += IMAGE;
            } else {
                out += '\n';
            }
        }
    }
    out += '\n';
}

namespace {

// Walks every element of the list.
std::string range_text_walk(std::span<const page::Element> elements, std::uint32_t from, std::uint32_t to,
                            EncodingClass encoding) {
    // A paragraph that starts at or past `to` is outside the range whatever its end: that end is
    // read only when a container without paragraphs next to it asks.
    struct Known {
        TextExtent extent;
        bool end_read = true;
    };
    std::vector<Known> known;
    known.reserve(elements.size());
    // The text bytes of the paragraphs in the range, for one allocation of the result.
    std::size_t bytes = 0;
    for (const page::Element& el : elements) {
        if (el.is_container()) {
            known.push_back({element_extent(el)});
            continue;
        }
        Known& k = known.emplace_back();
        k.extent.present = true;
        k.extent.first = k.extent.last = el.text_start;
        if (el.text_start >= to) {
            k.end_read = false;
            continue;
        }
        // As element_extent, with the paragraph's text bytes on the way.
        bool any = false;
        std::size_t text_bytes = 1;
        for (const page::Run& run : el.runs) {
            if (const auto* t = std::get_if<page::TextRun>(&run)) {
                k.extent.last = any ? std::max(k.extent.last, t->end) : t->end;
                any = true;
                text_bytes += t->text.size();
            }
        }
        if (meets(k.extent, from, to)) bytes += text_bytes;
    }
    const auto extent = [&](std::size_t i) -> const TextExtent& {
        if (!known[i].end_read) known[i] = {element_extent(elements[i])};
        return known[i].extent;
    };
    // The nearest following element with an extent, found when a container without one asks.
    std::size_t next = 0;
    const auto next_present = [&](std::size_t i) {
        if (next <= i) {
            next = i + 1;
            while (next < elements.size() && !known[next].extent.present) ++next;
        }
        return next;
    };

    const auto within = [&](std::uint32_t p) { return from <= p && p <= to; };
    std::string out;
    out.reserve(bytes);
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (known[i].extent.present) {
            if (meets(known[i].extent, from, to)) range_text_of(out, elements[i], known[i].extent, from, to, encoding);
            previous = i;
            continue;
        }
        // A container without paragraphs goes whole when its neighbours with text lie in the range.
        const std::size_t n = next_present(i);
        const bool p_in = previous && within(extent(*previous).last);
        const bool take = n < elements.size() ? within(known[n].extent.first) && (!previous || p_in) : p_in;
        if (take) element_text(out, elements[i]);
    }
    return out;
}

bool present(const page::Element& el) { return !el.is_container() || element_extent(el).present; }

// The elements the walk can take from, for elements in text order (each extent within the
// element's [text_start, text_end], those spans in order and apart): from the last element with an
// extent before the first that reaches past `from` (it decides the containers without text that
// follow it), to the first with an extent that starts past `to` (it decides those before it).
std::span<const page::Element> candidates(std::span<const page::Element> elements, std::uint32_t from,
                                          std::uint32_t to) {
    // An extent may start at the element's text_end and then holds one position past it.
    const auto reaches = std::partition_point(elements.begin(), elements.end(),
                                              [&](const page::Element& el) { return el.text_end < from; });
    auto first = reaches;
    while (first != elements.begin() && !present(*(first - 1))) --first;
    if (first != elements.begin()) --first;
    auto last = std::partition_point(reaches, elements.end(),
                                     [&](const page::Element& el) { return el.text_start <= to; });
    while (last != elements.end() && !present(*last)) ++last;
    if (last != elements.end()) ++last;
    return {first, last};
}

}  // namespace

std::string range_text(std::span<const page::Element> elements, std::uint32_t from, std::uint32_t to,
                       EncodingClass encoding) {
    return range_text_walk(elements, from, to, encoding);
}

std::string range_text(const page::Page& page, std::uint32_t from, std::uint32_t to, EncodingClass encoding) {
    if (!page.in_order || from >= to) return range_text_walk(page.elements, from, to, encoding);
    return range_text_walk(candidates(page.elements, from, to), from, to, encoding);
}

void element_range_text(std::string& out, const page::Element& el, std::uint32_t from, std::uint32_t to,
                        EncodingClass encoding) {
    range_text_of(out, el, element_extent(el), from, to, encoding);
}

void append_cell_text(std::string& out, std::string_view text) {
    bool first = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\t\n", start), text.size());
        const std::string_view piece = sys::trim_white_space(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!first) out += ' ';
            out.append(piece);
            first = false;
        }
        start = end + 1;
    }
}

TextExtent element_extent(const page::Element& el) {
    if (el.is_container()) {
        if (!el.container) return {};
        const page::Container& c = *el.container;
        TextExtent acc = elements_extent(c.caption);
        for (std::size_t i = 0; i < cell_count(c); ++i) acc = unite(acc, elements_extent(c.cells[i]));
        return acc;
    }
    std::optional<std::uint32_t> last;
    for (const page::Run& run : el.runs) {
        if (const auto* t = std::get_if<page::TextRun>(&run)) last = std::max(last.value_or(0), t->end);
    }
    return {true, el.text_start, last.value_or(el.text_start)};
}

TextExtent elements_extent(std::span<const page::Element> elements) {
    TextExtent acc;
    for (const page::Element& el : elements) acc = node_extent(acc, el);
    return acc;
}

TextExtent node_extent(TextExtent acc, const page::Element& el) { return unite(acc, element_extent(el)); }

}  // namespace export_
