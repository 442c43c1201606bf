#include "deflate/deflate.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace deflate {

// [SECTION] record framing --------------------------------------------------

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = make_crc_table();

// Tables for sixteen bytes per step: kCrc16[k][i] is byte i followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 16> kCrc16 = [] {
    std::array<std::array<std::uint32_t, 256>, 16> t{};
    t[0] = kCrcTable;
    for (unsigned k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF];
    return t;
}();

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes a step (the constants are the
// powers of x modulo the polynomial that the folding distances need, then
// the Barrett reduction's). Needs at least 64 bytes, a multiple of 16.
#define QR_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

QR_FOLD_TARGET inline __m128i load16(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x folded by the constants k across 128 bits onto `next`.
QR_FOLD_TARGET inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), low), next);
}

QR_FOLD_TARGET std::uint32_t crc_fold(const std::uint8_t* p, std::size_t n, std::uint32_t reg) {
    alignas(16) static constexpr std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static constexpr std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static constexpr std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static constexpr std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold16(x1, x0, load16(p));
        x2 = fold16(x2, x0, load16(p + 16));
        x3 = fold16(x3, x0, load16(p + 32));
        x4 = fold16(x4, x0, load16(p + 48));
    }
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(x1, x0, x2);
    x1 = fold16(x1, x0, x3);
    x1 = fold16(x1, x0, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = fold16(x1, x0, load16(p));
    // 128 bits to 64, then to 32 by Barrett reduction.
    __m128i x2b = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x2b);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask), x0, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2b), 1));
}

#undef QR_FOLD_TARGET

const bool kHasFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

std::uint32_t crc_update(std::uint32_t reg, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#if defined(__x86_64__)
    if (kHasFold && n >= 64) {
        const std::size_t whole = n & ~std::size_t{15};
        reg = crc_fold(p, whole, reg);
        p += whole;
        n -= whole;
    }
#endif
    for (; n >= 16; n -= 16, p += 16) {
        reg ^= std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        std::uint32_t c = kCrc16[15][reg & 0xFF] ^ kCrc16[14][reg >> 8 & 0xFF] ^ kCrc16[13][reg >> 16 & 0xFF] ^
                          kCrc16[12][reg >> 24];
        for (unsigned i = 4; i < 16; ++i) c ^= kCrc16[15 - i][p[i]];
        reg = c;
    }
    for (; n > 0; --n, ++p) reg = (reg >> 8) ^ kCrcTable[(reg ^ *p) & 0xFFu];
    return reg;
}

std::uint16_t record_check(std::span<const std::uint8_t> payload) {
    return static_cast<std::uint16_t>(crc_update(0xFFFFFFFFu, payload) & 0xFFFFu);
}

