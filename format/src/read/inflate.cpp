#include "read/inflate.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace qr::read::inflate {
namespace {

constexpr std::string_view kBlockTruncated = "text record block";
constexpr std::string_view kBadCode = "text record Huffman code";

// RFC 1951's bases and extra bits for length symbols 257..285 and distance symbols 0..29.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which the model lists the code lengths of the code-length alphabet.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// An entry of a code `length` bits long (its part after the primary bits in a
// secondary run) with `extra` bits after it.
constexpr std::uint32_t entry(std::uint32_t value, std::uint32_t kind, std::uint32_t length, std::uint32_t extra) {
    return (value << 16) | (kind << 12) | (length << 8) | (length + extra);
}
constexpr std::uint32_t literal(std::uint32_t byte, std::uint32_t length) {
    return LITERAL | (byte << 16) | (length << 8) | length;
}
constexpr bool is_literal(std::uint32_t e) { return (e & LITERAL) != 0; }
constexpr std::uint32_t kind_of(std::uint32_t e) { return (e >> 12) & 7; }
constexpr std::uint32_t bits_of(std::uint32_t e) { return e & 63; }            // code and extra bits
constexpr std::uint32_t code_length_of(std::uint32_t e) { return (e >> 8) & 15; }  // for a link: S
constexpr std::uint32_t extra_of(std::uint32_t e) { return bits_of(e) - code_length_of(e); }
constexpr std::uint32_t value_of(std::uint32_t e) { return (e >> 16) & 0x7FFF; }
constexpr std::uint8_t byte_of(std::uint32_t e) { return static_cast<std::uint8_t>(e >> 16); }
// A secondary entry counted from the code's first bit, behind `bits` primary ones.
constexpr std::uint32_t from_first_bit(std::uint32_t e, std::uint32_t bits) { return e + (bits << 8) + bits; }

// Bits of whole big-endian words, least significant bit first. Past the last
// whole word it supplies at most two zero words; needing a third is a cut input.
struct BitReader {
    const std::uint8_t* p;
    const std::uint8_t* words_end;
    std::uint64_t buf = 0;
    std::uint32_t n = 0;       // bits held
    std::uint32_t zeros = 0;   // zero words supplied
    std::uint64_t consumed = 0;
    std::uint64_t real_bits;

    explicit BitReader(ByteSpan data)
        : p(data.data()), words_end(data.data() + (data.size() & ~std::size_t{3})), real_bits((data.size() & ~std::size_t{3}) * 8) {}

    // Tops the buffer up while 32 bits or fewer remain; false when a third zero word is needed.
    bool refill() {
        while (n <= 32) {
            std::uint32_t w = 0;
            if (p != words_end) {
                w = be32(p);
                p += 4;
            } else {
                if (zeros == 2) return false;
                ++zeros;
            }
            buf |= std::uint64_t(w) << n;
            n += 32;
        }
        return true;
    }
    void drop(std::uint32_t k) {
        buf >>= k;
        n -= k;
        consumed += k;
    }
    // True when a bit of the supplied zero words has been taken.
    bool overran() const { return consumed > real_bits; }
};

// Looks the next code up in a table, with every check; the input must be refilled.
// Gives the entry counted from the code's first bit, with only the code's own
// bits taken; 0 for a code that is not assigned or longer than the bits held.
inline std::uint32_t read_symbol(const DecodeTable& t, BitReader& r) {
    std::uint32_t e = t.primary[r.buf & ((std::uint64_t{1} << t.bits) - 1)];
    if (!is_literal(e) && kind_of(e) == KIND_LINK) {
        const std::uint32_t s = code_length_of(e);
        const std::size_t idx = value_of(e) + ((r.buf >> t.bits) & ((std::uint64_t{1} << s) - 1));
        if (idx >= t.secondary.size()) return 0;
        e = t.secondary[idx];
        if (e != 0) e = from_first_bit(e, t.bits);
    }
    if (e == 0 || code_length_of(e) > r.n) return 0;
    r.drop(code_length_of(e));
    return e;
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

// The low `len` bits of `code` in reverse order (len 1..15).
inline std::uint32_t reverse_bits(std::uint32_t code, std::uint32_t len) {
    const std::uint32_t r16 = (std::uint32_t(kReversedBytes[code & 0xFF]) << 8) | kReversedBytes[(code >> 8) & 0xFF];
    return r16 >> (16 - len);
}

// Repeats the first `filled` slots after themselves. In words of eight slots
// rather than a call: the copies are small and many, one per code length.
inline void double_filled(std::uint32_t* primary, std::uint32_t filled) {
    if (filled < 8) {
        for (std::uint32_t j = 0; j < filled; ++j) primary[filled + j] = primary[j];
        return;
    }
    for (std::uint32_t j = 0; j < filled; j += 8) std::memcpy(primary + filled + j, primary + j, 8 * sizeof *primary);
}

// The symbols of a 64-symbol group whose code is `len` bits long, as bits.
inline std::uint64_t symbols_of_length(const std::uint8_t* group, std::uint8_t len) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(len));
    std::uint64_t m = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 16 * k));
        m |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)))) << (16 * k);
    }
    return m;
