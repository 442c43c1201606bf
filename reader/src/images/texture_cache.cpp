#include "images/texture_cache.h"

#include "read/image.h"
#include "sys/clock.h"
#include "sys/log.h"

#include <fmt/format.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace images {

namespace {

namespace image = qr::read::image;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

TextureEntry message(std::string_view text) { return {std::string(text), 0, 0}; }

// Rounded division by a box's pixel count `n` as a multiply and shift. Exact for sums below 256 × n
// while n < 2^17: the multiplier's error then adds less than 1/n to the quotient.
class BoxDivider {
public:
    explicit BoxDivider(std::uint64_t n) : n_(n), m_(((std::uint64_t{1} << SHIFT) + n - 1) / n) {}
    std::uint8_t operator()(std::uint64_t sum) const { return static_cast<std::uint8_t>(((sum + n_ / 2) * m_) >> SHIFT); }

private:
    static constexpr int SHIFT = 42;
    std::uint64_t n_, m_;
};

#if defined(__x86_64__)
// Boxes of `factor` pixels whose channel totals with the rounding half stay below 2^16 (factor ×
// rows ≤ 256), four at a time, all four channels alike (alpha is then set opaque). The quotient is a
// multiply-high by ⌊2^16 / n⌋, which falls short of the exact one by at most 1: one correction.
// Returns how many boxes it did.
template <std::uint32_t F>
std::size_t reduce_columns_sse2(const std::uint16_t* a, std::uint32_t factor, std::uint32_t rows, std::uint8_t* out,
                                std::size_t boxes) {
    const std::uint32_t f = F != 0 ? F : factor;
    const std::uint32_t n = f * rows;
    const __m128i half = _mm_set1_epi16(static_cast<short>(n / 2));
    const __m128i divisor = _mm_set1_epi16(static_cast<short>(n));
    const __m128i below = _mm_set1_epi16(static_cast<short>(n - 1));
    const __m128i magic = _mm_set1_epi16(static_cast<short>(65536 / n));
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto pixel = [](const std::uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    // Two boxes' channels, side by side.
    const auto pair = [&](const std::uint16_t* p) {
        const std::uint16_t* q = p + 4 * std::size_t{f};
        __m128i s = _mm_unpacklo_epi64(pixel(p), pixel(q));
        for (std::uint32_t k = 1; k < f; ++k) s = _mm_add_epi16(s, _mm_unpacklo_epi64(pixel(p + 4 * k), pixel(q + 4 * k)));
        const __m128i x = _mm_add_epi16(s, half);
        __m128i quotient = _mm_mulhi_epu16(x, magic);
        const __m128i rest = _mm_sub_epi16(x, _mm_mullo_epi16(quotient, divisor));
        return _mm_sub_epi16(quotient, _mm_cmpgt_epi16(rest, below));
    };
    std::size_t c = 0;
    for (; c + 4 <= boxes; c += 4) {
        const std::uint16_t* p = a + 4 * c * f;
        const __m128i lo = pair(p), hi = pair(p + 8 * std::size_t{f});
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * c), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    return c;
}
#endif

// One band of `rows` source rows into an output row. The rows are first added up byte by byte into
// `acc` (alpha too: a plain loop over whole rows that the compiler vectorises), then each box's
// columns into its pixel. `Acc` must hold `rows` × 255 and `Sum` a box's total.
template <class Acc, class Sum>
void reduce_band(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t rows,
                 std::uint32_t factor, std::vector<Acc>& acc, std::uint8_t* out, std::size_t columns) {
    const std::size_t bytes = std::size_t{width} * 4;
    Acc* a = acc.data();
    for (std::size_t i = 0; i < bytes; ++i) a[i] = src[i];
    for (std::uint32_t r = 1; r < rows; ++r) {
        const std::uint8_t* p = src + r * stride;
        for (std::size_t i = 0; i < bytes; ++i) a[i] = static_cast<Acc>(a[i] + p[i]);
    }
    const auto box = [&](std::size_t c, const auto& divide) {
        const std::uint64_t x0 = std::uint64_t{c} * factor;
        const std::uint64_t x1 = std::min<std::uint64_t>(x0 + factor, width);
        Sum red = 0, green = 0, blue = 0;
        for (const Acc* q = a + 4 * x0; q < a + 4 * x1; q += 4) {
            red += q[0];
            green += q[1];
            blue += q[2];
        }
        const Sum n = static_cast<Sum>((x1 - x0) * rows);
        out[4 * c + 0] = divide(red, n);
        out[4 * c + 1] = divide(green, n);
        out[4 * c + 2] = divide(blue, n);
        out[4 * c + 3] = 255;
    };
    // All boxes are whole but the right edge's.
    const std::size_t whole = width / factor;
    std::size_t c = 0;
    if constexpr (sizeof(Acc) == 2) {
#if defined(__x86_64__)
        if (factor >= 2 && std::uint64_t{factor} * rows <= 256) {
            c = factor == 2 ? reduce_columns_sse2<2>(a, factor, rows, out, whole)
                            : reduce_columns_sse2<0>(a, factor, rows, out, whole);
        }
#endif
        // A hardware division per channel was most of the time left: a divider per box width.
        const BoxDivider full(std::uint64_t{factor} * rows);
        for (; c < whole; ++c) box(c, [&](Sum sum, Sum) { return full(sum); });
        if (c < columns) box(c, [](Sum sum, Sum n) { return BoxDivider(n)(sum); });
    } else {
        for (; c < columns; ++c) box(c, [](Sum sum, Sum n) { return static_cast<std::uint8_t>((sum + n / 2) / n); });
    }
}

template <class Acc, class Sum>
void reduce_all(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                gfx::ColorImage& out) {
    std::vector<Acc> acc(std::size_t{width} * 4);
    const std::size_t stride = std::size_t{width} * 4;
    // Each row is made in a small buffer and appended: the output is written once, never zeroed.
    std::vector<std::uint8_t> row(std::size_t{out.width} * 4);
    out.rgba.reserve(row.size() * out.height);
    for (std::uint32_t j = 0; j < out.height; ++j) {
        const std::uint64_t y0 = std::uint64_t{j} * factor;
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(y0 + factor, height) - y0);
        reduce_band<Acc, Sum>(rgba.data() + y0 * stride, stride, width, rows, factor, acc, row.data(), out.width);
        out.rgba.insert(out.rgba.end(), row.begin(), row.end());
    }
}

}  // namespace

