#include "deflate/deflate.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>

namespace deflate {

// [SECTION] record framing --------------------------------------------------

std::uint16_t record_check(std::span<const std::uint8_t> payload) {
    return static_cast<std::uint16_t>(vazir::crc_update(0xFFFFFFFFu, payload) & 0xFFFFu);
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

// Of every distance below 4096: its symbol (bits 0-4), its number of extra
// bits (8-15) and their value (16-31).
constexpr std::array<std::uint32_t, kBlockSize> kDistanceInfo = [] {
    std::array<std::uint32_t, kBlockSize> t{};
    for (unsigned d = 1; d < kBlockSize; ++d) {
        const unsigned s = (d - 1) < 256 ? kDistSymbol[d - 1] : kDistSymbol[256 + ((d - 1) >> 7)];
        t[d] = s | unsigned{kDistExtra[s]} << 8 | (d - kDistBase[s]) << 16;
    }
    return t;
}();

// Internal forms the compiler may inline (the exported ones can be interposed).
inline unsigned length_sym(unsigned length) { return kLengthSymbol[length]; }

inline unsigned dist_sym(unsigned distance) {
    const unsigned d = distance - 1;
    return d < 256 ? kDistSymbol[d] : kDistSymbol[256 + (d >> 7)];
}

}  // namespace

// [SECTION] match search ----------------------------------------------------

namespace {

constexpr std::uint16_t kNone = 0xFFFF;  // no position: 0 is a real position
constexpr unsigned kHashSize = 8192;
constexpr unsigned kMaxCandidates = 384;
constexpr unsigned kLazyLimit = 128;
constexpr unsigned kLongPrefixShort = 5;
constexpr unsigned kLongPrefixLong = 8;

// The block is copied with this many zero bytes after it, so that eight bytes
// can be loaded at any position; compares never count bytes past the block.
constexpr unsigned kTailPad = 16;

// Eight bytes from x, the first in the low byte whatever the host.
inline std::uint64_t load64(const std::uint8_t* x) {
    std::uint64_t v;
    std::memcpy(&v, x, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The keys of a position, from its first eight bytes v (first byte lowest):
// the format's hash of three bytes, and the keys of the chains of three, four
// and `long` bytes. All are 32-bit arithmetic, so eight positions can be
// keyed at once where the processor has the instructions (and must give the
// same keys as this).
constexpr unsigned kKey3Bits = 15;
constexpr unsigned kKeyBits = 14;
constexpr std::uint32_t kMul = 0x9E3779B1u, kMulHigh = 0x85EBCA77u;

inline unsigned format_hash(std::uint32_t w) { return ((w & 0x7F) << 6) ^ ((w >> 5) & 0x7F8) ^ ((w >> 16) & 0xFF); }
inline unsigned key3(std::uint32_t w) { return ((w << 8) * kMul) >> (32 - kKey3Bits); }
inline unsigned key4(std::uint32_t w) { return (w * kMul) >> (32 - kKeyBits); }
// `high_mask` keeps the bytes of 4..7 that belong to the prefix.
inline unsigned key_long(std::uint32_t w, std::uint32_t high, std::uint32_t high_mask) {
    return ((w * kMul) ^ ((high & high_mask) * kMulHigh)) >> (32 - kKeyBits);
}

struct Keys8 {
    std::array<std::uint32_t, 8> hash, k3, k4, k_long;
};

// Positions p..p+7 of b, which has 16 readable bytes from p.
void keys8(const std::uint8_t* b, std::uint32_t high_mask, Keys8& k) {
    for (unsigned i = 0; i < 8; ++i) {
        std::uint32_t w, high;
        std::memcpy(&w, b + i, 4);
        std::memcpy(&high, b + i + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            w = __builtin_bswap32(w);
            high = __builtin_bswap32(high);
        }
        k.hash[i] = format_hash(w);
        k.k3[i] = key3(w);
        k.k4[i] = key4(w);
        k.k_long[i] = key_long(w, high, high_mask);
    }
}

// The format's chains run over positions of equal hash, and a search looks at
// the last 384 of them. A candidate can only win when its first three bytes
// are equal, and those all share one hash: so the positions are chained by
// their first three and four bytes and a longer prefix instead, and each
// keeps its rank in its hash chain. A search then walks the chain of the longest prefix a
// winner must have (moving to a longer one as its best grows), and skips the
// candidates whose rank is not among the last 384 of their hash chain. Same
// result as the format's walk, far fewer steps.
//
// Every position of a block is inserted, in order, before any search at a
// later one, whatever the parse: so the chains are built for the whole block
// first, and a search at p starts from p's own links to older positions.
struct MatchTables {
    // What each position keeps: its rank in its hash chain and the next older
    // position of each of its chains.
    struct Position {
        std::uint16_t rank;
        std::uint16_t prev3;     // same three-byte key
        std::uint16_t prev4;     // same four-byte key
        std::uint16_t prev_long;  // same key of the long prefix (five or eight bytes)
    };
    std::array<std::uint8_t, kBlockSize + kTailPad> bytes;
    std::array<std::uint16_t, kHashSize> count;  // positions per hash
    std::array<std::uint16_t, std::size_t{1} << kKey3Bits> head3;
    std::array<std::uint16_t, std::size_t{1} << kKeyBits> head4, head_long;
    std::array<Position, kBlockSize> at;
    std::array<Token, kBlockSize> tokens;
    std::array<std::uint32_t, kLitSymbols> lit;
    std::array<std::uint32_t, kDistSymbols> dist;
    unsigned long_prefix = 0;  // the chains the next block builds first: 0, none past three bytes
};

class MatchFinder {
public:
    MatchFinder(MatchTables& t, std::span<const std::uint8_t> b)
        : t_(t), b_(t.bytes.data()), n_(static_cast<unsigned>(b.size())) {
        if (n_ != 0) std::memcpy(t_.bytes.data(), b.data(), n_);
        std::memset(t_.bytes.data() + n_, 0, kTailPad);
        link_all();
    }

    void run(Tokens& tokens, SymbolCounts* counts) {
        // Tokens and symbol counts go into the tables' own room first: plain
        // stores, no capacity checks, no counters another store may alias.
        Token* out = t_.tokens.data();
        std::array<std::uint32_t, kLitSymbols>& lit = t_.lit;
        std::array<std::uint32_t, kDistSymbols>& dist = t_.dist;
        lit.fill(0);
        dist.fill(0);
        const unsigned with_three = n_ >= 3 ? n_ - 2 : 0;  // positions that have three bytes
        unsigned long_matches = 0;
        unsigned p = 0;
        Found ahead;  // the look-ahead's result, reused when it wins
        while (p < n_) {
            if (ahead.length == 0) {
                // No position before with p's three bytes: a literal, without a
                // search. The byte is read once: the count's store could be
                // the byte's as far as the compiler knows.
                while (p < with_three && t_.at[p].prev3 == kNone) {
                    const std::uint8_t c = b_[p];
                    ++lit[c];
                    *out++ = Token::literal(c);
                    p += 1;
                }
                if (p == n_) break;
            }
            const Found m = ahead.length != 0 ? ahead : longest(p, kMinMatch - 1);
            ahead = {};
            if (m.length == 0) {
                const std::uint8_t c = b_[p];
                ++lit[c];
                *out++ = Token::literal(c);
                p += 1;
                continue;
            }
            // A longer match at p + 1 needs an older position with its key of
            // three and of four bytes, and of the long prefix when it is longer.
            const auto may_be_longer = [&](const MatchTables::Position& next) {
                return next.prev3 != kNone &&
                       (long_ == 0 || (next.prev4 != kNone && (m.length + 1 < long_ || next.prev_long != kNone)));
            };
            if (m.length <= kLazyLimit && p + 1 < with_three && may_be_longer(t_.at[p + 1])) {
                // Only a longer match matters here, so shorter candidates are skipped.
                if (const Found next = longest(p + 1, m.length); next.length > m.length) {
                    const std::uint8_t c = b_[p];
                    ++lit[c];
                    *out++ = Token::literal(c);
                    p += 1;
                    ahead = next;
                    continue;
                }
            }
            *out++ = Token::match(static_cast<std::uint16_t>(m.length), static_cast<std::uint16_t>(m.distance));
            long_matches += m.length >= 12;
            ++lit[length_sym(m.length)];
            ++dist[kDistanceInfo[m.distance] & 0x1F];
            p += m.length;
        }
        plan_next(long_matches);
        tokens.assign(t_.tokens.data(), out);
        if (counts) {
            ++lit[kEndOfBlock];
            for (std::size_t s = 0; s < kLitSymbols; ++s) counts->lit[s] += lit[s];
            for (std::size_t s = 0; s < kDistSymbols; ++s) counts->dist[s] += dist[s];
        }
    }

private:
    struct Found {
        unsigned length = 0;  // 0 = none
        unsigned distance = 0;
    };

    static std::uint16_t swap_head(std::uint16_t& head, unsigned p) {
        const std::uint16_t old = head;
        head = static_cast<std::uint16_t>(p);
        return old;
    }

    void store_position(unsigned p, const MatchTables::Position& at) {
        std::uint64_t word;
        static_assert(sizeof word == sizeof at);
        std::memcpy(&word, &at, sizeof word);
        std::memcpy(&t_.at[p], &word, sizeof word);
    }

    // Links every position with three bytes into the chain of three bytes
    // and, with kLong, of four and kLong bytes; returns how many follow an
    // older one with their key of three bytes. With kRank false, the chain of
    // three and the ranks are already there.
    template <unsigned kLong, bool kRank>
    unsigned link_pass() {
        constexpr std::uint32_t kHighMask =
            kLong >= 8 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * (kLong % 4))) - 1;
        const unsigned end = n_ >= 3 ? n_ - 2 : 0;
        unsigned repeats = 0;
        auto link = [&](unsigned p, unsigned hash, unsigned k3, unsigned k4, unsigned k_long) {
            MatchTables::Position at;
            if constexpr (kRank) {
                at.rank = t_.count[hash]++;
                at.prev3 = swap_head(t_.head3[k3], p);
                repeats += at.prev3 != kNone;
            } else {
                at = t_.at[p];
            }
            at.prev4 = kLong != 0 && p + 4 <= n_ ? swap_head(t_.head4[k4], p) : kNone;
            at.prev_long = kLong != 0 && p + kLong <= n_ ? swap_head(t_.head_long[k_long], p) : kNone;
            // One store for the four fields: stores are what this loop waits on.
            store_position(p, at);
        };
        unsigned p = 0;
        Keys8 k;
        for (; p + 16 <= n_; p += 8) {
            keys8(b_ + p, kHighMask, k);
            for (unsigned i = 0; i < 8; ++i) link(p + i, k.hash[i], k.k3[i], k.k4[i], k.k_long[i]);
        }
        for (; p < end; ++p) {
            std::uint32_t w, high;
            std::memcpy(&w, b_ + p, 4);
            std::memcpy(&high, b_ + p + 4, 4);
            if constexpr (std::endian::native == std::endian::big) {
                w = __builtin_bswap32(w);
                high = __builtin_bswap32(high);
            }
            link(p, format_hash(w), key3(w), key4(w), key_long(w, high, kHighMask));
        }
        return repeats;
    }

    template <bool kRank>
    unsigned link_pass(unsigned long_prefix) {
        switch (long_prefix) {
        case 0: return link_pass<0, kRank>();
        case kLongPrefixShort: return link_pass<kLongPrefixShort, kRank>();
        default: return link_pass<kLongPrefixLong, kRank>();
        }
    }

    // Inserts every position with three bytes, in order. The longer chains
    // pay only where positions repeat: in a block where few share their key
    // of three bytes with an older one, the searches walk that chain alone.
    // Where they repeat, the searches move from the chain of four bytes to a
    // longer one as soon as every winner must be on it: five bytes where
    // matches are short, eight where long ones are common. Blocks of one text
    // are alike, so the last block's needs decide what is built in the first
    // pass; a block that needs more gets it in a second.
    void link_all() {
        t_.count.fill(0);
        t_.head3.fill(kNone);
        long_ = t_.long_prefix;
        if (long_ != 0) {
            t_.head4.fill(kNone);
            t_.head_long.fill(kNone);
        }
        const unsigned repeats = link_pass<true>(long_);
        const unsigned end = n_ >= 3 ? n_ - 2 : 0;
        repetitive_ = repeats >= end / 4;
        if (repetitive_ && long_ == 0) {
            long_ = kLongPrefixShort;
            t_.head4.fill(kNone);
            t_.head_long.fill(kNone);
            link_pass<false>(long_);
        }
    }

    // What the next block builds first.
    void plan_next(unsigned long_matches) {
        t_.long_prefix = !repetitive_ ? 0 : long_matches >= 16 ? kLongPrefixLong : kLongPrefixShort;
    }

    // The longest match at p when it is longer than `floor`, else none. Only
    // a strictly longer candidate replaces the best, so starting from `floor`
    // gives the same first candidate of the greatest length and skips
    // compares that cannot win.
    Found longest(unsigned p, unsigned floor) const {
        if (p + 3 > n_) return {};
        const unsigned max = std::min<unsigned>(kMaxMatch, n_ - p);
        if (floor >= max) return {};
        const MatchTables::Position& at = t_.at[p];
        const unsigned oldest = at.rank > kMaxCandidates ? at.rank - kMaxCandidates : 0;
        const std::uint64_t v = load64(b_ + p);

        // Any winner starts with p's three bytes, so there is none unless the
        // newest such position is among the last 384 of the hash chain.
        unsigned c3 = at.prev3;
        while (c3 != kNone && ((load64(b_ + c3) ^ v) & 0xFFFFFF) != 0) c3 = t_.at[c3].prev3;  // other prefixes
        if (c3 == kNone || (oldest != 0 && t_.at[c3].rank < oldest)) return {};

        // A winner of four bytes or more is on the four-byte chain (the long
        // one once it must have that prefix), and the newest of the greatest
        // length wins.
        unsigned best = std::max(floor, 3u);
        unsigned best_pos = kNone;
        if (max >= 4) {
            // Without the longer chains, the three-byte one, from past c3;
            // with them, the four-byte one, or the long one once every
            // winner has its prefix.
            bool on_long = long_ != 0 && best + 1 >= long_;
            unsigned c = long_ == 0 ? c3 : on_long ? at.prev_long : at.prev4;
            while (c != kNone) {
                const MatchTables::Position& pc = t_.at[c];
                const std::uint64_t x = load64(b_ + c) ^ v;
                if ((x & 0xFFFFFF) == 0 && pc.rank < oldest) break;  // past the 384 candidates
                bool longer = false;
                if (x != 0) {
                    // Fewer than eight equal bytes: taken without a branch
                    // when longer (so of p's three bytes, in the window).
                    const unsigned len = std::min(max, static_cast<unsigned>(std::countr_zero(x)) / 8);
                    longer = len > best;
                    best = longer ? len : best;
                    best_pos = longer ? c : best_pos;
                    if (len >= max) break;
                } else if (best < 8 || load64(b_ + c + best - 7) == load64(b_ + p + best - 7)) {
                    // Eight equal bytes or more: longer only when bytes up to
                    // `best` agree, checked on the last eight of them first.
                    const unsigned len = 8 + common(c + 8, p + 8, max - std::min(max, 8u));
                    if (len > best) {
                        longer = true;
                        best = len;
                        best_pos = c;
                        if (len >= max) break;
                    }
                }
                if (longer && !on_long && long_ != 0 && best + 1 >= long_) {
                    // Every winner now has p's long prefix: on along p's long
                    // chain, past the positions the walk has seen already
                    // (those of the long chain are on the four-byte one too).
                    on_long = true;
                    unsigned next = at.prev_long;
                    while (next != kNone && next >= c) next = t_.at[next].prev_long;
                    c = next;
                    continue;
                }
                c = long_ == 0 ? pc.prev3 : on_long ? pc.prev_long : pc.prev4;
            }
        }
        if (best_pos != kNone) return {std::min(best, max), p - best_pos};
        // No four bytes anywhere: the newest of three.
        if (floor >= 3) return {};
        return {3, p - c3};
    }

    // Equal bytes of b[c..] and b[p..], at most `max`.
    unsigned common(unsigned c, unsigned p, unsigned max) const {
        unsigned i = 0;
        while (i < max) {
            if (const std::uint64_t d = load64(b_ + c + i) ^ load64(b_ + p + i); d != 0)
                return std::min(max, i + static_cast<unsigned>(std::countr_zero(d)) / 8);
            i += 8;
        }
        return max;
    }

    MatchTables& t_;
    const std::uint8_t* b_;
    unsigned n_;
    unsigned long_ = 0;        // the long prefix of the chains built, 0 for none past three bytes
    bool repetitive_ = false;  // many positions repeat an older one's three bytes
};

MatchTables& match_tables() {
    thread_local std::unique_ptr<MatchTables> tables;
    if (!tables) tables = std::make_unique<MatchTables>();
    return *tables;
}

}  // namespace

Tokens find_matches(std::span<const std::uint8_t> block) {
    assert(block.size() <= kBlockSize);
    Tokens out;
    MatchFinder(match_tables(), block.first(std::min(block.size(), kBlockSize))).run(out, nullptr);
    return out;
}

Tokens find_matches(std::span<const std::uint8_t> block, SymbolCounts& counts) {
    assert(block.size() <= kBlockSize);
    Tokens out;
    MatchFinder(match_tables(), block.first(std::min(block.size(), kBlockSize))).run(out, &counts);
    return out;
}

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

namespace {

// Fixed room for the record alphabets; a longer count list gets its own.
template <class T, std::size_t N>
class Scratch {
public:
    T* get(std::size_t n) {
        if (n <= N) return fixed_.data();
        more_.assign(n, T{});
        return more_.data();
    }

private:
    std::array<T, N> fixed_;
    std::vector<T> more_;
};

void lengths_into(std::span<const std::uint32_t> counts, unsigned limit, std::uint8_t* lengths) {
    const std::size_t n = counts.size();
    std::fill(lengths, lengths + n, std::uint8_t{0});

    // Nodes 0..n-1 are the symbols, the rest the merged nodes. A heap entry
    // is its node's count, depth and number in one word, count highest: so
    // "count, then depth" is one compare of the words shifted past the number.
    constexpr std::size_t kNodes = 2 * kLitSymbols;
    constexpr unsigned kNodeBits = 16;
    assert(2 * n < (std::size_t{1} << kNodeBits));
    Scratch<std::uint64_t, kNodes> heap_room;
    Scratch<std::uint32_t, kNodes> parent_room, removed_room;
    Scratch<std::uint8_t, kNodes> len_room;
    std::uint64_t* heap = heap_room.get(n + 1);  // 1-based
    std::uint32_t* parent = parent_room.get(2 * n);
    std::uint32_t* removed = removed_room.get(2 * n);
    std::uint8_t* node_len = len_room.get(2 * n);
    auto order = [](std::uint64_t e) { return e >> kNodeBits; };
    auto node_of = [](std::uint64_t e) { return static_cast<std::uint32_t>(e & 0xFFFF); };
    auto count_of = [](std::uint64_t e) { return static_cast<std::uint32_t>(e >> (kNodeBits + 8)); };
    auto depth_of = [](std::uint64_t e) { return static_cast<std::uint8_t>(e >> kNodeBits); };

    std::size_t size = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (counts[s] == 0) continue;
        const std::uint64_t e = std::uint64_t{counts[s]} << (kNodeBits + 8) | s;
        std::size_t i = ++size;
        while (i > 1 && order(heap[i / 2]) > order(e)) {
            heap[i] = heap[i / 2];
            i /= 2;
        }
        heap[i] = e;
    }