#else
    std::uint64_t m = 0;
    for (std::uint32_t k = 0; k < 64; ++k) m |= std::uint64_t(group[k] == len) << k;
    return m;
#endif
}

// Builds a canonical decode table from code lengths into `primary` (1 << B
// entries, of which only the first two need be zero on entry: every other
// slot is written or copied from those before it). `lengths` holds the
// symbols' lengths in whole groups of 64, zero past the last symbol, and
// `count` how many codes each length has. `entry_of(symbol, length)` gives a
// symbol's entry for a code of that length, or 0 for a symbol that takes a
// code but cannot be decoded. Refuses an over-subscribed code.
template <std::uint32_t B, class EntryOf>
bool build_table(std::span<const std::uint8_t> lengths, const std::uint32_t (&count)[16], EntryOf entry_of,
                 std::uint32_t* primary, DecodeTable& t) {
    std::uint32_t left = 0;
    std::uint32_t max_len = 0;
    for (std::uint32_t l = 1; l <= 15; ++l) {
        left = 2 * left + count[l];
        if (left > (1u << l)) return false;
        if (count[l]) max_len = l;
    }
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (std::uint32_t l = 1; l < 15; ++l) {
        code = (code + count[l]) << 1;
        next[l + 1] = code;
    }
    t.primary = primary;
    t.bits = B;
    t.secondary_bits = max_len > B ? max_len - B : 0;
    const std::uint32_t s = t.secondary_bits;
    // Symbols in code order: by length, then by symbol. Each length's
    // symbols are found as bits, so no placement waits on a counter in memory.
    std::uint16_t sorted[288 + 32];
    {
        std::uint32_t at = 0;
        for (std::uint32_t len = 1; len <= max_len; ++len) {
            if (count[len] == 0) continue;
            for (std::size_t g = 0; g < lengths.size(); g += 64) {
                for (std::uint64_t m = symbols_of_length(lengths.data() + g, static_cast<std::uint8_t>(len)); m != 0;
                     m &= m - 1) {
                    sorted[at++] = static_cast<std::uint16_t>(g + static_cast<std::size_t>(std::countr_zero(m)));
                }
            }
        }
    }
    // Codes of up to B bits: each is written once into the first 2^len slots,
    // and the filled part is doubled before longer codes are written, which
    // repeats every code into all slots whose low bits it matches.
    std::size_t i = 0;
    std::uint32_t filled = 2;
    primary[0] = 0;
    primary[1] = 0;
    for (std::uint32_t len = 1; len <= B; ++len) {
        if (count[len] == 0) continue;
        for (; filled < (1u << len); filled *= 2) double_filled(primary, filled);
        for (std::uint32_t k = 0; k < count[len]; ++k, ++i) {
            const std::uint32_t sym = sorted[i];
            const std::uint32_t rev = reverse_bits(next[len]++, len);
            const std::uint32_t e = entry_of(sym, len);
            if (e != 0) primary[rev] = e;
        }
    }
    for (; filled < (1u << B); filled *= 2) double_filled(primary, filled);
    // Longer codes: a link in the slot of their first B bits to a run of 2^S.
    // Their codes follow one another, so their first B bits run from the
    // first's to the last's: room for that many runs is taken at once.
    if (max_len > B) {
        std::uint32_t first = B + 1;
        while (count[first] == 0) ++first;
        const std::uint32_t from = next[first] >> (first - B);
        const std::uint32_t to = (next[max_len] + count[max_len] - 1) >> (max_len - B);
        t.secondary.reserve(std::size_t{to - from + 1} << s);
    }
    for (std::uint32_t len = B + 1; len <= max_len; ++len) {
        for (std::uint32_t k = 0; k < count[len]; ++k, ++i) {
            const std::uint32_t sym = sorted[i];
            const std::uint32_t rev = reverse_bits(next[len]++, len);
            const std::uint32_t rest = len - B;
            const std::uint32_t e = entry_of(sym, rest);
            if (e == 0) continue;
            std::uint32_t& slot = primary[rev & ((1u << B) - 1)];
            if (slot == 0) {
                // A link takes the first B bits; its "code length" field holds S.
                slot = entry(static_cast<std::uint32_t>(t.secondary.size()), KIND_LINK, s, B - s);
                t.secondary.resize(t.secondary.size() + (std::size_t{1} << s), 0);
            } else if (is_literal(slot) || kind_of(slot) != KIND_LINK) {
                continue;  // cannot happen with a code that passed the Kraft check
            }
            const std::uint32_t start = value_of(slot);
            for (std::uint32_t j = rev >> B; j < (1u << s); j += 1u << rest) t.secondary[start + j] = e;
        }
    }
    return true;
}

