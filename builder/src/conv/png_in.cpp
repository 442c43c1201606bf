/*
 * Turns a PNG file into three 8-bit colour planes. scan_chunks checks the signature, the header
 * and the chunks before the first IDAT, records a tRNS transparent grey or colour, and checks the
 * zlib header at the start of the image data. decode then refuses palette and sub-8-bit grey,
 * creates the planes, and hands the file to libpng through a PngJob whose read, allocation and
 * error callbacks keep its read position and memory count. Rows reach row_to_planes one at a time,
 * or all at once for an interlaced image. Grey is finally copied from plane 0 into planes 1 and 2.
 */
#include "conv/png_in.h"

#include "read/bytes.h"
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace conv::png_in {

namespace {

using qr::read::be16;
using qr::read::be32;
using pix::PixelPlanes;

// Compared with the first eight bytes of the file in scan_chunks.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Counts the non-IDAT chunks walked by scan_chunks; reaching it is a refusal, not an unusable
// file.
constexpr std::uint32_t kMaxChunksBeforeImage = 32000;

// Written as a subtraction after checking `at`, so no sum can overflow: with a 40-byte file, at 33
// and 8 bytes, 8 <= 7 fails.
bool has(std::span<const std::uint8_t> file, std::uint64_t at, std::uint64_t bytes) {
    return at <= file.size() && bytes <= file.size() - at;
}

// Type 3 passes here and is refused later in decode; an unknown colour type fails, so scan_chunks
// reports the header as unusable.
bool accepted_depth(std::uint32_t colour_type, std::uint32_t depth) {
    switch (colour_type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Grey with alpha has 2, RGB 3, RGBA 4; grey and palette have 1. RGBA at 16 bits is therefore 8
// bytes per pixel.
std::uint32_t samples_per_pixel(std::uint32_t colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

Failure unusable() { return Failure::status(pix::STATUS_UNUSABLE); }

Failure decoder_refused() {
    return Failure::refusal(kRefusalLabel,
                            "the PNG decoder refused the file: its image data is damaged, cut short or too large");
}

// What the chunks before the image data say.
struct ChunkScan {
    // Set only for a tRNS chunk long enough for grey (type 0) or RGB (type 2).
    bool transparent = false;
    std::uint32_t grey_or_rgb[3] = {};  // 16-bit each
};

// ---- libpng ------------------------------------------------------------------
//
// libpng reports errors by longjmp. Each function that calls it holds a setjmp
// and no C++ object, and only plain data (PngJob) outlives a jump.

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // data, size and pos form the cursor that job_read advances; pos never passes size.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::size_t memory = 0;  // held by libpng, and the interlaced image
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour_type = 0, interlace = 0;
    std::size_t row_bytes = 0;
};

constexpr std::size_t kAllocationHead = 16;  // keeps the size; stays aligned for any type

// Both tests subtract from the room left, so neither can overflow. With 20 bytes of room and size
// 8, 8 <= 20 passes but 16 > 12 refuses. A null return is libpng's out-of-memory case.
void* job_malloc(png_structp png, png_alloc_size_t size) {
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    if (size > kDecoderMemoryLimit - job->memory || kAllocationHead > kDecoderMemoryLimit - job->memory - size) {
        return nullptr;
    }
    auto* base = static_cast<std::uint8_t*>(std::malloc(size + kAllocationHead));
    if (base == nullptr) return nullptr;
    const std::size_t held = size + kAllocationHead;
    // The full held size, head included, is stored in the head so job_free subtracts exactly what
    // was added.
    std::memcpy(base, &held, sizeof held);
    job->memory += held;
    return base + kAllocationHead;
}

void job_free(png_structp png, png_voidp p) {
    if (p == nullptr) return;
    auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
    auto* base = static_cast<std::uint8_t*>(p) - kAllocationHead;
    std::size_t held;
    std::memcpy(&held, base, sizeof held);
    job->memory -= held;
    std::free(base);
}

// Because pos <= size, size - pos cannot wrap. png_error ends in job_error and a longjmp, so the
// copy below never runs on a short read.
void job_read(png_structp png, png_bytep out, std::size_t n) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (n > job->size - job->pos) png_error(png, "read past the end of the file");
    std::memcpy(out, job->data + job->pos, n);
    job->pos += n;
}

// Jumps back to the setjmp of whichever function called libpng. Warnings are dropped.
[[noreturn]] void job_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void job_warning(png_structp, png_const_charp) {}

// 0 when the header was read; the job then owns png and info until png_close.
int png_open(PngJob* job) {
    // The job is libpng's error, memory and (below) I/O pointer, so every callback finds the same
    // counters.
    job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, job_error, job_warning, job, job_malloc,
                                        job_free);
    if (job->png == nullptr) return 1;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) return 1;
    // Set only once both structures exist; a jump returns 1 with them still in the job for
    // PngClose to destroy.
    if (setjmp(png_jmpbuf(job->png))) return 1;
    // Bad chunk CRCs and a bad Adler-32 are ignored and the data used.
    png_set_crc_action(job->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(job->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_chunk_malloc_max(job->png, kDecoderMemoryLimit);
    png_set_user_limits(job->png, pix::kMaxSide, pix::kMaxSide);
    png_set_read_fn(job->png, job, job_read);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &job->width, &job->height, &job->depth, &job->colour_type, &job->interlace,
                 nullptr, nullptr);
    if (job->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(job->png);
    // Must follow the interlace setting so that png_get_rowbytes reports the row size of the rows
    // read back.
    png_read_update_info(job->png, job->info);
    job->row_bytes = png_get_rowbytes(job->png, job->info);
    return 0;
}

// Each caller needs its own setjmp: png_open's jump buffer is invalid once it has returned.
int png_row(PngJob* job, std::uint8_t* row) {
    if (setjmp(png_jmpbuf(job->png))) return 1;
    png_read_row(job->png, row, nullptr);
    return 0;
}

int png_image(PngJob* job, std::uint8_t** rows) {
    if (setjmp(png_jmpbuf(job->png))) return 1;
    png_read_image(job->png, rows);
    return 0;
}

// Destroys libpng's structures on every return from decode after the job is made, including a
// failed png_open; info is passed only once created.
struct PngClose {
    PngJob& job;
    ~PngClose() {
        if (job.png != nullptr) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    }
};

// -----------------------------------------------------------------------------

// The header and the chunks up to the first image data chunk.
Result<ChunkScan> scan_chunks(std::span<const std::uint8_t> file, Header& h) {
    // 33 bytes is the signature plus a whole IHDR chunk (length, type, 13 data bytes, CRC).
    if (file.size() < 33 || !std::equal(kSignature, kSignature + 8, file.begin()) || be32(file, 8) != 13 ||
        std::memcmp(&file[12], "IHDR", 4) != 0) {
        return unusable();
    }
    h.width = be32(file, 16);
    h.height = be32(file, 20);
    h.bit_depth = file[24];
    h.colour_type = file[25];
    h.interlaced = file[28] == 1;
    // Compression and filter methods must be 0 and the interlace method 0 or 1.
    if (!accepted_depth(h.colour_type, h.bit_depth) || file[26] != 0 || file[27] != 0 || file[28] > 1) {
        return unusable();
    }

    ChunkScan scan;
    bool palette_seen = false, alpha_seen = false;
    std::uint32_t palette_entries = 0, alpha_filled = 0;
    std::uint32_t pos = 33, walked = 0;  // positions wrap modulo 2^32
    for (;;) {
        if (!has(file, pos, 8)) return unusable();
        const std::uint32_t length = be32(file, pos);
        const std::uint8_t* type = &file[pos + 4];
        // The walk ends at the first IDAT, leaving pos at that chunk's length field.
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        const std::uint64_t data = std::uint64_t{pos} + 8;
        if (std::memcmp(type, "tRNS", 4) == 0) {
            // Shorter tRNS chunks for grey or RGB are skipped without effect.
            if (h.colour_type == 0 && length >= 2) {
                if (!has(file, data, 2)) return unusable();
                scan.transparent = true;
                const std::uint32_t grey = be16(file, data);
                scan.grey_or_rgb[0] = scan.grey_or_rgb[1] = scan.grey_or_rgb[2] = grey;
            } else if (h.colour_type == 2 && length >= 6) {
                if (!has(file, data, 6)) return unusable();
                scan.transparent = true;
                for (int k = 0; k < 3; ++k) scan.grey_or_rgb[k] = be16(file, data + 2 * k);
            } else if (h.colour_type == 3) {
                if (!palette_seen) {
                    return Failure::refusal(kRefusalLabel,
                                            "type 3: tRNS before PLTE: the alpha values would be read against a "
                                            "palette that is not there yet");
                }
                // Only as many alpha bytes as the palette has entries are checked: a palette of 4
                // and a tRNS of 10 give 4.
                alpha_filled = std::min(palette_entries, length);
                if (!has(file, data, alpha_filled)) return unusable();
                alpha_seen = true;
            }
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // A length of 800 gives 266 entries, capped to 256.
            const std::uint32_t entries = std::min<std::uint32_t>(length / 3, 256);
            if (h.colour_type == 3 && alpha_seen && alpha_filled < entries) {
                return Failure::refusal(kRefusalLabel,
                                        "type 3: PLTE after tRNS with more entries than the alpha filled: the "
                                        "entries past them would have no alpha value");
            }
            if (!has(file, data, 3 * std::uint64_t{entries})) return unusable();
            palette_seen = true;
            palette_entries = entries;
        }
        if (++walked == kMaxChunksBeforeImage) {
            return Failure::refusal(kRefusalLabel, "32000 chunks before IDAT: the DLL reads the last one as image data");
        }
        // 12 covers the length, type and CRC fields around the data.
        pos += 12 + length;
    }

    // The zlib header: the first two bytes of the image data chunks.
    std::uint8_t head[2];
    std::uint32_t got = 0;
    // The two header bytes may lie in different IDAT chunks: a first IDAT of length 1 gives
    // head[0] and the next gives head[1]; an IDAT of length 0 gives nothing.
    while (got < 2) {
        if (!has(file, pos, 8) || std::memcmp(&file[pos + 4], "IDAT", 4) != 0) return unusable();
        const std::uint32_t length = be32(file, pos);
        const std::uint32_t take = std::min(length, 2 - got);
        if (!has(file, std::uint64_t{pos} + 8, take)) return unusable();
        for (std::uint32_t i = 0; i < take; ++i) head[got++] = file[pos + 8 + i];
        pos += 12 + length;
    }
    // The compression method must be 8 (deflate) and the preset-dictionary bit must be clear.
    if ((head[0] & 0x0F) != 8 || (head[1] & 0x20) != 0) return unusable();
    return scan;
}

}  // namespace

std::uint32_t sample_at(std::span<const std::uint8_t> row, std::uint32_t bit_depth, std::uint32_t n) {
    if (bit_depth == 16) {
        const std::uint64_t at = 2 * std::uint64_t{n};
        return be16(row, at);  // 0 past the row
    }
    if (bit_depth == 8) return n < row.size() ? row[n] : 0;
    // At depth 2, sample 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
    const std::uint64_t bit = std::uint64_t{n} * bit_depth;
    if (bit / 8 >= row.size()) return 0;
    const std::uint32_t shift = 8 - bit_depth - static_cast<std::uint32_t>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bit_depth) - 1);
}

