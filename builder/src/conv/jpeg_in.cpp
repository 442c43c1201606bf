#include "conv/jpeg_in.h"

#include "read/bytes.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define QR_JPEG_X86 1
#else
#define QR_JPEG_X86 0
#endif

namespace conv::jpeg_in {

namespace {

using qr::read::be16;
using pix::PixelPlanes;

// Natural (row-major) index of each zigzag position.
constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr const char* kHuffmanRefusal = "a Huffman table past its 256 nodes: the DLL writes beyond +0x114/+0x314";
constexpr const char* kNoScanRefusal = "no SOS: the DLL reads the component record of scan slot 0 (+0x894) that no SOS wrote";
constexpr const char* kPartialScanRefusal =
    "a scan of Ns >= 2 components out of Nf: the DLL reads the planes +0x3394.. that no code wrote";
constexpr const char* kSecondFrameRefusal =
    "a second SOF past the planes: a frame header between progressive scans with more components or larger "
    "sampling factors than the first";

// A received value of n bits (1..15) as a signed difference.
std::int32_t extend(std::uint32_t v, std::uint32_t n) {
    return v < (1u << (n - 1)) ? static_cast<std::int32_t>(v) - (1 << n) + 1 : static_cast<std::int32_t>(v);
}

// ---- Huffman trees -------------------------------------------------------------

constexpr std::uint32_t kLookahead = 11;

// A code tree as two child arrays (node 0 the root; 0 an absent child, 256 + s
// a leaf of symbol s), and two lookups over its first kLookahead bits: the
// symbol, and the symbol with the value bits that follow it.
struct Tree {
    std::uint16_t child[2][256] = {};
    std::uint16_t fast[1u << kLookahead] = {};  // bits used << 8 | symbol; 0 when the walk needs more bits
    // bits used (code and value) | run << 8 | size << 12 | extended value << 16; 0 when they need more bits
    std::int32_t with_value[1u << kLookahead] = {};

    // Walks bits from the most significant of v (restarting at the root at an
    // absent child) until a leaf; the symbol and the bits used, if within `bits`.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> walk(std::uint32_t v, std::uint32_t bits) const {
        std::uint32_t node = 0;
        for (std::uint32_t i = 0; i < bits; ++i) {
            const std::uint32_t c = child[(v >> (bits - 1 - i)) & 1][node];
            if (c >= 256) return std::pair{c - 256, i + 1};
            node = c;
        }
        return std::nullopt;
    }
};

// The lookup entries for the bits v, whose first `length` bits lead to `symbol`.
void set_lookups(Tree& t, std::uint32_t v, std::uint32_t symbol, std::uint32_t length) {
    t.fast[v] = static_cast<std::uint16_t>(length << 8 | symbol);
    const std::uint32_t size = symbol & 15;
    if (length + size > kLookahead) return;
    std::int32_t value = 0;
    if (size > 0) value = extend((v >> (kLookahead - length - size)) & ((1u << size) - 1), size);
    t.with_value[v] = static_cast<std::int32_t>((length + size) | (symbol >> 4) << 8 | size << 12 |
                                                static_cast<std::uint32_t>(value) << 16);
}

// Builds a canonical tree; false when it needs a 256th node or a code runs into
// a leaf (which is where a table with more codes than its lengths allow ends).
bool build_tree(const std::uint8_t counts[16], const std::uint8_t* symbols, Tree& t) {
    t = Tree{};
    std::uint32_t code = 0, next_node = 1, k = 0;
    for (std::uint32_t length = 1; length <= 16; ++length) {
        for (std::uint32_t i = 0; i < counts[length - 1]; ++i, ++code) {
            if (code >= (1u << length)) return false;
            std::uint32_t node = 0;
            for (std::uint32_t b = length - 1; b >= 1; --b) {
                const std::uint32_t bit = (code >> b) & 1;
                std::uint16_t& c = t.child[bit][node];
                if (c >= 256) return false;
                if (c == 0) {
                    if (next_node == 256) return false;
                    c = static_cast<std::uint16_t>(next_node++);
                }
                node = c;
            }
            t.child[code & 1][node] = static_cast<std::uint16_t>(256 + symbols[k++]);
        }
        code <<= 1;
    }
    // The lookups: each leaf within the lookahead fills the entries that start with its code; a
    // prefix that meets an absent child restarts at the root, so those entries take the walk.
    std::vector<bool> restart(1u << kLookahead, false);
    struct Visit {
        std::uint32_t node, depth, prefix;
    };
    std::vector<Visit> stack = {{0, 0, 0}};
    while (!stack.empty()) {
        const Visit at = stack.back();
        stack.pop_back();
        for (std::uint32_t bit = 0; bit < 2; ++bit) {
            const std::uint32_t c = t.child[bit][at.node], depth = at.depth + 1, prefix = at.prefix << 1 | bit;
            const std::uint32_t first = prefix << (kLookahead - depth), last = (prefix + 1) << (kLookahead - depth);
            if (c >= 256) {
                for (std::uint32_t v = first; v < last; ++v) set_lookups(t, v, c - 256, depth);
            } else if (c == 0) {
                for (std::uint32_t v = first; v < last; ++v) restart[v] = true;
            } else if (depth < kLookahead) {
                stack.push_back({c, depth, prefix});
            }
        }
    }
    for (std::uint32_t v = 0; v < (1u << kLookahead); ++v) {
        if (!restart[v]) continue;
        if (const auto leaf = t.walk(v, kLookahead)) set_lookups(t, v, leaf->first, leaf->second);
    }
    return true;
}

// ---- the bit reader of the scan data -------------------------------------------
//
// Bits come most significant first. FF 00 stands for FF, further FF bytes after
// an FF are skipped, and an FF before any other byte is a marker: bits past it
// are missing, which fails the block that asks for them. Past the end of the
// data the last byte is read again and again.

class BitReader {
    friend class Decoder;  // its block loop keeps the buffer in registers

public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void start(std::size_t pos) {
        pos_ = start_ = pos;
        buf_ = 0;
        bits_ = 0;
        loaded_ = 0;
        repeated_ = 0;
        marker_ = false;
    }

    // The byte after the last one whose bits were used: the bytes loaded but
    // wholly unused are taken back, each with the FF fill and 00 it came with.
    std::size_t position() const {
        std::uint64_t unused = bits_ / 8;
        if (unused >= loaded_) return start_;
        // The last byte read again past the end of the data took no input.
        unused -= std::min<std::uint64_t>(unused, repeated_);
        std::size_t p = pos_;
        for (; unused > 0; --unused) {
            if (p == size_ && p > start_ && data_[p - 1] == 0xFF) {
                while (p > start_ && data_[p - 1] == 0xFF) --p;  // an FF with fill bytes at the very end
            } else if (p >= start_ + 2 && data_[p - 1] == 0x00 && data_[p - 2] == 0xFF) {
                --p;
                while (p > start_ && data_[p - 1] == 0xFF) --p;
            } else {
                --p;
            }
        }
        return p;
    }

    // At least n bits (n ≤ 56) available, unless a marker comes first.
    bool need(std::uint32_t n) {
        if (bits_ < n) {
            refill();
            if (bits_ < n) return false;
        }
        return true;
    }
    // Tops the buffer up when it holds fewer than n bits; a marker may leave it short.
    [[gnu::always_inline]] void ensure(std::uint32_t n) {
        if (bits_ < n) refill();
    }
    [[gnu::always_inline]] std::uint32_t peek(std::uint32_t n) const { return static_cast<std::uint32_t>(buf_ >> (64 - n)); }
    [[gnu::always_inline]] void skip(std::uint32_t n) {
        buf_ <<= n;
        bits_ -= n;
    }

    // n bits (1..15), or nothing when missing.
    std::optional<std::uint32_t> receive(std::uint32_t n) {
        if (!need(n)) return std::nullopt;
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }

    // The with_value entry for the next bits, or 0 when the slow walk must decide.
    [[gnu::always_inline]] std::int32_t lookup_with_value(const Tree& t) {
        ensure(32);
        const std::int32_t e = t.with_value[buf_ >> (64 - kLookahead)];
        if (e == 0 || static_cast<std::uint32_t>(e & 31) > bits_) return 0;
        skip(e & 31);
        return e;
    }

