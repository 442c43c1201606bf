/*
 * Encodes a UTF-8 search text into the document's own character set, folds case in place, and
 * finds hits in a buffer that grows block by block. set_pattern encodes through the per-charset
 * byte iterators or encoders and then calls fold_case. append_block applies the same fold to each
 * new block, so pattern and text compare byte for byte. feed_block also records boundary offsets
 * from section 4 and from the second group record's tables. find_hit scans with memmem up to
 * settled_end and skips hits that start inside a character or span a boundary. Multi-byte text
 * keeps marks and walked in SearchBuffers, shared between blocks and find_hit, while the fold
 * tables are built once per process in function statics.
 */
#include "read/search.h"

#include "read/cp1252.h"
#include "read/doc.h"
#include "read/mbcs.h"
#include "read/sections.h"
#include "sys/unicode.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qr::read::search {

namespace {

bool is_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The character of a byte in windows-1252 or a single-byte table, 0 when it has none.
std::uint32_t single_byte_code(TextCharset charset, std::uint8_t b) {
    if (charset.kind == TextCharset::SingleByte) return charset::single_byte_char(charset.index, b);
    return cp1252::to_unicode(b);
}

// The byte of a character in windows-1252 or a single-byte table.
std::optional<std::uint8_t> single_byte_of(TextCharset charset, std::uint32_t c) {
    // Every charset kind other than a single-byte table is looked up as windows-1252; set_pattern
    // and the constructor reach this for the Windows1252 kind.
    if (charset.kind != TextCharset::SingleByte) return charset::windows_1252_byte(c);
    // A zero character is refused before the scan, so table entries of 0, which are bytes with no
    // character, never match it.
    if (c == 0) return std::nullopt;
    const auto& table = charset::single_byte_tables(charset.index);
    // Linear scan over all 256 entries; when several bytes map to c, the lowest one is taken.
    for (unsigned b = 0; b < 256; ++b) {
        if (table[b] == c) return static_cast<std::uint8_t>(b);
    }
    return std::nullopt;
}

// Gives the pending bytes of the current character, then encodes the next one with `encode`.
template <class Encode>
PatternByte next_byte(PatternIterator& it, Encode encode) {
    // A new character is encoded only once every pending byte of the previous one has been handed
    // out; pending_at and pending_count carry that across calls.
    if (it.pending_at >= it.pending_count) {
        if (it.pos >= it.text.size()) return {PatternByte::End, 0};
        // next_utf8 advances pos past the character; encode returns how many bytes it wrote into
        // pending, and 0 when the set has no code for it.
        it.pending_count = encode(charset::next_utf8(it.text, it.pos), it.pending);
        it.pending_at = 0;
        // pos is already past the character that has no code; set_pattern stops on NoCode and
        // discards the pattern.
        if (it.pending_count == 0) return {PatternByte::NoCode, 0};
    }
    return {PatternByte::Byte, it.pending[it.pending_at++]};
}

std::uint8_t utf16_units(std::uint32_t c, bool big_endian, std::array<std::uint8_t, 4>& out) {
    // put writes one 16-bit unit at out[at], with the high byte first when big_endian.
    auto put = [&out, big_endian](std::size_t at, std::uint16_t u) {
        out[at] = static_cast<std::uint8_t>(big_endian ? u >> 8 : u);
        out[at + 1] = static_cast<std::uint8_t>(big_endian ? u : u >> 8);
    };
    if (c < 0x10000) {
        put(0, static_cast<std::uint16_t>(c));
        return 2;
    }
    // Characters above U+FFFF become a surrogate pair. Example: U+1F600 less 0x10000 is 0xF600,
    // which gives units 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
    c -= 0x10000;
    put(0, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
    put(2, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    return 4;
}

// Folds the two-byte character whose lead is at `lead`, when the byte after it continues it.
void fold_pair(std::uint8_t* bytes, std::size_t lead, const std::array<std::uint16_t, 2048>& table) {
    const std::uint8_t l = bytes[lead], c = bytes[lead + 1];
    // Only a lead C2..DF followed by a continuation 80..BF is a two-byte character; anything else
    // is left alone.
    if (l < 0xC2 || l > 0xDF || c < 0x80 || c > 0xBF) return;
    // The index is the decoded code point. Example: C4 80 gives (4 << 6) | 0 = 0x100, and its
    // entry 0x101 re-encodes as C4 81.
    const std::uint16_t f = table[(l & 0x1Fu) << 6 | (c & 0x3Fu)];
    // A 0 entry means the character has no fold within two-byte UTF-8, so the byte length never
    // changes here.
    if (f != 0) {
        bytes[lead] = static_cast<std::uint8_t>(0xC0 | (f >> 6));
        bytes[lead + 1] = static_cast<std::uint8_t>(0x80 | (f & 0x3F));
    }
}

// Each byte's fold depends only on it and the byte before as they came, and folding keeps leads
// and continuation bytes what they were. So the text goes chunk by chunk, each byte beside a copy
// of the byte before it (no byte reads one written before it), in a plain map the compiler
// vectorises: ASCII letters, and U+00C0..U+00DE but U+00D7, whose second byte folds by adding
// 0x20 (the fold table's test holds it to that). Only a chunk holding leads from C4 on (C0..C2
// never fold) is walked again for them, through the table.
__attribute__((always_inline)) inline void fold_utf8_chunks(std::uint8_t* bytes, std::size_t end, std::size_t start) {
    const auto& table = fold_table();
    constexpr std::size_t CHUNK = 512;
    std::uint8_t before[CHUNK];
    for (std::size_t at = start; at < end; at += CHUNK) {
        const std::size_t n = std::min(CHUNK, end - at);
        // before[0] is the byte ahead of the chunk, or 0 at the buffer's start, and 0 matches no
        // lead. A lead left at the end of the previous chunk or block is therefore seen with its
        // continuation here, even when it lies before start.
        before[0] = at > 0 ? bytes[at - 1] : 0;
        // n is at least 1 because at < end. The copy is taken before the map writes, so each byte
        // is judged by its predecessor as it came.
        std::memcpy(before + 1, bytes + at, n - 1);
        std::uint8_t leads = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint8_t b = bytes[at + j], p = before[j];
            // Unsigned wrap turns each range test into one compare: b - 'A' < 26 holds only for
            // 'A'..'Z'.
            const bool ascii = static_cast<std::uint8_t>(b - 'A') < 26;
            // After lead C3, continuation bytes 80..9E are U+00C0..U+00DE, with 0x97 left out.
            // Example: C3 89 becomes C3 A9.
            const bool latin1 = p == 0xC3 && static_cast<std::uint8_t>(b - 0x80) < 0x1F && b != 0x97;
            bytes[at + j] = static_cast<std::uint8_t>(b + ((ascii || latin1) ? 0x20 : 0));
            // Records whether any byte follows a lead C4..DF. The map above changes neither such
            // leads nor continuation bytes after them, so the second pass sees them as they came.
            leads |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(p - 0xC4) < 0x1C ? 1 : 0);
        }
        if (leads == 0) continue;
        for (std::size_t j = 0; j < n; ++j) {
            // The lead sits at at + j - 1, which is at - 1 for j = 0; before[0] can only be a lead
            // when at > 0, so the index never drops below 0.
            if (static_cast<std::uint8_t>(before[j] - 0xC4) < 0x1C) fold_pair(bytes, at + j - 1, table);
        }
    }
}

// The folded form of every UTF-16 unit: a surrogate, and a unit whose lower case is
// not one other unit, stay as they are. Built once: asking for each unit's lower
// case as the text goes by costs more than the search.
const std::array<std::uint16_t, 0x10000>& utf16_fold_table() {
    // The table lives on the heap, where its 65536 two-byte entries take 128 KiB. The lambda runs
    // once on first use, under the language's rules for static initialisation.
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::uint16_t, 0x10000>>();
        for (std::uint32_t u = 0; u < 0x10000; ++u) {
            std::uint32_t l = is_surrogate(u) ? u : lower_case(u);
            // A lower case outside the BMP or inside the surrogate range cannot be one unit, so
            // the unit keeps itself.
            if (l > 0xFFFF || is_surrogate(l)) l = u;
            (*t)[u] = static_cast<std::uint16_t>(l);
        }
        return t;
    }();
    return *table;
}

