/*
 * Decodes one image entry's file and writes a fitted rendition of it into the converter's image
 * store for each use still waiting. The first 16 bytes pick a reader through handler_for. The
 * decoded planes then go to place_image, which walks the entry's ring of uses held in
 * c.image_uses. For each unplaced use it calls fit_size, store_rendition and render_plane, then
 * lets later uses with the same flags, colour and size share that store offset. Uses that ask for
 * more than the picture holds are also grouped under one keeper per requested size.
 */
#include "conv/imgload.h"

#include "read/bytes.h"
#include "conv/bmp_in.h"
#include "conv/gif_in.h"
#include "conv/jpeg_in.h"
#include "conv/png_in.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace conv::imgload {

namespace {

using qr::read::be16;
using qr::read::le16;
namespace cb = css::builder;
using pix::PixelPlanes;

constexpr std::uint32_t kNone = cb::kNone;
// A stored rendition is a 16-byte head (number, use flags, length, scale), then a 24-byte picture
// header, then the planes; both sizes count toward its end.
constexpr std::uint32_t kHeadSize = 16;
constexpr std::uint32_t kHeaderSize = 24;
// An end past this gives a status rather than a refusal, so only this picture is left out.
constexpr std::uint64_t kMaxStore = 0x7FFFFFFF;

// Rounds the quotient up, e.g. a = 601, b = 4 gives 151; the result is cut to 32 bits.
std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

// Little-endian, as every field of a stored rendition is written.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The refusal returned for a bad slot index, a zero divisor or a zero area; unlike a status it
// ends the conversion.
Failure slot_refusal() { return refuse(kLabelBuilderSlot, kTextBuilderSlot); }

// The decoded planes as one rendition reads them: the use's colour in place
// of the transparent one where the use asks for it.
class Source {
public:
    Source(const PixelPlanes& p, const cb::ImageUse& use) : p_(p) {
        // Replacement needs all four: the use's flag, a picture marked transparent, three planes
        // to compare and at least one sample.
        replace_ = (use.flags & cb::use_flag::ReplaceTransparent) && (p.image_flags & pix::image_flag::Transparent) &&
                   p.plane_count() >= 3 && p.sample_count() != 0;
        colour_ = use.colour;
    }

    // Whether plane k's samples can be read as plain bytes.
    bool plain() const { return !replace_ && p_.sample_bytes() == 1; }

    // Sample of plane k at a linear index inside the sample count.
    std::int32_t at(std::uint32_t k, std::uint64_t i) const {
        // Transparency is tested before the sample width, so a replaced sample takes the use's
        // byte colour even in two-byte planes.
        if (replace_ && transparent(i)) return colour_[k];
        // Two-byte samples are little-endian and signed: bytes FF FF read as -1, which clamp_byte
        // later turns into 0.
        if (p_.sample_bytes() == 2) {
            const std::uint8_t* b = p_.plane(k) + 2 * i;
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
        }
        return p_.plane(k)[i];
    }

private:
    // Only a sample whose first three planes all equal the picture's transparent colour counts as
    // transparent.
    bool transparent(std::uint64_t i) const {
        const std::uint32_t step = p_.sample_bytes();  // the low byte is compared
        for (std::uint32_t k = 0; k < 3; ++k)
            if (p_.plane(k)[i * step] != p_.transparent[k]) return false;
        return true;
    }

