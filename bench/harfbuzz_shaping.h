// The baseline of the benchmarks that measure text through GDI: HarfBuzz shaping a text with the
// default face of the fonts folder at a pixel size, in one call.
#pragma once

#include "sys/windows_dir.h"

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdint>
#include <string>

namespace bench_support {

inline void shape_with_harfbuzz(benchmark::State& state, const std::string& text, float px) {
    const std::string path = (sys::windows_dir() / "Fonts" / "verdana.ttf").string();
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (blob == nullptr) return state.SkipWithError("no verdana.ttf in the fonts folder");
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_ft_font_set_funcs(font);
    hb_font_set_scale(font, static_cast<int>(px * 64), static_cast<int>(px * 64));
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

}  // namespace bench_support
