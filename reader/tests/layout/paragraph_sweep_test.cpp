// Every paragraph slice of real and crafted documents laid out at three widths with ClearType text
// off and on: what each step promises holds on every one. The text changes only by spaces and tabs
// turned into line feeds, each listed; every character keeps its glyph; rows follow each other,
// keep the minimum height, stay within the width (ClearType off) and have finite coordinates; each
// image gets its box; the overlay has the text's rows.
#include "layout/items.h"
#include "layout/paragraph_layout.h"
#include "layout/placement.h"

#include "corpora.h"
#include "fuzz_seeds.h"
#include "page_doc.h"
#include "read/page.h"
#include "read/sections.h"
#include "support/file_bytes.h"
#include "support/paragraph_element.h"
#include "support/paragraph_fixtures.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
using Document = std::shared_ptr<const qr::read::doc::Document>;

// Totals for one ClearType mode. variant_slices counts slices with a ClearType variant font, where
// corrections are tried. undone counts how many of those corrections were reverted.
struct Tally {
    std::size_t slices = 0, rows = 0, breaks = 0, variant_slices = 0, undone = 0;
};

bool finite(gfx::Rect r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

// Checks that every coordinate is finite and that each row starts no higher than the previous
// row's bottom, with 1e-3 slack.
void check_block(const text::Galley& g) {
    EXPECT_TRUE(finite(g.rect));
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const text::Row& row = g.rows[r];
        ASSERT_TRUE(std::isfinite(row.pos.x) && std::isfinite(row.pos.y) && std::isfinite(row.size.x) &&
                    std::isfinite(row.size.y))
            << "row " << r;
        if (r > 0) {
            EXPECT_GE(row.pos.y + 1e-3f, g.rows[r - 1].pos.y + g.rows[r - 1].size.y) << "rows in order, row " << r;
        }
        for (const auto& glyph : row.glyphs)
            ASSERT_TRUE(std::isfinite(glyph.pos.x) && std::isfinite(glyph.pos.y) && std::isfinite(glyph.advance_width));
        for (const auto& v : row.visuals.mesh.vertices) ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    }
}