    const PixelPlanes& p_;
    bool replace_ = false;
    std::array<std::uint8_t, 3> colour_{};
};

// How much of source cell x (fw units wide) falls in target cell t (W units wide).
struct Span {
    // Index of the first source cell the target cell touches; weights[j] belongs to cell first +
    // j.
    std::uint32_t first = 0;
    std::vector<std::uint32_t> weights;
};
// Both axes are measured in units of big × small, where a target cell is big wide and a source
// cell small wide, so the weights of one target cell add up to big. Example: t = 1, big = 10,
// small = 4 covers 10..20, and source cells 2, 3 and 4 get weights 2, 4 and 4.
Span overlap(std::uint32_t t, std::uint32_t big, std::uint32_t small) {
    const std::uint64_t lo = std::uint64_t{t} * big, hi = lo + big;
    Span s;
    s.first = static_cast<std::uint32_t>(lo / small);
    for (std::uint64_t x = s.first; x * small < hi; ++x) {
        const std::uint64_t a = std::max(lo, x * small), b = std::min(hi, (x + 1) * small);
        s.weights.push_back(static_cast<std::uint32_t>(b - a));
    }
    return s;
}

// Floors the quotient for negative sums too, then rounds halves up. Example: -3 / 2 gives q = -2,
// r = 1, and 2 × 1 ≥ 2 makes -1.
std::int64_t round_half_up(std::int64_t sum, std::int64_t divisor) {
    std::int64_t q = sum / divisor, r = sum % divisor;
    if (r < 0) q -= 1, r += divisor;
    return 2 * r >= divisor ? q + 1 : q;
}

std::uint8_t clamp_byte(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }

// Adds wy times a row of one-byte samples to 32-bit sums. Where the processor
// has AVX2 the same loop multiplies eight at once (SSE2 has no 32-bit multiply).
void add_row_plain(std::uint32_t* acc, const std::uint8_t* r, std::uint32_t w, std::uint32_t wy) {
    for (std::uint32_t x = 0; x < w; ++x) acc[x] += wy * r[x];
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void add_row_avx2(std::uint32_t* acc, const std::uint8_t* r, std::uint32_t w,
                                                  std::uint32_t wy) {
    for (std::uint32_t x = 0; x < w; ++x) acc[x] += wy * r[x];
}
#endif
// The CPU check is done once and kept in a static; other targets always take the plain loop.
void add_row(std::uint32_t* acc, const std::uint8_t* r, std::uint32_t w, std::uint32_t wy) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return add_row_avx2(acc, r, w, wy);
#endif
    add_row_plain(acc, r, w, wy);
}

// Writes plane k of the rendition, fw × fh one-byte samples, into `out`.
void render_plane(const PixelPlanes& p, const Source& src, std::uint32_t k, const Fit& fit, std::uint8_t* out) {
    const std::uint32_t w = p.width, h = p.height, stride = p.stride();
    const std::uint64_t count = p.sample_count();
    // An index past the sample count reads as 0 instead of touching memory outside the plane.
    const auto sample = [&](std::uint32_t x, std::uint32_t y) -> std::int64_t {
        const std::uint64_t i = x + std::uint64_t{y} * stride;
        return i < count ? src.at(k, i) : 0;
    };
    // Unreduced means fit.width equals W, so rows keep the source width; fit.height may still be
    // cut to the largest height, which drops the bottom rows.
    if (!fit.reduced) {
        for (std::uint32_t y = 0; y < fit.height; ++y)
            for (std::uint32_t x = 0; x < fit.width; ++x) out[std::size_t{y} * w + x] = clamp_byte(sample(x, y));
        return;
    }
    const std::uint32_t fw = fit.width, fh = fit.height;
    std::vector<Span> columns;
    columns.reserve(fw);
    for (std::uint32_t tx = 0; tx < fw; ++tx) columns.push_back(overlap(tx, w, fw));
    // Row weights add up to h and column weights to w, so each target sum carries a total weight
    // of w × h; dividing by it gives the area average.
    const std::int64_t area = std::int64_t{w} * h;
    // Each target row: its source rows summed by weight into `acc` (by `add`),
    // then the columns of the sums.
    const auto reduce = [&](auto& acc, const auto& add) {
        for (std::uint32_t ty = 0; ty < fh; ++ty) {
            // A target row's source rows are found the same way as its columns, with h in place of
            // w.
            const Span rows = overlap(ty, h, fh);
            std::fill(acc.begin(), acc.end(), 0);
            for (std::size_t j = 0; j < rows.weights.size(); ++j) {
                const std::uint32_t y = rows.first + static_cast<std::uint32_t>(j);
                // Rows at or past h are never read, whatever overlap returned.
                if (y >= h) break;
                add(y, rows.weights[j]);
            }
            for (std::uint32_t tx = 0; tx < fw; ++tx) {
                const Span& c = columns[tx];
                std::int64_t sum = 0;
                for (std::size_t i = 0; i < c.weights.size() && c.first + i < w; ++i)
                    sum += std::int64_t{c.weights[i]} * acc[c.first + i];
                // Rounded to the nearest byte; one-byte samples give averages that are already in
                // 0..255.
                out[std::size_t{ty} * fw + tx] = clamp_byte(round_half_up(sum, area));
            }
        }
    };
    // The row weights of a target row add up to h, so a column's sum of one-byte
    // samples stays below 255 h: 32 bits hold it, and eight samples are added
    // an instruction. The same sums either way.
    const bool narrow = src.plain() && std::uint64_t{h} * 255 <= UINT32_MAX &&
                        (h == 0 || std::uint64_t{h - 1} * stride + w <= count);
    // The range test keeps add_row's full-width read of the last row inside the samples, so the
    // narrow path needs no per-sample bounds check.
    if (narrow) {
        std::vector<std::uint32_t> acc(w);
        reduce(acc, [&](std::uint32_t y, std::uint32_t wy) {
            add_row(acc.data(), p.plane(k) + std::uint64_t{y} * stride, w, wy);
        });
        return;
    }
    // Wider sums serve replaced transparency, two-byte samples, tall pictures and rows that run
    // past the sample count.
    std::vector<std::int64_t> acc(w);
    reduce(acc, [&](std::uint32_t y, std::int64_t wy) {
        const std::uint64_t row = std::uint64_t{y} * stride;
        if (src.plain() && row + w <= count) {
            // The common case: one-byte samples read straight from the row.
            const std::uint8_t* r = p.plane(k) + row;
            for (std::uint32_t x = 0; x < w; ++x) acc[x] += wy * r[x];
        } else {
            for (std::uint32_t x = 0; x < w; ++x) acc[x] += wy * sample(x, y);
        }
    });
}

// Appends one StoredImage: its offset in the store.
Result<std::uint32_t> store_rendition(cb::Converter& c, std::uint32_t number, const cb::ImageUse& use,
                                      const PixelPlanes& p, const Fit& fit) {
    cb::ImageStore& store = c.image_store;
    // A used mark past the buffer's size is treated as a full store.
    if (store.bytes.size() < store.used) return Failure::status(STATUS_STORE_FULL);
    // At most three planes are stored, whatever the picture holds.
    const std::uint32_t planes = std::min<std::uint32_t>(p.plane_count(), 3);
    const std::uint32_t w = fit.width, h = fit.height;
    const std::uint64_t samples = std::uint64_t{w} * h * planes;
    // Worked out in 64 bits, so a large w × h cannot wrap before the kMaxStore test.
    const std::uint64_t end = std::uint64_t{store.used} + kHeadSize + kHeaderSize + samples;
    if (end > kMaxStore) return Failure::status(STATUS_STORE_FULL);
    if (end > store.bytes.size()) {
        // The budget is asked for the growth before the buffer is resized.
        c.budget().reserve(store.bytes, static_cast<std::size_t>(end - store.bytes.size()));
        store.bytes.resize(static_cast<std::size_t>(end), 0);
    }
    const std::uint32_t at = store.used;
    std::uint8_t* head = store.bytes.data() + at;
    put_u32(head, number);
    put_u32(head + 4, use.flags);
    // The length covers the header and samples but not the head, so the next rendition starts at
    // at + 16 + length.
    put_u32(head + 8, static_cast<std::uint32_t>(kHeaderSize + samples));
    head[12] = fit.scale;
    // When the buffer was not grown, these bytes may already hold data, so the padding is zeroed
    // here.
    std::memset(head + 13, 0, 3);
    std::uint8_t* header = head + kHeadSize;
    put_u32(header, 0);
    put_u32(header + 4, w);
    put_u32(header + 8, h);
    put_u32(header + 12, planes);
    put_u32(header + 16, p.image_flags);
    // The transparent colour packed as 0xRRGGBB, e.g. (1, 2, 3) gives 0x010203.
    put_u32(header + 20, std::uint32_t{p.transparent[0]} << 16 | std::uint32_t{p.transparent[1]} << 8 |
                             p.transparent[2]);
    const Source src(p, use);
    std::uint8_t* samples_at = header + kHeaderSize;
    // The planes lie back to back, plane k starting k × w × h bytes after the header.
    for (std::uint32_t k = 0; k < planes; ++k)
        render_plane(p, src, k, fit, samples_at + std::size_t{k} * w * h);
    // The store only takes the rendition once every plane has been written.
    store.used = static_cast<std::uint32_t>(end);
    ++store.count;
    return at;
}

// True when either requested side is larger than the decoded picture.
bool asks_more(const cb::ImageUse& u, std::uint32_t w, std::uint32_t h) {
    return u.requested_width > w || u.requested_height > h;
}

// Walks the use chain: the link -1 stands for the head.
struct Chain {
    std::vector<cb::ImageUse>& uses;
    std::uint32_t head;
    // kNone wraps a walk back to the head, so following next links from any use goes round the
    // ring.
    std::uint32_t resolve(std::uint32_t link) const { return link == kNone ? head : link; }
};

}  // namespace

