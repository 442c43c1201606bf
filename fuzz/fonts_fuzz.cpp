// Bytes as a font file (check, tables, metrics, VDMX heights, line metrics and baselines) and as a
// toolkit family name (ClearType variant names): nothing may read out of bounds or overflow, and
// what comes out must keep its promises.
#include "layout/font_file.h"
#include "layout/metrics.h"
#include "layout/variants.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void heights_hold(const std::vector<layout::VdmxRecord>& records) {
    for (const auto& r : records) check(r.y_max > r.y_min);
}

std::string hex(gfx::Color32 c) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += DIGITS[v >> 4];
        out += DIGITS[v & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    if (auto heights = layout::vdmx_heights(bytes)) heights_hold(*heights);

    if (auto font = layout::check_font_file(bytes)) {
        check(*font < size);
        for (const char* tag : {"head", "hhea", "OS/2", "VDMX", "cmap"}) {
            if (auto t = layout::find_font_table(bytes, *font, tag, 0)) {
                check(t->data() >= data && t->data() + t->size() <= data + size);
            }
        }
        if (auto m = layout::read_face_metrics(bytes, *font)) {
            check(m->units_per_em >= 1 && m->external_leading >= 0);
            heights_hold(m->vdmx);
            std::uint32_t px = 0;
            if (size >= 4) std::memcpy(&px, data + size - 4, 4);
            for (std::uint32_t p : {px, px & 0xFFFu, 16u}) {
                const auto lm = layout::face_line_metrics(*m, p);
                check(lm.external_leading >= 0);
                (void)layout::face_baseline_shift(p, *m);
            }
        }
    }

    const std::string_view name(reinterpret_cast<const char*>(data), size);
    if (auto v = layout::cleartype_variant(name)) {
        check(v->slot < 4 && v->bold < 2 && v->italic < 2 && v->text.a == 255 && v->background.a == 255);
        // Written back in the canonical form, the name parses to the same variant.
        const std::string base(name.substr(0, name.find("#ct#")));
        const std::string again =
            base + "#ct#" + hex(v->text) + "#" + hex(v->background) + "#" + std::to_string(v->px);
        auto w = layout::cleartype_variant(again);
        check(w && *w == *v);
    }
    return 0;
}
