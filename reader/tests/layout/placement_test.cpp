// Glyph placement for text GDI draws. The oracle is GDI itself: after an accepted correction every
// glyph sits, from its row's first glyph, where GDI's cumulative extents of the row's runs put it,
// within half a pixel; the rows stay as they were, the overlay moves alike, Hebrew marks stay with
// their letters. Run over two faces, sizes from 9 to 24 pixels, two scales, several colour pairs
// and mixed styles, both with the rasteriser hook (GDI's whole-pixel advances already) and without
// it (the toolkit's fractional advances, so corrections are many).
#include "layout/placement.h"

#include "cleartype/runs.h"
#include "layout/paragraph_runs.h"
#include "layout/variants.h"
#include "support/log_capture.h"
#include "support/paragraph_fixtures.h"
#include "sys/utf8.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using gfx::Color32;

const char* const LATIN =
    "Typography: AVA WAVE Toffee, \"quoted\" text; fi fl ffi kerning pairs To Ty Yo LT. A longer sentence runs on "
    "and on until the row wraps.";
const char* const HEBREW_POINTED =
    "\xd7\xa9\xd6\xb8\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d \xd7\xa2\xd7\x95\xd6\xb9\xd7\x9c\xd6\xb8\xd7\x9d";

struct Piece {
    std::string text;
    std::size_t face;  // slot × 4 + style
    int px;
};

double block_x(const text::Row& row, std::size_t i) { return double(row.pos.x) + row.glyphs[i].pos.x; }

// A job of variant sections and its style breaks: every section start whose format differs.
struct Paragraph {
    text::TextJob job;
    std::vector<std::uint64_t> style_breaks;
};

Paragraph paragraph(const std::vector<Piece>& pieces, Color32 ink, Color32 paper, float wrap) {
    Paragraph p;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto family = fixtures::variant(std::string(layout::SLOT_FAMILY_NAMES[pieces[i].face]), ink, paper,
                                              static_cast<std::uint32_t>(pieces[i].px));
        const text::TextFormat f = fixtures::format_of(family, static_cast<float>(pieces[i].px), ink);
        if (i > 0 && !(p.job.sections.back().format == f)) p.style_breaks.push_back(p.job.text.size());
        p.job.append(pieces[i].text, 0, f);
    }
    p.job.wrap.max_width = wrap;
    return p;
}

// Checks a corrected layout against GDI: per row, runs of one family and size without a style break,
// each glyph at the row's first glyph plus the extents of the runs before it and of its own run up
// to it, within half a pixel. Hebrew marks are left where their letter's move takes them.
void expect_gdi_positions(const text::Galley& g, cleartype::ClearTypeShared& gdi,
                          std::span<const std::uint64_t> style_breaks, int& checked) {
    const double ppp = g.pixels_per_point;
    const std::string_view text = g.job->text;
    const auto maps = layout::run_glyph_ranges(g);
    const auto font_of = [&](const text::Glyph& glyph) -> const text::FontId& {
        return g.job->sections[glyph.section_index].format.font_id;
    };
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        const text::Row& row = g.rows[r];
        std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first glyph, end glyph)
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            if (runs.empty() || !(font_of(row.glyphs[i]) == font_of(row.glyphs[runs.back().first])) ||
                std::binary_search(style_breaks.begin(), style_breaks.end(), maps[r].glyphs[i].offset))
                runs.emplace_back(i, i);
            runs.back().second = i + 1;
        }
        double base = row.glyphs.empty() ? 0.0 : block_x(row, 0) * ppp;
        for (const auto& [first, end] : runs) {
            const std::uint64_t from = maps[r].glyphs[first].offset;
            const std::uint64_t last = maps[r].glyphs[end - 1].offset;
            const std::uint64_t to = last + sys::utf8::decode_at(text, last).size;
            const text::FontId& font = font_of(row.glyphs[first]);
            const auto extents = cleartype::fit_text(gdi, font.family, static_cast<float>(font.size * ppp),
                                                     text.substr(from, to - from));
            ASSERT_TRUE(extents) << "row " << r;
            ASSERT_EQ(extents->size(), end - first);
            for (std::size_t i = first; i < end; ++i) {
                if (layout::is_hebrew_mark(row.glyphs[i].chr)) continue;
                const double want = base + (i > first ? (*extents)[i - first - 1] : 0.0);
                EXPECT_LE(std::abs(block_x(row, i) * ppp - want), 0.5 + 1e-4)
                    << "row " << r << " glyph " << i << " '" << text_test::utf8(row.glyphs[i].chr) << "'";
                ++checked;
            }
            base += extents->back();
        }
    }
}

struct Tally {
    int paragraphs = 0, corrected = 0, undone = 0, glyphs = 0;
};