bool is_bmp(const Signature& s) { return s[0] == 'B' && s[1] == 'M'; }
bool is_gif(const Signature& s) { return s[0] == 'G' && s[1] == 'I' && s[2] == 'F'; }
bool is_jpeg(const Signature& s) {
    return s[0] == 0xFF && s[1] == 0xD8 && s[2] == 0xFF && (s[3] == 0xFE || (s[3] & 0xF0) == 0xE0);
}
bool is_png(const Signature& s) {
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return std::equal(kPng, kPng + 8, s.begin());
}
bool is_palm_bitmap(const Signature& s) {
    // The signature's first fields are read big-endian: width, height and row bytes, with the
    // depth in byte 8.
    const std::uint32_t width = be16(s, 0), height = be16(s, 2), row_bytes = be16(s, 4);
    const std::uint32_t depth = s[8];
    if (width == 0 || height == 0) return false;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
    // Rows are padded to whole 16-bit words: width 10 at depth 4 is 40 bits, which is 3 words, so
    // row_bytes must be 6.
    if (row_bytes != 2 * ((width * depth + 15) / 16)) return false;
    // The whole bitmap has to fit in 0xFFFF bytes.
    if (std::uint64_t{height} * row_bytes > 0xFFFF) return false;
    // Byte 6 may have only the bits of 0x64 set, and byte 7 must be zero.
    if ((s[6] & ~0x64u) != 0 || s[7] != 0) return false;
    if (s[9] > 2) return false;
    const std::uint8_t c = s[13];
    if (c != 0 && c != 1 && c != 2 && c != 100 && c != 255) return false;
    return s[14] == 0 && s[15] == 0;
}
// Both tests also require a little-endian count of at least 16 at offset 4.
bool is_isx(const Signature& s) { return s[0] == 'I' && s[1] == 'S' && s[2] == 'X' && s[3] == 0 && le16(s, 4) >= 16; }
bool is_isb(const Signature& s) { return s[0] == 'I' && s[1] == 'S' && s[2] == '\\' && s[3] == 0 && le16(s, 4) >= 16; }

