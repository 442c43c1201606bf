// A small encoder of compressed text records for tests and benchmarks: blocks
// of up to 4096 bytes, LZ77 matches within each block, one Huffman code shared
// by the record's coded segments and written as a DEFLATE code-length header,
// bits packed least significant first into big-endian 32-bit words.
//
// It keeps to what a plain DEFLATE decoder also accepts (complete codes, at most
// 286 literal/length and 30 distance lengths), so the same bits can be checked
// against zlib. Header only: the benchmarks use it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <vector>

namespace testsupport::textenc {

using Bytes = std::vector<std::uint8_t>;

// Bits least significant first, as a DEFLATE stream lays them out.
struct BitString {
    Bytes bytes;
    std::size_t bits = 0;

    // Appends the low `count` bits of `value`, lowest first, starting a new zero byte whenever the
    // bit count is a multiple of 8. Example: put(5, 3) on an empty string gives bytes {0x05} and
    // bits 3.
    void put(std::uint32_t value, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(1u << (bits % 8));
            ++bits;
        }
    }
    // A Huffman code is sent most significant bit first.
    void put_code(std::uint32_t code, std::uint32_t len) {
        // Sends the code's top bit first: code 0b110 with length 3 puts 1, 1, 0.
        for (std::uint32_t i = len; i-- > 0;) put((code >> i) & 1, 1);
    }
    void append(const BitString& o) {
        // Copies bit by bit, so `o` can be appended at any bit position of this string.
        for (std::size_t i = 0; i < o.bits; ++i) put((o.bytes[i / 8] >> (i % 8)) & 1, 1);
    }
    bool bit(std::size_t i) const { return (bytes[i / 8] >> (i % 8)) & 1; }
};