constexpr std::uint32_t literal_entry(std::uint32_t sym, std::uint32_t length) {
    if (sym < 256) return literal(sym, length);
    if (sym == 256) return entry(0, KIND_END, length, 0);
    if (sym < 286) return entry(kLengthBase[sym - 257], KIND_LENGTH, length, kLengthExtra[sym - 257]);
    return 0;
}
constexpr std::uint32_t distance_entry(std::uint32_t sym, std::uint32_t length) {
    if (sym < 30) return entry(kDistBase[sym], KIND_LITERAL, length, kDistExtra[sym]);
    return 0;
}

// Every symbol's entry for a code of no bits, 0 for one that cannot be
// decoded: a code's length is then added, not branched on per symbol.
template <std::size_t N, class EntryOf>
constexpr std::array<std::uint32_t, N> entries_without_length(EntryOf entry_of) {
    std::array<std::uint32_t, N> t{};
    for (std::uint32_t sym = 0; sym < N; ++sym) t[sym] = entry_of(sym, 0);
    return t;
}
constexpr auto kLiteralEntries = entries_without_length<320>(literal_entry);
constexpr auto kDistanceEntries = entries_without_length<64>(distance_entry);
constexpr std::uint32_t with_length(std::uint32_t e, std::uint32_t length) {
    return e == 0 ? 0 : e + (length << 8) + length;
}
static_assert(with_length(kLiteralEntries[65], 9) == literal(65, 9) &&
              with_length(kLiteralEntries[256], 7) == entry(0, KIND_END, 7, 0) &&
              with_length(kLiteralEntries[284], 12) == literal_entry(284, 12) &&
              with_length(kDistanceEntries[29], 15) == distance_entry(29, 15));

}  // namespace

Result<TextRecordHeader> parse_text_record(ByteSpan record) {
    constexpr std::string_view kHeader = "text record header";
    if (record.size() <= 7) return FormatError::truncated(kHeader);
    const std::uint32_t c = (std::uint32_t(record[6]) << 8) | record[7];
    if (record[0] != 0x04 || record[1] != 0x00 || c < 3 || c > 9) return FormatError::damaged(kHeader);
    TextRecordHeader h;
    h.record = record;
    const std::uint32_t g = (4 * c - 11) / 3;
    h.segment_count = g;
    if (record.size() < 11 + 3 * std::size_t{g}) return FormatError::truncated(kHeader);
    for (std::uint32_t i = 0; i <= g; ++i) {
        const std::size_t at = 8 + 2 * std::size_t{i};
        h.offsets[i] = ((std::uint32_t(record[at]) << 8) | record[at + 1]) * 4;
    }
    for (std::uint32_t i = 0; i < g; ++i) h.flags[i] = record[11 + 2 * std::size_t{g} + i];
    if (h.offsets[g] > record.size()) return FormatError::truncated("text record");
    if (h.offsets[0] < 4 * c) return FormatError::damaged("text record segment offsets");
    for (std::uint32_t i = 1; i <= g; ++i) {
        if (h.offsets[i] < h.offsets[i - 1]) return FormatError::damaged("text record segment offsets");
    }
    h.model = record.subspan(4 * c, h.offsets[0] - 4 * c);
    return h;
}