    // A symbol of the tree, or -1 when the block fails.
    std::int32_t decode(const Tree& t) {
        if (bits_ < kLookahead) refill();
        const std::uint32_t e = t.fast[buf_ >> (64 - kLookahead)];  // bits past the available ones are 0
        if (e != 0 && (e >> 8) <= bits_) {
            skip(e >> 8);
            return static_cast<std::int32_t>(e & 0xFF);
        }
        std::uint32_t node = 0;
        for (std::uint32_t n = 0; n < 255; ++n) {
            if (!need(1)) return -1;
            const std::uint32_t c = t.child[peek(1)][node];
            skip(1);
            if (c >= 256) return static_cast<std::int32_t>(c - 256);
            node = c;
        }
        return -1;
    }

private:
    void push(std::uint8_t b) {
        buf_ |= std::uint64_t{b} << (56 - bits_);
        bits_ += 8;
        last_ = b;
        ++loaded_;
    }

    [[gnu::noinline]] void refill() {
        if (marker_) return;
        // Plain bytes several at a time while no FF is among the next eight.
        while (bits_ <= 48 && size_ - pos_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            const std::uint64_t inverted = ~word;  // a zero byte where word has FF
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0) break;
            const std::uint32_t n = (64 - bits_) / 8;
            std::uint64_t bytes = __builtin_bswap64(word);
            if (n < 8) bytes &= ~(~std::uint64_t{0} >> (8 * n));
            buf_ |= bytes >> bits_;
            loaded_ += n;
            pos_ += n;
            bits_ += 8 * n;
            last_ = data_[pos_ - 1];
        }
        while (bits_ <= 56) {
            if (pos_ >= size_) {
                push(last_);
                ++repeated_;
                continue;
            }
            const std::uint8_t b = data_[pos_];
            if (b != 0xFF) {
                ++pos_;
                push(b);
                continue;
            }
            std::size_t q = pos_ + 1;
            while (q < size_ && data_[q] == 0xFF) ++q;
            if (q < size_ && data_[q] != 0) {
                marker_ = true;
                return;
            }
            pos_ = q < size_ ? q + 1 : size_;
            push(0xFF);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::uint64_t buf_ = 0;  // bits from the most significant end; the rest 0
    std::uint32_t bits_ = 0;
    std::uint64_t loaded_ = 0;    // bytes loaded since the start
    std::uint64_t repeated_ = 0;  // of them, the last byte read again past the end
    std::uint8_t last_ = 0;
    bool marker_ = false;
};

// ---- inverse DCT ------------------------------------------------------------
//
// The accurate integer inverse DCT: the Loeffler-Ligtenberg-Moschytz
// factorisation with 13-bit constants, columns first keeping two extra bits,
// then rows. All arithmetic wraps in 32 bits, as the vector form does.

constexpr std::uint32_t kConstBits = 13, kPass1Bits = 2;
constexpr std::uint32_t F_0_298 = 2446, F_0_390 = 3196, F_0_541 = 4433, F_0_765 = 6270, F_0_899 = 7373,
                        F_1_175 = 9633, F_1_501 = 12299, F_1_847 = 15137, F_1_961 = 16069, F_2_053 = 16819,
                        F_2_562 = 20995, F_3_072 = 25172;

std::int32_t descale(std::uint32_t x, std::uint32_t n) {
    return static_cast<std::int32_t>(x + (1u << (n - 1))) >> n;
}

std::uint8_t clamp_sample(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v + 128, 0, 255)); }

// The one sample of a block without AC terms: every column takes the shortcut
// (dc << 2) and every row then gives (dc << 2) << 13, descaled.
std::uint8_t flat_sample(std::int16_t dc, std::uint16_t quant) {
    const std::uint32_t v = static_cast<std::uint32_t>(std::int32_t{dc} * std::int32_t{quant});
    return clamp_sample(descale(v << (kPass1Bits + kConstBits), kConstBits + kPass1Bits + 3));
}

// One pass over eight values in[0..7] (step apart), giving out[0..7] before descaling.
struct Butterfly {
    std::uint32_t o[8];

    Butterfly(std::uint32_t i0, std::uint32_t i1, std::uint32_t i2, std::uint32_t i3, std::uint32_t i4,
              std::uint32_t i5, std::uint32_t i6, std::uint32_t i7) {
        // Even part.
        std::uint32_t z1 = (i2 + i6) * F_0_541;
        const std::uint32_t tmp2 = z1 - i6 * F_1_847;
        const std::uint32_t tmp3 = z1 + i2 * F_0_765;
        const std::uint32_t tmp0e = (i0 + i4) << kConstBits;
        const std::uint32_t tmp1e = (i0 - i4) << kConstBits;
        const std::uint32_t tmp10 = tmp0e + tmp3, tmp13 = tmp0e - tmp3;
        const std::uint32_t tmp11 = tmp1e + tmp2, tmp12 = tmp1e - tmp2;
        // Odd part.
        std::uint32_t t0 = i7, t1 = i5, t2 = i3, t3 = i1;
        z1 = t0 + t3;
        std::uint32_t z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
        const std::uint32_t z5 = (z3 + z4) * F_1_175;
        t0 *= F_0_298;
        t1 *= F_2_053;
        t2 *= F_3_072;
        t3 *= F_1_501;
        z1 *= 0u - F_0_899;
        z2 *= 0u - F_2_562;
        z3 *= 0u - F_1_961;
        z4 *= 0u - F_0_390;
        z3 += z5;
        z4 += z5;
        t0 += z1 + z3;
        t1 += z2 + z4;
        t2 += z2 + z3;
        t3 += z1 + z4;
        o[0] = tmp10 + t3;
        o[7] = tmp10 - t3;
        o[1] = tmp11 + t2;
        o[6] = tmp11 - t2;
        o[2] = tmp12 + t1;
        o[5] = tmp12 - t1;
        o[3] = tmp13 + t0;
        o[4] = tmp13 - t0;
    }
};

}  // namespace

namespace detail {

void idct_plain(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride) {
    std::int32_t ws[64];
    for (std::uint32_t c = 0; c < 8; ++c) {
        auto dq = [&](std::uint32_t r) {
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(coefficients[8 * r + c]) *
                                              static_cast<std::int32_t>(quant[8 * r + c]));
        };
        bool ac_zero = true;
        for (std::uint32_t r = 1; r < 8; ++r) ac_zero &= coefficients[8 * r + c] == 0;
        if (ac_zero) {
            const auto dc = static_cast<std::int32_t>(dq(0) << kPass1Bits);
            for (std::uint32_t r = 0; r < 8; ++r) ws[8 * r + c] = dc;
            continue;
        }
        const Butterfly b(dq(0), dq(1), dq(2), dq(3), dq(4), dq(5), dq(6), dq(7));
        for (std::uint32_t r = 0; r < 8; ++r) ws[8 * r + c] = descale(b.o[r], kConstBits - kPass1Bits);
    }
    for (std::uint32_t r = 0; r < 8; ++r) {
        const std::int32_t* w = ws + 8 * r;
        auto u = [&](std::uint32_t i) { return static_cast<std::uint32_t>(w[i]); };
        const Butterfly b(u(0), u(1), u(2), u(3), u(4), u(5), u(6), u(7));
        std::uint8_t* o = out + r * stride;
        for (std::uint32_t i = 0; i < 8; ++i) o[i] = clamp_sample(descale(b.o[i], kConstBits + kPass1Bits + 3));
    }
}

void ycc_to_rgb_plain(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t rgb[3]) {
    auto to_byte = [](double v) -> std::uint8_t {
        if (v < 0) return 0;
        if (v > 255) return 255;
        return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
    };
    const int Y = y, Cb = cb - 128, Cr = cr - 128;
    rgb[0] = to_byte(Y + 1.402 * Cr);
    rgb[1] = to_byte(Y - 0.34414 * Cb - 0.71414 * Cr);
    rgb[2] = to_byte(Y + 1.772 * Cb);
}

}  // namespace detail