// The job is moved into layout_paragraph, so its text, image count, minimum height and overlay
// flag are copied first for the checks that follow.
void check_slice(const text::TextContext& ctx, const page::Element& el, const layout::ViewItem& item,
                 std::uint64_t depth, const layout::PageStyle& style, float width, Tally& tally) {
    const bool preformatted = el.kind == page::ElementKind::Preformatted;
    layout::ParagraphJob job = layout::layout_runs(el, layout::slice_blocks(el, depth), item.slice, item.first_slice,
                                                   preformatted, style, width);
    const text::TextJob before = job.job;
    const std::size_t images = job.images.size();
    const float min_row_height = job.min_row_height;
    const bool overlay = job.overlay_job.has_value();
    // Justified slices are not counted as corrections tried, even when a section uses a variant
    // font.
    const bool variant =
        !before.justify && std::any_of(before.sections.begin(), before.sections.end(), [](const auto& s) {
            return layout::cleartype_variant(s.format.font_id.family.name_view()).has_value();
        });
    const std::uint64_t undone = layout::KERN_UNDO_COUNT.load();
    const layout::ParagraphLayout out = layout::layout_paragraph(ctx, std::move(job), width);
    ++tally.slices;
    tally.variant_slices += variant;
    // The change in the global undo counter across the layout call is added to this mode's total.
    tally.undone += layout::KERN_UNDO_COUNT.load() - undone;
    // An empty slice must give no text block and no overlay, and nothing else is checked.
    if (before.text.empty()) {
        EXPECT_FALSE(out.text);
        EXPECT_FALSE(out.overlay_text);
        return;
    }
    ASSERT_TRUE(out.text);
    const text::TextJob& after = *out.text->job;

    // The length cannot change: layout may only rewrite a space or tab byte as '\n' in place.
    ASSERT_EQ(after.text.size(), before.text.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.text.size(); ++i) {
        if (after.text[i] == before.text[i]) continue;
        ++changed;
        ASSERT_TRUE(after.text[i] == '\n' && (before.text[i] == ' ' || before.text[i] == '\t')) << "byte " << i;
    }
    tally.breaks += changed;
    // Listed break spaces are in ascending order and each sits on a '\n'. There can be no more of
    // them than bytes that changed.
    for (std::size_t k = 0; k < out.break_spaces.size(); ++k) {
        EXPECT_EQ(after.text[out.break_spaces[k].offset], '\n');
        if (k > 0) {
            EXPECT_LT(out.break_spaces[k - 1].offset, out.break_spaces[k].offset);
        }
    }
    EXPECT_LE(out.break_spaces.size(), changed);

    EXPECT_EQ(text_test::glyph_text(*out.text), after.text) << "one glyph per character";
    check_block(*out.text);
    tally.rows += out.text->rows.size();
    if (min_row_height > 0) {
        // The minimum is snapped to the pixel grid first. For example, 12.2 points at 1.5 px per
        // point rounds to 18 px, so each row must be at least 12.
        const float m = std::round(min_row_height * out.text->pixels_per_point) / out.text->pixels_per_point;
        for (const auto& row : out.text->rows) EXPECT_GE(row.size.y + 1e-3f, m);
    }
    // Without GDI's widths the rows stay within the wrap width, one wide glyph aside.
    if (!style.layout_key.cleartype_on && !preformatted && !before.justify) {
        for (const auto& row : out.text->rows) {
            std::size_t last = row.glyphs.size();
            while (last > 0 && (row.glyphs[last - 1].chr == U' ' || row.glyphs[last - 1].chr == U'\t')) --last;
            if (last > 1) {
                EXPECT_LE(row.pos.x + row.glyphs[last - 1].max_x(), width + 0.5f + 1e-3f) << text_test::row_text(row);
            }
        }
    }
    EXPECT_EQ(out.image_boxes.size(), images);
    for (const auto& box : out.image_boxes) EXPECT_TRUE(finite(box.rect));
    EXPECT_EQ(out.overlay_text != nullptr, overlay);
    if (out.overlay_text) {
        EXPECT_EQ(out.overlay_text->job->text, after.text);
        EXPECT_EQ(out.overlay_text->rows.size(), out.text->rows.size());
        check_block(*out.overlay_text);
    }
}

// Slices are checked directly. Container captions and cells are walked recursively with depth + 1,
// which slice_blocks uses to find the enclosing blocks.
void sweep_elements(const text::TextContext& ctx, const std::vector<page::Element>& elements, std::uint64_t depth,
                    const layout::PageStyle& style, float width, Tally& tally) {
    for (const layout::ViewItem& item : layout::split_items(elements)) {
        const page::Element& el = elements[item.element];
        if (item.kind == layout::ViewItem::SLICE) {
            SCOPED_TRACE(::testing::Message() << "element " << item.element << " from run " << item.slice.start_run);
            check_slice(ctx, el, item, depth, style, width, tally);
            continue;
        }
        if (!el.is_container()) continue;
        sweep_elements(ctx, el.container->caption, depth + 1, style, width, tally);
        for (const auto& cell : el.container->cells) sweep_elements(ctx, cell, depth + 1, style, width, tally);
    }
}

