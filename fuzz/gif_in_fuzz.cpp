// Any bytes as a GIF file: a picture, a status or a refusal, within the budget.
// Where the reader gives a picture and giflib reads the first image whole, the
// pixels in the order the data holds them have giflib's colour for their index
// (black past the table), or the picture's transparent colour where that entry
// was made unique, up to where the reader stopped at a bad code (giflib reads
// on through those); past that point they are black. A minimum code size of 1,
// below the format's least, is left out: the reader widens its codes only as
// the string table grows, giflib one code sooner, so the two read other codes.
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

// giflib's first image as colours, row by row, and the rows in the order the data holds them;
// false when giflib does not read it whole.
bool giflib_first(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
                  std::vector<GifColorType>& out, std::vector<std::uint32_t>& order) {
    Source src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, read_source, &error);
    if (gif == nullptr) return false;
    bool whole = false;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            bool ok = true;
            while (ext != nullptr && ok) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
            if (!ok) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        // The descriptor's read ends with the minimum code size byte.
        if (src.pos == 0 || data[src.pos - 1] < 2) break;
        const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        if (map == nullptr || std::uint32_t(gif->Image.Width) != width || std::uint32_t(gif->Image.Height) != height) break;
        std::vector<GifPixelType> line(width);
        out.assign(std::size_t{width} * height, GifColorType{0, 0, 0});
        const std::uint32_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        bool ok = true;
        auto read_row = [&](std::uint32_t y) {
            order.push_back(y);
            if (!ok || width == 0) return;
            ok = DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_OK;
            for (std::uint32_t x = 0; ok && x < width; ++x) {
                if (line[x] < map->ColorCount) out[std::size_t{y} * width + x] = map->Colors[line[x]];
            }
        };
        if (gif->Image.Interlace) {
            for (int pass = 0; pass < 4; ++pass) {
                for (std::uint32_t y = first[pass]; y < height; y += step[pass]) read_row(y);
            }
        } else {
            for (std::uint32_t y = 0; y < height; ++y) read_row(y);
        }
        whole = ok;
        break;
    }
    DGifCloseFile(gif, &error);
    return whole;
}

void compare(const std::uint8_t* data, std::size_t size, const conv::pix::PixelPlanes& p) {
    std::vector<GifColorType> want;
    std::vector<std::uint32_t> order;
    if (!giflib_first(data, size, p.width, p.height, want, order)) return;
    const bool transparent = (p.image_flags & conv::pix::image_flag::Transparent) != 0;
    bool stopped = false;
    for (const std::uint32_t y : order) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t got[3] = {static_cast<std::uint8_t>(p.sample(0, x, y).value),
                                         static_cast<std::uint8_t>(p.sample(1, x, y).value),
                                         static_cast<std::uint8_t>(p.sample(2, x, y).value)};
            const bool black = got[0] == 0 && got[1] == 0 && got[2] == 0;
            if (stopped) {
                if (!black) image_fuzz::fail("a pixel after the reader stopped");
                continue;
            }
            const GifColorType& w = want[std::size_t{y} * p.width + x];
            if (got[0] == w.Red && got[1] == w.Green && got[2] == w.Blue) continue;
            if (transparent && got[0] == p.transparent[0] && got[1] == p.transparent[1] && got[2] == p.transparent[2]) continue;
            if (!black) image_fuzz::fail("a pixel other than giflib's");
            stopped = true;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run(data, size, conv::gif_in::decode, [&](const conv::pix::PixelPlanes& p) { compare(data, size, p); });
    return 0;
}