namespace {

// ---- colour conversion in fixed point -----------------------------------------
//
// Each colour term is a multiple of 1/1000 or 1/100000, so Y plus the term
// rounded half up once is what the double-precision formula gives. The
// constants below round the terms exactly for every Cb and Cr (checked over all
// of them by the tests); the blue term's bias also rounds the two exact halves
// (Cb 3 and 253) up, as the formula does. Where the green term lies within
// kGreenNear of a half the rounding of the sum in doubles decides, and those
// few pixels take the formula.
constexpr std::int32_t kRedCr = 1470104, kBlueCb = 1858077;    // 1.402 and 1.772, scaled by 2^20
constexpr std::int32_t kRedBias = 1 << 19, kBlueBias = (1 << 19) + 64;
constexpr std::int32_t kGreenCb = 2886856, kGreenCr = 5990641;  // 0.34414 and 0.71414, scaled by 2^23
constexpr std::int32_t kGreenNear = 100;

struct Rgb {
    std::int32_t r, g, b;
    bool exact;  // false: the formula must decide
};

Rgb fixed_point(std::int32_t y, std::int32_t cb, std::int32_t cr) {
    const std::int32_t db = cb - 128, dr = cr - 128;
    const std::int32_t green = (1 << 22) - (db * kGreenCb + dr * kGreenCr);
    return {y + ((dr * kRedCr + kRedBias) >> 20), y + (green >> 23), y + ((db * kBlueCb + kBlueBias) >> 20),
            ((green + kGreenNear) & ((1 << 23) - 1)) >= 2 * kGreenNear};
}

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void ycc_to_rgb_scalar(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb c = fixed_point(y[i], cb[i], cr[i]);
        if (!c.exact) {
            std::uint8_t rgb[3];
            detail::ycc_to_rgb_plain(y[i], cb[i], cr[i], rgb);
            y[i] = rgb[0];
            cb[i] = rgb[1];
            cr[i] = rgb[2];
            continue;
        }
        y[i] = clamp_byte(c.r);
        cb[i] = clamp_byte(c.g);
        cr[i] = clamp_byte(c.b);
    }
}

#if QR_JPEG_X86

// ---- AVX2 forms ----------------------------------------------------------------

#define QR_AVX2 __attribute__((target("avx2")))

struct Vec8 {
    __m256i o[8];
};

QR_AVX2 inline __m256i mul(__m256i a, std::int32_t c) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(c)); }

// The butterfly of Butterfly, eight lanes at once.
QR_AVX2 inline Vec8 butterfly8(const __m256i* i) {
    __m256i z1 = mul(_mm256_add_epi32(i[2], i[6]), F_0_541);
    const __m256i tmp2 = _mm256_sub_epi32(z1, mul(i[6], F_1_847));
    const __m256i tmp3 = _mm256_add_epi32(z1, mul(i[2], F_0_765));
    const __m256i tmp0e = _mm256_slli_epi32(_mm256_add_epi32(i[0], i[4]), kConstBits);
    const __m256i tmp1e = _mm256_slli_epi32(_mm256_sub_epi32(i[0], i[4]), kConstBits);
    const __m256i tmp10 = _mm256_add_epi32(tmp0e, tmp3), tmp13 = _mm256_sub_epi32(tmp0e, tmp3);
    const __m256i tmp11 = _mm256_add_epi32(tmp1e, tmp2), tmp12 = _mm256_sub_epi32(tmp1e, tmp2);
    __m256i t0 = i[7], t1 = i[5], t2 = i[3], t3 = i[1];
    z1 = _mm256_add_epi32(t0, t3);
    __m256i z2 = _mm256_add_epi32(t1, t2), z3 = _mm256_add_epi32(t0, t2), z4 = _mm256_add_epi32(t1, t3);
    const __m256i z5 = mul(_mm256_add_epi32(z3, z4), F_1_175);
    t0 = mul(t0, F_0_298);
    t1 = mul(t1, F_2_053);
    t2 = mul(t2, F_3_072);
    t3 = mul(t3, F_1_501);
    z1 = mul(z1, -static_cast<std::int32_t>(F_0_899));
    z2 = mul(z2, -static_cast<std::int32_t>(F_2_562));
    z3 = _mm256_add_epi32(mul(z3, -static_cast<std::int32_t>(F_1_961)), z5);
    z4 = _mm256_add_epi32(mul(z4, -static_cast<std::int32_t>(F_0_390)), z5);
    t0 = _mm256_add_epi32(t0, _mm256_add_epi32(z1, z3));
    t1 = _mm256_add_epi32(t1, _mm256_add_epi32(z2, z4));
    t2 = _mm256_add_epi32(t2, _mm256_add_epi32(z2, z3));
    t3 = _mm256_add_epi32(t3, _mm256_add_epi32(z1, z4));
    Vec8 r;
    r.o[0] = _mm256_add_epi32(tmp10, t3);
    r.o[7] = _mm256_sub_epi32(tmp10, t3);
    r.o[1] = _mm256_add_epi32(tmp11, t2);
    r.o[6] = _mm256_sub_epi32(tmp11, t2);
    r.o[2] = _mm256_add_epi32(tmp12, t1);
    r.o[5] = _mm256_sub_epi32(tmp12, t1);
    r.o[3] = _mm256_add_epi32(tmp13, t0);
    r.o[4] = _mm256_sub_epi32(tmp13, t0);
    return r;
}

QR_AVX2 inline void transpose8(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

QR_AVX2 inline __m256i descale8(__m256i x, int n) {
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1 << (n - 1))), n);
}

// Rows r..r+3 (each lane one sample, already centred) as bytes, clamped.
QR_AVX2 inline void store4(const __m256i* rows, std::uint8_t* out, std::size_t stride) {
    const __m256i p01 = _mm256_packs_epi32(rows[0], rows[1]), p23 = _mm256_packs_epi32(rows[2], rows[3]);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * stride), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * stride), _mm_unpackhi_epi64(hi, hi));
}

QR_AVX2 void idct_avx2(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out,
                       std::size_t stride) {
    __m256i in[8];
    __m256i ac = _mm256_setzero_si256();
    for (int r = 0; r < 8; ++r) {
        const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)));
        const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r)));
        if (r > 0) ac = _mm256_or_si256(ac, c);
        in[r] = _mm256_mullo_epi32(c, q);
    }
    // Columns whose AC terms are all zero take the shortcut, as in the plain form.
    const __m256i dc_only = _mm256_cmpeq_epi32(ac, _mm256_setzero_si256());
    const __m256i dc = _mm256_slli_epi32(in[0], kPass1Bits);
    Vec8 col = butterfly8(in);
    for (int r = 0; r < 8; ++r) col.o[r] = _mm256_blendv_epi8(descale8(col.o[r], kConstBits - kPass1Bits), dc, dc_only);
    transpose8(col.o);
    Vec8 row = butterfly8(col.o);
    const __m256i centre = _mm256_set1_epi32(128);
    for (int i = 0; i < 8; ++i) row.o[i] = _mm256_add_epi32(descale8(row.o[i], kConstBits + kPass1Bits + 3), centre);
    transpose8(row.o);
    store4(row.o, out, stride);
    store4(row.o + 4, out + 4 * stride, stride);
}

QR_AVX2 inline __m256i load8(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Eight pixels' terms: red, green, blue before adding Y, and where the formula must decide.
QR_AVX2 inline void colour8(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, __m256i& r,
                            __m256i& g, __m256i& b, __m256i& inexact) {
    const __m256i Y = load8(y), centre = _mm256_set1_epi32(128);
    const __m256i db = _mm256_sub_epi32(load8(cb), centre), dr = _mm256_sub_epi32(load8(cr), centre);
    r = _mm256_add_epi32(Y, _mm256_srai_epi32(_mm256_add_epi32(mul(dr, kRedCr), _mm256_set1_epi32(kRedBias)), 20));
    b = _mm256_add_epi32(Y, _mm256_srai_epi32(_mm256_add_epi32(mul(db, kBlueCb), _mm256_set1_epi32(kBlueBias)), 20));
    const __m256i green =
        _mm256_sub_epi32(_mm256_set1_epi32(1 << 22), _mm256_add_epi32(mul(db, kGreenCb), mul(dr, kGreenCr)));
    g = _mm256_add_epi32(Y, _mm256_srai_epi32(green, 23));
    const __m256i frac = _mm256_and_si256(_mm256_add_epi32(green, _mm256_set1_epi32(kGreenNear)),
                                          _mm256_set1_epi32((1 << 23) - 1));
    inexact = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * kGreenNear), frac);
}

// Sixteen 32-bit values as clamped bytes.
QR_AVX2 inline __m128i bytes16(__m256i lo, __m256i hi) {
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0xD8));
}