    if (size < 2) {
        if (size == 1) {
            const std::size_t x = node_of(heap[1]);
            lengths[x] = 1;
            lengths[x == 0 ? 1 : 0] = 1;
        } else {
            lengths[0] = 1;
            lengths[1] = 1;
        }
        return;
    }

    // The root moves down the path of smaller children until it comes before
    // the child. The keys on that path grow, so the same place is found by
    // moving the hole to the path's end first and the root back up from there,
    // with no early exit to mispredict on the way down.
    auto sift_down = [&] {
        const std::uint64_t v = heap[1];
        std::size_t k = 1;
        while (2 * k + 1 <= size) {
            std::size_t j = 2 * k;
            j += order(heap[j + 1]) < order(heap[j]) ? 1 : 0;
            heap[k] = heap[j];
            k = j;
        }
        if (2 * k == size) {
            heap[k] = heap[2 * k];
            k = 2 * k;
        }
        while (k > 1 && order(v) <= order(heap[k / 2])) {
            heap[k] = heap[k / 2];
            k /= 2;
        }
        heap[k] = v;
    };

    std::size_t removals = 0;
    std::uint32_t next = static_cast<std::uint32_t>(n);
    while (size >= 2) {
        const std::uint64_t m1 = heap[1];
        heap[1] = heap[size];
        --size;
        sift_down();
        const std::uint64_t m2 = heap[1];
        const std::uint32_t node = next++;
        const std::uint32_t sum = count_of(m1) + count_of(m2);
        const auto depth = static_cast<std::uint8_t>(std::max(depth_of(m1), depth_of(m2)) + 1);
        parent[node_of(m1)] = node;
        parent[node_of(m2)] = node;
        heap[1] = std::uint64_t{sum} << (kNodeBits + 8) | std::uint64_t{depth} << kNodeBits | node;
        sift_down();
        removed[removals++] = node_of(m1);
        removed[removals++] = node_of(m2);
    }

