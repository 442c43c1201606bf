#include "conv/jpeg_in.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace conv::jpeg_in {

namespace {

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

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

// ---- Huffman trees -------------------------------------------------------------

constexpr std::uint32_t kLookahead = 9;

// A code tree as two child arrays (node 0 the root; 0 an absent child, 256 + s
// a leaf of symbol s), and the walk over its first kLookahead bits.
struct Tree {
    std::uint16_t child[2][256] = {};
    std::uint16_t fast[1u << kLookahead] = {};  // bits used << 8 | symbol; 0 when the walk needs more bits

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
    for (std::uint32_t v = 0; v < (1u << kLookahead); ++v) {
        if (const auto leaf = t.walk(v, kLookahead)) t.fast[v] = static_cast<std::uint16_t>(leaf->second << 8 | leaf->first);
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
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void start(std::size_t pos) {
        pos_ = start_ = pos;
        buf_ = 0;
        bits_ = 0;
        loaded_ = 0;
        marker_ = false;
    }

    // The byte after the last one whose bits were used.
    std::size_t position() const {
        const std::uint64_t used = loaded_ - bits_ / 8;
        return used == 0 ? start_ : ends_[(used - 1) % kRing];
    }

    // At least n bits (n ≤ 56) available, unless a marker comes first.
    bool need(std::uint32_t n) {
        if (bits_ < n) {
            refill();
            if (bits_ < n) return false;
        }
        return true;
    }
    std::uint32_t peek(std::uint32_t n) const { return static_cast<std::uint32_t>(buf_ >> (64 - n)); }
    void skip(std::uint32_t n) {
        buf_ <<= n;
        bits_ -= n;
    }
    std::uint32_t available() const { return bits_; }

    // n bits (1..15), or nothing when missing.
    std::optional<std::uint32_t> receive(std::uint32_t n) {
        if (!need(n)) return std::nullopt;
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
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
    static constexpr std::uint32_t kRing = 16;

    void push(std::uint8_t b) {
        buf_ |= std::uint64_t{b} << (56 - bits_);
        bits_ += 8;
        last_ = b;
        ends_[loaded_++ % kRing] = pos_;
    }

    void refill() {
        if (marker_) return;
        // Plain bytes several at a time while no FF is among the next eight.
        while (bits_ <= 48 && size_ - pos_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            const std::uint64_t inverted = ~word;  // a zero byte where word has FF
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0) break;
            const std::uint32_t n = (64 - bits_) / 8;
            for (std::uint32_t i = 0; i < n; ++i) {
                ++pos_;
                push(data_[pos_ - 1]);
            }
        }
        while (bits_ <= 56) {
            if (pos_ >= size_) {
                push(last_);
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
    std::uint64_t loaded_ = 0;
    std::size_t ends_[kRing] = {};  // where the input stood after each of the last bytes loaded
    std::uint8_t last_ = 0;
    bool marker_ = false;
};

std::int32_t extend(std::uint32_t v, std::uint32_t n) {
    return v < (1u << (n - 1)) ? static_cast<std::int32_t>(v) - (1 << n) + 1 : static_cast<std::int32_t>(v);
}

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

bool idct_has_vector_form() { return false; }

void idct(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride) {
    idct_plain(coefficients, quant, out, stride);
}

// ---- colour conversion -----------------------------------------------------------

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

// Each colour term rounded half up once, so a pixel is Y plus a table entry,
// clamped. Where a term lies exactly half way between integers the
// double-precision rounding of Y plus the term decides, so those entries are
// marked and their pixels take the formulas.
struct ColourTables {
    static constexpr std::int16_t kTie = 0x7FFF;
    std::int16_t red[256];
    std::int16_t blue[256];
    std::int16_t green[65536];  // [cb << 8 | cr]

    ColourTables() {
        // The terms in units of 1/100000, exact in integers.
        auto rounded = [](std::int64_t units) -> std::int16_t {
            const std::int64_t m = ((units % 100000) + 100000) % 100000;
            if (m == 50000) return kTie;
            const std::int64_t floor = (units - m) / 100000;
            return static_cast<std::int16_t>(m > 50000 ? floor + 1 : floor);
        };
        for (int v = 0; v < 256; ++v) {
            red[v] = rounded(std::int64_t{140200} * (v - 128));
            blue[v] = rounded(std::int64_t{177200} * (v - 128));
        }
        for (int cb = 0; cb < 256; ++cb) {
            for (int cr = 0; cr < 256; ++cr) {
                green[cb << 8 | cr] = rounded(-std::int64_t{34414} * (cb - 128) - std::int64_t{71414} * (cr - 128));
            }
        }
    }
};

const ColourTables& colour_tables() {
    static const ColourTables tables;
    return tables;
}

std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

namespace detail {

void ycc_to_rgb(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::size_t count) {
    const ColourTables& t = colour_tables();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t Y = y[i];
        const std::int32_t r = t.red[cr[i]], g = t.green[cb[i] << 8 | cr[i]], b = t.blue[cb[i]];
        if (g == ColourTables::kTie || b == ColourTables::kTie) {
            std::uint8_t rgb[3];
            ycc_to_rgb_plain(y[i], cb[i], cr[i], rgb);
            y[i] = rgb[0];
            cb[i] = rgb[1];
            cr[i] = rgb[2];
            continue;
        }
        y[i] = clamp_byte(Y + r);
        cb[i] = clamp_byte(Y + g);
        cr[i] = clamp_byte(Y + b);
    }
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

// 8 × 8 samples into 16 × 16 with the triangle filter, inside the block.
void upsample_double(const std::uint8_t* in, std::uint8_t* out) {
    for (std::uint32_t r = 0; r < 8; ++r) {
        const std::uint32_t above = r == 0 ? r : r - 1, below = r == 7 ? r : r + 1;
        for (std::uint32_t half = 0; half < 2; ++half) {
            const std::uint8_t* near = in + 8 * r;
            const std::uint8_t* far = in + 8 * (half == 0 ? above : below);
            std::int32_t s[8];
            for (std::uint32_t c = 0; c < 8; ++c) s[c] = 3 * near[c] + far[c];
            std::uint8_t* o = out + 16 * (2 * r + half);
            o[0] = static_cast<std::uint8_t>((4 * s[0] + 8) >> 4);
            for (std::uint32_t c = 1; c < 8; ++c) o[2 * c] = static_cast<std::uint8_t>((3 * s[c] + s[c - 1] + 8) >> 4);
            for (std::uint32_t c = 0; c < 7; ++c) o[2 * c + 1] = static_cast<std::uint8_t>((3 * s[c] + s[c + 1] + 7) >> 4);
            o[15] = static_cast<std::uint8_t>((4 * s[7] + 4) >> 4);
        }
    }
}

// 8 × 8 samples into 16 × 8: each row doubled with the triangle filter.
void upsample_wide(const std::uint8_t* in, std::uint8_t* out) {
    for (std::uint32_t r = 0; r < 8; ++r) {
        const std::uint8_t* i = in + 8 * r;
        std::uint8_t* o = out + 16 * r;
        o[0] = i[0];
        for (std::uint32_t c = 1; c < 8; ++c) o[2 * c] = static_cast<std::uint8_t>((i[c - 1] + 3 * i[c] + 1) >> 2);
        for (std::uint32_t c = 0; c < 7; ++c) o[2 * c + 1] = static_cast<std::uint8_t>((3 * i[c] + i[c + 1] + 2) >> 2);
        o[15] = i[7];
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

// A coefficient plane: 16-bit samples, each block's 64 coefficients at its 8 × 8
// place, addressed linearly and bounded by the sample count.
struct CoefficientPlane {
    PixelPlanes plane;

    std::uint64_t base(std::uint32_t bx, std::uint32_t by) const {
        return 8 * std::uint64_t{bx} + 8 * std::uint64_t{by} * plane.stride();
    }
    std::uint64_t at(std::uint64_t base, std::uint32_t n) const { return base + (n >> 3) * plane.stride() + (n & 7); }
    std::int32_t get(std::uint64_t base, std::uint32_t n) const {
        const std::uint64_t i = at(base, n);
        if (i >= plane.sample_count()) return 0;
        const std::uint8_t* p = plane.plane(0) + 2 * i;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    }
    void set(std::uint64_t base, std::uint32_t n, std::int32_t v) {
        const std::uint64_t i = at(base, n);
        if (i >= plane.sample_count()) return;
        std::uint8_t* p = plane.plane(0) + 2 * i;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8);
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
    bool decode_block(std::int16_t* coef, std::uint32_t k);
    void place(std::uint32_t plane, const std::uint8_t* block, Placing how, std::uint64_t x, std::uint64_t y);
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
    std::array<CoefficientPlane, 3> coefficients_;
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
        const std::uint32_t length = be16(d + pos_);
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
                restart_interval_ = be16(s);
                break;
            default:
                break;
        }
    }
}

bool Decoder::read_frame(const std::uint8_t* s, std::uint32_t n, Frame& f) {
    if (n <= 5 || s[0] != 8) return false;
    f.height = be16(s + 1);
    f.width = be16(s + 3);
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
                static_cast<std::uint16_t>(wide ? be16(s + at + 1 + 2 * k) : s[at + 1 + k]);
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

bool Decoder::decode_block(std::int16_t* coef, std::uint32_t k) {
    std::memset(coef, 0, 64 * sizeof *coef);
    const std::int32_t s = bits_.decode(dc_tree(k));
    if (s < 0 || s > 15) return false;
    std::int32_t diff = 0;
    if (s > 0) {
        const auto v = bits_.receive(static_cast<std::uint32_t>(s));
        if (!v) return false;
        diff = extend(*v, static_cast<std::uint32_t>(s));
    }
    predictor_[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(predictor_[k]) + static_cast<std::uint32_t>(diff));
    coef[0] = static_cast<std::int16_t>(predictor_[k]);
    const Tree& ac = ac_tree(k);
    for (std::uint32_t z = 1; z < 64;) {
        const std::int32_t rs = bits_.decode(ac);
        if (rs < 0) return false;
        const std::uint32_t r = static_cast<std::uint32_t>(rs) >> 4, size = rs & 15;
        if (size == 0) {
            if (rs != 0xF0) break;  // end of block
            if (z > 49) return false;
            z += 16;
            continue;
        }
        // Position 63 is the last: a run past it is damage.
        if (z + r > 63) return false;
        const auto v = bits_.receive(size);
        if (!v) return false;
        coef[kZigzag[z + r]] = static_cast<std::int16_t>(extend(*v, size));
        z += r + 1;
    }
    return true;
}

void Decoder::place(std::uint32_t plane, const std::uint8_t* block, Placing how, std::uint64_t x, std::uint64_t y) {
    const std::uint32_t w = how == Placing::Whole ? 8 : 16, h = how == Placing::Double ? 16 : 8;
    const std::uint64_t stride = out_.stride(), rows = out_.sample_count() / std::max<std::uint32_t>(stride, 1);
    if (x >= stride || y >= rows) return;
    const std::uint32_t cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, stride - x));
    const std::uint32_t ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(h, rows - y));
    std::uint8_t* o = out_.plane(plane) + y * stride + x;
    for (std::uint32_t r = 0; r < ch; ++r) std::memcpy(o + r * stride, block + r * w, cw);
}

Result<bool> Decoder::sequential() {
    const Frame& f = frame_;
    alignas(16) std::int16_t coef[64];
    alignas(16) std::uint8_t block[64];
    alignas(16) std::uint8_t wide[256];

    // One block of scan component k decoded and placed at (x, y) of plane `plane`
    // (none past 2); false when it fails.
    auto block_at = [&](std::uint32_t k, std::uint32_t plane, Placing how, std::uint64_t x, std::uint64_t y) {
        if (!decode_block(coef, k)) return false;
        if (plane > 2 || how == Placing::Nothing) return true;
        const auto& q = quant_[f.components[scan_.component[k]].table];
        const std::uint64_t stride = out_.stride();
        if (how == Placing::Whole && x + 8 <= stride && (y + 8) * stride <= out_.sample_count()) {
            detail::idct(coef, q.data(), out_.plane(plane) + y * stride + x, stride);
            return true;
        }
        detail::idct(coef, q.data(), block, 8);
        if (how == Placing::Whole) {
            place(plane, block, how, x, y);
        } else {
            if (how == Placing::Double) upsample_double(block, wide);
            else upsample_wide(block, wide);
            place(plane, wide, how, x, y);
        }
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
    CoefficientPlane& plane = coefficients_[scan_.component[k]];
    const std::uint64_t base = plane.base(bx, by);
    const Scan& s = scan_;
    if (s.ss == 0) {
        if (s.ah == 0) {
            const std::int32_t size = bits_.decode(dc_tree(k));
            if (size < 0 || size > 15) return false;
            std::int32_t diff = 0;
            if (size > 0) {
                const auto v = bits_.receive(static_cast<std::uint32_t>(size));
                if (!v) return false;
                diff = extend(*v, static_cast<std::uint32_t>(size));
            }
            predictor_[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(predictor_[k]) + static_cast<std::uint32_t>(diff));
            plane.set(base, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(predictor_[k]) << s.al));
            return true;
        }
        const auto bit = bits_.receive(1);
        if (!bit) return false;
        if (*bit) plane.set(base, 0, plane.get(base, 0) | (1 << s.al));
        return true;
    }

    const Tree& ac = ac_tree(k);
    if (s.ah == 0) {
        if (eob_run_ > 0) {
            --eob_run_;
            return true;
        }
        for (std::uint32_t z = s.ss; z <= s.se;) {
            const std::int32_t rs = bits_.decode(ac);
            if (rs < 0) return false;
            const std::uint32_t r = static_cast<std::uint32_t>(rs) >> 4, size = rs & 15;
            if (size == 0) {
                if (r == 15) {
                    z += 16;
                    continue;
                }
                eob_run_ = 1u << r;
                if (r > 0) {
                    const auto more = bits_.receive(r);
                    if (!more) return false;
                    eob_run_ += *more;
                }
                --eob_run_;
                return true;
            }
            z += r;
            if (z > s.se) return false;
            const auto v = bits_.receive(size);
            if (!v) return false;
            plane.set(base, kZigzag[z], static_cast<std::int32_t>(static_cast<std::uint32_t>(extend(*v, size)) << s.al));
            ++z;
        }
        return true;
    }

    // Refinement: a correction bit for every coefficient already set, and new coefficients of ±2^Al.
    const std::int32_t p1 = 1 << s.al, m1 = -p1;
    auto correct = [&](std::uint32_t n) {
        const std::int32_t c = plane.get(base, n);
        if (c == 0) return std::optional<bool>(false);
        const auto bit = bits_.receive(1);
        if (!bit) return std::optional<bool>();
        if (*bit && (c & p1) == 0) plane.set(base, n, c + (c >= 0 ? p1 : m1));
        return std::optional<bool>(true);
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
                const auto had = correct(kZigzag[z]);
                if (!had) return false;
                if (!*had) {
                    if (r == 0) break;
                    --r;
                }
            }
            if (value != 0) {
                if (z > s.se) return false;
                plane.set(base, kZigzag[z], value);
            }
        }
    }
    if (eob_run_ > 0) {
        for (; z <= s.se; ++z) {
            if (!correct(kZigzag[z])) return false;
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
    alignas(16) std::uint8_t wide[256];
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
            const CoefficientPlane& plane = coefficients_[k];
            const auto& q = quant_[c.table];
            for (std::uint32_t by = band * c.v; by < std::min(rows, (band + 1) * c.v); ++by) {
                for (std::uint32_t bx = 0; bx < columns; ++bx) {
                    const std::uint64_t base = plane.base(bx, by);
                    for (std::uint32_t n = 0; n < 64; ++n) coef[n] = static_cast<std::int16_t>(plane.get(base, n));
                    const std::uint64_t x = std::uint64_t{bx} * pw, y = std::uint64_t{by} * ph;
                    if (how == Placing::Whole && x + 8 <= stride && (y + 8) * stride <= out_.sample_count()) {
                        detail::idct(coef, q.data(), out_.plane(k) + y * stride + x, stride);
                        continue;
                    }
                    detail::idct(coef, q.data(), block, 8);
                    if (how == Placing::Whole) {
                        place(k, block, how, x, y);
                        continue;
                    }
                    if (how == Placing::Double) upsample_double(block, wide);
                    else upsample_wide(block, wide);
                    place(k, wide, how, x, y);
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
        const std::size_t after = 4 + std::size_t{be16(d + 4)};
        if (after + 1 >= size || d[after] != 0xFF || (d[after + 1] & 0xF0) != 0xE0) {
            return Failure::status(pix::STATUS_UNUSABLE);
        }
        at = after + 1;
    } else if ((d[3] & 0xF0) != 0xE0) {
        return Failure::status(pix::STATUS_UNUSABLE);
    }
    pos_ = at + 1;
    pos_ = size - pos_ >= 2 ? pos_ + be16(d + pos_) : size;  // past the application segment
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
    auto made = PixelPlanes::create(budget_, (f.width + 7) & ~7u, (f.height + 7) & ~7u, pix::plane_flag::Colour);
    if (!made) return made;
    out_ = std::move(*made);
    out_.width = f.width;
    out_.height = f.height;

    if (f.progressive) {
        for (std::uint32_t k = 0; k < f.count; ++k) {
            auto plane = PixelPlanes::create(budget_, (f.width + 15) & ~15u, (f.height + 15) & ~15u, pix::plane_flag::Wide);
            if (!plane) return plane.error();
            coefficients_[k].plane = std::move(*plane);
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