QR_AVX2 void ycc_to_rgb_avx2(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i r0, g0, b0, x0, r1, g1, b1, x1;
        colour8(y + i, cb + i, cr + i, r0, g0, b0, x0);
        colour8(y + i + 8, cb + i + 8, cr + i + 8, r1, g1, b1, x1);
        const int inexact = _mm256_movemask_ps(_mm256_castsi256_ps(x0)) | _mm256_movemask_ps(_mm256_castsi256_ps(x1)) << 8;
        if (inexact == 0) [[likely]] {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), bytes16(r0, r1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), bytes16(g0, g1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), bytes16(b0, b1));
            continue;
        }
        std::uint8_t keep[3][16];
        std::memcpy(keep[0], y + i, 16);
        std::memcpy(keep[1], cb + i, 16);
        std::memcpy(keep[2], cr + i, 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), bytes16(r0, r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), bytes16(g0, g1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), bytes16(b0, b1));
        for (int bits = inexact; bits != 0; bits &= bits - 1) {
            const int k = __builtin_ctz(static_cast<unsigned>(bits));
            std::uint8_t rgb[3];
            detail::ycc_to_rgb_plain(keep[0][k], keep[1][k], keep[2][k], rgb);
            y[i + k] = rgb[0];
            cb[i + k] = rgb[1];
            cr[i + k] = rgb[2];
        }
    }
    ycc_to_rgb_scalar(y + i, cb + i, cr + i, count - i);
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif  // QR_JPEG_X86

}  // namespace

namespace detail {

bool idct_has_vector_form() {
#if QR_JPEG_X86
    return has_avx2();
#else
    return false;
#endif
}

void idct(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride) {
    // A block without AC terms is flat: every column takes the shortcut and every row gives dc << 15, descaled.
    std::uint64_t ac = 0;
    for (int i = 0; i < 16; ++i) {
        std::uint64_t w;
        std::memcpy(&w, coefficients + 4 * i, 8);
        ac |= i == 0 ? w & ~std::uint64_t{0xFFFF} : w;
    }
    if (ac == 0) {
        const std::uint8_t v = flat_sample(coefficients[0], quant[0]);
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
#if QR_JPEG_X86
    if (has_avx2()) return idct_avx2(coefficients, quant, out, stride);
#endif
    idct_plain(coefficients, quant, out, stride);
}

void ycc_to_rgb(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::size_t count) {
#if QR_JPEG_X86
    if (has_avx2()) return ycc_to_rgb_avx2(y, cb, cr, count);
#endif
    ycc_to_rgb_scalar(y, cb, cr, count);
}

}  // namespace detail

namespace {

// ---- upsampling --------------------------------------------------------------

enum class Placing { Whole, Double, Wide, Nothing };

Placing placing_of(std::uint32_t h, std::uint32_t v, std::uint32_t hmax, std::uint32_t vmax) {
    if (h == hmax && v == vmax) return Placing::Whole;
    if (h == 1 && hmax == 2 && v == 1 && vmax == 2) return Placing::Double;
    if (h == 1 && hmax == 2 && v == vmax) return Placing::Wide;
    return Placing::Nothing;
}

// One row of an 8 × 8 block doubled in width with the triangle filter:
// out[2c] from sums 3 s[c] + s[c-1], out[2c+1] from 3 s[c] + s[c+1], the
// block's edge sample standing in for its missing neighbour. `round_even` and
// `round_odd` are added before the shift.
#if QR_JPEG_X86
// SSE2 is part of every x86-64 processor.
inline __m128i neighbours_before(__m128i s) {
    return _mm_or_si128(_mm_slli_si128(s, 2), _mm_and_si128(s, _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0)));
}
inline __m128i neighbours_after(__m128i s) {
    return _mm_or_si128(_mm_srli_si128(s, 2), _mm_and_si128(s, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1)));
}
inline void double_row(__m128i s, int round_even, int round_odd, int shift, std::uint8_t* o) {
    const __m128i s3 = _mm_add_epi16(_mm_add_epi16(s, s), s);
    const __m128i shift_by = _mm_cvtsi32_si128(shift);
    const __m128i even = _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(s3, neighbours_before(s)), _mm_set1_epi16(static_cast<short>(round_even))), shift_by);
    const __m128i odd = _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(s3, neighbours_after(s)), _mm_set1_epi16(static_cast<short>(round_odd))), shift_by);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)));
}
inline __m128i widen(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
#else
inline void double_row(const std::int32_t* s, int round_even, int round_odd, int shift, std::uint8_t* o) {
    for (int c = 0; c < 8; ++c) {
        const std::int32_t before = s[c > 0 ? c - 1 : 0], after = s[c < 7 ? c + 1 : 7];
        o[2 * c] = static_cast<std::uint8_t>((3 * s[c] + before + round_even) >> shift);
        o[2 * c + 1] = static_cast<std::uint8_t>((3 * s[c] + after + round_odd) >> shift);
    }
}
#endif

// 8 × 8 samples into 16 × 16 (rows `stride` apart): for input row r, output row
// 2r uses the column sums 3 in[r] + in[r-1] and row 2r+1 uses 3 in[r] + in[r+1],
// the block's first and last rows standing in for their missing neighbours.
#if QR_JPEG_X86
// Both output rows of an input row at once: the upper in the low lanes, the lower in the high ones.
QR_AVX2 void upsample_double_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
    const __m256i first = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
    const __m256i last = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1);
    auto load = [](const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    for (std::uint32_t r = 0; r < 8; ++r) {
        const __m256i near = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load(in + 8 * r), load(in + 8 * r)));
        const __m256i far = _mm256_cvtepu8_epi16(
            _mm_unpacklo_epi64(load(in + 8 * (r == 0 ? r : r - 1)), load(in + 8 * (r == 7 ? r : r + 1))));
        const __m256i s = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(near, near), near), far);
        const __m256i s3 = _mm256_add_epi16(_mm256_add_epi16(s, s), s);
        const __m256i before = _mm256_or_si256(_mm256_slli_si256(s, 2), _mm256_and_si256(s, first));
        const __m256i after = _mm256_or_si256(_mm256_srli_si256(s, 2), _mm256_and_si256(s, last));
        const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(s3, before), _mm256_set1_epi16(8)), 4);
        const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(s3, after), _mm256_set1_epi16(7)), 4);
        const __m256i rows = _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd), _mm256_unpackhi_epi16(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * r * stride), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * r + 1) * stride), _mm256_extracti128_si256(rows, 1));
    }
}
#endif

void upsample_double(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
#if QR_JPEG_X86
    if (has_avx2()) return upsample_double_avx2(in, out, stride);
#endif
    for (std::uint32_t r = 0; r < 8; ++r) {
        const std::uint8_t* near = in + 8 * r;
        const std::uint8_t* above = in + 8 * (r == 0 ? r : r - 1);
        const std::uint8_t* below = in + 8 * (r == 7 ? r : r + 1);
#if QR_JPEG_X86
        const __m128i n = widen(near), n3 = _mm_add_epi16(_mm_add_epi16(n, n), n);
        double_row(_mm_add_epi16(n3, widen(above)), 8, 7, 4, out + 2 * r * stride);
        double_row(_mm_add_epi16(n3, widen(below)), 8, 7, 4, out + (2 * r + 1) * stride);
#else
        std::int32_t up[8], down[8];
        for (int c = 0; c < 8; ++c) {
            up[c] = 3 * near[c] + above[c];
            down[c] = 3 * near[c] + below[c];
        }
        double_row(up, 8, 7, 4, out + 2 * r * stride);
        double_row(down, 8, 7, 4, out + (2 * r + 1) * stride);
#endif
    }
}

// 8 × 8 samples into 16 × 8: each row doubled with the triangle filter.
void upsample_wide(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
    for (std::uint32_t r = 0; r < 8; ++r) {
#if QR_JPEG_X86
        double_row(widen(in + 8 * r), 1, 2, 2, out + r * stride);
#else
        std::int32_t s[8];
        for (int c = 0; c < 8; ++c) s[c] = in[8 * r + c];
        double_row(s, 1, 2, 2, out + r * stride);
#endif
    }
}

// ---- the decoder ---------------------------------------------------------------