std::uint32_t handler_for(std::span<const std::uint8_t> bytes) {
    Signature s{};
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), s.size()), s.begin());
    // Order matters, because the first test that passes wins and its position plus one is the
    // handler number.
    constexpr bool (*kTests[])(const Signature&) = {is_bmp, is_gif, is_jpeg, is_png, is_palm_bitmap, is_isx, is_isb};
    for (std::uint32_t i = 0; i < std::size(kTests); ++i)
        if (kTests[i](s)) return i + 1;
    return 0;
}

Result<void> load_image(cb::Converter& c, pix::PictureBudget& budget, std::uint32_t number,
                        std::span<const std::uint8_t> bytes) {
    // Refused before the entry is touched, since the index cannot name an entry.
    if (number >= c.image_entries.size()) return refuse(kLabelImageLoad, kTextIndexPast);
    const cb::ImageEntry& entry = c.image_entries[number];
    // Bit 0 of excluded skips the entry, and its bytes are never decoded.
    if (entry.excluded & 1) return {};
    const std::uint32_t head = entry.chain_head, uses = entry.uses, pending = entry.pending;

    // Handler 0, where no signature matched, leaves this status, so an unknown file is dropped and
    // the conversion goes on.
    Result<PixelPlanes> decoded = Failure::status(pix::STATUS_UNUSABLE);
    switch (handler_for(bytes)) {
    case 1: decoded = bmp_in::decode(bytes, budget); break;
    case 2: decoded = gif_in::decode(bytes, budget); break;
    case 3: decoded = jpeg_in::decode(bytes, budget); break;
    case 4: decoded = png_in::decode(bytes, budget); break;
    // Handlers 5 and 7 end the conversion, while handler 6 only leaves the picture out.
    case 5: return refuse(kLabelImageLoad, kTextPalmBitmap);
    case 6: return Failure::status(STATUS_NOT_LOADED);
    case 7: return refuse(kLabelImageLoad, kTextIsb);
    default: break;
    }
    if (!decoded) return decoded.error();
    return place_image(c, number, head, uses, pending, *decoded);
}

