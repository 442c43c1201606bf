#include "read/palm.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qr::read::palm {
namespace {

constexpr std::array<Rgb, 256> make_palette() {
    std::array<Rgb, 256> p{};
    constexpr std::uint8_t levels[6] = {255, 204, 153, 102, 51, 0};
    std::size_t i = 0;
    // Two halves of the cube: blue 255..153, then blue 102..0; green varies fastest.
    for (int half = 0; half < 2; ++half) {
        for (int r = 0; r < 6; ++r) {
            for (int b = 3 * half; b < 3 * half + 3; ++b) {
                for (int g = 0; g < 6; ++g) {
                    if (r == 5 && b == 5 && g == 5) continue;  // black lives at the end
                    p[i++] = Rgb{levels[r], levels[g], levels[b]};
                }
            }
        }
    }
    constexpr std::uint8_t greys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
    for (std::uint8_t v : greys) p[i++] = Rgb{v, v, v};
    p[i++] = Rgb{192, 192, 192};
    p[i++] = Rgb{128, 0, 0};
    p[i++] = Rgb{128, 0, 128};
    p[i++] = Rgb{0, 128, 0};
    p[i++] = Rgb{0, 128, 128};
    while (i < 256) p[i++] = Rgb{0, 0, 0};
    return p;
}

constexpr std::uint16_t kCompressed = 0x8000;
constexpr std::uint16_t kColourTable = 0x4000;
constexpr std::uint16_t kTransparent = 0x2000;
constexpr std::uint16_t kIndirect = 0x1000;
constexpr std::uint16_t kDirectColour = 0x0400;

// Families chain one bitmap per depth; a longer chain is crafted, and each link
// could otherwise cost a full unpack before it fails.
constexpr std::size_t kMaxCandidates = 16;

FormatError rows_truncated() { return FormatError::truncated("Palm bitmap rows"); }

// A pixel as it is stored in the output, R, G, B, A in memory order.
struct Rgba {
    std::uint8_t c[4];
};

Rgba rgba_of(Rgb c, bool transparent) { return Rgba{{c.r, c.g, c.b, std::uint8_t(transparent ? 0 : 255)}}; }

struct Header {
    std::uint32_t width, height, row_bytes;
    std::uint16_t flags;
    std::uint8_t depth, version, transparent_index, compression;
    std::uint16_t transparent_565;  // 16-bit bitmaps
    std::size_t data_offset;        // from the header's start
};

// Converts the packed rows (height × row_bytes) into the pixels of `img`.
void convert_rows(const Header& h, const std::uint8_t* rows, image::DecodedImage& img) {
    const bool has_transparency = (h.flags & kTransparent) != 0;
    std::uint8_t* out = img.pixels.data();
    const std::size_t w = h.width;
    if (h.depth == 8) {
        std::array<Rgba, 256> lut;
        for (std::size_t i = 0; i < 256; ++i) {
            lut[i] = rgba_of(PALM_SYSTEM_PALETTE[i], has_transparency && i == h.transparent_index);
        }
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * h.row_bytes;
            for (std::size_t x = 0; x < w; ++x, out += 4) std::memcpy(out, lut[row[x]].c, 4);
        }
    } else if (h.depth == 16) {
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * h.row_bytes;
            for (std::size_t x = 0; x < w; ++x, out += 4) {
                const std::uint32_t v = (std::uint32_t(row[2 * x]) << 8) | row[2 * x + 1];
                const std::uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
                // Widened by repeating the low bits: 0x3800 gives red 63.
                out[0] = static_cast<std::uint8_t>((r << 3) | (r & 7));
                out[1] = static_cast<std::uint8_t>((g << 2) | (g & 3));
                out[2] = static_cast<std::uint8_t>((b << 3) | (b & 7));
                out[3] = (has_transparency && v == h.transparent_565) ? 0 : 255;
            }
        }
    } else {
        const unsigned depth = h.depth;
        const unsigned mask = (1u << depth) - 1;
        const unsigned per_byte = 8 / depth;
        std::array<Rgba, 16> lut;
        for (unsigned v = 0; v <= mask; ++v) {
            const auto grey = static_cast<std::uint8_t>((mask - v) * (255 / mask));
            lut[v] = rgba_of(Rgb{grey, grey, grey}, has_transparency && v == h.transparent_index);
        }
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * h.row_bytes;
            for (std::size_t x = 0; x < w; ++x, out += 4) {
                const unsigned shift = 8 - depth * (unsigned(x % per_byte) + 1);
                const unsigned v = (row[x / per_byte] >> shift) & mask;
                std::memcpy(out, lut[v].c, 4);
            }
        }
    }
}

}  // namespace

