/*
 * Decodes and encodes single characters of five multi-byte sets chosen by number, and converts
 * byte runs to UTF-8. decode_char hands off to one decoder per set, which checks lead and trail
 * byte ranges and looks characters up in statically unpacked tables. GB four-byte sequences are
 * resolved through a range table or by arithmetic instead. Encoding inverts decoding: reverse_maps
 * builds, once per set, a map from code point to the first byte sequence that decodes to it, by
 * running every candidate sequence through decode_char. length_exceptions uses both directions to
 * find characters whose re-encoding differs in length from the bytes the text used.
 */
#include "read/mbcs.h"

#include "read/charset_tables.h"
#include "sys/utf8.h"

#include <algorithm>
#include <mutex>

namespace qr::read::mbcs {

namespace {

// Marks table slots with no character; table_char turns them into an invalid result.
constexpr std::uint16_t kUnmapped = 0xFFFF;
constexpr std::uint32_t kGbLastBmpPointer = 39419;  // GB18030 gives it U+FFFF: kept unmapped
// Pointers from here to kGbLastSupplementary map by arithmetic onto U+10000 through U+10FFFF
// (1237575 − 189000 = 0xFFFFF).
constexpr std::uint32_t kGbFirstSupplementary = 189000;
constexpr std::uint32_t kGbLastSupplementary = 1237575;

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// Unpacks a generated table once; entries the packed form does not reach stay unmapped.
template <std::size_t N>
std::array<std::uint16_t, N> unpack(const std::uint16_t* packed, std::size_t size) {
    // Packed form: a head word with the top bit set is a run whose low 15 bits give its length,
    // and the next word gives its first value, counting up. So {0x8003, 0x4E00} yields 0x4E00,
    // 0x4E01, 0x4E02, and a kUnmapped first value fills the run unmapped. Any other head is a
    // count of literal words that follow. Both forms are clamped to N and to the words left.
    std::array<std::uint16_t, N> out;
    out.fill(kUnmapped);
    std::size_t at = 0;
    for (std::size_t i = 0; i < size && at < N;) {
        const std::uint16_t head = packed[i];
        if (head & 0x8000) {
            const std::size_t n = std::min<std::size_t>(head & 0x7FFF, N - at);
            const std::uint16_t first = i + 1 < size ? packed[i + 1] : kUnmapped;
            for (std::size_t k = 0; k < n; ++k) out[at + k] = first == kUnmapped ? kUnmapped : std::uint16_t(first + k);
            at += n;
            i += 2;
        } else {
            const std::size_t n = std::min<std::size_t>({head, N - at, size - i - 1});
            std::copy(packed + i + 1, packed + i + 1 + n, out.begin() + static_cast<std::ptrdiff_t>(at));
            at += n;
            i += 1 + head;
        }
    }
    return out;
}

const std::uint16_t* jis0208() {
    // A function-local static is unpacked once, on first call, with initialisation made
    // thread-safe by the language; the pointer stays valid for the program's life.
    static const auto t = unpack<8836>(charset_data::jis0208_packed, charset_data::jis0208_packed_size);
    return t.data();
}
const std::uint16_t* jis0212() {
    static const auto t = unpack<8836>(charset_data::jis0212_packed, charset_data::jis0212_packed_size);
    return t.data();
}
const std::uint16_t* ksx1001() {
    static const auto t = unpack<8836>(charset_data::ksx1001_packed, charset_data::ksx1001_packed_size);
    return t.data();
}
const std::uint16_t* gb_two_byte() {
    static const auto t = unpack<23940>(charset_data::gb_two_byte_packed, charset_data::gb_two_byte_packed_size);
    return t.data();
}
const std::uint16_t* big5() {
    static const auto t = unpack<19782>(charset_data::big5_packed, charset_data::big5_packed_size);
    return t.data();
}

// An unmapped slot consumes only one byte, so decoding resynchronises at the next byte.
Decoded table_char(const std::uint16_t* table, std::size_t index, std::uint8_t used) {
    const std::uint16_t c = table[index];
    if (c == kUnmapped) return {0, 1};
    return {c, used};
}

// Rows and cells both run 0xA1..0xFE, so the index is row * 94 + cell; B0 A1 gives 15 * 94 = 1410.
// Callers check the lead byte.
Decoded decode_94x94(const std::uint16_t* table, std::span<const std::uint8_t> b) {
    if (b.size() < 2) return {0, 0};
    if (!in(b[1], 0xA1, 0xFE)) return {0, 1};
    return table_char(table, (b[0] - 0xA1) * 94u + (b[1] - 0xA1), 2);
}

Decoded decode_shift_jis(std::span<const std::uint8_t> b) {
    const std::uint8_t lead = b[0];
    // Bytes up to 0x80, 0x80 included, pass through as themselves.
    if (lead <= 0x80) return {lead, 1};
    // Single bytes A1..DF map onto the half-width forms from U+FF61, so 0xA1 gives U+FF61.
    if (in(lead, 0xA1, 0xDF)) return {0xFF61u + (lead - 0xA1), 1};
    if (!in(lead, 0x81, 0x9F) && !in(lead, 0xE0, 0xEF)) return {0, 1};
    if (b.size() < 2) return {0, 0};
    const std::uint8_t trail = b[1];
    if (!in(trail, 0x40, 0x7E) && !in(trail, 0x80, 0xFC)) return {0, 1};
    // Each lead byte covers two rows of 94, or 188 cells, and trails skip 0x7F. So 81 40 gives 0,
    // 81 80 gives 63, and E0 40 gives row 31, index 5828.
    const unsigned row = lead - (lead < 0xA0 ? 0x81 : 0xC1);
    const unsigned cell = trail - (trail < 0x7F ? 0x40 : 0x41);
    return table_char(jis0208(), row * 188u + cell, 2);
}

Decoded decode_euc_jp(std::span<const std::uint8_t> b) {
    const std::uint8_t lead = b[0];
    if (lead <= 0x8D) return {lead, 1};
    if (lead == 0x8E) {
        if (b.size() < 2) return {0, 0};
        if (in(b[1], 0xA1, 0xDF)) return {0xFF61u + (b[1] - 0xA1), 2};
        // A trail byte in E0..FE is consumed with its lead but decodes as invalid.
        if (in(b[1], 0xE0, 0xFE)) return {0, 2};
        return {0, 1};
    }
    // 0x8F starts a three-byte character whose last two bytes index the second table on the 94 ×
    // 94 grid.
    if (lead == 0x8F) {
        if (b.size() < 2) return {0, 0};
        if (!in(b[1], 0xA1, 0xFE)) return {0, 1};
        if (b.size() < 3) return {0, 0};
        if (!in(b[2], 0xA1, 0xFE)) return {0, 1};
        return table_char(jis0212(), (b[1] - 0xA1) * 94u + (b[2] - 0xA1), 3);
    }
    if (in(lead, 0xA1, 0xFE)) return decode_94x94(jis0208(), b);
    return {0, 1};
}

Decoded decode_euc_kr(std::span<const std::uint8_t> b) {
    const std::uint8_t lead = b[0];
    if (lead <= 0x8D) return {lead, 1};
    if (in(lead, 0xA1, 0xFE)) return decode_94x94(ksx1001(), b);
    return {0, 1};
}

// The code point of a four-byte pointer in the Basic Multilingual Plane range, 0 when unmapped.
std::uint32_t gb_range_char(std::uint32_t pointer) {
    if (pointer >= kGbLastBmpPointer) return 0;
    const charset_data::GbRange* first = charset_data::gb_ranges;
    const charset_data::GbRange* last = first + charset_data::gb_range_count;
    const charset_data::GbRange* r = std::upper_bound(first, last, pointer,
                                                [](std::uint32_t p, const charset_data::GbRange& e) { return p < e.pointer; });
    if (r == first) return 0;
    --r;
    return r->code_point + (pointer - r->pointer);
}

Decoded decode_gb(std::span<const std::uint8_t> b) {
    const std::uint8_t lead = b[0];
    if (lead <= 0x7F) return {lead, 1};
    // 0x80 alone stands for U+20AC.
    if (lead == 0x80) return {0x20AC, 1};
    if (lead == 0xFF) return {0, 1};
    if (b.size() < 2) return {0, 0};
    const std::uint8_t b1 = b[1];
    if (in(b1, 0x40, 0x7E) || in(b1, 0x80, 0xFE)) {
        // Each lead has 190 trails with 0x7F skipped: 81 40 gives 0, 81 80 gives 63, 82 40 gives
        // 190.
        return table_char(gb_two_byte(), (lead - 0x81) * 190u + b1 - (b1 < 0x7F ? 0x40 : 0x41), 2);
    }
    if (!in(b1, 0x30, 0x39)) return {0, 1};
    if (b.size() < 3) return {0, 0};
    if (!in(b[2], 0x81, 0xFE)) return {0, 1};
    if (b.size() < 4) return {0, 0};
    if (!in(b[3], 0x30, 0x39)) return {0, 1};
    // Digits contribute 10 values and the third byte 126: 81 30 81 30 is pointer 0, and 90 30 81
    // 30 is 15 * 12600 = 189000, which becomes U+10000.
    const std::uint32_t pointer =
        (lead - 0x81) * 12600u + (b1 - 0x30) * 1260u + (b[2] - 0x81) * 10u + (b[3] - 0x30);
    // kGbLastBmpPointer itself goes to gb_range_char, which returns 0, so it consumes four bytes
    // as an invalid character.
    if (pointer <= kGbLastBmpPointer) return {gb_range_char(pointer), 4};
    if (pointer >= kGbFirstSupplementary && pointer <= kGbLastSupplementary) {
        return {0x10000 + pointer - kGbFirstSupplementary, 4};
    }
    // Pointers between the two ranges, or beyond the last, are invalid and consume one byte.
    return {0, 1};
}

Decoded decode_big5(std::span<const std::uint8_t> b) {
    const std::uint8_t lead = b[0];
    if (lead <= 0x7F) return {lead, 1};
    if (lead == 0x80) return {0x20AC, 1};
    if (lead == 0xFF) return {0, 1};
    if (b.size() < 2) return {0, 0};
    const std::uint8_t trail = b[1];
    if (!in(trail, 0x40, 0x7E) && !in(trail, 0xA1, 0xFE)) return {0, 1};
    // Each lead has 157 trails, 63 in 40..7E and 94 in A1..FE; subtracting 0x62 maps A1 onto 63.
    return table_char(big5(), (lead - 0x81) * 157u + trail - (trail < 0x7F ? 0x40 : 0x62), 2);
}

// 0 is excluded because decoders use it for an invalid sequence; surrogates and values past
// U+10FFFF are not scalar values.
bool is_text_char(std::uint32_t c) { return c != 0 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF; }

void enter(std::unordered_map<std::uint32_t, Code>& map, std::uint8_t set, const std::uint8_t* seq, std::uint8_t n) {
    const Decoded d = decode_char(set, std::span<const std::uint8_t>(seq, n));
    // A sequence is kept only if it decodes whole to a valid character; emplace never overwrites,
    // so the enumeration order picks the winner.
    if (d.used != n || !is_text_char(d.code_point)) return;
    Code code;
    std::copy(seq, seq + n, code.bytes.begin());
    code.length = n;
    map.emplace(d.code_point, code);  // keeps an earlier entry
}

void build_reverse_map(std::uint8_t set, std::unordered_map<std::uint32_t, Code>& map) {
    // Only an allocation hint; the map grows past it as needed.
    map.reserve(set == 3 ? 65536 : 24576);
    std::uint8_t seq[4];
    // Single bytes are entered first, so a one-byte code wins over longer codes for the same code
    // point. All two-byte sequences with a lead byte of 0x80 or above follow.
    for (unsigned b = 0x01; b <= 0xFF; ++b) {
        seq[0] = static_cast<std::uint8_t>(b);
        enter(map, set, seq, 1);
    }
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            seq[0] = static_cast<std::uint8_t>(lead);
            seq[1] = static_cast<std::uint8_t>(trail);
            enter(map, set, seq, 2);
        }
    }
    if (set == 1) {
        for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1) {
            for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
                seq[0] = 0x8F;
                seq[1] = static_cast<std::uint8_t>(b1);
                seq[2] = static_cast<std::uint8_t>(b2);
                enter(map, set, seq, 3);
            }
        }
    }
    // Four-byte GB sequences are entered only up to kGbLastBmpPointer, building each pointer back
    // into bytes the way decode_gb builds bytes into it. Supplementary characters get no entries,
    // since encode_char computes them.
    if (set == 3) {
        for (std::uint32_t p = 0; p <= kGbLastBmpPointer; ++p) {
            seq[0] = static_cast<std::uint8_t>(0x81 + p / 12600);
            seq[1] = static_cast<std::uint8_t>(0x30 + (p / 1260) % 10);
            seq[2] = static_cast<std::uint8_t>(0x81 + (p / 10) % 126);
            seq[3] = static_cast<std::uint8_t>(0x30 + p % 10);
            enter(map, set, seq, 4);
        }
    }
}

}  // namespace

