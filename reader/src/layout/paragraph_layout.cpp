/*
 * Lays out one paragraph job into galleys for its text and its optional overlay, plus boxes for
 * its inline images. layout_paragraph computes line breaks only for unjustified wrapped text
 * without images. When a section uses a ClearType variant family, it lets correct_placement
 * produce the layout; otherwise it lays the job out directly. Lone raised images are then grounded
 * with another layout, and the line passes run in a fixed order over both text and overlay. Images
 * are placed last, on the final text galley.
 */
#include "layout/paragraph_layout.h"

#include "layout/line_passes.h"
#include "layout/placement.h"
#include "layout/right_to_left.h"
#include "layout/units.h"
#include "layout/variant_measure.h"
#include "layout/variants.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace layout {

namespace {

// The index of the inline image whose carrier is the character at `at`; the list's size for any
// other character.
std::size_t image_at(std::span<const ImagePlaceholder> images, std::uint64_t at) {
    // partition_point needs `images` sorted by carrier offset, and the image found must sit
    // exactly at `at`.
    const auto it = std::partition_point(images.begin(), images.end(),
                                         [&](const ImagePlaceholder& p) { return p.carrier_offset < at; });
    return it != images.end() && it->carrier_offset == at ? static_cast<std::size_t>(it - images.begin())
                                                          : images.size();
}

void set_line_height_at(text::TextJob& job, std::uint64_t at, float height) {
    // Every section starting at `at` gets the height, not only the first one.
    for (text::TextSection& s : job.sections)
        if (s.byte_range.start == at) s.format.line_height = height;
}

// An image with nothing but white space beside it on its row sits on the row's bottom, and the row
// is as tall as the image: its raise goes, and its carrier's line height becomes the image's height.
// True when the jobs changed.
bool ground_lone_images(const text::Galley& galley, ParagraphJob& job) {
    bool edited = false;
    const std::vector<RowGlyphs> maps = run_glyph_ranges(galley);
    std::vector<std::size_t> carried;
    for (std::size_t r = 0; r < galley.rows.size(); ++r) {
        const text::Row& row = galley.rows[r];
        carried.clear();
        bool alone = true;
        // The scan stops at the first glyph that is neither an image carrier nor white space.
        // Glyphs without a matched offset are judged as characters.
        for (std::size_t i = 0; i < row.glyphs.size() && alone; ++i) {
            const std::size_t k =
                maps[r].glyphs[i].matched ? image_at(job.images, maps[r].glyphs[i].offset) : job.images.size();
            if (k < job.images.size())
                carried.push_back(k);
            else
                alone = is_white_space(row.glyphs[i].chr);
        }
        // Images that share a row with other text keep their raise and line height.
        if (!alone) continue;
        for (const std::size_t k : carried) {
            ImagePlaceholder& p = job.images[k];
            // Only a raise that was not 0 counts as an edit; setting the line height of an already
            // grounded image does not.
            edited |= p.raise != 0;
            p.raise = 0;
            set_line_height_at(job.job, p.carrier_offset, p.box_height);
            // The overlay job's sections at the same offsets get the same heights.
            if (job.overlay_job) set_line_height_at(*job.overlay_job, p.carrier_offset, p.box_height);
        }
    }
    return edited;
}

std::vector<ImageBox> place_images(const text::Galley& galley, std::span<const ImagePlaceholder> images) {
    std::vector<ImageBox> out;
    if (images.empty()) return out;
    const std::vector<RowGlyphs> maps = run_glyph_ranges(galley);
    for (std::size_t r = 0; r < galley.rows.size(); ++r) {
        const text::Row& row = galley.rows[r];
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (!maps[r].glyphs[i].matched) continue;
            const std::size_t k = image_at(images, maps[r].glyphs[i].offset);
            if (k == images.size()) continue;
            const ImagePlaceholder* p = &images[k];
            ImageBox box;
            box.border = p->border;
            box.border_colours = p->border_colours;
            // The box hangs from the row's bottom, lifted by the raise. A row at y 100 with height
            // 20, raise 3 and box height 12 gives a top of 105 and a bottom of 117.
            box.rect.min = {row.glyphs[i].pos.x + row.pos.x, row.pos.y + row.size.y - p->raise - p->box_height};
            box.rect.max = box.rect.min + gfx::Vec2{p->box_width, p->box_height};
            box.image_width = p->image_width;
            box.image_height = p->image_height;
            box.image = p->image;
            out.push_back(box);
        }
    }
    return out;
}

}  // namespace

ParagraphLayout layout_paragraph(const text::TextContext& ctx, ParagraphJob job, float width) {
    ParagraphLayout out;
    text::TextJob& main = job.job;
    // Empty text gives an empty layout with no galleys.
    if (main.text.empty()) return out;

    LineBreaks breaks;
    // Breaks are computed only for unjustified text with a finite wrap width and no inline images.
    // Otherwise `breaks` stays empty, and the later steps get no style changes or spaces from it.
    if (job.images.empty() && std::isfinite(main.wrap.max_width) && !main.justify) {
        const bool right_to_left = has_right_to_left(main.text);
        // Only right-to-left text gets a GDI measurer for line breaking.
        const auto gdi = right_to_left ? variant_measure(ctx) : nullptr;
        breaks = break_lines(ctx, main, job.overlay_job, job.style_breaks, right_to_left, gdi.get());
    }

    text::GalleyPtr galley;
    const bool variant_text = std::any_of(main.sections.begin(), main.sections.end(), [](const text::TextSection& s) {
        return cleartype_variant(s.format.font_id.family.name_view()).has_value();
    });
    if (variant_text && !main.justify) {
        // When no measurer is available, `galley` stays null and the direct layout below is used.
        if (const auto gdi = variant_measure(ctx))
            galley = correct_placement(ctx, main, job.overlay_job, *gdi, job.style_breaks, breaks.style_changes,
                                       breaks.break_spaces);
    }
    // The correction's last layout is the layout of the job as it stands.
    if (!galley) galley = ctx.fonts->layout(main);

    const bool raised =
        std::any_of(job.images.begin(), job.images.end(), [](const ImagePlaceholder& p) { return p.raise != 0; });
    // `job` is this function's own copy and was edited in place, so the main text is laid out
    // again. The overlay, laid out later, sees the same edits.
    if (raised && ground_lone_images(*galley, job)) galley = ctx.fonts->layout(main);

    const auto passes = [&](text::GalleyPtr g) {
        g = relayout_first_row(ctx, g);
        g = align_baselines(g, job.boxes);
        g = apply_line_height(g, job.min_row_height);
        g = uniscribe_positions(g, ctx, job.style_breaks, breaks.style_changes);
        // Alignment runs last, so the free width it shares out is measured on rows the other
        // passes have already edited.
        return align_rows(g, job.align, width, breaks.earlier_spaces);
    };
    out.text = passes(std::move(galley));
    // The overlay gets a direct layout, with no placement correction or grounding, then the same
    // passes using the main text's breaks.
    if (job.overlay_job) out.overlay_text = passes(ctx.fonts->layout(std::move(*job.overlay_job)));
    // Images are placed on the final main galley, so their boxes follow every row move made by the
    // passes.
    out.image_boxes = place_images(*out.text, job.images);
    out.break_spaces = std::move(breaks.break_spaces);
    return out;
}

}  // namespace layout
