// The paragraph line layout as a whole: which of its steps run for which paragraph, inline images
// on their rows, right-to-left detection, and the overlay that gets every edit and pass the text
// gets.
#include "layout/paragraph_layout.h"

#include "layout/placement.h"
#include "support/paragraph_element.h"
#include "support/paragraph_fixtures.h"
#include "sys/utf8.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using gfx::Color32;
namespace props = qr::read::props;

const char* const WORDS = "minimum nominal human unionism in unison, minimum nominal human unionism in unison";

TEST(ParagraphLayout, EmptyTextGivesNoBlocks) {
    auto ctx = text::TextContext::headless();
    layout::ParagraphJob job;
    job.job.append("", 0, fixtures::format_of(text::FontFamily::proportional(), 16));
    job.job.sections.push_back(job.job.sections.back());
    job.overlay_job = job.job;
    job.images.push_back({});
    const auto out = layout::layout_paragraph(ctx, std::move(job), 300);
    EXPECT_EQ(out.text, nullptr);
    EXPECT_EQ(out.overlay_text, nullptr);
    EXPECT_TRUE(out.image_boxes.empty());
    EXPECT_TRUE(out.break_spaces.empty());
}

// A justified paragraph gets neither the own line breaking nor the placement correction, and a
// paragraph with an inline image (never justified) no own line breaking; the same text otherwise
// gets both. Monospaced rows of nine characters, so that a space overflows.
TEST(ParagraphLayout, JustifiedTextAndImagesSkipTheReadersOwnSteps) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    layout::PageStyle view = fixtures::light();
    view.layout_key = ct.key;
    props::TextStyle mono;
    mono.font_family = 1;
    for (const std::uint8_t alignment : {0, 3}) {
        for (const bool with_image : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "alignment " << int(alignment) << (with_image ? " with an image" : ""));
            fixtures::Para p;
            p.style().alignment = alignment;
            p.text("aaaa bbbb cccc dddd eeee ffff", mono);
            if (with_image) p.image(20, 10).text(" end", mono);
            const text::FontId font = p.job(view, 100).job.sections[0].format.font_id;
            ASSERT_TRUE(layout::cleartype_variant(font.family.name_view()));
            // The toolkit's own advances, so that the correction has something to do.
            const float a = ct.provider_only.fonts->glyph_advance(font, U'a');
            const layout::ParagraphJob job = p.job(view, 9 * a + 0.2f);
            const text::TextJob before = job.job;
            const std::uint64_t undone = layout::KERN_UNDO_COUNT.load();
            const auto out = layout::layout_paragraph(ct.provider_only, job, 9 * a + 0.2f);
            const text::TextJob& laid = *out.text->job;
            const bool justified = alignment == 3 && !with_image;
            EXPECT_EQ(before.justify, justified);
            EXPECT_EQ(laid.text != before.text, !justified && !with_image) << laid.text;
            // Mono's whole-pixel widths overflow these rows: a correction may be tried and undone.
            const bool tried =
                laid.sections.size() > before.sections.size() || layout::KERN_UNDO_COUNT.load() != undone;
            EXPECT_EQ(tried, !justified) << "the placement correction ran";
            if (justified) {
                EXPECT_EQ(laid, before);
            }
        }
    }
}

// An image with only white space beside it on its row sits on the row's bottom and makes the row
// exactly its height; beside text it keeps its room below the baseline. The boxes sit where their
// carriers landed.
TEST(ParagraphLayout, ImagesAloneOnARowSitOnItsBottom) {
    for (const float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        auto ctx = text::TextContext::headless(ppp);
        fixtures::Para p;
        p.text("first line").line_break().text("  ").image(100, 60).text(" ").line_break();
        p.text("text and ").image(30, 20).text(" more text");
        const layout::ParagraphJob job = p.job(fixtures::light(), 400);
        ASSERT_EQ(job.images.size(), 2u);
        ASSERT_GT(job.images[0].raise, 0.0f);
        ASSERT_GT(job.images[1].raise, 0.0f);
        const auto out = layout::layout_paragraph(ctx, job, 400);
        ASSERT_EQ(out.image_boxes.size(), 2u);
        ASSERT_EQ(out.text->rows.size(), 3u);
        EXPECT_EQ(out.overlay_text, nullptr);

        const auto maps = layout::run_glyph_ranges(*out.text);
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t r = k + 1;
            const text::Row& row = out.text->rows[r];
            const layout::ImageBox& box = out.image_boxes[k];
            const layout::ImagePlaceholder& image = job.images[k];
            std::size_t carrier = row.glyphs.size();
            for (std::size_t i = 0; i < row.glyphs.size(); ++i)
                if (maps[r].glyphs[i].offset == image.carrier_offset) carrier = i;
            ASSERT_LT(carrier, row.glyphs.size());
            EXPECT_FLOAT_EQ(box.rect.min.x, row.pos.x + row.glyphs[carrier].pos.x);
            EXPECT_FLOAT_EQ(box.rect.width(), image.box_width);
            EXPECT_FLOAT_EQ(box.rect.height(), image.box_height);
            const float bottom = row.pos.y + row.size.y;
            if (k == 0) {
                EXPECT_FLOAT_EQ(box.rect.max.y, bottom) << "alone: on the row's bottom";
                EXPECT_FLOAT_EQ(row.size.y, image.box_height) << "alone: the row is as tall as the image";
            } else {
                EXPECT_FLOAT_EQ(box.rect.max.y, bottom - image.raise) << "beside text: its raise kept";
            }
        }
    }
}