Decoded decode_char(std::uint8_t set, std::span<const std::uint8_t> bytes) {
    // Empty input counts as incomplete; an unknown set makes every byte an invalid one-byte
    // character.
    if (bytes.empty()) return {0, 0};
    switch (set) {
    case 0: return decode_shift_jis(bytes);
    case 1: return decode_euc_jp(bytes);
    case 2: return decode_euc_kr(bytes);
    case 3: return decode_gb(bytes);
    case 4: return decode_big5(bytes);
    default: return {0, 1};
    }
}

const std::unordered_map<std::uint32_t, Code>& reverse_maps(std::uint8_t set) {
    // call_once builds each set's map exactly once, even when threads ask together; an unknown set
    // gets a static empty map.
    static std::array<std::unordered_map<std::uint32_t, Code>, kSets> maps;
    static std::array<std::once_flag, kSets> once;
    if (set >= kSets) {
        static const std::unordered_map<std::uint32_t, Code> none;
        return none;
    }
    std::call_once(once[set], [set] { build_reverse_map(set, maps[set]); });
    return maps[set];
}

std::optional<Code> encode_char(std::uint8_t set, std::uint32_t c) {
    if (set >= kSets || !is_text_char(c)) return std::nullopt;
    if (set == 3 && c > 0xFFFF) {
        // This inverts decode_gb's arithmetic: U+10000 gives p = 189000, whose bytes are 90 30 81
        // 30.
        const std::uint32_t p = c - 0x10000 + kGbFirstSupplementary;
        Code code;
        code.bytes = {static_cast<std::uint8_t>(0x81 + p / 12600), static_cast<std::uint8_t>(0x30 + (p / 1260) % 10),
                      static_cast<std::uint8_t>(0x81 + (p / 10) % 126), static_cast<std::uint8_t>(0x30 + p % 10)};
        code.length = 4;
        return code;
    }
    const auto& map = reverse_maps(set);
    auto it = map.find(c);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::string decode_to_utf8(std::uint8_t set, std::span<const std::uint8_t> bytes) {
    std::string out;
    // Reserves half as much again as the input, since two-byte characters often become three UTF-8
    // bytes.
    out.reserve(bytes.size() + bytes.size() / 2);
    append_utf8(set, bytes, out);
    return out;
}

void append_utf8(std::uint8_t set, std::span<const std::uint8_t> bytes, std::string& out) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::uint8_t b = bytes[pos];
        // A NUL byte does not take the fast path: every decoder reports it as invalid, so it comes
        // out as '?'.
        if (b < 0x80 && b != 0) {  // ASCII is itself in every set
            out.push_back(static_cast<char>(b));
            ++pos;
            continue;
        }
        const Decoded d = decode_char(set, bytes.subspan(pos));
        // used 0 means the tail is an incomplete sequence; the remaining bytes add nothing.
        if (d.used == 0) break;  // an incomplete last character is dropped
        // Invalid sequences become '?', and decoded values that are not scalar values become
        // U+FFFD.
        if (d.code_point == 0) {
            out.push_back('?');
        } else if (!is_text_char(d.code_point)) {
            sys::utf8::append(out, 0xFFFD);
        } else {
            sys::utf8::append(out, d.code_point);
        }
        pos += d.used;
    }
}