// Pads to whole 32-bit words and reverses each group of four bytes, which turns
// an LSB-first bit stream into the record's word order (and back).
inline Bytes swap_words(Bytes b) {
    while (b.size() % 4) b.push_back(0);
    // Example: stream bytes 01 02 03 04 become 04 03 02 01, so the big-endian word read from them
    // equals the little-endian value of the stream, and stream bit 0 is the word's bit 0. Swapping
    // twice restores the bytes, with the padding kept.
    for (std::size_t i = 0; i < b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

// Code lengths of a Huffman code for the given frequencies, none longer than
// `limit`. Two used symbols at least, so the code is complete.
inline std::vector<std::uint8_t> code_lengths(std::vector<std::uint32_t> freq, std::uint32_t limit) {
    // Gives frequency 1 to the lowest-numbered unused symbols until two are used. Example: only
    // symbol 5 used, so symbol 0 joins with frequency 1 and both get length 1.
    std::size_t used = 0;
    for (auto f : freq) used += f != 0;
    for (std::size_t i = 0; used < 2 && i < freq.size(); ++i) {
        if (freq[i] == 0) {
            freq[i] = 1;
            ++used;
        }
    }
    // Builds a Huffman tree, and if it is deeper than `limit`, flattens the frequencies and builds
    // it again.
    for (;;) {
        struct Node {
            std::uint64_t f;
            int left, right, sym;
        };
        std::vector<Node> nodes;
        using Item = std::pair<std::uint64_t, int>;
        // A min-heap on (frequency, node index). Ties go to the lower index, so equal inputs
        // always give the same lengths.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        for (std::size_t s = 0; s < freq.size(); ++s) {
            if (!freq[s]) continue;
            nodes.push_back({freq[s], -1, -1, int(s)});
            heap.push({freq[s], int(nodes.size() - 1)});
        }
        while (heap.size() > 1) {
            auto [fa, a] = heap.top();
            heap.pop();
            auto [fb, b] = heap.top();
            heap.pop();
            nodes.push_back({fa + fb, a, b, -1});
            heap.push({fa + fb, int(nodes.size() - 1)});
        }
        std::vector<std::uint8_t> lens(freq.size(), 0);
        std::uint32_t max = 0;
        // A leaf's depth in the tree is its code length.
        std::function<void(int, std::uint32_t)> walk = [&](int n, std::uint32_t d) {
            if (nodes[n].sym >= 0) {
                // A leaf at the root has depth 0 but still needs a one-bit code.
                lens[nodes[n].sym] = static_cast<std::uint8_t>(std::max(d, 1u));
                max = std::max(max, d);
                return;
            }
            walk(nodes[n].left, d + 1);
            walk(nodes[n].right, d + 1);
        };
        walk(heap.top().second, 0);
        if (max <= limit) return lens;
        // Halving while rounding up keeps every used symbol at 1 or more and narrows the gaps:
        // 1,1,2,4,8 becomes 1,1,1,2,4. Repeated, all frequencies reach 1, giving a balanced tree:
        // depth 9 for 286 symbols and 5 for 19.
        for (auto& f : freq) {
            if (f) f = (f + 1) / 2;
        }
    }
}

// Canonical codes for a set of lengths, as RFC 1951 assigns them.
inline std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t>& lens) {
    // Unused symbols (length 0) are cleared from the counts so they do not shift the codes.
    std::uint32_t count[16] = {}, next[16] = {};
    for (auto l : lens) ++count[l];
    count[0] = 0;
    std::uint32_t code = 0;
    // next[l] is the first code of length l. Example lengths {2,1,3,3}: next[1]=0, next[2]=2,
    // next[3]=6, giving codes 10, 0, 110, 111.
    for (int l = 1; l <= 15; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<std::uint32_t> codes(lens.size(), 0);
    for (std::size_t s = 0; s < lens.size(); ++s) {
        // Symbols of equal length take consecutive codes in symbol order.
        if (lens[s]) codes[s] = next[lens[s]]++;
    }
    return codes;
}

struct Symbol {
    std::uint16_t sym;        // 0..285
    std::uint16_t dist = 0;   // 0 for a literal or the end code
    std::uint16_t length = 0; // match length
};

// Picks the largest base not above `len`. Example: len 20 falls under base 19, so it returns 269
// with 2 extra bits of value 1. len 258 gives 285 with no extra bits. Below 3 it returns -1.
inline int length_symbol(std::uint32_t len, std::uint32_t& extra_bits, std::uint32_t& extra) {
    static constexpr std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::uint8_t eb[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int i = 28; i >= 0; --i) {
        if (len >= base[i]) {
            extra_bits = eb[i];
            extra = len - base[i];
            return 257 + i;
        }
    }
    return -1;
}
// Example: d 100 falls under base 97, so it returns 13 with 5 extra bits of value 3. d 0 gives -1.
inline int distance_symbol(std::uint32_t d, std::uint32_t& extra_bits, std::uint32_t& extra) {
    static constexpr std::uint16_t base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::uint8_t eb[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (int i = 29; i >= 0; --i) {
        if (d >= base[i]) {
            extra_bits = eb[i];
            extra = d - base[i];
            return i;
        }
    }
    return -1;
}

// Greedy LZ77 over one block with a hash chain; matches stay inside the block.
inline std::vector<Symbol> tokenize(const Bytes& block, std::uint32_t max_match = 258, std::uint32_t chain = 32) {
    std::vector<Symbol> out;
    // head holds the newest position for each 12-bit hash. prev links each position to the
    // previous one with the same hash.
    std::vector<int> head(1 << 12, -1), prev(block.size(), -1);
    // Reads three bytes, so callers only hash a position with two bytes after it.
    auto hash = [&](std::size_t i) {
        return ((block[i] << 8) ^ (block[i + 1] << 4) ^ block[i + 2]) & 0xFFF;
    };
    std::size_t i = 0;
    auto insert = [&](std::size_t at) {
        if (at + 2 < block.size()) {
            auto h = hash(at);
            prev[at] = head[h];
            head[h] = int(at);
        }
    };
    while (i < block.size()) {
        std::uint32_t best = 0, best_d = 0;
        // A max_match below 3 turns off match search, leaving only literals.
        if (max_match >= 3 && i + 2 < block.size()) {
            int cand = head[hash(i)];
            // Tries up to `chain` earlier positions, newest first. A match may run past `i` into
            // itself, as LZ77 allows. `lim` keeps it inside the block, so distances stay below
            // 4096.
            for (std::uint32_t c = 0; cand >= 0 && c < chain; ++c, cand = prev[cand]) {
                std::uint32_t l = 0;
                const std::uint32_t lim = std::min<std::size_t>(max_match, block.size() - i);
                while (l < lim && block[cand + l] == block[i + l]) ++l;
                // Hash collisions only produce short `l`. A strict `>` keeps the nearest candidate
                // among equal lengths.
                if (l > best) {
                    best = l;
                    best_d = std::uint32_t(i - cand);
                }
            }
        }
        if (best >= 3) {
            std::uint32_t eb = 0, ex = 0;
            out.push_back({std::uint16_t(length_symbol(best, eb, ex)), std::uint16_t(best_d), std::uint16_t(best)});
            // Every covered position goes into the chains so later matches can point into this
            // match.
            for (std::uint32_t k = 0; k < best; ++k) insert(i + k);
            i += best;
        } else {
            out.push_back({block[i]});
            insert(i);
            ++i;
        }
    }
    // Each block's list ends with the end code 256, even for an empty block.
    out.push_back({256});
    return out;
}

struct Code {
    std::vector<std::uint8_t> lit_lens, dist_lens;  // 257.. and 1.. entries
    std::vector<std::uint32_t> lit_codes, dist_codes;
};

// Writes the symbols in DEFLATE order: the symbol's code, then for a match the length extra bits,
// the distance code and the distance extra bits.
inline void put_symbols(BitString& bs, const Code& code, const std::vector<Symbol>& syms) {
    for (const Symbol& s : syms) {
        // at() rejects a symbol past the trimmed length list. A zero length means the symbol has
        // no code.
        if (code.lit_lens.at(s.sym) == 0) std::abort();  // a symbol the code cannot send
        bs.put_code(code.lit_codes[s.sym], code.lit_lens[s.sym]);
        if (s.sym > 256) {
            std::uint32_t eb = 0, ex = 0;
            // Only the length is stored in Symbol, so its extra bits are derived again here.
            length_symbol(s.length, eb, ex);
            bs.put(ex, eb);
            int d = distance_symbol(s.dist, eb, ex);
            bs.put_code(code.dist_codes[d], code.dist_lens[d]);
            bs.put(ex, eb);
        }
    }
}

// The model: HLIT, HDIST, HCLEN, the code-length code and the run-length coded lengths.
inline BitString write_model(const Code& code) {
    // Literal/length and distance lengths form one sequence, so a run may cross from one list into
    // the other.
    std::vector<std::uint8_t> all(code.lit_lens);
    all.insert(all.end(), code.dist_lens.begin(), code.dist_lens.end());
    struct Run {
        std::uint8_t sym, extra_bits;
        std::uint32_t extra;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i]) ++j;
        std::size_t n = j - i;
        if (all[i] == 0) {
            // Zero runs: symbol 18 covers 11..138 (7 extra bits), 17 covers 3..10 (3 bits), and
            // shorter runs are sent as plain zeros. Example: 150 zeros become 18 (extra 127) and
            // then 18 (extra 1). 140 zeros become 18 and then two plain zeros.
            while (n >= 11) {
                std::size_t k = std::min<std::size_t>(n, 138);
                runs.push_back({18, 7, std::uint32_t(k - 11)});
                n -= k;
            }
            if (n >= 3) {
                runs.push_back({17, 3, std::uint32_t(n - 3)});
                n = 0;
            }
            while (n--) runs.push_back({0, 0, 0});
        } else {
            // The first copy of a nonzero length is sent as is. Symbol 16 then repeats it 3..6
            // times (2 extra bits). Example: ten 8s become 8, 16 (extra 3), 16 (extra 0).
            runs.push_back({all[i], 0, 0});
            --n;
            while (n >= 3) {
                std::size_t k = std::min<std::size_t>(n, 6);
                runs.push_back({16, 2, std::uint32_t(k - 3)});
                n -= k;
            }
            while (n--) runs.push_back({all[i], 0, 0});
        }
        i = j;
    }
    std::vector<std::uint32_t> freq(19, 0);
    for (auto& r : runs) ++freq[r.sym];
    // The code-length code's own lengths are sent in 3 bits each, hence the limit of 7.
    auto cl_lens = code_lengths(freq, 7);
    auto cl_codes = canonical_codes(cl_lens);
    // Entries are sent in this fixed order. Trailing zero lengths are dropped, but at least 4
    // entries stay.
    static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && cl_lens[order[hclen - 1]] == 0) --hclen;
    BitString bs;
    // HLIT is the count minus 257 and HDIST the count minus 1, in 5 bits each. HCLEN is the count
    // minus 4, in 4 bits.
    bs.put(std::uint32_t(code.lit_lens.size() - 257), 5);
    bs.put(std::uint32_t(code.dist_lens.size() - 1), 5);
    bs.put(std::uint32_t(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i) bs.put(cl_lens[order[i]], 3);
    for (auto& r : runs) {
        bs.put_code(cl_codes[r.sym], cl_lens[r.sym]);
        bs.put(r.extra, r.extra_bits);
    }
    return bs;
}