// The map as the machine's plain vectors and, where the processor has them, as AVX2's twice as
// wide ones. Chosen once per process.
void fold_utf8_plain(std::uint8_t* bytes, std::size_t end, std::size_t start) { fold_utf8_chunks(bytes, end, start); }

#if defined(__x86_64__)
// The body is the same as the plain version, but it is compiled for AVX2 so the compiler may use
// wider vectors.
__attribute__((target("avx2"))) void fold_utf8_avx2(std::uint8_t* bytes, std::size_t end, std::size_t start) {
    fold_utf8_chunks(bytes, end, start);
}

void fold_utf8(std::uint8_t* bytes, std::size_t end, std::size_t start) {
    // The processor is queried once per process; later calls only read the flag.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        fold_utf8_avx2(bytes, end, start);
    } else {
        fold_utf8_plain(bytes, end, start);
    }
}
#else
void fold_utf8(std::uint8_t* bytes, std::size_t end, std::size_t start) { fold_utf8_plain(bytes, end, start); }
#endif

void fold_utf16(std::uint8_t* bytes, std::size_t end, std::size_t start, bool big_endian) {
    const auto& table = utf16_fold_table();
    // hi and lo are the offsets of a unit's high and low byte: 0 and 1 for big-endian, 1 and 0 for
    // little-endian.
    const std::size_t hi = big_endian ? 0 : 1, lo = 1 - hi;
    // Steps over whole units from start, leaving a lone last byte to the next call, which
    // append_block starts one byte earlier. Example: little-endian 41 00 reads as 0x0041 and is
    // written back as 61 00.
    for (std::size_t i = start; i + 1 < end; i += 2) {
        const std::uint32_t u = std::uint32_t(bytes[i + hi]) << 8 | bytes[i + lo];
        const std::uint32_t l = table[u];
        if (l != u) {
            bytes[i + hi] = static_cast<std::uint8_t>(l >> 8);
            bytes[i + lo] = static_cast<std::uint8_t>(l);
        }
    }
}

}  // namespace