// Every page of every document is laid out in three modes at three widths, with totals kept per
// mode. A missing font set skips the whole sweep.
void sweep(const std::vector<std::pair<std::string, Document>>& documents, const char* what) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    // ClearType off; on, as the reader runs; on with the toolkit's own advances, where corrections
    // are many and some are undone.
    enum Mode { OFF, ON, TOOLKIT_ADVANCES };
    const char* const names[] = {"ClearType off", "ClearType on", "ClearType on, toolkit advances"};
    Tally tally[3];
    for (const auto& [name, doc] : documents) {
        const auto& starts = qr::read::page::page_starts(*doc);
        ASSERT_TRUE(starts) << name;
        for (std::uint32_t p = 0; p < starts->size(); ++p) {
            const auto built = page::build_page(doc, p);
            ASSERT_TRUE(built) << name << " page " << p << ": " << built.error().fmt();
            for (const Mode mode : {OFF, ON, TOOLKIT_ADVANCES}) {
                layout::PageStyle style = fixtures::light();
                if (mode != OFF) style.layout_key = ct.key;
                // Only the toolkit-advances mode uses the provider-only context; the other two use
                // the hooked one.
                const text::TextContext& ctx = mode == TOOLKIT_ADVANCES ? ct.provider_only : ct.hooked;
                for (const float width : {200.0f, 600.0f, 1400.0f}) {
                    SCOPED_TRACE(::testing::Message()
                                 << name << " page " << p << " at " << width << ", " << names[mode]);
                    sweep_elements(ctx, built->elements, 0, style, width, tally[mode]);
                }
            }
        }
    }
    for (const Mode mode : {OFF, ON, TOOLKIT_ADVANCES}) {
        const Tally& t = tally[mode];
        std::printf(
            "%s, %s: %zu slices, %zu rows, %zu line feeds written, %zu corrections tried, %zu undone (%.1f %%)\n", what,
            names[mode], t.slices, t.rows, t.breaks, t.variant_slices, t.undone,
            t.variant_slices ? 100.0 * double(t.undone) / double(t.variant_slices) : 0.0);
        // Empty slices add no rows, so rows outnumbering slices in total shows that some slice
        // wrapped.
        EXPECT_GT(t.rows, t.slices);
    }
    // With ClearType on, at least one slice must have gone through a variant font.
    EXPECT_GT(tally[ON].variant_slices, 0u);
}

// One file per test, so that the files run side by side; the damaged sample opens on no page.
struct PalmDocSweep : ::testing::TestWithParam<const char*> {};

TEST_P(PalmDocSweep, EveryPage) {
    QR_CORPUS_OR_SKIP(path, std::string("palmdoc/") + GetParam());
    const std::string bytes = fixtures::read_bytes(path);
    auto doc = qr::read::doc::classify_document(qr::read::doc::FileImage(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc) << doc.error().fmt();
    sweep({{GetParam(), *doc}}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, PalmDocSweep,
                         ::testing::Values("libmobi-sample-textread.pdb", "txt2pdbdoc-libmobi-lz77.pdb",
                                           "txt2pdbdoc-libmobi-raw.pdb", "txt2pdbdoc-big5-lz77.pdb"),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in parameter
                             // names, so every other file-name character becomes '_'.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The fuzzers' crafted documents (styles, links, lists, tables, preformatted text, images, several
// pages, a multi-byte set) and one of right-to-left and mixed lines with tabs and long words.
TEST(ParagraphSweep, CraftedDocuments) {
    std::vector<std::pair<std::string, Document>> documents;
    for (const auto& seed : testsupport::seeds::crafted()) {
        // Only seeds aimed at the "doc" target are documents; the rest are skipped.
        if (seed.target != "doc") continue;
        auto doc = qr::read::doc::classify_document(qr::read::doc::FileImage(seed.bytes.begin(), seed.bytes.end()));
        ASSERT_TRUE(doc) << seed.name;
        documents.emplace_back(seed.name, *doc);
    }
    testsupport::PageDoc d;
    d.db.record0.mib_enum = 106;
    std::string text;
    const std::string lines[] = {
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d, "
        "\xd7\xa9\xd6\xb8\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d",
        "Latin and \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 mixed\tafter a tab",
        "averyveryverylongwordwithoutanyspacethatcannotbreakanywhereatallandkeepsgoingandgoingandgoingon",
        "\xef\xbb\xbc presentation forms \xef\xb9\xb0\xef\xb9\xb1 and hyphen-separated-words, punctuation;everywhere",
    };
    // Forty lines cycle through the four samples. Every third one, i = 2, 5, 8 and so on, ends in
    // a blank line and the others in a space, giving paragraphs of three lines.
    for (int i = 0; i < 40; ++i) text += lines[i % 4] + (i % 3 == 2 ? "\n\n" : " ");
    d.text.assign(text.begin(), text.end());
    auto doc = d.open();
    ASSERT_TRUE(doc) << d.open_error;
    documents.emplace_back("right to left", doc);
    sweep(documents, "crafted documents");
}

}  // namespace