// Each paragraph twice over: with the rasteriser hook and with the face provider alone. A correction
// either holds, putting every glyph where GDI does, or is undone as a whole. The toolkit shapes each
// section apart, so without the hook a gap drops the kerning of the pair it splits and kerned text is
// undone; text with nothing to kern is corrected.
TEST(Placement, AcceptedCorrectionsPutEveryGlyphWhereGdiDoes) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    const std::pair<Color32, Color32> colours[] = {
        {Color32::BLACK, Color32::WHITE},
        {Color32::from_rgb(0xe8, 0xe6, 0xe1), Color32::from_rgb(0x1f, 0x21, 0x24)},
        {Color32::from_rgb(0x00, 0x33, 0x99), Color32::from_rgb(0xff, 0xf8, 0xdc)}};
    const std::size_t faces[] = {0, 8};  // DejaVu Sans, Liberation Sans
    Tally tally[2][2];                   // [kerned][hooked]
    for (const float ppp : {1.0f, 2.0f}) {
        ASSERT_TRUE(ct.install(ppp));
        for (const std::size_t face : faces) {
            for (int px = 9; px <= 24; ++px) {
                const auto& [ink, paper] = colours[static_cast<std::size_t>(px) % std::size(colours)];
                // Mixed sizes and styles: bold, italic and a larger size between plain runs.
                const std::vector<Piece> kerned = {
                    {LATIN, face, px},
                    {" bold words,", face + 1, px},
                    {" then italic", face + 2, px},
                    {" and bigger ", face, px + 3},
                    {std::string(HEBREW_POINTED) + " ", face, px},
                    {LATIN, face, px},
                };
                const std::vector<Piece> unkerned = {
                    {"minimum nominal human unionism in unison ", face, px},
                    {"bold mini ", face + 1, px},
                    {"italic nun ", face + 2, px},
                    {"bigger mum ", face, px + 3},
                    {"minimum nominal human unionism in unison", face, px},
                };
                for (const bool with_kerning : {true, false}) {
                    for (const bool hooked : {false, true}) {
                        const text::TextContext& ctx = hooked ? ct.hooked : ct.provider_only;
                        SCOPED_TRACE(::testing::Message() << "ppp " << ppp << " face " << face << " px " << px
                                                          << (with_kerning ? " kerned" : " unkerned")
                                                          << (hooked ? " hooked" : " provider only"));
                        Paragraph p = paragraph(with_kerning ? kerned : unkerned, ink, paper, 300);
                        std::optional<text::TextJob> overlay = p.job;
                        for (auto& s : overlay->sections) s.format.color = Color32::TRANSPARENT;
                        const text::TextJob job_before = p.job;
                        const text::TextJob overlay_before = *overlay;
                        const auto probe = ctx.fonts->layout(p.job);
                        const std::uint64_t undone = layout::KERN_UNDO_COUNT.load();

                        const auto galley =
                            layout::correct_placement(ctx, p.job, overlay, *ct.shared, p.style_breaks, {}, {});
                        Tally& t = tally[with_kerning][hooked];
                        ++t.paragraphs;
                        if (layout::KERN_UNDO_COUNT.load() != undone) {
                            ++t.undone;
                            EXPECT_EQ(p.job, job_before) << "undone as a whole";
                            EXPECT_EQ(*overlay, overlay_before);
                            EXPECT_TRUE(text_test::same_galley(*galley, *probe));
                            continue;
                        }
                        t.corrected += !(p.job == job_before);
                        EXPECT_EQ(text_test::rows_text(*galley), text_test::rows_text(*probe)) << "rows unchanged";
                        EXPECT_TRUE(text_test::same_galley(*galley, *ctx.fonts->layout(p.job)))
                            << "the galley handed back is the job's";
                        expect_gdi_positions(*galley, *ct.shared, p.style_breaks, t.glyphs);
                        const auto over = ctx.fonts->layout(*overlay);
                        ASSERT_EQ(over->rows.size(), galley->rows.size());
                        for (std::size_t r = 0; r < galley->rows.size(); ++r) {
                            const auto& row = galley->rows[r];
                            const auto& before = probe->rows[r];
                            EXPECT_EQ(block_x(row, 0), block_x(before, 0)) << "a row's first glyph stays";
                            for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
                                EXPECT_EQ(block_x(over->rows[r], i), block_x(row, i)) << "the overlay moves alike";
                                if (i > 0 && layout::is_hebrew_mark(row.glyphs[i].chr)) {
                                    EXPECT_EQ(block_x(row, i) - block_x(before, i),
                                              block_x(row, i - 1) - block_x(before, i - 1))
                                        << "a mark moves with its letter";
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    for (const bool with_kerning : {true, false})
        for (const bool hooked : {false, true}) {
            const Tally& t = tally[with_kerning][hooked];
            std::printf("placement, %s text, %s: %d paragraphs, %d corrected, %d undone (%.1f %%), %d glyphs checked\n",
                        with_kerning ? "kerned" : "unkerned", hooked ? "GDI advances" : "toolkit advances",
                        t.paragraphs, t.corrected, t.undone, 100.0 * t.undone / t.paragraphs, t.glyphs);
        }
    const Tally& plain = tally[false][false];
    EXPECT_GT(plain.corrected, plain.paragraphs * 3 / 4)
        << "the toolkit's own advances need corrections, and they hold";
    EXPECT_GT(plain.glyphs, 5000);
    EXPECT_GT(tally[true][true].glyphs, 10000);
    EXPECT_EQ(tally[true][true].undone + tally[false][true].undone, 0) << "GDI's own advances never need undoing";
}

// With GDI's own advances the toolkit's positions already are GDI's: no gap, nothing changes.
TEST(Placement, PositionsThatAlreadyMatchRecordNoGap) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    Paragraph p = paragraph({{"Plain words in one face and size, wrapped over a few rows of text.", 0, 13}},
                            Color32::BLACK, Color32::WHITE, 120);
    std::optional<text::TextJob> none;
    const text::TextJob before = p.job;
    const std::uint64_t undone = layout::KERN_UNDO_COUNT.load();
    const auto galley = layout::correct_placement(ct.hooked, p.job, none, *ct.shared, {}, {}, {});
    EXPECT_EQ(p.job, before);
    EXPECT_EQ(layout::KERN_UNDO_COUNT.load(), undone);
    EXPECT_GT(galley->rows.size(), 1u);
}

// A correction that would move a word to another row is undone for both jobs and logged once in the
// life of the process, with the probe's row count and the text's first 40 characters.
TEST(Placement, AnUndoneCorrectionIsLoggedOncePerProcess) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    fixtures::LogCapture log;
    layout::KERN_UNDO_COUNT = 0;  // as at the start of a process
    // A line feed in the text: the message keeps it.
    const std::string words = "Tightly\nset words: AVA WAVE Toffee To Ty Yo, kerning all over the place in this row.";
    std::vector<std::pair<float, std::size_t>> undone;  // wrap width, probe rows
    for (float wrap = 60; wrap < 400 && undone.size() < 2; wrap += 0.25f) {
        Paragraph p = paragraph({{words, 8, 15}}, Color32::BLACK, Color32::WHITE, wrap);
        std::optional<text::TextJob> overlay = p.job;
        const text::TextJob before = p.job;
        const auto probe = ct.provider_only.fonts->layout(p.job);
        const std::uint64_t count = layout::KERN_UNDO_COUNT.load();
        layout::correct_placement(ct.provider_only, p.job, overlay, *ct.shared, {}, {}, {});
        if (layout::KERN_UNDO_COUNT.load() == count) continue;
        EXPECT_EQ(p.job, before);
        EXPECT_EQ(*overlay, before);
        undone.emplace_back(wrap, probe->rows.size());
    }
    ASSERT_EQ(undone.size(), 2u) << "no width found at which a correction moves a word";
    EXPECT_EQ(layout::KERN_UNDO_COUNT.load(), 2u);
    // One entry, its line feed kept.
    const std::string logged = log.contents();
    const std::size_t stamp = logged.find("] ");
    ASSERT_NE(stamp, std::string::npos) << logged;
    EXPECT_EQ(logged.substr(stamp + 2), "kern: placement undone, the corrected layout differs (" +
                                            std::to_string(undone[0].second) +
                                            " rows, \u00ab Tightly\nset words: AVA WAVE Toffee To Ty \u00bb)\n");
}

// The overlay is checked like the job: when it does not move by the same offsets (here it wraps
// where the job does not), the correction is undone for both, though the job alone would take it.
TEST(Placement, AnOverlayThatDoesNotMoveLikeTheJobUndoesTheCorrection) {
    fixtures::ClearTypeLayout ct;
    if (!ct.fonts_found) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    ASSERT_TRUE(ct.install(1));
    const Paragraph p = paragraph({{"minimum nominal human unionism in unison", 0, 13}}, Color32::BLACK,
                                  Color32::WHITE, INFINITY);
    for (const float overlay_wrap : {INFINITY, 100.0f}) {
        SCOPED_TRACE(overlay_wrap);
        text::TextJob job = p.job;
        std::optional<text::TextJob> overlay = p.job;
        overlay->wrap.max_width = overlay_wrap;
        const text::TextJob overlay_before = *overlay;
        const std::uint64_t undone = layout::KERN_UNDO_COUNT.load();
        layout::correct_placement(ct.provider_only, job, overlay, *ct.shared, {}, {}, {});
        if (std::isinf(overlay_wrap)) {
            EXPECT_EQ(layout::KERN_UNDO_COUNT.load(), undone);
            EXPECT_FALSE(job == p.job) << "the toolkit's own advances need gaps";
            EXPECT_FALSE(*overlay == overlay_before);
        } else {
            EXPECT_EQ(layout::KERN_UNDO_COUNT.load(), undone + 1);
            EXPECT_EQ(job, p.job);
            EXPECT_EQ(*overlay, overlay_before);
        }
    }
}

}  // namespace