Result<TextDecoder> read_model(ByteSpan model) {
    constexpr std::string_view kModel = "text record model";
    BitReader r(model);
    auto bits = [&r](std::uint32_t k, std::uint32_t& v) {
        if (!r.refill()) return false;
        v = static_cast<std::uint32_t>(r.buf & ((std::uint64_t{1} << k) - 1));
        r.drop(k);
        return true;
    };
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return FormatError::truncated(kBlockTruncated);
    std::uint8_t cl_lengths[19] = {};
    for (std::uint32_t i = 0; i < hclen + 4; ++i) {
        std::uint32_t v = 0;
        if (!bits(3, v)) return FormatError::truncated(kBlockTruncated);
        cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    // The code-length code has codes of at most 7 bits: one small table does.
    std::array<std::uint16_t, 128> cl{};  // symbol << 8 | length; 0 = not assigned
    {
        std::uint32_t count[8] = {};
        for (std::uint8_t l : cl_lengths) ++count[l];
        count[0] = 0;
        std::uint32_t left = 0, code = 0, next[8] = {};
        for (std::uint32_t l = 1; l <= 7; ++l) {
            left = 2 * left + count[l];
            if (left > (1u << l)) return FormatError::damaged(kBadCode);
            code = (code + count[l - 1]) << 1;
            next[l] = code;
        }
        for (std::uint32_t sym = 0; sym < 19; ++sym) {
            const std::uint32_t len = cl_lengths[sym];
            if (len == 0) continue;
            for (std::uint32_t k = reverse_bits(next[len]++, len); k < 128; k += 1u << len) {
                cl[k] = static_cast<std::uint16_t>((sym << 8) | len);
            }
        }
    }

    const std::uint32_t nlit = hlit + 257;
    const std::uint32_t total = nlit + hdist + 1;
    std::uint8_t lengths[320];  // written up to `total`, then zero to the end
    std::uint32_t count[16] = {};
    std::uint32_t i = 0;
    while (i < total) {
        if (!r.refill()) return FormatError::truncated(kBlockTruncated);
        const std::uint32_t e = cl[r.buf & 127];
        if (e == 0) return FormatError::damaged(kBadCode);
        r.drop(e & 0xFF);
        const std::uint32_t s = e >> 8;
        if (s < 16) {
            lengths[i++] = static_cast<std::uint8_t>(s);
            ++count[s];
            continue;
        }
        std::uint32_t rep = 0;
        std::uint8_t fill = 0;
        std::uint32_t v = 0;
        if (s == 16) {
            if (i == 0) return FormatError::damaged(kModel);
            if (!bits(2, v)) return FormatError::truncated(kBlockTruncated);
            rep = 3 + v;
            fill = lengths[i - 1];
        } else if (s == 17) {
            if (!bits(3, v)) return FormatError::truncated(kBlockTruncated);
            rep = 3 + v;
        } else {
            if (!bits(7, v)) return FormatError::truncated(kBlockTruncated);
            rep = 11 + v;
        }
        if (rep > total - i) return FormatError::damaged(kModel);
        std::memset(lengths + i, fill, rep);
        count[fill] += rep;
        i += rep;
    }
    if (r.overran()) return FormatError::truncated(kModel);
    // The counts so far are of both codes: the distance code's few lengths
    // are counted again and taken off. Each code's lengths then stand in
    // whole groups of 64 with zeros after them.
    std::uint8_t dist_lengths[64] = {};
    std::uint32_t dist_count[16] = {};
    for (std::uint32_t k = 0; k <= hdist; ++k) {
        dist_lengths[k] = lengths[nlit + k];
        ++dist_count[dist_lengths[k]];
    }
    for (std::uint32_t l = 0; l < 16; ++l) count[l] -= dist_count[l];
    std::memset(lengths + nlit, 0, sizeof lengths - nlit);

    TextDecoder d;
    // Left unset: the builder writes every slot.
    d.tables = std::make_unique_for_overwrite<std::uint32_t[]>((std::size_t{1} << LITERAL_TABLE_BITS) +
                                                                 (std::size_t{1} << DISTANCE_TABLE_BITS));
    std::uint32_t* const lit_table = d.tables.get();
    std::uint32_t* const dist_table = lit_table + (std::size_t{1} << LITERAL_TABLE_BITS);
    // Lambdas, not function pointers: the entry makers inline into the table loops.
    auto literals = [](std::uint32_t sym, std::uint32_t length) { return with_length(kLiteralEntries[sym], length); };
    auto distances = [](std::uint32_t sym, std::uint32_t length) { return with_length(kDistanceEntries[sym], length); };
    if (!build_table<LITERAL_TABLE_BITS>(std::span(lengths, (nlit + 63) & ~63u), count, literals, lit_table,
                                         d.literals) ||
        !build_table<DISTANCE_TABLE_BITS>(std::span(dist_lengths), dist_count, distances, dist_table, d.distances)) {
        return FormatError::damaged(kBadCode);
    }
    return d;
}

namespace {

// The fast loops read the segment as the ordinary DEFLATE byte stream it is
// once each word's bytes are reversed: then a refill tops the bit buffer up to
// 56 bits or more a byte at a time, enough for a whole match (at most 48 bits)
// or three literals, where whole words alone guarantee only 33.
//
// A turn of the fast loops takes at most 68 bits (two literals, a long length
// code, its distance) and refills three times at most, each time passing at
// most 7 bytes and reading 8. Started this far from the stream's end, a turn
// takes only bits of the stream; its reads past the end fall in the zero bytes
// after it.
constexpr std::size_t kInputMargin = 16;
constexpr std::size_t kStreamPad = 16;
static_assert(kInputMargin * 8 >= 68 && kStreamPad + kInputMargin >= 3 * 7 + 8);
constexpr std::size_t kOutputMargin = 258 + 8;  // a whole match and the overshoot of its word copies

struct ByteStream {
    const std::uint8_t* data;  // the words' bytes reversed, then kStreamPad zero bytes
    std::size_t size;          // without the padding
};

// The fast loops' state: the stream, bits held and the output.
struct FastState {
    const std::uint8_t* in;
    const std::uint8_t* in_stop;  // the fast loops run while `in` is below it
    std::uint64_t buf;
    std::uint32_t n;  // valid bits in buf; the bits above them are stream bits or zero
    std::uint8_t* dst;
    std::size_t cap;
    std::size_t w;
};

inline std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Copies a match of `length` bytes from `distance` back, in words where they
// cannot overlap themselves and `room` (the bytes free from d on) takes the
// last word's overshoot, else byte by byte.
inline void copy_match(std::uint8_t* d, std::uint32_t length, std::uint32_t distance, std::size_t room) {
    const std::uint8_t* src = d - distance;
    if (distance >= 8 && room >= std::size_t{length} + 8) {
        for (std::uint32_t k = 0; k < length; k += 8) std::memcpy(d + k, src + k, 8);
    } else {
        for (std::uint32_t k = 0; k < length; ++k) d[k] = src[k];
    }
}

// Why a fast loop stopped.
enum class Stop : std::uint8_t { Room, End, BadCode, Distance, Overflow };

#define QR_INLINE __attribute__((always_inline))

// Decodes with room for every step: at least kInputMargin bytes of stream
// ahead, and (unless kChecked) kOutputMargin bytes of output, so that nothing
// is checked but the codes and distances themselves. The state lives in locals
// the helpers below are inlined into: kept in registers, not in memory.
//
// The next code is always looked up from the bits already held, before the
// buffer is topped up: the lookup then waits only on the previous code, not
// on the load of more input.
template <bool kChecked>
QR_INLINE inline Stop decode_fast(const TextDecoder& decoder, FastState& st) {
    constexpr std::uint32_t L = LITERAL_TABLE_BITS;
    constexpr std::uint32_t D = DISTANCE_TABLE_BITS;
    // Bits a refill leaves at least; the most a length code from the primary
    // table takes with its extra bits, and a distance code with its own.
    constexpr std::uint32_t kFull = 56, kLengthBits = L + 5, kDistanceBits = 15 + 13;
    // After two literals and a length, a distance can still be looked up.
    static_assert(kFull - 2 * L - kLengthBits >= D);
    // Few registers: both primary tables at fixed places from one base, the
    // rarely used secondary ones reached through it, the output as a pointer.
    const std::uint32_t* const lit = decoder.literals.primary;
    const std::uint32_t* const dist = decoder.distances.primary;
    constexpr std::uint64_t kLitMask = (std::uint64_t{1} << L) - 1;
    constexpr std::uint64_t kDistMask = (std::uint64_t{1} << D) - 1;
    const std::uint8_t* in = st.in;
    const std::uint8_t* const in_stop = st.in_stop;
    std::uint64_t buf = st.buf;
    // The bits held are n's low byte; a whole entry is subtracted from it
    // (its low byte is the bits it takes), so its higher bits are left over.
    std::uint32_t n = st.n;
    std::uint8_t* const dst = st.dst;
    std::uint8_t* out = dst + st.w;
    std::uint8_t* const out_end = dst + st.cap;
    // Nothing is read unless a turn can be taken: the stream's end is the
    // careful loop's. The unchecked loop keeps room for a whole match and its overshoot.
    if (st.in >= st.in_stop || (!kChecked && st.cap - st.w < kOutputMargin)) return Stop::Room;
    std::uint8_t* const out_stop = kChecked ? out_end : out_end - kOutputMargin;

    // Reads 8 bytes and takes the whole bytes that fit: afterwards 56 to 63
    // bits are held. Bits already held are ORed again with themselves.
    auto refill = [&]() QR_INLINE {
        buf |= le64(in) << (n & 63);
        in += (~n >> 3) & 7;
        n |= 56;
    };
    auto held = [&]() QR_INLINE { return n & 0xFF; };
    // Takes the bits of a symbol, its extra bits included: the entry's low six
    // bits, which a shift masks for itself.
    auto consume_entry = [&](std::uint32_t e) QR_INLINE {
        buf >>= (e & 63);
        n -= e;
    };
    // Takes a literal's bits and writes it; false when the output is full.
    auto put_literal = [&](std::uint32_t e) QR_INLINE {
        if (kChecked && out == out_end) return false;
        consume_entry(e);
        *out++ = byte_of(e);
        return true;
    };
    // Resolves a link to its secondary run (the bits for it are held); the
    // entry's length then counts all the code's bits. In range by
    // construction: a link's run holds 2^S entries.
    auto resolve = [&]<std::uint32_t B>(const DecodeTable& table, std::uint32_t e) QR_INLINE {
        if ((e & (KIND_LINK << 12)) == 0) return e;
        const std::uint32_t s =
            table.secondary[value_of(e) + ((buf >> B) & ((std::uint64_t{1} << code_length_of(e)) - 1))];
        return s == 0 ? 0 : from_first_bit(s, B);
    };
    // Takes a code and its extra bits at once; gives base + extra bits. Not
    // for a literal: the base is all the bits above 16.
    auto take = [&](std::uint32_t e) QR_INLINE {
        const std::uint64_t saved = buf;
        consume_entry(e);
        return (e >> 16) +
               static_cast<std::uint32_t>((saved & ((std::uint64_t{1} << bits_of(e)) - 1)) >> code_length_of(e));
    };

    Stop why = Stop::Room;
    // Each turn starts with its first code looked up and the buffer just refilled.
    refill();
    std::uint32_t e = lit[buf & kLitMask];
    while (in < in_stop && (kChecked || out <= out_stop)) {
        if (is_literal(e)) {
            // Three literals take at most 3 L of the 56 bits.
            if (!put_literal(e)) {
                why = Stop::Overflow;
                break;
            }
            e = lit[buf & kLitMask];
            if (is_literal(e)) {
                if (!put_literal(e)) {
                    why = Stop::Overflow;
                    break;
                }
                e = lit[buf & kLitMask];
                if (is_literal(e)) {
                    if (!put_literal(e)) {
                        why = Stop::Overflow;
                        break;
                    }
                    e = lit[buf & kLitMask];
                    refill();
                    continue;
                }
            }
        }
        // Lengths first: after literals they are most of the codes. At least
        // 56 - 2 L bits are held.
        if ((e & (KIND_LENGTH << 12)) == 0) {
            // A link, the end or a code not assigned.
            refill();
            e = resolve.template operator()<L>(decoder.literals, e);
            if (e == 0) {
                why = Stop::BadCode;
                break;
            }
            if (is_literal(e)) {
                if (!put_literal(e)) {
                    why = Stop::Overflow;
                    break;
                }
                e = lit[buf & kLitMask];
                refill();
                continue;
            }
            if (e & (KIND_END << 12)) {
                consume_entry(e);
                why = Stop::End;
                break;
            }
            // A length of a long code: 56 bits are held for its 20.
        }
        const std::uint32_t length = take(e);
        std::uint32_t de = dist[buf & kDistMask];
        // Room for the distance and the next lookup; mostly there since the
        // last refill, unless literals came first.
        if (held() < kDistanceBits + L) refill();
        de = resolve.template operator()<D>(decoder.distances, de);
        if (de == 0) {
            why = Stop::BadCode;
            break;
        }
        const std::uint32_t distance = take(de);
        if (distance > static_cast<std::size_t>(out - dst)) {
            why = Stop::Distance;
            break;
        }
        if (kChecked && length > static_cast<std::size_t>(out_end - out)) {
            why = Stop::Overflow;
            break;
        }
        // The next code is looked up before the copy, which does not wait for it.
        e = lit[buf & kLitMask];
        refill();
        std::uint8_t* const d = out;
        const std::uint8_t* src = d - distance;
        if (kChecked) {
            copy_match(d, length, distance, static_cast<std::size_t>(out_end - d));
        } else if (distance >= 8) {
            // Words never overlap within themselves; the last may write past the
            // match into the room kept free. Most matches are short: the first
            // words go without a test.
            std::memcpy(d, src, 8);
            std::memcpy(d + 8, src + 8, 8);
            std::memcpy(d + 16, src + 16, 8);
            std::memcpy(d + 24, src + 24, 8);
            for (std::uint32_t k = 32; k < length; k += 8) std::memcpy(d + k, src + k, 8);
        } else if (distance == 1) {
            std::memset(d, *src, length);
        } else {
            for (std::uint32_t k = 0; k < length; ++k) d[k] = src[k];
        }
        out += length;
    }
    st.in = in;
    st.buf = buf;
    st.n = held();
    st.w = static_cast<std::size_t>(out - dst);
    return why;
}

// Reverses each whole word of a segment into `to` (room for its size plus
// kStreamPad), padded with zero bytes. A plain loop over words, which the
// compiler turns into byte shuffles of whole vectors.
QR_INLINE inline ByteStream as_byte_stream(ByteSpan segment, std::uint8_t* to) {
    const std::size_t size = segment.size() & ~std::size_t{3};
    const std::uint8_t* const from = segment.data();
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, from + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(to + i, &word, 4);
    }
    std::memset(to + size, 0, kStreamPad);
    return {to, size};
}

// The segment as a byte stream in `room`, then both fast loops over it.
QR_INLINE inline Stop run_fast_loops(const TextDecoder& decoder, ByteSpan segment, std::uint8_t* room,
                                     FastState& st) {
    const ByteStream stream = as_byte_stream(segment, room);
    st.in = stream.data;
    st.in_stop = stream.data + (stream.size > kInputMargin ? stream.size - kInputMargin : 0);
    const Stop why = decode_fast<false>(decoder, st);
    return why == Stop::Room ? decode_fast<true>(decoder, st) : why;
}

#undef QR_INLINE

// The stream and both fast loops, as the machine's plain instructions and with
// BMI2's shifts and masks that take any register (a variable shift is
// otherwise three micro-operations where the loops do little else) and AVX2's
// shuffles. Chosen once per process.
Stop decode_fast_plain(const TextDecoder& decoder, ByteSpan segment, std::uint8_t* room, FastState& st) {
    return run_fast_loops(decoder, segment, room, st);
}

#if defined(__x86_64__)
__attribute__((target("bmi2,avx2"))) Stop decode_fast_bmi2(const TextDecoder& decoder, ByteSpan segment,
                                                           std::uint8_t* room, FastState& st) {
    return run_fast_loops(decoder, segment, room, st);
}

Stop decode_fast_loops(const TextDecoder& decoder, ByteSpan segment, std::uint8_t* room, FastState& st) {
    static const bool bmi2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
    return bmi2 ? decode_fast_bmi2(decoder, segment, room, st) : decode_fast_plain(decoder, segment, room, st);
}
#else
Stop decode_fast_loops(const TextDecoder& decoder, ByteSpan segment, std::uint8_t* room, FastState& st) {
    return decode_fast_plain(decoder, segment, room, st);
}
#endif

// The careful loop, from bit `at` of the segment: every read checked, zero
// words supplied past the end, each step's output bound checked.
Result<std::size_t> decode_careful(const TextDecoder& decoder, ByteSpan segment, std::uint64_t at,
                                   std::span<std::uint8_t> out, std::size_t w, std::string_view overflow) {
    BitReader r(segment);
    r.p += (at / 32) * 4;
    r.consumed = (at / 32) * 32;
    if (!r.refill()) return FormatError::truncated(kBlockTruncated);
    r.drop(static_cast<std::uint32_t>(at % 32));
    const DecodeTable& lit = decoder.literals;
    const DecodeTable& dist = decoder.distances;
    std::uint8_t* const dst = out.data();
    const std::size_t cap = out.size();
    for (;;) {
        if (!r.refill()) return FormatError::truncated(kBlockTruncated);
        const std::uint32_t e = read_symbol(lit, r);
        if (e == 0) return FormatError::damaged(kBadCode);
        if (is_literal(e)) {
            if (w == cap) return FormatError::damaged(overflow);
            dst[w++] = byte_of(e);
            continue;
        }
        if (kind_of(e) == KIND_END) {
            if (r.overran()) return FormatError::truncated(kBlockTruncated);
            return w;
        }
        std::uint32_t x = extra_of(e);
        if (!r.refill()) return FormatError::truncated(kBlockTruncated);
        const std::uint32_t length = value_of(e) + static_cast<std::uint32_t>(r.buf & ((1u << x) - 1));
        r.drop(x);
        if (!r.refill()) return FormatError::truncated(kBlockTruncated);
        const std::uint32_t de = read_symbol(dist, r);
        if (de == 0) return FormatError::damaged(kBadCode);
        x = extra_of(de);
        if (!r.refill()) return FormatError::truncated(kBlockTruncated);
        const std::uint32_t distance = value_of(de) + static_cast<std::uint32_t>(r.buf & ((1u << x) - 1));
        r.drop(x);
        if (distance > w) return FormatError::damaged("text record match distance");
        if (length > cap - w) return FormatError::damaged(overflow);
        copy_match(dst + w, length, distance, cap - w);
        w += length;
    }
}

}  // namespace

