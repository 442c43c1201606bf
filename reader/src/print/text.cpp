#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/variants.h"
#include "print/job.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>

namespace print {

namespace {

// The pitch-and-family byte of each slot, as the screen's text path asks for it.
constexpr std::uint8_t PITCH_AND_FAMILY[4] = {0x40, 0x10, 0x20, 0x31};

// Characters the layout keeps room for but nothing prints: controls and the image carrier.
bool invisible(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2003; }

struct Strike {
    float start = 0, end = 0, y = 0;
    gfx::Stroke stroke;
};

}  // namespace

SlotStyle slot_style(const text::FontFamily& family) {
    if (family.kind != text::FontFamily::Kind::Name) return {};
    const std::string_view name = family.name_view();
    if (const auto v = layout::cleartype_variant(name))
        return {v->slot, static_cast<std::uint8_t>(v->bold + 2 * v->italic), v->px};
    for (std::size_t i = 0; i < layout::SLOT_FAMILY_NAMES.size(); ++i)
        if (layout::SLOT_FAMILY_NAMES[i] == name)
            return {static_cast<std::uint8_t>(i / 4), static_cast<std::uint8_t>(i % 4), std::nullopt};
    return {};
}

gdi::LogFont printer_font(const layout::PageStyle& style, std::uint8_t slot, std::uint8_t font_style,
                          std::int32_t pixel_height) {
    gdi::LogFont lf;
    lf.height = -std::max(pixel_height, 1);
    lf.weight = (font_style & 1) != 0 ? gdi::FW_BOLD : gdi::FW_NORMAL;
    lf.italic = (font_style & 2) != 0 ? 1 : 0;
    lf.pitch_and_family = PITCH_AND_FAMILY[slot & 3];
    lf.face = sys::utf8::to_utf16(style.layout_key.families.names[slot & 3]);
    if (lf.face.size() > gdi::LF_FACESIZE - 1) lf.face.resize(gdi::LF_FACESIZE - 1);
    return lf;
}

void draw_text_runs(PrintJob& job, printer::PrintDc& dc, const text::Galley& galley, float x, float y, gfx::Color32 ink,
                    bool backgrounds) {
    if (!galley.job) return;
    const std::string& text = galley.job->text;
    const auto& sections = galley.job->sections;
    // The byte offset of every character, once per galley.
    std::vector<std::size_t> offsets;
    for (std::size_t pos = 0; pos < text.size(); pos += sys::utf8::decode_at(text, pos).size) offsets.push_back(pos);
    // Sections come in the order of their byte ranges, which do not overlap; a text file's line is
    // a section of its own, so a slice of one holds hundreds.
    const auto format_of = [&](std::size_t index) -> const text::TextFormat* {
        if (index >= offsets.size()) return nullptr;
        const std::size_t at = offsets[index];
        const auto after = std::upper_bound(sections.begin(), sections.end(), at, [](std::size_t a, const text::TextSection& s) {
            return a < s.byte_range.start;
        });
        if (after == sections.begin()) return nullptr;
        const text::TextSection& s = *(after - 1);
        return at < s.byte_range.end ? &s.format : nullptr;
    };
    const float ppp = galley.pixels_per_point;
    const gfx::Color32 none = gfx::Color32::TRANSPARENT;

    const text::TextFormat* last_format = nullptr;
    gdi::Font font;
    float shift = 0;
    std::uint32_t colour = 0;
    std::size_t next_index = 0;
    std::vector<const text::TextFormat*> formats;  // the row's glyphs', looked up once for its three passes
    for (const text::Row& row : galley.rows) {
        const std::size_t first_index = next_index;
        next_index += row.char_count_including_newline();
        const float rx = x + row.pos.x, ry = y + row.pos.y;
        // A row reaching no further than the breaks' slack into what shows lies on the next sheet
        // or the one before.
        if (!(ry + row.size.y > job.shown.min.y + TOUCHING && ry < job.shown.max.y - TOUCHING)) continue;
        // A printed glyph's ink may reach past its laid-out advance, never by half a line's height.
        const float reach = row.size.y / 2;
        const float left = job.shown.min.x - reach, right = job.shown.max.x + reach;
        formats.clear();
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) formats.push_back(format_of(first_index + i));
        if (backgrounds) {
            for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
                const text::TextFormat* f = formats[i];
                if (f == nullptr || f->background == none) continue;
                const text::Glyph& g = row.glyphs[i];
                fill_rect(job, dc, {{rx + g.pos.x, ry}, {rx + g.pos.x + g.advance_width, ry + row.size.y}},
                          f->background);
            }
        }
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const text::Glyph& g = row.glyphs[i];
            const text::TextFormat* f = formats[i];
            if (invisible(g.chr) || f == nullptr || f->color == none) continue;
            if (rx + g.pos.x + g.advance_width <= left || rx + g.pos.x >= right) continue;
            // Neighbouring glyphs mostly share their format: its font and shift are found once.
            if (f != last_format) {
                last_format = nullptr;
                const SlotStyle ss = slot_style(f->font_id.family);
                shift = 0;
                if (ss.variant_px && *ss.variant_px != 0) {
                    const float px = static_cast<float>(*ss.variant_px);
                    const auto pixels =
                        layout::baseline_shift(ss.slot, (ss.style & 1) != 0, (ss.style & 2) != 0, *ss.variant_px);
                    shift = std::round(f->font_id.size * static_cast<float>(pixels) * ppp / px) / ppp;
                }
                const std::int32_t height = std::max(device_round(f->font_id.size, job.scale_y), 1);
                const FontKey key{ss.slot, ss.style, static_cast<std::uint32_t>(height)};
                auto it = job.fonts.find(key);
                if (it == job.fonts.end()) {
                    const gdi::Font made = gdi::create_font_indirect(printer_font(job.style, ss.slot, ss.style, height));
                    if (!made) continue;
                    it = job.fonts.emplace(key, made).first;
                }
                font = it->second;
                colour = colorref(f->color == gfx::Color32::PLACEHOLDER ? ink : f->color);
                last_format = f;
            }
            std::u16string units;
            if (g.chr >= 0x10000) {
                units = {static_cast<char16_t>(0xD800 + ((g.chr - 0x10000) >> 10)),
                         static_cast<char16_t>(0xDC00 + ((g.chr - 0x10000) & 0x3FF))};
            } else {
                units = {static_cast<char16_t>(g.chr)};
            }
            const gdi::Font old = dc.select_font(font);
            dc.set_text_color(colour);
            dc.ext_text_out(device_round(g.pos.x + rx, job.scale_x), device_round(g.pos.y + ry + shift, job.scale_y),
                            units.data(), units.size());
            if (old) dc.select_font(old);
        }
        // One line through every run of glyphs that share a stroke and a line middle.
        std::optional<Strike> open;
        const auto draw = [&](const Strike& s) {
            const float half = std::max(s.stroke.width * job.scale_y, 1.0f) / job.scale_y * 0.5f;
            const gfx::Color32 c = s.stroke.color == gfx::Color32::PLACEHOLDER ? ink : s.stroke.color;
            fill_rect(job, dc, {{rx + s.start, ry + s.y - half}, {rx + s.end, ry + s.y + half}}, c);
        };
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const text::Glyph& g = row.glyphs[i];
            const text::TextFormat* f = formats[i];
            const gfx::Stroke stroke = f != nullptr ? f->strikethrough : gfx::Stroke{};
            const float line_y = g.pos.y - g.font_ascent + g.line_height / 2;
            if (open && open->stroke == stroke && open->y == line_y) {
                open->end = g.pos.x + g.advance_width;
                continue;
            }
            if (open) draw(*open);
            open.reset();
            if (stroke.width > 0 && stroke.color != none)
                open = Strike{g.pos.x, g.pos.x + g.advance_width, line_y, stroke};
        }
        if (open) draw(*open);
    }
}

}  // namespace print