const std::array<Rgb, 256> PALM_SYSTEM_PALETTE = make_palette();

Result<void> unpack_scanline(ByteSpan in, std::size_t row_bytes, std::size_t rows, std::vector<std::uint8_t>& out) {
    const std::size_t base = out.size();
    out.reserve(base + std::min<std::uint64_t>(std::uint64_t(row_bytes) * rows, std::uint64_t(in.size()) * 8));
    std::size_t at = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t row_start = base + y * row_bytes;
        for (std::size_t x = 0; x < row_bytes; x += 8) {
            if (at >= in.size()) return rows_truncated();
            const std::uint8_t flags = in[at++];
            const std::size_t group = std::min<std::size_t>(8, row_bytes - x);
            for (std::size_t j = 0; j < group; ++j) {
                if (flags & (0x80u >> j)) {
                    if (at >= in.size()) return rows_truncated();
                    out.push_back(in[at++]);
                } else {
                    out.push_back(y == 0 ? 0 : out[row_start + x + j - row_bytes]);
                }
            }
        }
    }
    return {};
}

Result<void> unpack_rle(ByteSpan in, std::size_t size, std::vector<std::uint8_t>& out) {
    const std::size_t target = out.size() + size;
    out.reserve(out.size() + std::min<std::uint64_t>(size, std::uint64_t(in.size()) * 128));
    std::size_t at = 0;
    while (out.size() < target) {
        if (in.size() - at < 2) return rows_truncated();
        const std::uint8_t count = in[at], value = in[at + 1];
        at += 2;
        if (count > target - out.size()) return FormatError::damaged("Palm bitmap RLE run past its rows");
        out.insert(out.end(), count, value);
    }
    return {};
}

Result<void> unpack_packbits(ByteSpan in, std::size_t size, std::size_t unit, std::vector<std::uint8_t>& out) {
    const std::size_t target = out.size() + size;
    out.reserve(out.size() + std::min<std::uint64_t>(size, std::uint64_t(in.size()) * 128));
    std::size_t at = 0;
    while (out.size() < target) {
        if (at >= in.size()) return rows_truncated();
        const std::uint8_t c = in[at++];
        if (c == 0x80) continue;
        if (c < 0x80) {
            const std::size_t n = (std::size_t(c) + 1) * unit;
            if (in.size() - at < n) return rows_truncated();
            if (n > target - out.size()) return FormatError::damaged("Palm bitmap PackBits run past its rows");
            out.insert(out.end(), in.begin() + at, in.begin() + at + n);
            at += n;
        } else {
            const std::size_t repeats = 257 - std::size_t(c);
            if (in.size() - at < unit) return rows_truncated();
            if (repeats * unit > target - out.size()) return FormatError::damaged("Palm bitmap PackBits run past its rows");
            for (std::size_t k = 0; k < repeats; ++k) out.insert(out.end(), in.begin() + at, in.begin() + at + unit);
            at += unit;
        }
    }
    return {};
}