struct Component {
    std::uint32_t id = 0, h = 1, v = 1, table = 0;
};

struct Frame {
    bool present = false;
    bool progressive = false;
    std::uint32_t width = 0, height = 0, count = 0;
    std::array<Component, 3> components{};
    std::uint32_t hmax = 1, vmax = 1;
};

struct Scan {
    std::uint32_t count = 0;
    std::array<std::uint32_t, 3> component{};  // index into the frame's components
    std::array<std::uint32_t, 3> dc{}, ac{};   // tree numbers: DC 0..3, AC 4..7; past 7 an empty tree
    std::uint32_t ss = 0, se = 0, ah = 0, al = 0;
};

enum class Found { Scan, End, Nothing, Refused };

// A component's coefficients, block by block (64 in natural order each), over
// the component's grid of blocks. Blocks past the grid (the padding of MCUs at
// the right and bottom edges) are decoded for the bits they take but not kept:
// no later scan's bits depend on them and the output never reads them.
struct CoefficientBlocks {
    pix::PictureBuffer data;
    std::uint32_t columns = 0, rows = 0;

    std::int16_t* block(std::uint32_t bx, std::uint32_t by) {
        if (bx >= columns || by >= rows) return nullptr;
        return reinterpret_cast<std::int16_t*>(data.data()) + 64 * (std::size_t{by} * columns + bx);
    }
};

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> data, pix::PictureBudget& budget)
        : data_(data), budget_(budget), bits_(data.data(), data.size()) {}

    Result<PixelPlanes> run();

private:
    // ---- markers ----
    Found read_tables();
    bool read_frame(const std::uint8_t* s, std::uint32_t n, Frame& f);
    bool read_scan(const std::uint8_t* s, std::uint32_t n);
    // false: the segment is malformed; refused_ set for the Huffman refusal.
    bool read_huffman(const std::uint8_t* s, std::uint32_t n);
    bool read_quant(const std::uint8_t* s, std::uint32_t n);

    // ---- scans ----
    const Tree& dc_tree(std::uint32_t k) const { return trees_[scan_.dc[k] < 8 ? scan_.dc[k] : 8]; }
    const Tree& ac_tree(std::uint32_t k) const { return trees_[scan_.ac[k] < 8 ? scan_.ac[k] : 8]; }
    void start_scan();
    // Before MCU number `index` of a scan: false when the restart marker due there is missing.
    bool restart_before(std::uint64_t index);
    bool symbol_and_value(const Tree& t, bool dc, std::uint32_t& run, std::uint32_t& size, std::int32_t& value);
    std::int32_t symbol_and_value_slowly(const Tree& t, bool dc);
    // -1 when the block fails, 0 when it has no AC term, else 1.
    int decode_block(std::int16_t* coef, std::uint32_t k);
    // A block of one sample placed as place_block would place it.
    void place_flat(std::uint32_t plane, std::uint8_t v, Placing how, std::uint64_t x, std::uint64_t y);
    // An 8 × 8 block of samples into a plane at (x, y), upsampled as `how` says, clipped at the plane's edges.
    void place_block(std::uint32_t plane, const std::uint8_t* block, Placing how, std::uint64_t x, std::uint64_t y);
    Result<bool> sequential();
    void progressive();
    bool scan_parameters_valid() const;
    bool progressive_block(std::uint32_t k, std::uint32_t bx, std::uint32_t by);
    void output_stage();
    void convert_rows(std::uint32_t from, std::uint32_t to);
    void finish();

    std::span<const std::uint8_t> data_;
    pix::PictureBudget& budget_;
    std::size_t pos_ = 0;
    std::array<std::array<std::uint16_t, 64>, 4> quant_{};
    std::array<Tree, 9> trees_{};  // DC 0..3, AC 4..7, and an empty one
    Frame frame_, first_frame_;
    Scan scan_;
    std::uint32_t restart_interval_ = 0;
    std::optional<Failure> refused_;
    bool scan_found_ = false;

    BitReader bits_;
    std::array<std::int32_t, 3> predictor_{};
    std::uint32_t eob_run_ = 0;

    PixelPlanes out_;
    std::uint32_t converted_ = 0;  // rows already turned into RGB
    std::array<CoefficientBlocks, 3> coefficients_;
};

Found Decoder::read_tables() {
    const std::uint8_t* d = data_.data();
    const std::size_t size = data_.size();
    for (;;) {
        while (pos_ < size && d[pos_] != 0xFF) ++pos_;
        while (pos_ < size && d[pos_] == 0xFF) ++pos_;
        if (pos_ >= size) return Found::Nothing;
        const std::uint8_t marker = d[pos_++];
        if (marker == 0xD9) return Found::End;
        if (size - pos_ < 2) return Found::Nothing;
        const std::uint32_t length = be16(data_, pos_);
        if (length < 2 || length > size - pos_) return Found::Nothing;
        const std::uint8_t* s = d + pos_ + 2;
        const std::uint32_t n = length - 2;
        pos_ += length;
        switch (marker) {
            case 0xC0:
            case 0xC1:
            case 0xC9:
            case 0xC2:
            case 0xCA: {
                Frame f;
                f.progressive = marker == 0xC2 || marker == 0xCA;
                if (!read_frame(s, n, f)) return Found::Nothing;
                if (scan_found_) {
                    // Between progressive scans a frame header may not pass the first's planes; otherwise
                    // the first frame stays in force.
                    if (first_frame_.progressive &&
                        (f.count > first_frame_.count ||
                         std::any_of(f.components.begin(), f.components.begin() + f.count, [&](const Component& c) {
                             return c.h > first_frame_.hmax || c.v > first_frame_.vmax;
                         }))) {
                        refused_ = Failure::refusal(kRefusalLabel, kSecondFrameRefusal);
                        return Found::Refused;
                    }
                } else {
                    frame_ = f;
                }
                break;
            }
            case 0xC3:
            case 0xC5:
            case 0xC6:
            case 0xC7:
            case 0xC8:
            case 0xCB:
            case 0xCD:
            case 0xCE:
            case 0xCF:
                return Found::Nothing;
            case 0xC4:
                if (!read_huffman(s, n)) return refused_ ? Found::Refused : Found::Nothing;
                break;
            case 0xCC:
                // Arithmetic conditioning: checked, never used.
                if (n % 2 != 0) return Found::Nothing;
                for (std::uint32_t i = 0; i < n; i += 2) {
                    if (s[i] >= 32 || (s[i] < 16 && (s[i + 1] >> 4) < (s[i + 1] & 0x0F))) return Found::Nothing;
                }
                break;
            case 0xDA:
                if (!read_scan(s, n)) return Found::Nothing;
                return Found::Scan;
            case 0xDB:
                if (!read_quant(s, n)) return Found::Nothing;
                break;
            case 0xDD:
                if (n != 2) return Found::Nothing;
                restart_interval_ = be16({s, n}, 0);
                break;
            default:
                break;
        }
    }
}

bool Decoder::read_frame(const std::uint8_t* s, std::uint32_t n, Frame& f) {
    if (n <= 5 || s[0] != 8) return false;
    f.height = be16({s, n}, 1);
    f.width = be16({s, n}, 3);
    f.count = s[5];
    if (f.count < 1 || f.count > 3 || n != 3 * f.count + 6) return false;
    f.hmax = f.vmax = 1;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        Component& c = f.components[i];
        c.id = s[6 + 3 * i];
        c.h = s[7 + 3 * i] >> 4;
        c.v = s[7 + 3 * i] & 0x0F;
        c.table = s[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.table > 3) return false;
        f.hmax = std::max(f.hmax, c.h);
        f.vmax = std::max(f.vmax, c.v);
    }
    f.present = true;
    return true;
}

bool Decoder::read_scan(const std::uint8_t* s, std::uint32_t n) {
    const std::uint32_t count = n > 0 ? s[0] : 0;
    if (count < 1 || count > 3 || n != 2 * count + 4 || !frame_.present) return false;
    Scan sc;
    sc.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t selector = s[1 + 2 * i];
        std::uint32_t k = 0;
        while (k < frame_.count && frame_.components[k].id != selector) ++k;
        if (k == frame_.count) return false;
        sc.component[i] = k;
        sc.dc[i] = s[2 + 2 * i] >> 4;
        sc.ac[i] = (s[2 + 2 * i] & 0x0F) + 4;
    }
    sc.ss = s[1 + 2 * count];
    sc.se = s[2 + 2 * count];
    sc.ah = s[3 + 2 * count] >> 4;
    sc.al = s[3 + 2 * count] & 0x0F;
    scan_ = sc;
    return true;
}