    std::array<unsigned, kMaxBits + 2> tally{};
    int overflow = 0;
    node_len[node_of(heap[1])] = 0;
    for (std::size_t i = removals; i-- > 0;) {
        const std::uint32_t v = removed[i];
        unsigned bits = node_len[parent[v]] + 1u;
        if (bits > limit) {
            bits = limit;
            ++overflow;  // internal nodes count too
        }
        node_len[v] = static_cast<std::uint8_t>(bits);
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
                const std::uint32_t v = removed[h++];
                if (v >= n) continue;
                lengths[v] = static_cast<std::uint8_t>(bits);
                --k;
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> code_lengths(std::span<const std::uint32_t> counts, unsigned limit) {
    assert(limit >= 1 && limit <= kMaxBits);
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    lengths_into(counts, limit, lengths.data());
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

Codes count_symbols(std::span<const Tokens> blocks) { return codes_for(tally_symbols(blocks)); }

Codes codes_for(const SymbolCounts& c) {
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

// Each table entry is the bits a symbol writes (its code, then its extra
// bits) with their number above them, so that a token is one or two of them.
BlockCoder::BlockCoder(const Codes& codes) {
    for (unsigned s = 0; s < 256; ++s)
        first_[s] = codes.lit.codes[s] | std::uint32_t{codes.lit.lengths[s]} << kCountShift;
    end_ = codes.lit.codes[kEndOfBlock] | std::uint32_t{codes.lit.lengths[kEndOfBlock]} << kCountShift;
    for (unsigned len = kMinMatch; len <= kMaxMatch; ++len) {
        const unsigned ls = length_sym(len);
        const unsigned bits = codes.lit.lengths[ls];
        first_[256 + len] = codes.lit.codes[ls] | (len - kLengthBase[ls - 257]) << bits |
                            (bits + kLengthExtra[ls - 257]) << kCountShift;
    }
    distance_[0] = 0;  // a literal's: nothing
    for (unsigned d = 1; d < kBlockSize; ++d) {
        const std::uint32_t info = kDistanceInfo[d];
        const unsigned ds = info & 0x1F;
        const unsigned bits = codes.dist.lengths[ds];
        distance_[d] = codes.dist.codes[ds] | (info >> 16) << bits | (bits + (info >> 8 & 0xFF)) << kCountShift;
    }
}

Bytes BlockCoder::encode(std::span<const Token> tokens) const {
    // Bits go low first into a 64-bit register, flushed eight bytes at a time
    // after each token (a token takes at most 45 bits). Literals and matches
    // mix at random: a literal takes the empty distance entry rather than a
    // branch that would be mispredicted.
    constexpr unsigned kMaxTokenBits = 15 + 5 + 15 + 10;
    constexpr std::uint32_t kBits = (std::uint32_t{1} << kCountShift) - 1;
    Bytes out((tokens.size() + 1) * kMaxTokenBits / 8 + 16);
    std::uint8_t* at = out.data();
    std::uint64_t acc = 0;
    unsigned fill = 0;
    auto flush = [&] {
        std::uint64_t v = acc;
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        std::memcpy(at, &v, 8);
        at += fill >> 3;
        acc >>= fill & ~7u;
        fill &= 7;
    };
    for (const Token& t : tokens) {
        // All ones for a match, written as arithmetic so that it stays no branch.
        const std::uint32_t match = 0u - static_cast<std::uint32_t>(t.length != 0);
        const std::uint32_t a = first_[((256u + t.length) & match) | (t.value & 0xFFu & ~match)];
        const std::uint32_t b = distance_[t.value & (kBlockSize - 1) & match];
        const unsigned a_count = a >> kCountShift;
        acc |= (std::uint64_t{a & kBits} | std::uint64_t{b & kBits} << a_count) << fill;
        fill += a_count + (b >> kCountShift);
        flush();
    }
    acc |= std::uint64_t{end_ & kBits} << fill;
    fill += end_ >> kCountShift;
    flush();
    if (fill > 0) ++at;
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

Bytes encode_block(std::span<const Token> tokens, const Codes& codes) { return BlockCoder(codes).encode(tokens); }

std::size_t coded_size(const SymbolCounts& block, const Codes& codes) {
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < kLitSymbols; ++s) {
        std::uint64_t per = codes.lit.lengths[s];
        if (s > kEndOfBlock) per += kLengthExtra[s - 257];
        bits += block.lit[s] * per;
    }
    for (std::size_t s = 0; s < kDistSymbols; ++s)
        bits += block.dist[s] * static_cast<std::uint64_t>(codes.dist.lengths[s] + kDistExtra[s]);
    return static_cast<std::size_t>((bits + 7) / 8);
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
