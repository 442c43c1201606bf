#include "images/texture_cache.h"

#include "read/image.h"
#include "sys/clock.h"
#include "sys/log.h"

#include <fmt/format.h>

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
    const BoxDivider full(std::uint64_t{factor} * rows);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::uint64_t x0 = std::uint64_t{c} * factor;
        const std::uint64_t x1 = std::min<std::uint64_t>(x0 + factor, width);
        Sum red = 0, green = 0, blue = 0;
        for (const Acc* q = a + 4 * x0; q < a + 4 * x1; q += 4) {
            red += q[0];
            green += q[1];
            blue += q[2];
        }
        const Sum n = static_cast<Sum>((x1 - x0) * rows);
        if constexpr (sizeof(Acc) == 2) {
            // A hardware division per channel was most of the time left; only the right edge's
            // narrower box needs a divider of its own.
            const BoxDivider edge(x1 - x0 == factor ? 1 : n);
            const BoxDivider& d = x1 - x0 == factor ? full : edge;
            out[4 * c + 0] = d(red);
            out[4 * c + 1] = d(green);
            out[4 * c + 2] = d(blue);
        } else {
            out[4 * c + 0] = static_cast<std::uint8_t>((red + n / 2) / n);
            out[4 * c + 1] = static_cast<std::uint8_t>((green + n / 2) / n);
            out[4 * c + 2] = static_cast<std::uint8_t>((blue + n / 2) / n);
        }
        out[4 * c + 3] = 255;
    }
}

template <class Acc, class Sum>
void reduce_all(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                gfx::ColorImage& out) {
    std::vector<Acc> acc(std::size_t{width} * 4);
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t j = 0; j < out.height; ++j) {
        const std::uint64_t y0 = std::uint64_t{j} * factor;
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(y0 + factor, height) - y0);
        reduce_band<Acc, Sum>(rgba.data() + y0 * stride, stride, width, rows, factor, acc,
                              out.rgba.data() + std::size_t{j} * out.width * 4, out.width);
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
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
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