void TextureCache::begin_frame() {
    ++frame_;
    decode_time_ = std::chrono::nanoseconds{0};
}

const TextureEntry* TextureCache::obtain(std::uint16_t record, const qr::read::doc::Document& doc, TextureSink& sink) {
    return obtain(record, [&doc](std::uint16_t r) { return image::decode_image(doc, r); }, sink);
}

const TextureEntry* TextureCache::obtain(std::uint16_t record, const ImageDecoder& decode, TextureSink& sink) {
    if (const auto it = entries_.find(record); it != entries_.end()) {
        it->second.last_used = frame_;
        return &it->second;
    }
    if (decode_time_ >= IMAGE_DECODE_BUDGET) return nullptr;

    // An attempt that starts inside the budget runs to its end, however long it takes.
    const std::chrono::nanoseconds start = sys::monotonic_now();
    TextureEntry entry = make_entry(record, decode, sink);
    decode_time_ += std::max(sys::monotonic_now() - start, std::chrono::nanoseconds{0});

    evict_for(entry.bytes);
    total_bytes_ = add_saturating(total_bytes_, entry.bytes);
    entry.last_used = frame_;
    return &entries_.insert_or_assign(record, std::move(entry)).first->second;
}

const TextureEntry* TextureCache::find(std::uint16_t record) const {
    const auto it = entries_.find(record);
    return it == entries_.end() ? nullptr : &it->second;
}

TextureEntry TextureCache::make_entry(std::uint16_t record, const ImageDecoder& decode, TextureSink& sink) const {
    auto decoded = decode(record);
    if (!decoded) {
        const std::string text = decoded.error().fmt();
        sys::log(fmt::format("image {}: {}", record, text));
        return message(text);
    }
    image::DecodedImage& img = *decoded;
    if (img.width == 0 || img.height == 0 || img.pixels.empty()) return message(EMPTY_IMAGE);
    const std::uint64_t pixels = std::uint64_t{img.width} * img.height;
    if (pixels > std::numeric_limits<std::size_t>::max() / 4 || pixels * 4 > img.pixels.size()) {
        return message(INCOMPLETE_IMAGE);
    }
    gfx::ColorImage texels = texture_image(std::move(img), sink.max_texture_side());
    const std::uint64_t bytes = std::uint64_t{texels.width} * texels.height * 4;
    const gfx::TextureOptions options{gfx::TextureFilter::Nearest, gfx::TextureFilter::Linear,
                                      gfx::TextureWrap::ClampToEdge};
    Texture texture = sink.create(fmt::format("quorvin-image-{}", record), std::move(texels), options);
    return {std::move(texture), 0, bytes};
}

void TextureCache::evict_for(std::uint64_t bytes) {
    while (entries_.size() + 1 > max_entries || add_saturating(total_bytes_, bytes) > max_bytes) {
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.last_used >= frame_) continue;
            if (victim == entries_.end() || it->second.last_used < victim->second.last_used) victim = it;
        }
        // Everything left was painted in this frame: the limits give way.
        if (victim == entries_.end()) return;
        total_bytes_ -= victim->second.bytes;
        entries_.erase(victim);
    }
}

gfx::ColorImage texture_image(image::DecodedImage img, std::uint32_t max_side) {
    const std::uint64_t side = std::max<std::uint32_t>(max_side, 1);
    const std::uint64_t longest = std::max(img.width, img.height);
    const auto factor = static_cast<std::uint32_t>((longest + side - 1) / side);
    if (factor >= 2) return box_reduce(img.pixels, img.width, img.height, factor);

    gfx::ColorImage out{img.width, img.height, std::move(img.pixels)};
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    return out;
}

gfx::ColorImage box_reduce(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t factor) {
    factor = std::max<std::uint32_t>(factor, 1);
    gfx::ColorImage out;
    out.width = static_cast<std::uint32_t>((std::uint64_t{width} + factor - 1) / factor);
    out.height = static_cast<std::uint32_t>((std::uint64_t{height} + factor - 1) / factor);
    // The narrowest sums that cannot overflow: 257 rows of 255 fill 16 bits, a box of 4096 × 4096
    // pixels 32.
    if (factor <= 257) {
        reduce_all<std::uint16_t, std::uint32_t>(rgba, width, height, factor, out);
    } else if (factor <= 4096) {
        reduce_all<std::uint32_t, std::uint32_t>(rgba, width, height, factor, out);
    } else {
        reduce_all<std::uint64_t, std::uint64_t>(rgba, width, height, factor, out);
    }
    return out;
}

}  // namespace images
