// Random planes and option words as a stored picture: its bitmap records, read
// back by the document reader, show the picture quantised at each tile's depth,
// and their store trace reproduces them.
#include "conv/imgout.h"

#include "image_fuzz.h"
#include "read/palm.h"
#include "zuvu/zuvu.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    // Each side is 1 to 200 pixels: a first byte of 250 gives a width of 1 + 250 % 200 = 51.
    const std::uint32_t w = 1 + data[0] % 200, h = 1 + data[1] % 200;
    const bool colour = data[2] & 1;
    // One depth bit among 0x80, 0x100, 0x200, 0x400 and 0x800: a third byte of 7 shifts 0x80 by 3
    // % 5 = 3, giving 0x400.
    const std::uint32_t depth_bits = 0x80u << (data[2] >> 1) % 5;
    const std::uint32_t options = depth_bits | (data[3] & 0x46u);
    // With at least six bytes, at least two samples remain, so the modulo below never divides by
    // zero.
    const std::span<const std::uint8_t> samples(data + 4, size - 4);
    conv::pix::PictureBudget budget;
    {
        auto made = conv::pix::PixelPlanes::create(budget, w, h, colour ? conv::pix::plane_flag::Colour : 0);
        if (!made) return 0;
        conv::pix::PixelPlanes& p = *made;
        // Plane k reads the samples cyclically from offset k * w * h, so the planes of one input
        // differ.
        for (std::uint32_t k = 0; k < p.plane_count(); ++k)
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
                p.plane(k)[i] = samples[(k * std::size_t{w} * h + i) % samples.size()];
        conv::imgout::ImageOutput out;
        out.first_record = 1;
        const auto written = conv::imgout::write_image_records(out, options, 0, 0, p);
        if (!written) {
            // Only a grey picture asked for colour fails.
            if (colour) image_fuzz::fail("a colour picture not written");
            return 0;
        }
        store::Store s;
        // Record 0 is made first, since the trace writes from record 1, as `first_record` says.
        if (!s.replay({store::TraceOp::create(212)})) image_fuzz::fail("record 0");
        if (!zuvu::check_store_trace(s, "image records", out.trace, out.records, 1))
            image_fuzz::fail("a trace that does not make its records");

        // The tiling must be the writer's: the depth bit's position less 6 gives 1 for 0x80 and 5
        // for 0x800, and records follow the tiles row by row.
        const conv::imgout::Tiling t = conv::imgout::choose_tiling(w, h, std::countr_zero(depth_bits) - 6);
        std::map<std::uint32_t, conv::pix::PixelPlanes> prepared;
        std::size_t record = 0;
        for (std::uint32_t ty = 0; ty < t.down; ++ty)
            for (std::uint32_t tx = 0; tx < t.across; ++tx, ++record) {
                const auto tile = qr::read::palm::decode_tile(out.records[record]);
                if (!tile) image_fuzz::fail("a record the reader cannot decode");
                const auto bitmap = qr::read::palm::read_tile(out.records[record]);
                const std::uint32_t d = bitmap->header.depth;
                // Each depth is prepared once and kept for the later tiles of that depth.
                if (!prepared.contains(d)) {
                    auto q = conv::imgout::prepare(p, d, options);
                    if (!q) image_fuzz::fail("a depth written but not prepared");
                    prepared.emplace(d, std::move(q).value());
                }
                const conv::pix::PixelPlanes& q = prepared.at(d);
                const std::uint32_t x0 = tx * t.tile_width, y0 = ty * t.tile_height;
                for (std::uint32_t y = 0; y < tile->height; ++y)
                    for (std::uint32_t x = 0; x < tile->width; ++x) {
                        const std::size_t i = (x0 + x) + std::size_t{y0 + y} * q.stride();
                        // Below depth 8, the grey value from plane 0 fills all three channels.
                        std::array<std::uint8_t, 3> want{q.plane(0)[i], q.plane(0)[i], q.plane(0)[i]};
                        if (d >= 8) want = {q.plane(0)[i], q.plane(1)[i], q.plane(2)[i]};
                        // At depth 16, the low bits are filled from the top ones: red 0xF8 becomes
                        // 0xF8 | (0x1F & 7) = 0xFF, and green 0xFC becomes 0xFC | 3 = 0xFF.
                        if (d == 16)
                            want = {static_cast<std::uint8_t>(want[0] | (want[0] >> 3 & 7)),
                                    static_cast<std::uint8_t>(want[1] | (want[1] >> 2 & 3)),
                                    static_cast<std::uint8_t>(want[2] | (want[2] >> 3 & 7))};
                        // The reader gives four bytes a pixel; only the first three are compared.
                        const std::uint8_t* got = &tile->pixels[4 * (std::size_t{y} * tile->width + x)];
                        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
                            image_fuzz::fail("a pixel other than the quantised copy's");
                    }
            }
    }
    // By now the scope has dropped the planes and the prepared copies, so every byte should be
    // given back.
    if (budget.in_use() != 0) image_fuzz::fail("picture bytes left charged");
    return 0;
}