Result<Fit> fit_size(std::uint32_t W, std::uint32_t H, std::uint32_t rw, std::uint32_t rh, std::uint32_t image_word,
                     std::uint32_t max_width, std::uint32_t max_height) {
    // The requested width is applied first and the requested height then cuts the result, each
    // keeping the aspect ratio and rounding up. Example: 800 × 600 with rw = 400 gives 400 × 300.
    std::uint32_t w1 = W, h1 = H;
    if (rw != 0 && rw < W) {
        h1 = ceil_div(std::uint64_t{H} * rw, W);
        w1 = rw;
    }
    if (rh != 0 && rh < h1) {
        w1 = ceil_div(std::uint64_t{w1} * rh, h1);
        h1 = rh;
    }
    Fit fit;
    std::uint32_t final_width = w1;
    // The largest size is applied to the requested size the same way. Continuing 400 × 300 with
    // max_width 320 gives 320 × 240.
    if (image_word & kFitToMaximum) {
        std::uint32_t nw = w1, nh = h1;
        if (max_width != 0 && max_width < nw) {
            nh = ceil_div(std::uint64_t{nh} * max_width, nw);
            nw = max_width;
        }
        if (max_height != 0 && max_height < nh) {
            nw = ceil_div(std::uint64_t{nw} * max_height, nh);
            nh = max_height;
        }
        if (nw < w1 || nh < h1) {
            // The scale compares the larger new side with the same side before the cut: in the
            // example, 320 × 256 / 400 = 204.
            const std::uint32_t d = nw > nh ? w1 : h1;
            if (d == 0) return slot_refusal();
            fit.scale = static_cast<std::uint8_t>(std::uint64_t{std::max(nw, nh)} * 256 / d);
        }
        final_width = nw;
    }
    // A picture so narrow that rounding up keeps its width must still lose
    // height to fit; one with no width has no samples, only its height is cut.
    const bool capped = (image_word & kFitToMaximum) && max_height != 0;
    const bool too_tall = capped && H > max_height;
    // A zero final width is never marked reduced, so only the height cap in the else branch
    // applies to it.
    fit.reduced = final_width != 0 && (final_width != W || too_tall);
    if (fit.reduced) {
        fit.width = final_width;
        // The height follows from the final width and the source aspect ratio: 320 × 600 / 800 =
        // 240 for the example.
        fit.height = ceil_div(std::uint64_t{final_width} * H, W);
        // A very tall picture narrowed to a width rounded up to whole pixels would
        // grow back past the height it was fitted to.
        if (capped) fit.height = std::min(fit.height, max_height);
    } else {
        fit.width = W;
        fit.height = too_tall ? max_height : H;
    }
    return fit;
}