Result<image::DecodedImage> decode_bitmap(ByteSpan record, std::size_t offset) {
    const ByteSpan b = offset <= record.size() ? record.subspan(offset) : ByteSpan{};
    if (b.size() < 16) return FormatError::truncated("Palm bitmap header");
    ByteReader r(b);  // the 16 header bytes are present: no read below fails
    Header h{};
    h.width = r.u16(0);
    h.height = r.u16(2);
    h.row_bytes = r.u16(4);
    h.flags = r.u16(6);
    h.depth = r.u8(8);
    h.version = r.u8(9);
    h.transparent_index = r.u8(12);
    h.compression = r.u8(13);
    h.data_offset = 16;

    if (h.version != 2) return FormatError::unsupported("Palm bitmap version other than 2");
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16) {
        return FormatError::unsupported("Palm bitmap depth other than 1, 2, 4, 8, 16");
    }
    if (h.flags & (kColourTable | kIndirect)) {
        return FormatError::unsupported("Palm bitmap with a colour table or indirect rows");
    }
    if (((h.flags & kDirectColour) != 0) != (h.depth == 16)) {
        return FormatError::unsupported("Palm bitmap direct colour other than 16-bit");
    }
    if (h.depth == 16) {
        if (b.size() < 24) return FormatError::truncated("Palm bitmap direct colour info");
        if (b[16] != 5 || b[17] != 6 || b[18] != 5) {
            return FormatError::unsupported("Palm bitmap 16-bit format other than 5-6-5");
        }
        h.transparent_565 = static_cast<std::uint16_t>(((b[21] >> 3) << 11) | ((b[22] >> 2) << 5) | (b[23] >> 3));
        h.data_offset = 24;
    }
    const bool compressed = (h.flags & kCompressed) != 0;
    if (compressed && h.compression > 2) return FormatError::unsupported("Palm bitmap compression other than 0, 1, 2");
    if (h.row_bytes < (std::uint32_t(h.depth) * h.width + 7) / 8) {
        return FormatError::damaged("Palm bitmap row bytes below its width");
    }
    const std::uint64_t pixel_count = std::uint64_t(h.width) * h.height;
    const std::uint64_t packed = std::uint64_t(h.height) * h.row_bytes;
    if (pixel_count > kMaxPixels || packed > kMaxRowBytes) return FormatError::unsupported("Palm bitmap above 64 MiB");

    // Both sizes are now bounded; the packed rows are also bounded by the data present.
    std::vector<std::uint8_t> unpacked;
    const std::uint8_t* rows = nullptr;
    if (!compressed) {
        if (b.size() - h.data_offset < packed) return rows_truncated();
        rows = b.data() + h.data_offset;
    } else {
        // The size word is skipped; a header ending at the record's end leaves no data at all.
        const std::size_t start = h.data_offset + 2;
        const std::uint64_t available = b.size() > start ? b.size() - start : 0;
        if (available * 128 < packed) return rows_truncated();
        const ByteSpan data = b.size() > start ? b.subspan(start) : ByteSpan{};
        const auto size = static_cast<std::size_t>(packed);
        Result<void> done;
        switch (h.compression) {
            case 0: done = unpack_scanline(data, h.row_bytes, h.height, unpacked); break;
            case 1: done = unpack_rle(data, size, unpacked); break;
            default: done = unpack_packbits(data, size, h.depth == 16 ? 2 : 1, unpacked); break;
        }
        if (!done) return done.error();
        rows = unpacked.data();
    }

    image::DecodedImage img;
    img.width = h.width;
    img.height = h.height;
    if (pixel_count == 0) return img;
    img.pixels.resize(static_cast<std::size_t>(pixel_count) * 4);
    convert_rows(h, rows, img);
    return img;
}

Result<image::DecodedImage> decode_tile(ByteSpan record) {
    struct Candidate {
        std::size_t offset;
        std::uint8_t depth;
    };
    std::vector<Candidate> candidates;
    if (record.size() >= 20) {
        std::size_t at = 4;
        while (true) {
            candidates.push_back({at, record[at + 8]});
            const std::uint8_t version = record[at + 9];
            const std::size_t next = std::size_t(*u16_at(record, at + 10)) * 4;
            if ((version != 1 && version != 2) || next == 0 || candidates.size() == kMaxCandidates) break;
            if (record.size() - at < next || record.size() - at - next < 16) break;
            at += next;
        }
    }
    if (candidates.empty()) return FormatError::truncated("04 04 bitmap header");
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth > b.depth; });
    std::optional<FormatError> first_failure;
    for (const Candidate& c : candidates) {
        auto decoded = decode_bitmap(record, c.offset);
        if (decoded) return decoded;
        if (!first_failure) first_failure = decoded.error();
    }
    return *first_failure;
}

}  // namespace qr::read::palm
