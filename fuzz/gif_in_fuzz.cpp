// Any bytes as a GIF file: a picture, a status or a refusal, within the budget.
// Where the reader gives a picture, its first image is compared with giflib's,
// pixel by pixel in the order the data holds them. The codes alone, as giflib
// reads them, tell where the reader stops: at the end code, at a code past the
// next free entry of the string table or at that entry with no string before it
// (giflib reads on through those), or where the data ends. Every pixel before
// that point has giflib's colour for its index (black past the table), or the
// picture's transparent colour where that entry was made unique; every pixel
// after it is black. Where the data ends inside a sub-block, giflib reads none
// of it and the reader what is there: pixels past giflib's last line, and past
// its last code there, are left unchecked. A minimum code size of 1, below the format's least, is left out:
// the reader's table then starts at the limit of its 2-bit codes and grows past
// it, so it reads every code with 2 bits, where giflib widens to 3 after the first.
#include "conv/gif_in.h"

#include "image_fuzz.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size, pos;
};

int read_source(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<Source*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, take);
    s->pos += take;
    return static_cast<int>(take);
}

// giflib on the data, read up to the first image's pixel data; `gif` is null where giflib does not get
// there, or the image's minimum code size is one the comparison leaves out.
struct FirstImage {
    Source src;
    GifFileType* gif = nullptr;
    std::uint32_t min_size = 0;

    FirstImage(const std::uint8_t* data, std::size_t size) : src{data, size, 0} {
        int error = 0;
        gif = DGifOpen(&src, read_source, &error);
        GifRecordType type;
        while (gif != nullptr && DGifGetRecordType(gif, &type) == GIF_OK) {
            if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* ext = nullptr;
                bool ok = DGifGetExtension(gif, &code, &ext) == GIF_OK;
                while (ext != nullptr && ok) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
                if (ok) continue;
            } else if (type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK && src.pos > 0) {
                // The descriptor's read ends with the minimum code size byte.
                min_size = data[src.pos - 1];
                if (min_size >= 2) return;
            }
            break;
        }
        close();
    }
    ~FirstImage() { close(); }
    void close() {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
        gif = nullptr;
    }
};

// giflib's first image as colours, row by row, the rows in the order the data holds them, and how many
// of them giflib read whole.
struct Giflib {
    std::vector<GifColorType> colours;
    std::vector<std::uint32_t> order;
    std::size_t rows_read = 0;
};

bool giflib_first(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
                  Giflib& out) {
    FirstImage first(data, size);
    GifFileType* gif = first.gif;
    if (gif == nullptr) return false;
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (map == nullptr || std::uint32_t(gif->Image.Width) != width || std::uint32_t(gif->Image.Height) != height)
        return false;
    std::vector<GifPixelType> line(width);
    out.colours.assign(std::size_t{width} * height, GifColorType{0, 0, 0});
    const std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    bool ok = true;
    auto read_row = [&](std::uint32_t y) {
        out.order.push_back(y);
        if (!ok || width == 0) return;
        ok = DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_OK;
        if (!ok) return;
        ++out.rows_read;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (line[x] < map->ColorCount) out.colours[std::size_t{y} * width + x] = map->Colors[line[x]];
        }
    };
    if (gif->Image.Interlace) {
        for (int pass = 0; pass < 4; ++pass) {
            for (std::uint32_t y = start[pass]; y < height; y += step[pass]) read_row(y);
        }
    } else {
        for (std::uint32_t y = 0; y < height; ++y) read_row(y);
    }
    return true;
}

// How many pixels the first image's codes give before the first one the reader stops at: the end code,
// a code past the next free entry of the string table, or that entry with no string before it to make
// it from (the first code, or the first after a clear); no more than `limit`, where the reader stops too.
// Where giflib reports the data ended first, the count is of what it read and `known` is false: giflib
// wants a sub-block whole, the reader reads a cut one up to the file's end.
struct Stop {
    std::size_t pixels = 0;
    bool known = true;
};

Stop reader_stop(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    FirstImage first(data, size);
    if (first.gif == nullptr) return {0, false};
    constexpr std::uint32_t kCodes = 4096;
    const std::uint32_t clear = 1u << first.min_size;
    std::vector<std::uint32_t> length(kCodes, 1);  // of each entry's string
    std::uint32_t next = clear + 2;
    std::int32_t previous = -1;
    std::size_t pixels = 0;
    int code = 0;
    while (pixels < limit) {
        if (DGifGetLZCodes(first.gif, &code) != GIF_OK) return {pixels, false};
        if (code < 0) break;  // the end code
        const auto c = static_cast<std::uint32_t>(code);
        if (c == clear) {
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (c > next || (c == next && previous < 0)) break;
        pixels += c < next ? length[c] : length[previous] + 1;
        if (previous >= 0 && next < kCodes) length[next++] = length[previous] + 1;
        previous = static_cast<std::int32_t>(c);
    }
    return {pixels, true};
}

void compare(const std::uint8_t* data, std::size_t size, const conv::pix::PixelPlanes& p) {
    Giflib want;
    if (!giflib_first(data, size, p.width, p.height, want)) return;
    const Stop stop = reader_stop(data, size, std::size_t{p.width} * p.height);
    const std::size_t given = want.rows_read * std::size_t{p.width};  // pixels of giflib's whole lines
    const bool transparent = (p.image_flags & conv::pix::image_flag::Transparent) != 0;
    std::size_t at = 0;  // pixels in the order the data holds them
    for (const std::uint32_t y : want.order) {
        for (std::uint32_t x = 0; x < p.width; ++x, ++at) {
            const std::uint8_t got[3] = {static_cast<std::uint8_t>(p.sample(0, x, y).value),
                                         static_cast<std::uint8_t>(p.sample(1, x, y).value),
                                         static_cast<std::uint8_t>(p.sample(2, x, y).value)};
            if (at >= stop.pixels) {
                if (stop.known && (got[0] != 0 || got[1] != 0 || got[2] != 0))
                    image_fuzz::fail("a pixel after the reader's stop");
                continue;
            }
            if (at >= given) continue;
            const GifColorType& w = want.colours[std::size_t{y} * p.width + x];
            if (got[0] == w.Red && got[1] == w.Green && got[2] == w.Blue) continue;
            if (transparent && got[0] == p.transparent[0] && got[1] == p.transparent[1] && got[2] == p.transparent[2]) continue;
            image_fuzz::fail("a pixel other than giflib's");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run(data, size, conv::gif_in::decode, [&](const conv::pix::PixelPlanes& p) { compare(data, size, p); });
    return 0;
}
