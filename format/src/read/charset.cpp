/*
 * Maps a document's text flags and MIBenum to a TextCharset and converts stored text of that
 * charset to UTF-8, with a Windows-1252 encoder for the other direction. text_charset picks the
 * kind and asks table_index for the single-byte tables. append_text then dispatches to the UTF-16,
 * single-byte, Windows-1252, UTF-8 or multi-byte decoder, and decode_text and decode_single_byte
 * wrap it with a fresh string. Single-byte tables are stored as runs; single_byte_char walks them,
 * and single_byte_tables expands each table once into the 256-entry array the decoder reads. Bad
 * input never stops decoding; it yields '?' or U+FFFD.
 */
#include "read/charset.h"

#include "read/charset_tables.h"
#include "read/cp1252.h"
#include "read/mbcs.h"
#include "sys/utf8.h"

#include <algorithm>
#include <mutex>

namespace qr::read::charset {

namespace {

// Pairs a MIBenum with the index of its single-byte table; two MIBenums may share a table, as 12
// and 2254 both use table 7.
struct MibTable {
    std::uint16_t mib;
    std::uint8_t table;
};

// Sorted by MIBenum.
constexpr MibTable kMibTables[] = {
    {5, 0},     {6, 1},     {7, 2},     {8, 3},     {9, 4},     {10, 5},    {11, 6},
    {12, 7},    {111, 8},   {2084, 9},  {2088, 10}, {2250, 11}, {2251, 12}, {2253, 13},
    {2254, 7},  {2255, 14}, {2256, 15}, {2257, 16}, {2258, 17}, {8000, 18},
};

constexpr char32_t kReplacement = sys::utf8::REPLACEMENT;

// Code point 0 stands for an unmapped byte; the encoder turns a surrogate into U+FFFD.
void append_decoded(std::string& out, std::uint32_t c) {
    if (c == 0) {
        out.push_back('?');
    } else {
        sys::utf8::append(out, c);
    }
}

// Reads the 16-bit unit that starts at byte i; callers keep i + 1 within the span.
std::uint16_t unit_at(std::span<const std::uint8_t> bytes, std::size_t i, bool big_endian) {
    return big_endian ? static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1])
                      : static_cast<std::uint16_t>(bytes[i + 1] << 8 | bytes[i]);
}

bool is_high(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Combines a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::uint32_t pair_char(std::uint16_t high, std::uint16_t low) {
    return 0x10000 + ((std::uint32_t(high) - 0xD800) << 10) + (low - 0xDC00);
}

void append_utf16be(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t units = bytes.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        std::uint16_t u = unit_at(bytes, 2 * k, true);
        // A high surrogate joins the next unit only when that unit exists and is low; both units
        // are then consumed.
        if (is_high(u) && k + 1 < units && is_low(unit_at(bytes, 2 * k + 2, true))) {
            sys::utf8::append(out, pair_char(u, unit_at(bytes, 2 * k + 2, true)));
            ++k;
        } else if (is_high(u) || is_low(u)) {
            sys::utf8::append(out, kReplacement);
        } else {
            sys::utf8::append(out, u);  // a unit 0 stays U+0000
        }
    }
    // A trailing odd byte cannot form a unit and is reported as one U+FFFD.
    if (bytes.size() % 2 != 0) sys::utf8::append(out, kReplacement);
}

void append_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t units = bytes.size() / 2;  // a last odd byte is ignored
    for (std::size_t k = 0; k < units; ++k) {
        std::uint16_t u = unit_at(bytes, 2 * k, false);
        if (is_high(u)) {
            if (k + 1 == units) break;  // a high surrogate as the very last unit is dropped
            std::uint16_t next = unit_at(bytes, 2 * k + 2, false);
            if (is_low(next)) {
                sys::utf8::append(out, pair_char(u, next));
                ++k;
            } else {
                sys::utf8::append(out, kReplacement);  // the next unit is then read on its own
            }
        } else if (is_low(u)) {
            sys::utf8::append(out, kReplacement);
        } else if (u == 0) {
            out.push_back('?');
        } else {
            sys::utf8::append(out, u);
        }
    }
}