Result<std::size_t> decode_block(const TextDecoder& decoder, ByteSpan segment, std::span<std::uint8_t> out,
                                 std::string_view overflow) {
    // A text block's segment fits the stack; a longer one (a name record's
    // column) takes the heap.
    constexpr std::size_t kOnStack = 8192;
    std::array<std::uint8_t, kOnStack + kStreamPad> local;
    std::vector<std::uint8_t> heap;
    std::uint8_t* room = local.data();
    if (segment.size() > kOnStack) {
        heap.resize(segment.size() + kStreamPad);
        room = heap.data();
    }
    FastState st{room, room, 0, 0, out.data(), out.size(), 0};
    switch (decode_fast_loops(decoder, segment, room, st)) {
    case Stop::Room: break;
    case Stop::End: return st.w;
    case Stop::BadCode: return FormatError::damaged(kBadCode);
    case Stop::Distance: return FormatError::damaged("text record match distance");
    case Stop::Overflow: return FormatError::damaged(overflow);
    }
    // The careful loop goes on from the first bit the fast ones left.
    const std::uint64_t at = std::uint64_t(st.in - room) * 8 - st.n;
    return decode_careful(decoder, segment, at, out, st.w, overflow);
}

Result<void> decode_segment(const TextDecoder* decoder, const TextRecordHeader& header, std::size_t i,
                            std::vector<std::uint8_t>& out) {
    if (i >= header.segment_count) return {};
    const ByteSpan seg = header.segment(i);
    if (seg.empty()) return {};
    if (header.stored(i)) {
        const std::size_t pad = header.flags[i] & 3;
        if (seg.size() < pad || seg.size() - pad > BLOCK_SIZE) return FormatError::damaged("text record stored block");
        out.insert(out.end(), seg.begin(), seg.end() - static_cast<std::ptrdiff_t>(pad));
        return {};
    }
    if (decoder == nullptr) return FormatError::damaged(kBadCode);
    const std::size_t old = out.size();
    out.resize(old + BLOCK_SIZE);
    auto n = decode_block(*decoder, seg, std::span(out.data() + old, BLOCK_SIZE), "text record block longer than 4 KB");
    if (!n) {
        out.resize(old);
        return n.error();
    }
    out.resize(old + *n);
    return {};
}

std::optional<std::vector<std::uint8_t>> decode_coded_segment(CodedSegments& state) {
    if (state.error || state.next >= state.segments.size() || state.decoder == nullptr) return std::nullopt;
    if (state.scratch.size() != state.max_size) state.scratch.resize(state.max_size);
    auto n = decode_block(*state.decoder, state.segments[state.next++], state.scratch,
                          "coded segment longer than its maximum");
    if (!n) {
        state.error = n.error();
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(state.scratch.begin(), state.scratch.begin() + static_cast<std::ptrdiff_t>(*n));
}

}  // namespace qr::read::inflate