// Replays append_utf8's choice of character for each non-ASCII position, re-encodes it and records
// the offset when the code's length differs from the bytes used. In EUC-JP, 8E E0 uses 2 bytes and
// becomes '?', a one-byte code, so it is listed with length 2.
std::vector<LengthException> length_exceptions(std::uint8_t set, std::span<const std::uint8_t> bytes,
                                               std::uint32_t first_offset) {
    std::vector<LengthException> out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes[pos] < 0x80 && bytes[pos] != 0) {
            ++pos;
            continue;
        }
        const Decoded d = decode_char(set, bytes.subspan(pos));
        if (d.used == 0) break;
        std::uint32_t c = d.code_point;
        if (c == 0) {
            c = '?';
        } else if (!is_text_char(c)) {
            c = 0xFFFD;
        }
        const auto code = encode_char(set, c);
        // A character the set cannot encode, such as U+FFFD where no sequence decodes to it,
        // counts as one byte.
        const std::uint8_t length = code ? code->length : 1;
        if (length != d.used) {
            // The offset is summed in 64 bits and clamped, so a large first_offset cannot wrap.
            const std::uint64_t at = std::uint64_t(first_offset) + pos;
            out.push_back({static_cast<std::uint32_t>(std::min<std::uint64_t>(at, 0xFFFFFFFFu)), d.used});
        }
        pos += d.used;
    }
    return out;
}

}  // namespace qr::read::mbcs