Bytes frame_record(std::uint8_t kind, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + 4);
    const std::uint16_t check = record_check(payload);
    out.push_back(0x04);
    out.push_back(kind);
    out.push_back(static_cast<std::uint8_t>(check >> 8));
    out.push_back(static_cast<std::uint8_t>(check & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// [SECTION] match search ----------------------------------------------------

namespace {

constexpr std::uint16_t kNone = 0xFFFF;  // no position: 0 is a real position
constexpr unsigned kHashSize = 8192;
constexpr unsigned kMaxCandidates = 384;
constexpr unsigned kLazyLimit = 128;

class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> b) : b_(b), n_(static_cast<unsigned>(b.size())) {
        head_.fill(kNone);
        count_.fill(0);
    }

    Tokens run() {
        Tokens out;
        out.reserve(n_ / 2 + 1);
        unsigned p = 0;
        // The look-ahead's search runs after insert(p), exactly as the next
        // round's search at p + 1 would: when it wins, its result is reused.
        std::optional<Found> ahead;
        while (p < n_) {
            const Found m = ahead ? *ahead : longest(p, kMinMatch - 1);
            ahead.reset();
            if (m.length == 0) {
                insert(p);
                out.push_back(Token::literal(b_[p]));
                p += 1;
                continue;
            }
            insert(p);
            if (m.length <= kLazyLimit && p + 1 < n_) {
                // Only a longer match matters here, so shorter candidates are skipped.
                if (const Found next = longest(p + 1, m.length); next.length > m.length) {
                    out.push_back(Token::literal(b_[p]));
                    p += 1;
                    ahead = next;
                    continue;
                }
            }
            out.push_back(Token::match(static_cast<std::uint16_t>(m.length), static_cast<std::uint16_t>(m.distance)));
            for (unsigned q = p + 1; q < p + m.length; ++q) insert(q);
            p += m.length;
        }
        return out;
    }

private:
    struct Found {
        unsigned length = 0;  // 0 = none
        unsigned distance = 0;
    };

    unsigned hash(unsigned p) const {
        return ((b_[p] & 0x7Fu) << 6) ^ (static_cast<unsigned>(b_[p + 1]) << 3) ^ b_[p + 2];
    }

    static std::uint16_t load16(const std::uint8_t* x) {
        std::uint16_t v;
        std::memcpy(&v, x, 2);
        return v;
    }

    // The chains of the format run over positions of equal hash; a candidate
    // can only win when its first three bytes are equal, and those all share
    // one hash. So the positions are chained by their three bytes instead (a
    // finer key, so few strangers), and each keeps its rank in its hash chain:
    // the candidates the format examines are the equal ones whose rank is
    // among the last 384 of that chain. Same result, far fewer steps.
    unsigned key(unsigned p) const {
        const std::uint32_t v = std::uint32_t{b_[p]} | std::uint32_t{b_[p + 1]} << 8 | std::uint32_t{b_[p + 2]} << 16;
        return (v * 0x9E3779B1u) >> (32 - kKeyBits);
    }

    void insert(unsigned p) {
        if (p + 3 > n_) return;
        rank_[p] = count_[hash(p)]++;
        const unsigned k = key(p);
        prev_[p] = head_[k];
        head_[k] = static_cast<std::uint16_t>(p);
    }

    // Equal bytes of b[c..] and b[p..], at most `max` (p + max <= n).
    unsigned common(unsigned c, unsigned p, unsigned max) const {
        const std::uint8_t* x = b_.data() + c;
        const std::uint8_t* y = b_.data() + p;
        unsigned i = 0;
        while (i + 8 <= max) {
            std::uint64_t u, v;
            std::memcpy(&u, x + i, 8);
            std::memcpy(&v, y + i, 8);
            if (const std::uint64_t d = u ^ v; d != 0) {
                if constexpr (std::endian::native == std::endian::little)
                    return i + static_cast<unsigned>(std::countr_zero(d)) / 8;
                else
                    return i + static_cast<unsigned>(std::countl_zero(d)) / 8;
            }
            i += 8;
        }
        while (i < max && x[i] == y[i]) ++i;
        return i;
    }

    // The longest match at p, or none, when it is longer than `floor`. Only a
    // strictly longer candidate replaces the best, so starting from `floor`
    // gives the same first candidate of the greatest length, and skips
    // compares that cannot win.
    Found longest(unsigned p, unsigned floor) const {
        if (p + 3 > n_) return {};
        const unsigned max = std::min<unsigned>(kMaxMatch, n_ - p);
        if (floor >= max) return {};
        unsigned best = floor;
        unsigned best_pos = 0;
        const std::uint8_t* bp = b_.data() + p;
        const std::uint16_t start = load16(bp);
        const std::uint8_t third = bp[2];
        const unsigned chain = count_[hash(p)];
        const unsigned oldest = chain > kMaxCandidates ? chain - kMaxCandidates : 0;
        // A candidate longer than `best` (at least 2) must agree on bytes
        // 0..best: checked first on the first three and the last two of them.
        std::uint16_t tail = load16(bp + best - 1);
        for (unsigned c = head_[key(p)]; c != kNone; c = prev_[c]) {
            const std::uint8_t* bc = b_.data() + c;
            if (load16(bc) != start || bc[2] != third) continue;  // another key's position
            if (rank_[c] < oldest) break;                         // past the 384 candidates
            if (load16(bc + best - 1) != tail) continue;
            const unsigned len = common(c, p, max);
            if (len > best) {
                best = len;
                best_pos = c;
                if (len == max) break;
                tail = load16(bp + best - 1);
            }
        }
        if (best < kMinMatch) return {};
        return {best, p - best_pos};
    }

    std::span<const std::uint8_t> b_;
    unsigned n_;
    static constexpr unsigned kKeyBits = 14;
    std::array<std::uint16_t, std::size_t{1} << kKeyBits> head_;  // by three-byte key
    std::array<std::uint16_t, kBlockSize> prev_;
    std::array<std::uint16_t, kHashSize> count_;                 // positions inserted per hash
    std::array<std::uint16_t, kBlockSize> rank_;                 // a position's rank in its hash chain
};

}  // namespace

Tokens find_matches(std::span<const std::uint8_t> block) {
    assert(block.size() <= kBlockSize);
    MatchFinder f(block.first(std::min(block.size(), kBlockSize)));
    return f.run();
}