void append_single_byte(std::uint8_t table, std::span<const std::uint8_t> bytes, std::string& out) {
    // An unknown table appends nothing, whereas single_byte_tables would fall back to table 0.
    if (table >= kSingleByteTables) return;
    const auto& map = single_byte_tables(table);
    for (std::uint8_t b : bytes) {
        // ASCII other than byte 0 passes through unchanged; byte 0 and bytes from 0x80 up are
        // looked up in the expanded table.
        if (b < 0x80 && b != 0) {
            out.push_back(static_cast<char>(b));
        } else {
            append_decoded(out, map[b]);
        }
    }
}

// Example: a run that starts at 0x80 with explicit_count 3 and base 0x0400 maps byte 0x85 to k =
// 5, which is past the pool, so the code point is 0x0400 + (5 - 3) = 0x0402. A 0xFFFF from either
// the pool or the base comes back as 0.
std::uint16_t run_code(const charset_data::SingleByteRun& run, std::uint8_t byte) {
    const unsigned k = byte - run.start;
    std::uint16_t v;
    if (k < run.explicit_count) {
        v = charset_data::single_byte_pool[run.pool_offset + k];
    } else if (run.base == 0xFFFF) {
        v = 0xFFFF;
    } else {
        v = static_cast<std::uint16_t>(run.base + (k - run.explicit_count));
    }
    return v == 0xFFFF ? 0 : v;
}

}  // namespace

// The flag bits win over the MIBenum, 0x10 before 0x08. After the explicit cases, a MIBenum with a
// single-byte table gives SingleByte, and any other value falls back to Windows-1252.
TextCharset text_charset(std::uint16_t text_flags, std::uint16_t mib_enum) {
    if (text_flags & 0x10) return {TextCharset::Utf16Be, 0};
    if (text_flags & 0x08) return {TextCharset::Utf8, 0};
    switch (mib_enum) {
    case 0: case 3: case 4: case 2252: return {TextCharset::Windows1252, 0};
    case 106: return {TextCharset::Utf8, 0};
    case 1013: return {TextCharset::Utf16Be, 0};
    case 1014: case 1015: return {TextCharset::Utf16Le, 0};
    case 17: return {TextCharset::MultiByte, 0};
    case 18: return {TextCharset::MultiByte, 1};
    case 38: return {TextCharset::MultiByte, 2};
    case 57: case 113: case 114: case 2025: return {TextCharset::MultiByte, 3};
    case 2026: case 2101: return {TextCharset::MultiByte, 4};
    default: break;
    }
    if (auto t = table_index(mib_enum)) return {TextCharset::SingleByte, *t};
    return {TextCharset::Windows1252, 0};
}

// Binary search over kMibTables, which relies on its ascending order; a MIBenum not in the table
// gives nothing.
std::optional<std::uint8_t> table_index(std::uint16_t mib_enum) {
    auto it = std::lower_bound(std::begin(kMibTables), std::end(kMibTables), mib_enum,
                               [](const MibTable& e, std::uint16_t m) { return e.mib < m; });
    if (it == std::end(kMibTables) || it->mib != mib_enum) return std::nullopt;
    return it->table;
}

// True for the ranges 3-12 and 2250-2258 plus the listed values. 0 is not among them, although
// text_charset still treats it as Windows-1252.
bool is_format_charset(std::uint16_t m) {
    if ((m >= 3 && m <= 12) || (m >= 2250 && m <= 2258)) return true;
    switch (m) {
    case 17: case 18: case 38: case 57: case 106: case 111: case 113: case 114: case 1013: case 1014:
    case 1015: case 2025: case 2026: case 2084: case 2088: case 2101: case 8000:
        return true;
    default:
        return false;
    }
}

std::string decode_text(TextCharset charset, std::span<const std::uint8_t> bytes) {
    std::string out;
    // Windows-1252 and UTF-8 reserve one byte per input byte, the other kinds half as much again;
    // out still grows past the reservation when needed.
    out.reserve(charset.kind == TextCharset::Windows1252 || charset.kind == TextCharset::Utf8
                    ? bytes.size()
                    : bytes.size() + bytes.size() / 2);
    append_text(charset, bytes, out);
    return out;
}