PatternByte next_single_byte(PatternIterator& it, TextCharset charset) {
    // Gives one byte per character, or 0 so that next_byte reports NoCode.
    return next_byte(it, [charset](std::uint32_t c, std::array<std::uint8_t, 4>& out) -> std::uint8_t {
        auto b = single_byte_of(charset, c);
        if (!b) return 0;
        out[0] = *b;
        return 1;
    });
}

PatternByte next_utf16be_byte(PatternIterator& it) {
    return next_byte(it, [](std::uint32_t c, std::array<std::uint8_t, 4>& out) { return utf16_units(c, true, out); });
}

PatternByte next_utf16le_byte(PatternIterator& it) {
    return next_byte(it, [](std::uint32_t c, std::array<std::uint8_t, 4>& out) { return utf16_units(c, false, out); });
}

std::uint32_t lower_case(std::uint32_t c) {
    // Below U+00C0 only ASCII A..Z fold, by adding 0x20; U+0080..U+00BF stay as they are.
    if (c < 0xC0) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    return sys::simple_lower_case(c);
}

const std::array<std::uint16_t, 2048>& fold_table() {
    static const std::array<std::uint16_t, 2048> table = [] {
        std::array<std::uint16_t, 2048> t{};
        // Entries below 0xC0 stay 0, which matches fold_pair's rule that leads C0..C2 never fold.
        for (std::uint32_t c = 0xC0; c < 0x800; ++c) {
            const std::uint32_t l = lower_case(c);
            // The lower case must also be a two-byte UTF-8 character, U+0080..U+07FF, so that
            // folding in place keeps the byte length.
            if (l != c && l >= 0x80 && l <= 0x7FF) t[c] = static_cast<std::uint16_t>(l);
        }
        return t;
    }();
    return table;
}