// Each target sample is the area-weighted mean of the source cells it covers, worked out as in
// render_plane but by reading p.sample for every cell.
Result<void> reduce_in_place(PixelPlanes& p, std::uint32_t fw, std::uint32_t fh) {
    const std::uint32_t W = p.width, H = p.height;
    const std::int64_t area = std::int64_t{W} * H;
    if (area == 0) return slot_refusal();
    const bool wide = p.sample_bytes() == 2;
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(p.plane_count(), 3); ++k)
        for (std::uint32_t ty = 0; ty < fh; ++ty) {
            const Span rows = overlap(ty, H, fh);
            for (std::uint32_t tx = 0; tx < fw; ++tx) {
                const Span cols = overlap(tx, W, fw);
                std::int64_t sum = 0;
                for (std::size_t j = 0; j < rows.weights.size(); ++j)
                    for (std::size_t i = 0; i < cols.weights.size(); ++i) {
                        const pix::Read s = p.sample(k, cols.first + static_cast<std::uint32_t>(i),
                                                     rows.first + static_cast<std::uint32_t>(j));
                        // Reads that p.sample reports as failed add nothing, though their weight
                        // still stays in the divisor.
                        if (s.ok()) sum += std::int64_t{s.value} * rows.weights[j] * cols.weights[i];
                    }
                const std::int64_t v = round_half_up(sum, area);
                // Two-byte planes keep the signed mean unclamped; one-byte planes are clamped to
                // 0..255.
                p.put_plane_sample(k, tx, ty, wide ? static_cast<std::int32_t>(v) : clamp_byte(v));
            }
        }
    p.width = fw;
    p.height = fh;
    return {};
}

std::optional<cb::ImageUse> read_slot(const std::vector<cb::ImageUse>& uses, std::uint32_t slot) {
    // A slot is a byte index: it must be a whole multiple of kImageUseSlot, and slot /
    // kImageUseSlot must fall inside the list.
    if (slot % cb::kImageUseSlot != 0 || slot / cb::kImageUseSlot >= uses.size()) return std::nullopt;
    return uses[slot / cb::kImageUseSlot];
}

int copy_slot(std::vector<cb::ImageUse>& uses, std::uint32_t slot, const cb::ImageUse& use) {
    if (slot % cb::kImageUseSlot != 0 || slot / cb::kImageUseSlot >= uses.size()) return 1;
    uses[slot / cb::kImageUseSlot] = use;
    return 0;
}