// [SECTION] symbols -----------------------------------------------------------

namespace {

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kEndOfBlock = 256;

}  // namespace

namespace {

// Symbol of each match length (3..258): the last base not above it.
constexpr std::array<std::uint16_t, kMaxMatch + 1> kLengthSymbol = [] {
    std::array<std::uint16_t, kMaxMatch + 1> t{};
    unsigned i = 0;
    for (unsigned len = kMinMatch; len <= kMaxMatch; ++len) {
        while (i + 1 < kLengthBase.size() && kLengthBase[i + 1] <= len) ++i;
        t[len] = static_cast<std::uint16_t>(257 + i);
    }
    return t;
}();

// Symbol of each distance 1..32768, by distance - 1 below 256, else by
// (distance - 1) >> 7 (the symbols above 15 span whole multiples of 128).
constexpr std::array<std::uint8_t, 512> kDistSymbol = [] {
    std::array<std::uint8_t, 512> t{};
    auto symbol = [](unsigned d) {
        unsigned i = 0;
        while (i + 1 < kDistBase.size() && kDistBase[i + 1] <= d) ++i;
        return static_cast<std::uint8_t>(i);
    };
    for (unsigned d = 1; d <= 256; ++d) t[d - 1] = symbol(d);
    for (unsigned k = 2; k < 256; ++k) t[256 + k] = symbol((k << 7) + 1);
    return t;
}();

// Internal forms the compiler may inline (the exported ones can be interposed).
inline unsigned length_sym(unsigned length) { return kLengthSymbol[length]; }

inline unsigned dist_sym(unsigned distance) {
    const unsigned d = distance - 1;
    return d < 256 ? kDistSymbol[d] : kDistSymbol[256 + (d >> 7)];
}

}  // namespace

unsigned length_symbol(unsigned length) { return length_sym(length); }

unsigned distance_symbol(unsigned distance) { return dist_sym(distance); }

SymbolCounts tally_symbols(std::span<const Tokens> blocks) {
    SymbolCounts c;
    for (const Tokens& block : blocks) {
        for (const Token& t : block) {
            if (t.is_literal()) {
                ++c.lit[t.value];
            } else {
                ++c.lit[length_sym(t.length)];
                ++c.dist[dist_sym(t.value)];
            }
        }
        ++c.lit[kEndOfBlock];
    }
    return c;
}

// [SECTION] code lengths --------------------------------------------------------

std::vector<std::uint8_t> code_lengths(std::span<const std::uint32_t> counts, unsigned limit) {
    const std::size_t n = counts.size();
    std::vector<std::uint8_t> lengths(n, 0);

    // Nodes 0..n-1 are the symbols, the rest the merged nodes.
    std::vector<std::uint32_t> count(2 * n, 0);
    std::vector<std::uint8_t> depth(2 * n, 0);
    std::vector<std::size_t> parent(2 * n, 0);
    std::vector<std::size_t> heap(1, 0);  // 1-based
    for (std::size_t s = 0; s < n; ++s) count[s] = counts[s];

    for (std::size_t s = 0; s < n; ++s) {
        if (counts[s] == 0) continue;
        heap.push_back(s);
        std::size_t i = heap.size() - 1;
        while (i > 1 && count[heap[i / 2]] > count[s]) {
            heap[i] = heap[i / 2];
            i /= 2;
        }
        heap[i] = s;
    }
    std::size_t size = heap.size() - 1;

    if (size < 2) {
        if (size == 1) {
            const std::size_t x = heap[1];
            lengths[x] = 1;
            lengths[x == 0 ? 1 : 0] = 1;
        } else {
            lengths[0] = 1;
            lengths[1] = 1;
        }
        return lengths;
    }

    auto before = [&](std::size_t a, std::size_t b) {
        return count[a] < count[b] || (count[a] == count[b] && depth[a] <= depth[b]);
    };
    auto sift_down = [&] {
        const std::size_t v = heap[1];
        std::size_t k = 1;
        while (2 * k <= size) {
            std::size_t j = 2 * k;
            if (j + 1 <= size) {
                const std::size_t l = heap[j], r = heap[j + 1];
                if (count[r] < count[l] || (count[r] == count[l] && depth[r] < depth[l])) ++j;
            }
            if (before(v, heap[j])) break;
            heap[k] = heap[j];
            k = j;
        }
        heap[k] = v;
    };

    std::vector<std::size_t> removed;
    removed.reserve(2 * n);
    std::size_t next = n;
    while (size >= 2) {
        const std::size_t m1 = heap[1];
        heap[1] = heap[size];
        --size;
        sift_down();
        const std::size_t m2 = heap[1];
        const std::size_t node = next++;
        count[node] = count[m1] + count[m2];
        depth[node] = static_cast<std::uint8_t>(std::max(depth[m1], depth[m2]) + 1);
        parent[m1] = node;
        parent[m2] = node;
        heap[1] = node;
        sift_down();
        removed.push_back(m1);
        removed.push_back(m2);
    }

    std::vector<unsigned> node_len(2 * n, 0);
    std::vector<unsigned> tally(limit + 1, 0);
    int overflow = 0;
    node_len[heap[1]] = 0;
    for (std::size_t i = removed.size(); i-- > 0;) {
        const std::size_t v = removed[i];
        unsigned bits = node_len[parent[v]] + 1;
        if (bits > limit) {
            bits = limit;
            ++overflow;  // internal nodes count too
        }
        node_len[v] = bits;
        if (v < n) {
            lengths[v] = static_cast<std::uint8_t>(bits);
            ++tally[bits];
        }
    }

    if (overflow > 0) {
        do {
            unsigned bits = limit - 1;
            while (bits > 0 && tally[bits] == 0) --bits;
            if (bits == 0) break;  // cannot happen: the clamped leaves sit above a shorter one
            --tally[bits];
            tally[bits + 1] += 2;
            --tally[limit];
            overflow -= 2;
        } while (overflow > 0);
        // Least frequent symbols (removed first) get the longest codes.
        std::size_t h = 0;
        for (unsigned bits = limit; bits != 0; --bits) {
            for (unsigned k = tally[bits]; k != 0;) {
                const std::size_t v = removed[h++];
                if (v >= n) continue;
                lengths[v] = static_cast<std::uint8_t>(bits);
                --k;
            }
        }
    }
    return lengths;
}