void append_text(TextCharset charset, std::span<const std::uint8_t> bytes, std::string& out) {
    switch (charset.kind) {
    case TextCharset::Windows1252: cp1252::append_decoded(bytes, out); return;
    case TextCharset::Utf8: sys::utf8::append_valid(out, sys::utf8::as_text(bytes)); return;
    case TextCharset::Utf16Be: append_utf16be(bytes, out); return;
    case TextCharset::Utf16Le: append_utf16le(bytes, out); return;
    case TextCharset::SingleByte: append_single_byte(charset.index, bytes, out); return;
    case TextCharset::MultiByte: mbcs::append_utf8(charset.index, bytes, out); return;
    }
    // Reached only for a kind value outside the enumerators, which is then decoded as
    // Windows-1252.
    cp1252::append_decoded(bytes, out);
}

std::string decode_single_byte(std::uint8_t table, std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    append_single_byte(table, bytes, out);
    return out;
}

std::uint16_t single_byte_char(std::uint8_t table, std::uint8_t byte) {
    if (table >= kSingleByteTables) return 0;
    // single_byte_first_run holds one more entry than there are tables, so table t's runs end
    // where table t + 1's begin.
    const charset_data::SingleByteRun* first = charset_data::single_byte_runs + charset_data::single_byte_first_run[table];
    const charset_data::SingleByteRun* last = charset_data::single_byte_runs + charset_data::single_byte_first_run[table + 1];
    // The last run whose start is at or below the byte; every table's first run starts at 0.
    const charset_data::SingleByteRun* run =
        std::upper_bound(first, last, byte, [](std::uint8_t b, const charset_data::SingleByteRun& r) { return b < r.start; });
    // No run starts at or below the byte, so the byte is unmapped.
    if (run == first) return 0;
    return run_code(*(run - 1), byte);
}

const std::array<std::uint16_t, 256>& single_byte_tables(std::uint8_t table) {
    // There is one 256-entry array and one once_flag per table. call_once makes concurrent first
    // uses expand a table exactly once, and the returned reference stays valid for the program's
    // life.
    static std::array<std::array<std::uint16_t, 256>, kSingleByteTables> expanded;
    static std::array<std::once_flag, kSingleByteTables> once;
    // An out-of-range table is served as table 0.
    if (table >= kSingleByteTables) table = 0;
    std::call_once(once[table], [table] {
        for (unsigned b = 0; b < 256; ++b) expanded[table][b] = single_byte_char(table, static_cast<std::uint8_t>(b));
    });
    return expanded[table];
}

std::string decode_windows_1252(std::span<const std::uint8_t> bytes) { return cp1252::decode(bytes); }

std::optional<std::uint8_t> windows_1252_byte(std::uint32_t code_point) {
    return cp1252::encode(static_cast<char32_t>(code_point));
}

// Each UTF-8 character becomes its Windows-1252 byte when it has one. Otherwise zero-width
// characters and U+FEFF are dropped, some dashes, primes, arrows and comparisons become ASCII, and
// anything else becomes '?'. For example a, U+2264, b encodes as the bytes a, <, =, b.
std::vector<std::uint8_t> encode_windows_1252(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    auto put = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    while (pos < utf8.size()) {
        std::uint32_t c = next_utf8(utf8, pos);
        if (auto b = windows_1252_byte(c)) {
            out.push_back(*b);
            continue;
        }
        switch (c) {
        case 0x200B: case 0x200C: case 0x200D: case 0xFEFF: break;
        case 0x2010: case 0x2011: case 0x2012: case 0x2212: put("-"); break;
        case 0x2032: put("'"); break;
        case 0x2033: put("\""); break;
        case 0x2190: put("<-"); break;
        case 0x2192: put("->"); break;
        case 0x2260: put("!="); break;
        case 0x2264: put("<="); break;
        case 0x2265: put(">="); break;
        default: put("?"); break;
        }
    }
    return out;
}

std::uint32_t next_utf8(std::string_view text, std::size_t& pos) { return sys::utf8::next(text, pos); }

}  // namespace qr::read::charset