bool Decoder::read_huffman(const std::uint8_t* s, std::uint32_t n) {
    std::uint32_t at = 0;
    while (at < n) {
        if (n - at < 17) return false;
        const std::uint32_t kind = s[at];
        std::uint32_t slot;
        if (kind < 4) slot = kind;
        else if (kind >= 0x10 && kind <= 0x13) slot = kind - 0x10 + 4;
        else return false;
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < 16; ++i) total += s[at + 1 + i];
        if (total > 256 || total > n - at - 17) return false;
        if (!build_tree(s + at + 1, s + at + 17, trees_[slot])) {
            refused_ = Failure::refusal(kRefusalLabel, kHuffmanRefusal);
            return false;
        }
        at += 17 + total;
    }
    return true;
}

bool Decoder::read_quant(const std::uint8_t* s, std::uint32_t n) {
    std::uint32_t at = 0;
    while (at < n) {
        const std::uint32_t table = s[at] & 0x0F;
        const bool wide = (s[at] >> 4) != 0;
        const std::uint32_t bytes = wide ? 128 : 64;
        if (table > 3 || n - at - 1 < bytes) return false;
        for (std::uint32_t k = 0; k < 64; ++k) {
            quant_[table][kZigzag[k]] =
                static_cast<std::uint16_t>(wide ? be16({s, n}, at + 1 + 2 * k) : s[at + 1 + k]);
        }
        at += 1 + bytes;
    }
    return true;
}

void Decoder::start_scan() {
    bits_.start(pos_);
    predictor_ = {};
    eob_run_ = 0;
}

bool Decoder::restart_before(std::uint64_t index) {
    if (restart_interval_ == 0 || index == 0 || index % restart_interval_ != 0) return true;
    std::size_t p = bits_.position();
    const std::uint8_t* d = data_.data();
    while (p < data_.size() && d[p] == 0xFF) ++p;
    if (p >= data_.size() || d[p] < 0xD0 || d[p] > 0xD7) return false;
    bits_.start(p + 1);
    predictor_ = {};
    eob_run_ = 0;
    return true;
}

// The next symbol of a tree and its value bits: false when the block fails.
// size is the symbol's low nibble, run its high one, value 0 when size is 0.
[[gnu::always_inline]] inline bool Decoder::symbol_and_value(const Tree& t, bool dc, std::uint32_t& run,
                                                             std::uint32_t& size, std::int32_t& value) {
    std::int32_t e = bits_.lookup_with_value(t);
    if (e == 0) e = symbol_and_value_slowly(t, dc);
    if (e == 0) return false;
    run = (e >> 8) & 15;
    size = (e >> 12) & 15;
    value = e >> 16;
    return !dc || run == 0;
}

// The same when the symbol and its value bits pass the lookahead, as a with_value
// entry (its bit count not meaningful), or 0 when the block fails.
std::int32_t Decoder::symbol_and_value_slowly(const Tree& t, bool dc) {
    const std::int32_t symbol = bits_.decode(t);
    if (symbol < 0 || (dc && symbol > 15)) return 0;
    const std::uint32_t size = symbol & 15;
    std::int32_t value = 0;
    if (size > 0) {
        const auto v = bits_.receive(size);
        if (!v) return 0;
        value = extend(*v, size);
    }
    return static_cast<std::int32_t>(1 | static_cast<std::uint32_t>(symbol >> 4) << 8 | size << 12 |
                                     static_cast<std::uint32_t>(value) << 16);
}

int Decoder::decode_block(std::int16_t* coef, std::uint32_t k) {
    std::memset(coef, 0, 64 * sizeof *coef);
    std::uint32_t run, size;
    std::int32_t value;
    if (!symbol_and_value(dc_tree(k), true, run, size, value)) return -1;
    predictor_[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(predictor_[k]) + static_cast<std::uint32_t>(value));
    coef[0] = static_cast<std::int16_t>(predictor_[k]);

    // The AC terms with the bit buffer in locals, given back around the slow paths.
    const Tree& ac = ac_tree(k);
    std::uint64_t buf = bits_.buf_;
    std::uint32_t count = bits_.bits_;
    auto give_back = [&] {
        bits_.buf_ = buf;
        bits_.bits_ = count;
    };
    auto take = [&] {
        buf = bits_.buf_;
        count = bits_.bits_;
    };
    bool any_ac = false;
    for (std::uint32_t z = 1; z < 64;) {
        if (count < 32) {
            give_back();
            bits_.refill();
            take();
        }
        std::int32_t e = ac.with_value[buf >> (64 - kLookahead)];
        const std::uint32_t used = e & 31;
        if (e != 0 && used <= count) [[likely]] {
            buf <<= used;
            count -= used;
        } else {
            give_back();
            e = symbol_and_value_slowly(ac, false);
            take();
            if (e == 0) return -1;
        }
        const std::uint32_t ac_run = (e >> 8) & 15, ac_size = (e >> 12) & 15;
        if (ac_size == 0) {
            if (ac_run != 15) break;  // end of block
            if (z > 49) {
                give_back();
                return -1;
            }
            z += 16;
            continue;
        }
        // Position 63 is the last: a run past it is damage.
        if (z + ac_run > 63) {
            give_back();
            return -1;
        }
        coef[kZigzag[z + ac_run]] = static_cast<std::int16_t>(e >> 16);
        z += ac_run + 1;
        any_ac = true;
    }
    give_back();
    return any_ac ? 1 : 0;
}

void Decoder::place_flat(std::uint32_t plane, std::uint8_t v, Placing how, std::uint64_t x, std::uint64_t y) {
    if (how == Placing::Nothing) return;
    const std::uint64_t w = how == Placing::Whole ? 8 : 16, h = how == Placing::Double ? 16 : 8;
    const std::uint64_t stride = out_.stride(), rows = out_.sample_count() / std::max<std::uint32_t>(out_.stride(), 1);
    if (x >= stride || y >= rows) return;
    const std::uint64_t cw = std::min(w, stride - x), ch = std::min(h, rows - y);
    std::uint8_t* o = out_.plane(plane) + y * stride + x;
    for (std::uint64_t r = 0; r < ch; ++r) std::memset(o + r * stride, v, cw);
}

void Decoder::place_block(std::uint32_t plane, const std::uint8_t* block, Placing how, std::uint64_t x,
                          std::uint64_t y) {
    if (how == Placing::Nothing) return;
    const std::uint32_t w = how == Placing::Whole ? 8 : 16, h = how == Placing::Double ? 16 : 8;
    const std::uint64_t stride = out_.stride(), rows = out_.sample_count() / std::max<std::uint32_t>(out_.stride(), 1);
    if (x >= stride || y >= rows) return;
    std::uint8_t* o = out_.plane(plane) + y * stride + x;
    alignas(16) std::uint8_t wide[256];
    const bool whole = x + w <= stride && y + h <= rows;
    std::uint8_t* to = whole ? o : wide;
    const std::size_t to_stride = whole ? stride : w;
    if (how == Placing::Whole) {
        for (std::uint32_t r = 0; r < 8; ++r) std::memcpy(to + r * to_stride, block + 8 * r, 8);
    } else if (how == Placing::Double) {
        upsample_double(block, to, to_stride);
    } else {
        upsample_wide(block, to, to_stride);
    }
    if (whole) return;
    const std::uint32_t cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, stride - x));
    const std::uint32_t ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, rows - y));
    for (std::uint32_t r = 0; r < ch; ++r) std::memcpy(o + r * stride, wide + r * w, cw);
}