// A code fitted to the symbols of all coded blocks of a record.
inline Code fit_code(const std::vector<std::vector<Symbol>>& blocks) {
    std::vector<std::uint32_t> lf(286, 0), df(30, 0);
    // Gives the end code a code even if no block is coded.
    lf[256] = 1;
    for (auto& b : blocks) {
        for (auto& s : b) {
            // Stored blocks have empty lists and add nothing to the counts.
            ++lf[s.sym];
            if (s.sym > 256) {
                std::uint32_t eb = 0, ex = 0;
                ++df[distance_symbol(s.dist, eb, ex)];
            }
        }
    }
    Code c;
    c.lit_lens = code_lengths(lf, 15);
    std::size_t nl = 286;
    while (nl > 257 && c.lit_lens[nl - 1] == 0) --nl;
    c.lit_lens.resize(nl);
    // With no match anywhere, a single zero length is sent (HDIST 0). A lone used distance symbol
    // is paired by code_lengths to keep the code complete.
    bool any_dist = std::any_of(df.begin(), df.end(), [](auto f) { return f != 0; });
    if (any_dist) {
        c.dist_lens = code_lengths(df, 15);
        std::size_t nd = 30;
        while (nd > 1 && c.dist_lens[nd - 1] == 0) --nd;
        c.dist_lens.resize(nd);
    } else {
        c.dist_lens.assign(1, 0);
    }
    c.lit_codes = canonical_codes(c.lit_lens);
    c.dist_codes = canonical_codes(c.dist_lens);
    return c;
}