std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths) {
    std::array<unsigned, 16> bl_count{};
    for (std::uint8_t l : lengths) ++bl_count[l];
    bl_count[0] = 0;
    std::array<unsigned, 16> next{};
    unsigned code = 0;
    for (unsigned bits = 1; bits < 16; ++bits) {
        code = (code + bl_count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        unsigned c = next[len]++;
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i) {
            r = (r << 1) | (c & 1);
            c >>= 1;
        }
        codes[s] = static_cast<std::uint16_t>(r);
    }
    return codes;
}

Codes count_symbols(std::span<const Tokens> blocks) {
    const SymbolCounts c = tally_symbols(blocks);
    Codes codes;
    codes.lit.lengths = code_lengths(c.lit, kMaxBits);
    codes.lit.codes = canonical_codes(codes.lit.lengths);
    codes.dist.lengths = code_lengths(c.dist, kMaxBits);
    codes.dist.codes = canonical_codes(codes.dist.lengths);
    return codes;
}

// [SECTION] bit output --------------------------------------------------------

namespace {

class BitWriter {
public:
    explicit BitWriter(std::size_t expected_bytes = 0) { out_.reserve(expected_bytes + 8); }
    void put(std::uint32_t value, unsigned bits) {
        acc_ |= static_cast<std::uint64_t>(value) << fill_;
        fill_ += bits;
        total_ += bits;
        if (fill_ >= 32) {
            for (int i = 0; i < 4; ++i) {
                out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
                acc_ >>= 8;
            }
            fill_ -= 32;
        }
    }
    std::size_t bit_count() const { return total_; }
    // Completes the last byte with zero bits.
    Bytes finish() {
        while (fill_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            fill_ = fill_ > 8 ? fill_ - 8 : 0;
        }
        return std::move(out_);
    }

private:
    Bytes out_;
    std::uint64_t acc_ = 0;
    unsigned fill_ = 0;  // below 32 between calls, so a put of up to 32 bits fits
    std::size_t total_ = 0;
};

struct Item {
    std::uint8_t symbol;
    std::uint8_t extra;
};

void run_length_items(std::span<const std::uint8_t> lengths, std::vector<Item>& items) {
    std::size_t i = 0;
    while (i < lengths.size()) {
        const std::uint8_t v = lengths[i];
        std::size_t n = 1;
        while (i + n < lengths.size() && lengths[i + n] == v) ++n;
        i += n;
        if (v != 0) {
            items.push_back({v, 0});
            std::size_t rem = n - 1;
            while (rem >= 7) {
                items.push_back({16, 3});
                rem -= 6;
            }
            if (rem >= 3) {
                items.push_back({16, static_cast<std::uint8_t>(rem - 3)});
            } else {
                for (; rem > 0; --rem) items.push_back({v, 0});
            }
        } else if (n <= 2) {
            for (std::size_t k = 0; k < n; ++k) items.push_back({0, 0});
        } else {
            std::size_t rem = n;
            while (rem >= 139) {
                items.push_back({18, 127});
                rem -= 138;
            }
            if (rem >= 11) {
                items.push_back({18, static_cast<std::uint8_t>(rem - 11)});
            } else if (rem >= 3) {
                items.push_back({17, static_cast<std::uint8_t>(rem - 3)});
            } else {
                for (; rem > 0; --rem) items.push_back({0, 0});
            }
        }
    }
}

std::size_t used_count(const std::vector<std::uint8_t>& lengths) {
    std::size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

}  // namespace

Model build_codes(const Codes& codes) {
    const std::size_t nlit = std::max<std::size_t>(257, used_count(codes.lit.lengths));
    const std::size_t ndist = used_count(codes.dist.lengths);

    std::vector<Item> items;
    run_length_items(std::span(codes.lit.lengths).first(nlit), items);
    run_length_items(std::span(codes.dist.lengths).first(ndist), items);

    std::array<std::uint32_t, kCodeLengthSymbols> cl_counts{};
    for (const Item& it : items) ++cl_counts[it.symbol];
    const std::vector<std::uint8_t> cl_lengths = code_lengths(cl_counts, kMaxCodeLengthBits);
    const std::vector<std::uint16_t> cl_codes = canonical_codes(cl_lengths);

    std::size_t ncl = kCodeLengthSymbols;
    while (ncl > 4 && cl_lengths[kCodeLengthOrder[ncl - 1]] == 0) --ncl;

    BitWriter w;
    w.put(static_cast<std::uint32_t>(nlit - 257), 5);
    w.put(static_cast<std::uint32_t>(ndist - 1), 5);
    w.put(static_cast<std::uint32_t>(ncl - 4), 4);
    for (std::size_t i = 0; i < ncl; ++i) w.put(cl_lengths[kCodeLengthOrder[i]], 3);
    for (const Item& it : items) {
        w.put(cl_codes[it.symbol], cl_lengths[it.symbol]);
        if (it.symbol == 16) w.put(it.extra, 2);
        else if (it.symbol == 17) w.put(it.extra, 3);
        else if (it.symbol == 18) w.put(it.extra, 7);
    }
    Model m;
    m.bit_count = w.bit_count();
    m.bytes = w.finish();
    return m;
}

Bytes encode_block(std::span<const Token> tokens, const Codes& codes) {
    BitWriter w(kBlockSize);
    const auto& ll = codes.lit.lengths;
    const auto& lc = codes.lit.codes;
    const auto& dl = codes.dist.lengths;
    const auto& dc = codes.dist.codes;
    for (const Token& t : tokens) {
        if (t.is_literal()) {
            w.put(lc[t.value], ll[t.value]);
            continue;
        }
        const unsigned ls = length_sym(t.length);
        w.put(lc[ls], ll[ls]);
        if (const unsigned e = kLengthExtra[ls - 257]; e != 0) w.put(t.length - kLengthBase[ls - 257], e);
        const unsigned ds = dist_sym(t.value);
        w.put(dc[ds], dl[ds]);
        if (const unsigned e = kDistExtra[ds]; e != 0) w.put(t.value - kDistBase[ds], e);
    }
    w.put(lc[kEndOfBlock], ll[kEndOfBlock]);
    return w.finish();
}

// [SECTION] layout --------------------------------------------------------------

std::uint8_t pad_words(Bytes& bytes, std::uint32_t offset) {
    const std::uint64_t len = bytes.size();
    const unsigned p = static_cast<unsigned>((4 - (offset + len) % 4) % 4);
    if (p == 0) return 0;
    std::array<std::uint8_t, 3> pad{0x83, 0x54, 0xCD};
    if (len >= p) {
        std::uint64_t d = offset % len;
        if (len - d < p) d = len - p;
        for (unsigned k = 0; k < p; ++k) pad[k] = bytes[d + k] ^ bytes[k];
    }
    bytes.insert(bytes.end(), pad.begin(), pad.begin() + p);
    return static_cast<std::uint8_t>(p);
}

void reverse_words(std::span<std::uint8_t> bytes) {
    assert(bytes.size() % 4 == 0);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

}  // namespace deflate