Result<bool> Decoder::sequential() {
    const Frame& f = frame_;
    alignas(16) std::int16_t coef[64];
    alignas(16) std::uint8_t block[64];

    // One block of scan component k decoded and placed at (x, y) of plane `plane`
    // (none past 2); false when it fails.
    auto block_at = [&](std::uint32_t k, std::uint32_t plane, Placing how, std::uint64_t x, std::uint64_t y) {
        const int decoded = decode_block(coef, k);
        if (decoded < 0) return false;
        if (plane > 2 || how == Placing::Nothing) return true;
        const auto& q = quant_[f.components[scan_.component[k]].table];
        if (decoded == 0) {
            // Flat before upsampling, flat after it.
            place_flat(plane, flat_sample(coef[0], q[0]), how, x, y);
            return true;
        }
        const std::uint64_t stride = out_.stride();
        if (how == Placing::Whole && x + 8 <= stride && (y + 8) * stride <= out_.sample_count()) {
            detail::idct(coef, q.data(), out_.plane(plane) + y * stride + x, stride);
            return true;
        }
        detail::idct(coef, q.data(), block, 8);
        place_block(plane, block, how, x, y);
        return true;
    };

    if (scan_.count == f.count) {
        start_scan();
        if (f.count == 1) {
            const std::uint32_t columns = ceil_div(f.width, 8), rows = ceil_div(f.height, 8);
            for (std::uint32_t by = 0; by < rows; ++by) {
                for (std::uint32_t bx = 0; bx < columns; ++bx) {
                    if (!restart_before(std::uint64_t{by} * columns + bx) ||
                        !block_at(0, 0, Placing::Whole, 8 * std::uint64_t{bx}, 8 * std::uint64_t{by})) {
                        return true;
                    }
                }
            }
            return true;
        }
        const Component& first = f.components[scan_.component[0]];
        const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), first.h);
        const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), first.v);
        // Every block lands inside its MCU when the first component has the largest factors: each MCU
        // row is then final once decoded, and is turned into RGB while it is still in the cache.
        const bool rows_final = f.count == 3 && first.h == f.hmax && first.v == f.vmax;
        Placing how[3];
        for (std::uint32_t k = 0; k < scan_.count; ++k) {
            const Component& c = f.components[scan_.component[k]];
            how[k] = placing_of(c.h, c.v, f.hmax, f.vmax);
        }
        for (std::uint32_t j = 0; j < rows; ++j) {
            for (std::uint32_t i = 0; i < columns; ++i) {
                if (!restart_before(std::uint64_t{j} * columns + i)) return true;
                const std::uint64_t x0 = 8 * std::uint64_t{first.h} * i, y0 = 8 * std::uint64_t{first.v} * j;
                for (std::uint32_t k = 0; k < scan_.count; ++k) {
                    const Component& c = f.components[scan_.component[k]];
                    for (std::uint32_t by = 0; by < c.v; ++by) {
                        for (std::uint32_t bx = 0; bx < c.h; ++bx) {
                            if (!block_at(k, k, how[k], x0 + 8 * bx, y0 + 8 * by)) return true;
                        }
                    }
                }
            }
            if (rows_final) {
                const std::uint64_t end = std::min<std::uint64_t>(8 * std::uint64_t{first.v} * (j + 1), out_.height);
                convert_rows(converted_, static_cast<std::uint32_t>(end));
            }
        }
        return true;
    }

    // One component per scan, each into the plane its identifier names.
    for (std::uint32_t done = 0; done < f.count; ++done) {
        if (scan_.count >= 2) return Failure::refusal(kRefusalLabel, kPartialScanRefusal);
        const Component& c = f.components[scan_.component[0]];
        const std::uint32_t plane = c.id >= 1 && c.id <= 3 ? c.id - 1 : 3;
        const Placing how = placing_of(c.h, c.v, f.hmax, f.vmax);
        const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), c.h);
        const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), c.v);
        start_scan();
        for (std::uint32_t j = 0; j < rows; ++j) {
            for (std::uint32_t i = 0; i < columns; ++i) {
                if (!restart_before(std::uint64_t{j} * columns + i)) return true;
                const std::uint64_t x0 = 8 * std::uint64_t{c.h} * i, y0 = 8 * std::uint64_t{c.v} * j;
                for (std::uint32_t by = 0; by < c.v; ++by) {
                    for (std::uint32_t bx = 0; bx < c.h; ++bx) {
                        if (!block_at(0, plane, how, x0 + 8 * bx, y0 + 8 * by)) return true;
                    }
                }
            }
        }
        if (done + 1 == f.count) break;
        pos_ = bits_.position();
        const Found next = read_tables();
        if (next == Found::Refused) return *refused_;
        if (next != Found::Scan) break;
    }
    return true;
}

bool Decoder::scan_parameters_valid() const {
    const Scan& s = scan_;
    if (s.ss > 0 && (s.se < s.ss || s.se > 63 || s.count != 1)) return false;
    if (s.ss == 0 && s.se != 0) return false;
    if (s.ah > 0 && (s.ah != s.al + 1 || s.al > 13)) return false;
    return true;
}

// One block of scan component k at block (bx, by) of its component; false when it fails.
bool Decoder::progressive_block(std::uint32_t k, std::uint32_t bx, std::uint32_t by) {
    std::int16_t* coef = coefficients_[scan_.component[k]].block(bx, by);
    alignas(16) std::int16_t dropped[64];
    if (coef == nullptr) {
        // Decoded for the bits it takes, then dropped; it reads as zeros.
        std::memset(dropped, 0, sizeof dropped);
        coef = dropped;
    }
    const Scan& s = scan_;
    if (s.ss == 0) {
        if (s.ah == 0) {
            std::uint32_t run, size;
            std::int32_t diff;
            if (!symbol_and_value(dc_tree(k), true, run, size, diff)) return false;
            predictor_[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(predictor_[k]) + static_cast<std::uint32_t>(diff));
            coef[0] = static_cast<std::int16_t>(static_cast<std::uint32_t>(predictor_[k]) << s.al);
            return true;
        }
        const auto bit = bits_.receive(1);
        if (!bit) return false;
        if (*bit) coef[0] = static_cast<std::int16_t>(coef[0] | (1 << s.al));
        return true;
    }

    const Tree& ac = ac_tree(k);
    if (s.ah == 0) {
        if (eob_run_ > 0) {
            --eob_run_;
            return true;
        }
        for (std::uint32_t z = s.ss; z <= s.se;) {
            std::uint32_t run, size;
            std::int32_t value;
            if (!symbol_and_value(ac, false, run, size, value)) return false;
            if (size == 0) {
                if (run == 15) {
                    z += 16;
                    continue;
                }
                eob_run_ = 1u << run;
                if (run > 0) {
                    const auto more = bits_.receive(run);
                    if (!more) return false;
                    eob_run_ += *more;
                }
                --eob_run_;
                return true;
            }
            z += run;
            if (z > s.se) return false;
            coef[kZigzag[z]] = static_cast<std::int16_t>(static_cast<std::uint32_t>(value) << s.al);
            ++z;
        }
        return true;
    }

    // Refinement: a correction bit for every coefficient already set, and new coefficients of ±2^Al.
    const std::int32_t p1 = 1 << s.al, m1 = -p1;
    // 1: corrected, 0: a zero coefficient, -1: its bit is missing.
    auto correct = [&](std::uint32_t n) {
        const std::int32_t c = coef[n];
        if (c == 0) return 0;
        const auto bit = bits_.receive(1);
        if (!bit) return -1;
        if (*bit && (c & p1) == 0) coef[n] = static_cast<std::int16_t>(c + (c >= 0 ? p1 : m1));
        return 1;
    };
    std::uint32_t z = s.ss;
    if (eob_run_ == 0) {
        for (; z <= s.se; ++z) {
            const std::int32_t rs = bits_.decode(ac);
            if (rs < 0) return false;
            std::int32_t r = rs >> 4;
            const std::uint32_t size = rs & 15;
            std::int32_t value = 0;
            if (size != 0) {
                if (size != 1) return false;
                const auto bit = bits_.receive(1);
                if (!bit) return false;
                value = *bit ? p1 : m1;
            } else if (r != 15) {
                eob_run_ = 1u << r;
                if (r > 0) {
                    const auto more = bits_.receive(static_cast<std::uint32_t>(r));
                    if (!more) return false;
                    eob_run_ += *more;
                }
                break;
            }
            // Past the coefficients already set and r zero ones.
            for (; z <= s.se; ++z) {
                const int had = correct(kZigzag[z]);
                if (had < 0) return false;
                if (had == 0) {
                    if (r == 0) break;
                    --r;
                }
            }
            if (value != 0) {
                if (z > s.se) return false;
                coef[kZigzag[z]] = static_cast<std::int16_t>(value);
            }
        }
    }
    if (eob_run_ > 0) {
        for (; z <= s.se; ++z) {
            if (correct(kZigzag[z]) < 0) return false;
        }
        --eob_run_;
    }
    return true;
}