std::uint32_t row_to_planes(const Header& header, std::span<const std::uint8_t> row, std::uint32_t row_index,
                            std::uint32_t samples_per_pixel, PixelPlanes& planes) {
    const std::uint32_t width = header.width, p = samples_per_pixel;
    const bool wide = header.bit_depth == 16;
    // The high byte of a 16-bit sample, or the sample.
    auto byte_of = [&](std::uint32_t n) { return wide ? sample_at(row, 16, n) >> 8 : sample_at(row, header.bit_depth, n); };
    const std::uint64_t at = std::uint64_t{row_index} * width;
    // The direct path needs the row to fit in the planes at stride width, narrow planes, a row
    // long enough for every sample, and whole-byte samples.
    const bool whole_row = at + width <= planes.sample_count() && planes.stride() == width &&
                           !(planes.flags() & pix::plane_flag::Wide) &&
                           std::uint64_t{width} * p * (wide ? 2 : 1) <= row.size() && header.bit_depth >= 8;
    if (header.colour_type == 0 || header.colour_type == 4) {
        if (whole_row) {
            std::uint8_t* grey = planes.plane(0) + at;
            // Each sample's first byte is its high byte, being big-endian: 16-bit grey with alpha
            // steps 4 bytes per pixel.
            const std::uint32_t step = p * (wide ? 2 : 1);
            for (std::uint32_t x = 0; x < width; ++x) grey[x] = row[x * step];
            return 0;
        }
        // Sample x * p is the grey of pixel x; any alpha sample is skipped.
        for (std::uint32_t x = 0; x < width; ++x) planes.put_sample(x, row_index, static_cast<std::int32_t>(byte_of(x * p)));
        return 0;
    }
    if (planes.plane_count() < 3) return pix::STATUS_NOT_COLOUR;
    if (whole_row && !wide) {
        pix::split_pixels(row.data(), width, p, false, planes.plane(0) + at, planes.plane(1) + at, planes.plane(2) + at);
        return 0;
    }
    if (whole_row) {
        // Offset k * 2 is the high byte of colour sample k: 16-bit RGBA steps 8 bytes, with green
        // at offset 2.
        const std::uint32_t step = p * (wide ? 2 : 1), sample = wide ? 2 : 1;
        for (std::uint32_t k = 0; k < 3; ++k) {
            std::uint8_t* out = planes.plane(k) + at;
            const std::uint8_t* in = row.data() + k * sample;
            for (std::uint32_t x = 0; x < width; ++x) out[x] = in[x * step];
        }
        return 0;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        // The only bounds check on this path; the rows already written stay in the planes.
        if (at + x >= planes.sample_count()) return pix::STATUS_OUTSIDE;
        for (std::uint32_t k = 0; k < 3; ++k) {
            planes.put_plane_sample(k, static_cast<std::uint32_t>(at + x), 0, static_cast<std::int32_t>(byte_of(x * p + k)));
        }
    }
    return 0;
}