std::size_t match_multibyte(bool fold, std::uint8_t set, std::uint8_t* bytes, std::size_t end, std::size_t start,
                            std::uint8_t* marks) {
    std::size_t pos = start;
    while (pos < end) {
        const std::uint8_t b = bytes[pos];
        if (b < 0x80) {  // ASCII is one byte and itself in every set
            if (marks) marks[pos] = 1;
            if (fold && b >= 'A' && b <= 'Z') bytes[pos] = static_cast<std::uint8_t>(b + 0x20);
            ++pos;
            continue;
        }
        const mbcs::Decoded d = mbcs::decode_char(set, std::span<const std::uint8_t>(bytes + pos, end - pos));
        // used 0 stops the walk, and pos then names the first byte not walked. append_block stores
        // that in walked and resumes from there once more bytes arrive.
        if (d.used == 0) break;
        if (marks) marks[pos] = 1;
        // A decoded code point of 0 is not folded.
        if (fold && d.code_point != 0) {
            const std::uint32_t l = lower_case(d.code_point);
            if (l != d.code_point) {
                const auto code = mbcs::encode_char(set, l);
                // The fold is written only when its encoding has the same length, so offsets into
                // the buffer never shift; otherwise the character stays as it came.
                if (code && code->length == d.used) std::memcpy(bytes + pos, code->bytes.data(), d.used);
            }
        }
        pos += d.used;
    }
    return pos;
}

Searcher::Searcher(TextCharset charset, bool case_insensitive) : charset_(charset), fold_(case_insensitive) {
    // The map starts as identity, so every byte the loop below does not fold maps to itself. For
    // charsets other than single-byte ones, the whole map stays identity.
    for (unsigned b = 0; b < 256; ++b) fold_bytes_[b] = static_cast<std::uint8_t>(b);
    if (charset.kind != TextCharset::Windows1252 && charset.kind != TextCharset::SingleByte) return;
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint32_t c = single_byte_code(charset, static_cast<std::uint8_t>(b));
        // Bytes with no character are skipped.
        if (c == 0) continue;
        const std::uint32_t l = lower_case(c);
        if (l == c) continue;
        // A lower case with no byte in this set leaves the byte unfolded.
        if (auto lb = single_byte_of(charset, l)) fold_bytes_[b] = *lb;
    }
}

std::uint32_t Searcher::char_width() const {
    return charset_.kind == TextCharset::Utf16Be || charset_.kind == TextCharset::Utf16Le ? 2 : 1;
}

Searcher::PatternStatus Searcher::set_pattern(std::string_view utf8) {
    pattern_.clear();
    PatternIterator it(utf8);
    // take pulls bytes until End. It stops early on NoCode, or when one more byte would take the
    // pattern past kMaxPattern.
    auto take = [this, &it](auto next) {
        for (;;) {
            const PatternByte p = next(it);
            if (p.status == PatternByte::End) return PatternStatus::Ok;
            if (p.status == PatternByte::NoCode) return PatternStatus::NoCode;
            if (pattern_.size() >= kMaxPattern) return PatternStatus::TooLong;
            pattern_.push_back(p.byte);
        }
    };
    PatternStatus status = PatternStatus::Ok;
    switch (charset_.kind) {
    case TextCharset::Windows1252:
    case TextCharset::SingleByte:
        status = take([this](PatternIterator& i) { return next_single_byte(i, charset_); });
        break;
    case TextCharset::Utf16Be: status = take(next_utf16be_byte); break;
    case TextCharset::Utf16Le: status = take(next_utf16le_byte); break;
    case TextCharset::Utf8:
        if (utf8.size() > kMaxPattern) {
            status = PatternStatus::TooLong;
        } else {
            // UTF-8 text is already in the document's encoding and is copied whole.
            pattern_.assign(utf8.begin(), utf8.end());
        }
        break;
    case TextCharset::MultiByte: {
        std::size_t pos = 0;
        // Each character is encoded whole; when its bytes would take the pattern past kMaxPattern,
        // the status becomes TooLong.
        while (pos < utf8.size() && status == PatternStatus::Ok) {
            const auto code = mbcs::encode_char(charset_.index, charset::next_utf8(utf8, pos));
            if (!code) {
                status = PatternStatus::NoCode;
            } else if (pattern_.size() + code->length > kMaxPattern) {
                status = PatternStatus::TooLong;
            } else {
                pattern_.insert(pattern_.end(), code->bytes.begin(), code->bytes.begin() + code->length);
            }
        }
        break;
    }
    }
    // A failed pattern is left empty, so find_hit finds nothing with it.
    if (status != PatternStatus::Ok) {
        pattern_.clear();
        return status;
    }
    // The pattern is folded by the same rules as the text, so text that is equal after folding
    // gives equal bytes.
    fold_case(pattern_.data(), pattern_.size(), 0);
    return status;
}