void Decoder::progressive() {
    const Frame& f = frame_;
    for (;;) {
        if (!scan_parameters_valid()) return;  // the output stage never runs
        start_scan();
        std::uint64_t index = 0;
        const bool stopped = [&] {
            if (scan_.ss == 0 && (scan_.count >= 2 || f.count >= 2)) {
                // MCUs as in a sequential scan.
                const Component& first = f.components[scan_.component[0]];
                const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), first.h);
                const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), first.v);
                for (std::uint32_t j = 0; j < rows; ++j) {
                    for (std::uint32_t i = 0; i < columns; ++i, ++index) {
                        if (!restart_before(index)) return true;
                        bool failed = false;
                        for (std::uint32_t k = 0; k < scan_.count && !failed; ++k) {
                            const Component& c = f.components[scan_.component[k]];
                            const bool own = scan_.count == 1;  // one component: its own factors
                            const std::uint32_t mh = own ? first.h : c.h, mv = own ? first.v : c.v;
                            for (std::uint32_t by = 0; by < mv && !failed; ++by) {
                                for (std::uint32_t bx = 0; bx < mh && !failed; ++bx) {
                                    failed = !progressive_block(k, i * mh + bx, j * mv + by);
                                }
                            }
                        }
                        if (failed) {
                            index += columns - i;
                            break;  // the rest of this row of MCUs is abandoned
                        }
                    }
                }
                return false;
            }
            // Blocks in rows over the component's grid.
            const Component& c = f.components[scan_.component[0]];
            const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), f.hmax / c.h);
            const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), f.vmax / c.v);
            for (std::uint32_t by = 0; by < rows; ++by) {
                for (std::uint32_t bx = 0; bx < columns; ++bx, ++index) {
                    if (!restart_before(index)) return true;
                    if (!progressive_block(0, bx, by)) {
                        index += columns - bx;
                        break;
                    }
                }
            }
            return false;
        }();
        if (stopped) break;
        pos_ = bits_.position();
        const Found next = read_tables();
        if (next == Found::Refused) return;
        if (next != Found::Scan) break;
    }
    output_stage();
}

void Decoder::output_stage() {
    const Frame& f = frame_;
    alignas(16) std::int16_t coef[64];
    alignas(16) std::uint8_t block[64];
    const std::uint32_t band_rows = 8 * f.vmax;
    const std::uint32_t bands = ceil_div(out_.sample_count() / std::max<std::uint32_t>(out_.stride(), 1), band_rows);
    const std::uint64_t stride = out_.stride();
    for (std::uint32_t band = 0; band < bands; ++band) {
        for (std::uint32_t k = 0; k < f.count; ++k) {
            const Component& c = f.components[k];
            const Placing how = placing_of(c.h, c.v, f.hmax, f.vmax);
            if (how == Placing::Nothing) continue;
            const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), f.hmax / c.h);
            const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), f.vmax / c.v);
            const std::uint32_t pw = how == Placing::Whole ? 8 : 16, ph = how == Placing::Double ? 16 : 8;
            CoefficientBlocks& blocks = coefficients_[k];
            const auto& q = quant_[c.table];
            for (std::uint32_t by = band * c.v; by < std::min(rows, (band + 1) * c.v); ++by) {
                for (std::uint32_t bx = 0; bx < columns; ++bx) {
                    const std::int16_t* from = blocks.block(bx, by);
                    if (from == nullptr) continue;
                    std::memcpy(coef, from, sizeof coef);
                    const std::uint64_t x = std::uint64_t{bx} * pw, y = std::uint64_t{by} * ph;
                    if (how == Placing::Whole && x + 8 <= stride && (y + 8) * stride <= out_.sample_count()) {
                        detail::idct(coef, q.data(), out_.plane(k) + y * stride + x, stride);
                        continue;
                    }
                    detail::idct(coef, q.data(), block, 8);
                    place_block(k, block, how, x, y);
                }
            }
        }
        if (f.count == 3) convert_rows(converted_, std::min(out_.height, (band + 1) * band_rows));
    }
}

void Decoder::convert_rows(std::uint32_t from, std::uint32_t to) {
    if (frame_.count != 3) return;
    for (std::uint32_t y = from; y < to; ++y) {
        const std::size_t at = std::size_t{y} * out_.stride();
        detail::ycc_to_rgb(out_.plane(0) + at, out_.plane(1) + at, out_.plane(2) + at, out_.width);
    }
    converted_ = std::max(converted_, to);
}

void Decoder::finish() {
    if (frame_.count == 3) {
        convert_rows(converted_, out_.height);
    } else if (out_.sample_count() > 0) {
        std::memcpy(out_.plane(1), out_.plane(0), out_.sample_count());
        std::memcpy(out_.plane(2), out_.plane(0), out_.sample_count());
    }
    out_.image_flags |= pix::image_flag::Lossy;
}

Result<PixelPlanes> Decoder::run() {
    const std::uint8_t* d = data_.data();
    const std::size_t size = data_.size();
    if (size < 6 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) return Failure::status(pix::STATUS_UNUSABLE);
    std::size_t at = 3;
    if (d[3] == 0xFE) {
        // A comment, then at once an application segment.
        const std::size_t after = 4 + std::size_t{be16(data_, 4)};
        if (after + 1 >= size || d[after] != 0xFF || (d[after + 1] & 0xF0) != 0xE0) {
            return Failure::status(pix::STATUS_UNUSABLE);
        }
        at = after + 1;
    } else if ((d[3] & 0xF0) != 0xE0) {
        return Failure::status(pix::STATUS_UNUSABLE);
    }
    pos_ = at + 1;
    pos_ = size - pos_ >= 2 ? pos_ + be16(data_, pos_) : size;  // past the application segment
    pos_ = std::min(pos_, size);

    switch (read_tables()) {
        case Found::Refused: return *refused_;
        case Found::End: return Failure::refusal(kRefusalLabel, kNoScanRefusal);
        case Found::Nothing: return Failure::status(pix::STATUS_UNUSABLE);
        case Found::Scan: break;
    }
    scan_found_ = true;
    first_frame_ = frame_;
    const Frame& f = frame_;
    if (f.width > pix::kMaxSide || f.height > pix::kMaxSide) return Failure::status(pix::STATUS_TOO_LARGE);
    // The planes, and in progressive mode one 16-bit coefficient plane per component of the image
    // rounded up to multiples of 16: the budget is asked for all of them before any is made.
    const std::uint32_t w8 = (f.width + 7) & ~7u, h8 = (f.height + 7) & ~7u;
    const std::uint64_t coefficient_plane = 2 * std::uint64_t{(f.width + 15) & ~15u} * ((f.height + 15) & ~15u);
    const std::uint64_t declared = 3 * std::uint64_t{w8} * h8 + (f.progressive ? coefficient_plane * f.count : 0);
    if (!budget_.take(declared)) return Failure::status(pix::STATUS_TOO_LARGE);
    budget_.give_back(declared);
    auto made = PixelPlanes::create(budget_, w8, h8, pix::plane_flag::Colour);
    if (!made) return made;
    out_ = std::move(*made);
    out_.width = f.width;
    out_.height = f.height;

    if (f.progressive) {
        // Each component keeps only its own grid of blocks.
        for (std::uint32_t k = 0; k < f.count; ++k) {
            const Component& c = f.components[k];
            const std::uint32_t columns = ceil_div(ceil_div(f.width, 8), f.hmax / c.h);
            const std::uint32_t rows = ceil_div(ceil_div(f.height, 8), f.vmax / c.v);
            auto data = pix::PictureBuffer::allocate(budget_, 128 * std::uint64_t{columns} * rows);
            if (!data) return data.error();
            coefficients_[k] = {std::move(*data), columns, rows};
        }
        progressive();
        if (refused_) return *refused_;
    } else {
        auto done = sequential();
        if (!done) return done.error();
    }
    finish();
    return std::move(out_);
}

}  // namespace

Result<PixelPlanes> decode(std::span<const std::uint8_t> data, pix::PictureBudget& budget) {
    return Decoder(data, budget).run();
}

}  // namespace conv::jpeg_in
