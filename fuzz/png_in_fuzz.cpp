// Any bytes as a PNG file: a picture, a status or a refusal, within the budget.
// Where the reader gives a picture and libpng reads the raw image on its own
// (same checks switched off), the planes hold libpng's samples (high bytes).
#include "conv/png_in.h"

#include "image_fuzz.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

// libpng's errors come by longjmp: the functions holding a setjmp hold no C++ object.
struct RawPng {
    const std::uint8_t* data;
    std::size_t size, pos;
    png_structp png;
    png_infop info;
    png_uint_32 width, height;
    int depth, colour_type, interlace;
    std::size_t row_bytes;
};

// Feeds libpng from the input span, advancing pos; a read past the end raises png_error, which
// longjmps to whichever setjmp is active (raw_open's or raw_image's). The test subtracts, so it
// cannot overflow while pos stays at most size.
void raw_read(png_structp png, png_bytep out, std::size_t n) {
    auto* r = static_cast<RawPng*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "past the end");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}
// Passed as the warning handler, so libpng's warnings print nothing.
void quiet(png_structp, png_const_charp) {}

// Returns 1 on any failure, including a longjmp from png_read_info. Interlace handling is asked
// for before png_read_update_info, so row_bytes is a full row and png_read_image gives the final
// image.
int raw_open(RawPng* r) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    if (r->png == nullptr) return 1;
    r->info = png_create_info_struct(r->png);
    if (r->info == nullptr || setjmp(png_jmpbuf(r->png))) return 1;
    png_set_crc_action(r->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(r->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_read_fn(r->png, r, raw_read);
    png_read_info(r->png, r->info);
    png_get_IHDR(r->png, r->info, &r->width, &r->height, &r->depth, &r->colour_type, &r->interlace, nullptr, nullptr);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    r->row_bytes = png_get_rowbytes(r->png, r->info);
    return 0;
}

// Needs its own setjmp because raw_open's frame has returned and its jump buffer can no longer be
// used.
int raw_image(RawPng* r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r->png))) return 1;
    png_read_image(r->png, rows);
    return 0;
}

void compare(const std::uint8_t* data, std::size_t size, const conv::pix::PixelPlanes& p) {
    RawPng r{data, size, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0};
    const int opened = raw_open(&r);
    // The budget is checked in 64 bits before allocating, so a huge height times row_bytes cannot
    // wrap into a small buffer.
    if (opened == 0 && r.row_bytes * std::uint64_t{r.height} <= (std::uint64_t{64} << 20)) {
        std::vector<std::uint8_t> image(r.row_bytes * r.height);
        std::vector<png_bytep> rows(r.height);
        for (png_uint_32 y = 0; y < r.height; ++y) rows[y] = image.data() + y * r.row_bytes;
        if (raw_image(&r, rows.data()) == 0) {
            // Samples per pixel by colour type: 2 is RGB, 4 grey plus alpha, 6 RGBA, others one.
            // For 16-bit RGBA at x=2, plane 1, the byte is (2*4+1)*2 = 18, the sample's high byte.
            // Grey fills all three planes.
            const std::uint32_t samples = r.colour_type == 2 ? 3 : r.colour_type == 4 ? 2 : r.colour_type == 6 ? 4 : 1;
            const std::uint32_t bytes = r.depth == 16 ? 2 : 1;
            const bool colour = r.colour_type == 2 || r.colour_type == 6;
            for (png_uint_32 y = 0; y < r.height; ++y) {
                for (png_uint_32 x = 0; x < r.width; ++x) {
                    for (std::uint32_t k = 0; k < 3; ++k) {
                        const std::uint8_t want = rows[y][(x * samples + (colour ? k : 0)) * bytes];
                        if (p.sample(k, x, y).value != want) image_fuzz::fail("a sample other than libpng's");
                    }
                }
            }
        }
    }
    // The info struct is freed only if it was created.
    if (r.png != nullptr) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run(data, size, conv::png_in::decode, [&](const conv::pix::PixelPlanes& p) { compare(data, size, p); });
    return 0;
}