void Searcher::fold_case(std::uint8_t* bytes, std::size_t end, std::size_t start) const {
    // Case-sensitive searches and empty ranges are left untouched.
    if (!fold_ || start >= end) return;
    switch (charset_.kind) {
    case TextCharset::Utf8: fold_utf8(bytes, end, start); break;
    case TextCharset::Utf16Be: fold_utf16(bytes, end, start, true); break;
    case TextCharset::Utf16Le: fold_utf16(bytes, end, start, false); break;
    // Folds without marks; the returned stop position is not needed here.
    case TextCharset::MultiByte: match_multibyte(true, charset_.index, bytes, end, start, nullptr); break;
    case TextCharset::Windows1252:
    case TextCharset::SingleByte:
        // Each byte goes through the byte-to-byte map built by the constructor.
        for (std::size_t i = start; i < end; ++i) bytes[i] = fold_bytes_[bytes[i]];
        break;
    }
}

void Searcher::append_block(SearchBuffers& buffers, std::span<const std::uint8_t> block) const {
    const std::size_t old = buffers.bytes.size();
    buffers.bytes.insert(buffers.bytes.end(), block.begin(), block.end());
    const std::size_t end = buffers.bytes.size();
    if (charset_.kind == TextCharset::MultiByte) {
        // marks grows with bytes and its new entries are 0, so only character starts that have
        // been walked carry a 1.
        buffers.marks.resize(end, 0);
        // The walk resumes at walked, not at the old size, so a character cut by the previous
        // block's end is decoded, marked and folded once its rest arrives.
        buffers.walked = match_multibyte(fold_, charset_.index, buffers.bytes.data(), end, buffers.walked,
                                         buffers.marks.data());
        return;
    }
    std::size_t start = old;
    // Example: with offset 0 and 5 bytes already held, start 5 is odd, so folding begins at 4 and
    // takes unit 4..5 whole. At index 0 with an odd offset, the first byte is skipped.
    if (char_width() == 2) {
        // Units start at even text offsets; a unit cut by the last block's end is folded now.
        if ((buffers.offset + start) % 2 != 0) start = start > 0 ? start - 1 : 1;
    }
    // fold_utf8 reads the byte before start, so a two-byte character whose lead ended the previous
    // block is folded now.
    fold_case(buffers.bytes.data(), end, start);
}