struct Options {
    std::uint32_t max_match = 258;        // below 3: literals only
    double store_chance = 0.0;            // chance that a block is stored plain
    std::uint32_t seed = 1;
};

struct EncodedRecord {
    Bytes bytes;
    std::size_t header_bytes = 0;         // 4c
    std::size_t model_bits = 0;           // exact bits of the model
    std::vector<bool> stored;             // per block
};

// Header length in words for at least `blocks` segments.
inline std::uint32_t header_words(std::size_t blocks) {
    // Finds the smallest c in 3..9 whose header fits (4c-11)/3 segments. That number is 0, 1, 3,
    // 4, 5, 7 and 8 for c = 3..9, so eight blocks need 9 words. The header holds g+1 offsets from
    // byte 8 and g flag bytes from 11+2g, ending at 10+3g, which must be below 4c.
    for (std::uint32_t c = 3; c <= 9; ++c) {
        if ((4 * c - 11) / 3 >= blocks) return c;
    }
    return 9;
}

// Encodes up to eight blocks of at most 4096 bytes into one text record.
inline EncodedRecord encode_record(const std::vector<Bytes>& blocks, const Options& opt = {}) {
    // Coin flips are drawn only for non-empty blocks, so which blocks are empty changes the
    // sequence.
    std::mt19937 rng(opt.seed);
    std::uniform_real_distribution<double> coin(0, 1);
    EncodedRecord rec;
    std::vector<std::vector<Symbol>> syms;
    for (auto& b : blocks) {
        const bool store = !b.empty() && coin(rng) < opt.store_chance;
        rec.stored.push_back(store);
        syms.push_back(store ? std::vector<Symbol>{} : tokenize(b, opt.max_match));
    }
    // One code is fitted to every coded block, and the model is written once for them all.
    const Code code = fit_code(syms);
    const BitString model = write_model(code);
    rec.model_bits = model.bits;

    const std::uint32_t c = header_words(blocks.size());
    const std::uint32_t g = (4 * c - 11) / 3;
    Bytes& out = rec.bytes;
    // The header starts as zeros. Offsets and stored flags are filled in as the segments are
    // placed.
    out.assign(4 * c, 0);
    out[0] = 0x04;
    out[6] = 0;
    out[7] = static_cast<std::uint8_t>(c);
    rec.header_bytes = 4 * c;
    Bytes m = swap_words(model.bytes);
    out.insert(out.end(), m.begin(), m.end());
    // Records the current length in 32-bit words, big-endian, as the start of segment i. The next
    // offset marks its end.
    auto set_offset = [&](std::uint32_t i) {
        const std::size_t v = out.size() / 4;
        out[8 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
        out[9 + 2 * i] = static_cast<std::uint8_t>(v);
    };
    // Blocks past g are not written. Missing or empty blocks get an offset equal to the next one,
    // which makes an empty segment.
    for (std::uint32_t i = 0; i < g; ++i) {
        set_offset(i);
        if (i >= blocks.size() || blocks[i].empty()) continue;
        if (rec.stored[i]) {
            const Bytes& b = blocks[i];
            out.insert(out.end(), b.begin(), b.end());
            // A stored block is padded to a whole word with 0xEE. Its flag byte is 0x04 plus the
            // pad count: 4095 bytes give pad 1 and flag 0x05. Coded segments keep flag 0.
            std::uint8_t pad = 0;
            while (out.size() % 4) {
                out.push_back(0xEE);
                ++pad;
            }
            out[11 + 2 * g + i] = static_cast<std::uint8_t>(0x04 | pad);
        } else {
            BitString bs;
            // Each coded segment starts on a word boundary, with its own bits closed by the end
            // code.
            put_symbols(bs, code, syms[i]);
            Bytes seg = swap_words(bs.bytes);
            out.insert(out.end(), seg.begin(), seg.end());
        }
    }
    // The final offset marks the end of the last segment.
    set_offset(g);
    return rec;
}

// Splits a text into records of eight 4096-byte blocks.
inline std::vector<EncodedRecord> encode_text(const Bytes& text, const Options& opt = {}) {
    std::vector<EncodedRecord> recs;
    // Each record takes up to 32768 bytes, eight blocks of 4096. The last record and its last
    // block may be shorter, and an empty text gives no records.
    for (std::size_t at = 0; at < text.size(); at += 32768) {
        std::vector<Bytes> blocks;
        for (std::size_t b = at; b < std::min(text.size(), at + 32768); b += 4096) {
            blocks.emplace_back(text.begin() + b, text.begin() + std::min(text.size(), b + 4096));
        }
        Options o = opt;
        // A different seed for each record varies which blocks are stored.
        o.seed = opt.seed + std::uint32_t(recs.size());
        recs.push_back(encode_record(blocks, o));
    }
    return recs;
}

// Generated texts of several kinds, to vary the codes the encoder builds.
enum class Kind { Prose, Markup, Random, Cjk, Runs, Skewed };

inline Bytes generate(Kind kind, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    auto add = [&](const char* s) {
        while (*s) out.push_back(static_cast<std::uint8_t>(*s++));
    };
    static const char* words[] = {"the", "reader", "of", "a", "page", "and", "text", "block", "is", "when",
                                  "quietly", "wander", "over", "river", "stone", "night", "table", "cell"};
    // Picks one of the 18 words.
    std::uniform_int_distribution<int> wd(0, 17);
    while (out.size() < size) {
        switch (kind) {
            case Kind::Prose:
                add(words[wd(rng)]);
                // About one word in nine ends a sentence.
                add(rng() % 9 == 0 ? ".\n" : " ");
                break;
            case Kind::Markup:
                add("<p class=\"c");
                out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
                add("\">");
                add(words[wd(rng)]);
                add(" <a href=\"#n");
                out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
                add("\">");
                add(words[wd(rng)]);
                add("</a></p>\n");
                break;
            case Kind::Random:
                out.push_back(static_cast<std::uint8_t>(rng()));
                break;
            case Kind::Cjk: {
                // UTF-8 of code points in U+4E00..U+4FFF: three bytes each.
                std::uint32_t cp = 0x4E00 + rng() % 0x200;
                out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
                break;
            }
            case Kind::Runs: {
                std::uint8_t b = static_cast<std::uint8_t>(rng());
                // A run of 1..300 copies of one random byte.
                for (std::uint32_t n = 1 + rng() % 300; n--;) out.push_back(b);
                break;
            }
            case Kind::Skewed: {
                // Geometric byte frequencies give codes up to the 15-bit limit.
                std::uint32_t r = rng() | 1u << 24;
                out.push_back(static_cast<std::uint8_t>(__builtin_ctz(r) * 11));
                // One time in 64 a random byte follows, so any byte value can appear.
                if (rng() % 64 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
                break;
            }
        }
    }
    // Cuts the overshoot of the last piece.
    out.resize(size);
    return out;
}

}  // namespace testsupport::textenc