// Only U+FE70..U+FEFC of the presentation forms count as right-to-left: with U+FEFC the rows are
// measured with GDI's widths and the wrap width grows; with U+FEFD or U+FE6F nothing of that runs.
TEST(ParagraphLayout, TheRightToLeftRangesEndAtFefc) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    layout::PageStyle view = fixtures::light();
    view.layout_key = ct.key;
    for (const char32_t c : {U'\uFEFC', U'\uFEFD', U'\uFE6F', U'\uFE70'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        fixtures::Para p;
        p.text(std::string("words ") + sys::utf8::encode(c) + " " + WORDS);
        const layout::ParagraphJob job = p.job(view, 150);
        const auto out = layout::layout_paragraph(ct.provider_only, job, 150);
        const bool right_to_left = c == U'\uFEFC' || c == U'\uFE70';
        EXPECT_EQ(out.text->job->wrap.max_width != job.job.wrap.max_width, right_to_left);
    }
}

// Widths a caller may hand over, for the wrap and for the alignment: a result, never a hang.
TEST(ParagraphLayout, AnyWidthGivesAResult) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    layout::PageStyle view = fixtures::light();
    view.layout_key = ct.key;
    for (const float w : {0.0f, -5.0f, NAN, INFINITY, -INFINITY, 1e30f, 3.0f}) {
        SCOPED_TRACE(w);
        fixtures::Para p;
        p.style().alignment = 2;
        p.text("Latin words \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d and more-words, again");
        const layout::ParagraphJob job = p.job(view, w);
        const auto out = layout::layout_paragraph(ct.hooked, job, w);
        ASSERT_TRUE(out.text);
        EXPECT_EQ(out.text->job->text.size(), job.job.text.size());
        for (const auto& row : out.text->rows) {
            EXPECT_TRUE(std::isfinite(row.pos.x) && std::isfinite(row.pos.y));
            for (const auto& g : row.glyphs) EXPECT_TRUE(std::isfinite(g.pos.x));
        }
    }
}

// The overlay of simulated bold gets the line feeds, gaps, images and passes of the text: the same
// text and section ranges, and every glyph in the same place.
TEST(ParagraphLayout, TheOverlayGetsTheSameEditsAndPasses) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    for (const float ppp : {1.0f, 2.0f}) {
        ASSERT_TRUE(ct.install(ppp));
        for (const bool cleartype : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "ppp " << ppp << (cleartype ? " ClearType" : ""));
            layout::PageStyle view = fixtures::light();
            if (cleartype) view.layout_key = ct.key;
            view.layout_key.found[layout::face_index(layout::SLOT_SANS, true, false)] = false;  // bold is simulated
            props::TextStyle bold, sup;
            bold.bold = true;
            sup.superscript = true;
            fixtures::Para p;
            p.style().alignment = 1;
            p.style().row_height = 30;
            p.text("Plain words and ").text("bold words", bold).text(" with a raised").text("2", sup);
            p.text(" then ").text("more bold ones", bold).text(" over the width.").line_break().text("  ");
            p.image(40, 30).text("  ");
            const layout::ParagraphJob job = p.job(view, 160);
            ASSERT_TRUE(job.overlay_job);
            const auto out = layout::layout_paragraph(ct.provider_only, job, 160);
            ASSERT_TRUE(out.overlay_text);
            const text::TextJob& a = *out.text->job;
            const text::TextJob& b = *out.overlay_text->job;
            EXPECT_EQ(a.text, b.text);
            ASSERT_EQ(a.sections.size(), b.sections.size());
            for (std::size_t s = 0; s < a.sections.size(); ++s) {
                EXPECT_EQ(a.sections[s].byte_range, b.sections[s].byte_range);
                EXPECT_EQ(a.sections[s].leading_space, b.sections[s].leading_space);
                EXPECT_EQ(a.sections[s].format.line_height, b.sections[s].format.line_height);
            }
            ASSERT_EQ(out.text->rows.size(), out.overlay_text->rows.size());
            for (std::size_t r = 0; r < out.text->rows.size(); ++r) {
                const auto& x = out.text->rows[r];
                const auto& y = out.overlay_text->rows[r];
                EXPECT_EQ(x.pos, y.pos);
                EXPECT_EQ(x.size, y.size);
                ASSERT_EQ(x.glyphs.size(), y.glyphs.size());
                for (std::size_t i = 0; i < x.glyphs.size(); ++i) EXPECT_EQ(x.glyphs[i].pos, y.glyphs[i].pos);
            }
            EXPECT_GT(out.text->rows.size(), 2u);
            EXPECT_GE(out.text->rows[0].pos.x, 1.0f) << "centred";
        }
    }
}

}  // namespace