Result<void> place_image(cb::Converter& c, std::uint32_t number, std::uint32_t head, std::uint32_t uses,
                         std::uint32_t pending, const PixelPlanes& planes) {
    const std::uint32_t W = planes.width, H = planes.height;
    const Chain chain{c.image_uses, head};
    const auto write = [&](std::uint32_t slot, const cb::ImageUse& u) -> Result<void> {
        if (copy_slot(c.image_uses, slot, u) != 0) return slot_refusal();
        return {};
    };

    // Each pass places one rendition, counting down pending for it and for every use that shares
    // it, until none is pending.
    std::uint32_t count = pending;
    std::uint32_t walk = head;
    for (;;) {
        if (count == 0) {
            // The entry's pending count is cleared only when all have been placed, and only for an
            // index that is in range.
            if (number < c.image_entries.size()) c.image_entries[number].pending = 0;
            return {};
        }
        // Pending uses with no use to hold them cannot be placed.
        if (uses == 0) return Failure::status(STATUS_NOT_LOADED);

        // The first unplaced use from the walk position on.
        std::optional<std::uint32_t> current;
        std::uint32_t link = walk;
        // The search is bounded by the use count, so a ring with no unplaced use ends after one
        // round.
        for (std::uint32_t i = 0; i < uses; ++i) {
            const std::uint32_t slot = chain.resolve(link);
            const auto u = read_slot(c.image_uses, slot);
            if (!u) return slot_refusal();
            if (u->store_offset == kNone) {
                current = slot;
                break;
            }
            link = u->next;
        }
        if (!current) return Failure::status(STATUS_NOT_LOADED);
        std::uint32_t stop = *current;
        cb::ImageUse use = *read_slot(c.image_uses, *current);

        auto fit = fit_size(W, H, use.requested_width, use.requested_height, c.image_word, c.max_image_width,
                            c.max_image_height);
        if (!fit) return fit.error();
        // A reduction of a picture with no area would divide by zero in render_plane.
        if (fit->reduced && std::uint64_t{W} * H == 0) return slot_refusal();
        auto offset = store_rendition(c, number, use, planes, *fit);
        if (!offset) return offset.error();

        std::uint32_t marked = 0;
        use.store_offset = *offset;
        // Only an unreduced rendition smaller than asked is marked; the Follows mark is later
        // cleared on one keeper per requested size.
        if (asks_more(use, W, H) && !fit->reduced) {
            use.marks |= cb::use_mark::Enlarge | cb::use_mark::Follows;
            marked = 1;
        }
        if (auto w = write(*current, use); !w) return w;
        --count;

        // Uses that would get the same rendition share it.
        if (uses >= 2 && count != 0) {
            link = use.next;
            for (std::uint32_t i = 0; i + 1 < uses && count != 0; ++i) {
                const std::uint32_t slot = chain.resolve(link);
                auto u = read_slot(c.image_uses, slot);
                if (!u) return slot_refusal();
                link = u->next;
                const bool same_size =
                    u->requested_width == use.requested_width && u->requested_height == use.requested_height;
                // Sharing needs an unplaced use with the same flags and colour as the placed one.
                if (u->store_offset != kNone || u->flags != use.flags || u->colour != use.colour) continue;
                // Beyond that the use must ask for the same size, or, when the rendition is
                // unreduced, ask for more than the picture has.
                if (!same_size && !(!fit->reduced && asks_more(*u, W, H))) continue;
                if (asks_more(*u, W, H) && !fit->reduced) {
                    u->marks |= cb::use_mark::Enlarge | cb::use_mark::Follows;
                    ++marked;
                }
                u->store_offset = *offset;
                if (auto w = write(slot, *u); !w) return w;
                --count;
            }
            // The next pass resumes where this scan stopped rather than at the use it placed.
            stop = link;
        }

        // One keeper per requested size; the others follow it.
        constexpr std::uint8_t kBoth = cb::use_mark::Enlarge | cb::use_mark::Follows;
        // Each keeper search goes at most once round the ring, and at least one step.
        const std::uint32_t reach = std::max<std::uint32_t>(uses, 1);
        while (marked != 0) {
            std::optional<std::uint32_t> keeper;
            link = stop;
            for (std::uint32_t i = 0; i < reach; ++i) {
                const std::uint32_t slot = chain.resolve(link);
                const auto u = read_slot(c.image_uses, slot);
                if (!u) return slot_refusal();
                link = u->next;
                // The first use still carrying both marks becomes the keeper for its size.
                if ((u->marks & kBoth) == kBoth) {
                    keeper = slot;
                    break;
                }
            }
            stop = link;
            if (!keeper) break;
            cb::ImageUse k = *read_slot(c.image_uses, *keeper);
            // Once Follows is cleared the keeper no longer matches the follower scan below.
            k.marks &= static_cast<std::uint8_t>(~cb::use_mark::Follows);
            if (auto w = write(*keeper, k); !w) return w;
            if (--marked == 0) break;
            // kNone resolves to the head, so this scan covers the whole ring from the start.
            link = kNone;
            for (std::uint32_t i = 0; i < reach && marked != 0; ++i) {
                const std::uint32_t slot = chain.resolve(link);
                auto u = read_slot(c.image_uses, slot);
                if (!u) return slot_refusal();
                link = u->next;
                if ((u->marks & kBoth) != kBoth || u->requested_width != k.requested_width ||
                    u->requested_height != k.requested_height)
                    continue;
                u->marks &= static_cast<std::uint8_t>(~cb::use_mark::Enlarge);
                // A follower's store_offset takes the keeper's slot index, not a store offset, and
                // its Enlarge mark is dropped.
                u->store_offset = *keeper;
                if (auto w = write(slot, *u); !w) return w;
                --marked;
            }
            stop = link;
        }
        // The next unplaced use is searched for from where the last scan ended.
        walk = stop;
    }
}

}  // namespace conv::imgload