Result<void> Searcher::feed_block(const doc::Document& document, SearchBuffers& buffers,
                                  std::span<const std::uint8_t> block) const {
    // This is the text offset of the block's first byte: buffers.offset belongs to bytes[0], and
    // the block follows every byte already held.
    const std::uint64_t start = std::uint64_t(buffers.offset) + buffers.bytes.size();
    append_block(buffers, block);
    // The block's text range [e, g), clamped to 32 bits.
    const auto e = static_cast<std::uint32_t>(std::min<std::uint64_t>(start, 0xFFFFFFFF));
    const auto g = static_cast<std::uint32_t>(std::min<std::uint64_t>(start + block.size(), 0xFFFFFFFF));
    // An empty range, or a PalmDoc document, adds no boundaries.
    if (e >= g || document.is_palmdoc()) return {};

    std::vector<std::uint32_t> found;
    auto inside = [e, g](std::uint64_t v) { return v >= e && v < g; };
    // Characters that stand for inline objects.
    auto objects = tables::section_table(document, 4, e, g);
    if (!objects) return objects.error();
    for (const tables::TableRow& row : objects->rows) {
        // Section 4 rows whose key falls in this block become boundaries.
        if (inside(row.key)) found.push_back(row.key);
    }
    // The first and last characters of table texts, every nesting depth.
    const std::uint32_t width = char_width();
    // Only the second group record is read. When the document lacks it or it failed, only object
    // characters count.
    const auto& groups = tables::read_section_directory(document).second_group;
    if (groups && groups->ok()) {
        const std::size_t count = groups->value().groups.size();
        for (std::size_t j = 0; j < count; ++j) {
            auto rows = tables::group_table(document, tables::WhichGroupRecord::Second, static_cast<std::uint32_t>(j), e, g);
            if (!rows) return rows.error();
            for (const tables::TableRow& row : rows->rows) {
                // Rows after the first one without an end column are not read.
                if (!row.has_end) break;
                // Rows shorter than two characters are skipped.
                if (row.value < 2 * width) continue;
                // Example: a UTF-16 row with key 100 and length 10 gives last = 108, so offsets
                // 100 and 108 become boundaries. The end is clamped to 32 bits before width is
                // taken off.
                const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(row.key) + row.value, 0xFFFFFFFF) - width;
                if (inside(row.key)) found.push_back(row.key);
                if (inside(last)) found.push_back(static_cast<std::uint32_t>(last));
            }
        }
    }
    // Each block's boundaries lie in its own [e, g), above those of the previous block. Appending
    // them sorted and unique therefore keeps the whole list sorted for find_hit's lower_bound.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    buffers.boundaries.insert(buffers.boundaries.end(), found.begin(), found.end());
    return {};
}

std::size_t settled_end(const Searcher& searcher, const SearchBuffers& buffers) {
    if (searcher.charset().kind == TextCharset::MultiByte) {
        // Multi-byte text is final only up to the walked point, because the bytes after it may be
        // a cut character.
        return std::min({buffers.walked, buffers.marks.size(), buffers.bytes.size()});
    }
    return buffers.bytes.size();
}

std::optional<std::size_t> find_hit(const Searcher& searcher, const SearchBuffers& buffers, std::size_t from) {
    const auto pattern = searcher.pattern();
    const std::size_t m = pattern.size();
    const std::size_t size = settled_end(searcher, buffers);
    if (m == 0) return std::nullopt;
    const bool multibyte = searcher.charset().kind == TextCharset::MultiByte;
    const bool units = searcher.char_width() == 2;
    const std::uint8_t* data = buffers.bytes.data();
    while (from < size && size - from >= m) {
        // memmem returns the first exact byte match at or after from; the loop condition ensures
        // that at least m bytes remain.
        const void* at = ::memmem(data + from, size - from, pattern.data(), m);
        if (at == nullptr) return std::nullopt;
        const std::size_t p = static_cast<const std::uint8_t*>(at) - data;
        // A rejected match resumes one byte later, so overlapping matches are still tried.
        from = p + 1;
        // In multi-byte text a hit must start at a marked character start, not inside a character.
        if (multibyte && buffers.marks[p] == 0) continue;
        // In UTF-16 a hit must start at an even text offset, on a unit.
        if (units && (buffers.offset + p) % 2 != 0) continue;
        const std::uint64_t first = std::uint64_t(buffers.offset) + p;
        // Finds the first boundary at or after the hit's start; if it lies below first + m, the
        // hit spans it. Example: a 4-byte pattern at offset 200 is refused by a boundary at 202
        // but not by one at 204.
        auto b = std::lower_bound(buffers.boundaries.begin(), buffers.boundaries.end(), first);
        if (b != buffers.boundaries.end() && *b < first + m) continue;
        return p;
    }
    return std::nullopt;
}

}  // namespace qr::read::search