std::uint32_t image_to_planes(const Header& header, std::span<const std::uint8_t> image, std::size_t row_length,
                              PixelPlanes& planes) {
    const std::uint32_t p = samples_per_pixel(header.colour_type);
    for (std::uint32_t y = 0; y < header.height; ++y) {
        // A final row shorter than row_length is passed as it is; sample_at reads 0 past its end.
        const std::uint64_t from = std::uint64_t{y} * row_length;
        if (from > image.size()) break;
        const auto row = image.subspan(from, std::min<std::uint64_t>(row_length, image.size() - from));
        if (const std::uint32_t status = row_to_planes(header, row, y, p, planes)) return status;
    }
    return 0;
}

Result<PixelPlanes> decode(std::span<const std::uint8_t> file, pix::PictureBudget& budget) {
    Header h;
    // Scanned first, so a bad header fails before any plane is allocated.
    auto scanned = scan_chunks(file, h);
    if (!scanned) return scanned.error();
    const ChunkScan& scan = *scanned;

    auto made = PixelPlanes::create(budget, h.width, h.height, pix::plane_flag::Colour);
    if (!made) return made;
    PixelPlanes& planes = *made;
    if (scan.transparent && (h.colour_type == 0 || h.colour_type == 2)) {
        planes.image_flags |= pix::image_flag::Transparent;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = scan.grey_or_rgb[k];
            // A 16-bit transparent value keeps its high byte, as the planes do.
            planes.transparent[k] = static_cast<std::uint8_t>(h.bit_depth == 16 ? v >> 8 : v);
        }
    }
    if (h.colour_type == 3) {
        return Failure::refusal(kRefusalLabel, "palette: the DLL unfilters index by index on a ring of width + 1");
    }
    if (h.bit_depth < 8) {
        return Failure::refusal(kRefusalLabel, "grey in 1, 2 or 4 bits: the DLL filters the expanded samples again");
    }

    PngJob job;
    job.data = file.data();
    job.size = file.size();
    PngClose closing{job};
    // libpng's own reading of the header must agree with scan_chunks, or the file is refused.
    if (png_open(&job) != 0 || job.width != h.width || job.height != h.height ||
        static_cast<std::uint32_t>(job.depth) != h.bit_depth ||
        static_cast<std::uint32_t>(job.colour_type) != h.colour_type) {
        return decoder_refused();
    }
    const std::uint32_t p = samples_per_pixel(h.colour_type);
    if (!h.interlaced) {
        // One row buffer reused for every row.
        std::vector<std::uint8_t> row(job.row_bytes);
        std::uint32_t status = 0;
        for (std::uint32_t y = 0; y < h.height; ++y) {
            if (png_row(&job, row.data()) != 0) return decoder_refused();
            // After a row that cannot be written, the rest are still read for the decoder's errors.
            if (status == 0) status = row_to_planes(h, row, y, p, planes);
        }
        if (status != 0) return Failure::status(status);
    } else {
        // The whole image is counted in job.memory while libpng runs, so its own allocations get
        // only what remains under the limit; the count is removed afterwards.
        const std::uint64_t bytes = std::uint64_t{job.row_bytes} * h.height;
        if (bytes > kDecoderMemoryLimit - job.memory) return decoder_refused();
        auto image = pix::PictureBuffer::allocate(budget, bytes);
        if (!image) return image.error();
        job.memory += bytes;
        std::vector<std::uint8_t*> rows(h.height);
        for (std::uint32_t y = 0; y < h.height; ++y) rows[y] = image->data() + std::size_t{y} * job.row_bytes;
        const int failed = png_image(&job, rows.data());
        job.memory -= bytes;
        if (failed != 0) return decoder_refused();
        if (const std::uint32_t status =
                image_to_planes(h, std::span<const std::uint8_t>(image->data(), image->size()), job.row_bytes, planes)) {
            return Failure::status(status);
        }
    }
    // Grey filled only plane 0; copying it makes all three planes equal.
    if ((h.colour_type == 0 || h.colour_type == 4) && planes.sample_count() > 0) {
        std::memcpy(planes.plane(1), planes.plane(0), planes.sample_count());
        std::memcpy(planes.plane(2), planes.plane(0), planes.sample_count());
    }
    return made;
}

}  // namespace conv::png_in
