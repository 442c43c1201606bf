// Right-to-left text with ClearType on: glyphs moved to where the script layer puts each character,
// the cases left alone, every failure of the GDI and script calls, and the placement corrections
// written into a text job.
#include "layout/right_to_left.h"

#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/paragraph_runs.h"
#include "layout/variants.h"
#include "support/cleartype_fixtures.h"
#include "support/windows_folder.h"
#include "sys/utf8.h"
#include "usp/testing.h"
#include "usp/usp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gfx::Color32;
using fixtures::GdiSettings;

const char* const HEBREW = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";                  // shalom
const char* const ARABIC = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";          // marhaba
const char* const VARIANT = "quorvin-default#ct#000000#ffffff#16";

// The reader's default faces in a Windows folder of links, installed with ClearType on.
struct RightToLeft : ::testing::Test {
    fixtures::WindowsFolder windows;
    GdiSettings gdi{GdiSettings::Installed::ProgramFolder};
    text::TextContext ctx = text::TextContext::headless();
    std::shared_ptr<cleartype::ClearTypeShared> shared;

    void SetUp() override {
        if (!windows.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    }
    void TearDown() override { layout::FONT_REGISTRY.replace({}); }

    void install(float ppp) {
        ctx = text::TextContext::headless(ppp);
        ASSERT_TRUE(cleartype::install_fonts(ctx, config::FontFaces{}, windows.env).cleartype_on);
        shared = cleartype::shared_state(ctx);
        ASSERT_NE(shared, nullptr);
    }

    text::GalleyPtr lay_out(const std::string& s, const char* family = VARIANT, float width = INFINITY,
                            bool justify = false, const text::TextContext* in = nullptr, float size = 16) {
        text::TextFormat f;
        f.font_id = {size, text::FontFamily::named(family)};
        f.color = Color32::BLACK;
        text::TextJob job;
        job.append(s, 0, f);
        job.wrap.max_width = width;
        job.justify = justify;
        return (in ? *in : ctx).fonts->layout(std::move(job));
    }

    // Left and right edges, in pixels, of each character of `text` as the script layer places it
    // in the default face at `px`, measured here without the layout.
    std::vector<std::pair<int, int>> script_edges(const std::string& text, std::uint32_t px) {
        std::lock_guard lock(shared->mutex);
        auto& state = *shared->state;
        const auto font = state.font(0, 0, px);
        EXPECT_TRUE(font);
        const cleartype::Selected selected(state.dc(), font->font);
        const std::u16string units = sys::utf8::to_utf16(text);
        const int n = static_cast<int>(units.size());
        usp::Ssa ssa = nullptr;
        EXPECT_EQ(usp::script_string_analyse(state.dc(), units.data(), n, n + n / 2 + 16, -1, 0x10A0, 0, &ssa),
                  usp::S_OK);
        std::vector<std::pair<int, int>> out;
        for (int j = 0; j < n; ++j) {
            int lead = 0, trail = 0;
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, j, false, &lead), usp::S_OK);
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, j, true, &trail), usp::S_OK);
            out.emplace_back(lead, trail);
        }
        usp::script_string_free(&ssa);
        return out;
    }
};

// Each glyph's new x, in device pixels, is the group's start plus the script layer's left edge of
// its character; with a removed space in front, less that space's width.
TEST_F(RightToLeft, GlyphsGoWhereTheScriptLayerPutsThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint64_t> break_offsets;
        std::size_t row;
    };
    const Case cases[] = {
        {"Hebrew", std::string(HEBREW) + " " + HEBREW, {}, 0},
        {"Arabic", ARABIC, {}, 0},
        {"mixed", std::string("ab ") + HEBREW + " cd", {}, 0},
        {"a row after a removed space", std::string("ab\n") + HEBREW + " " + HEBREW, {2}, 1},
    };
    for (const float ppp : {1.0f, 1.5f}) {
        install(ppp);
        const std::uint32_t px = static_cast<std::uint32_t>(std::lround(16 * ppp));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ppp));
            const auto galley = lay_out(c.text);
            const float first_x = galley->rows.at(c.row).glyphs.at(0).pos.x;
            const auto moved = layout::uniscribe_positions(galley, ctx, {}, c.break_offsets);
            ASSERT_NE(moved, galley) << "something moves";
            const text::Row& before = galley->rows.at(c.row);
            const text::Row& after = moved->rows.at(c.row);
            const auto map = layout::run_glyph_ranges(*galley)[c.row];
            const std::uint64_t begin = map.glyphs.at(0).offset;
            const bool prefix = !c.break_offsets.empty();
            const std::string group = c.text.substr(begin);
            const auto edges = script_edges(prefix ? " " + group : group, px);
            const double space = prefix ? edges[0].second - edges[0].first : 0;
            std::size_t k = prefix ? 1 : 0;  // characters, counted in UTF-16 units here: all are in the BMP
            for (std::size_t i = 0; i < after.glyphs.size(); ++i, ++k) {
                const double x0 = before.glyphs[0].pos.x * ppp;
                const double want = std::round(x0 - space + std::min(edges[k].first, edges[k].second));
                EXPECT_FLOAT_EQ(after.glyphs[i].pos.x * ppp, static_cast<float>(want)) << "glyph " << i;
                // Its quads moved with it; Arabic letters take their joined forms (ShapedArabic... below).
                const float dx = after.glyphs[i].pos.x - before.glyphs[i].pos.x;
                const auto [v0, v1] = before.glyph_vertices(i);
                const bool arabic = before.glyphs[i].chr >= 0x0600 && before.glyphs[i].chr <= 0x06FF;
                for (std::uint32_t v = v0; v < v1 && !arabic; ++v)
                    EXPECT_FLOAT_EQ(after.visuals.mesh.vertices[v].pos.x, before.visuals.mesh.vertices[v].pos.x + dx);
            }
            // Bounds follow the moved vertices; the laid-out text itself is left as it was.
            gfx::Rect bounds = gfx::Rect::nothing();
            for (const auto& v : after.visuals.mesh.vertices) bounds.extend_with(v.pos);
            EXPECT_EQ(after.visuals.mesh_bounds, bounds);
            EXPECT_EQ(moved->job, galley->job);
            EXPECT_EQ(galley->rows[c.row].glyphs[0].pos.x, first_x) << "the shared block is not changed";
        }
    }
}

// A shaped Arabic word, moved where the script layer puts its characters: its letters are drawn in the
// joined forms that fit there, so no glyph's box covers another's and every glyph's quads keep to its box
// (within a pixel of antialiasing), and the punctuation after the word stays clear of its letters.
TEST_F(RightToLeft, ShapedArabicKeepsEachGlyphInsideItsOwnBox) {
    const char* const texts[] = {
        "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7!",                  // marhaba!
        "\xd9\x83\xd9\x8a\xd9\x81 \xd8\xad\xd8\xa7\xd9\x84\xd9\x83\xd8\x9f",  // kayfa haluka?
        "\xd8\xa8\xd8\xa8\xd8\xa8\xd8\xa8.",                           // four behs and a full stop
    };
    for (const float ppp : {1.0f, 1.5f}) {
        install(ppp);
        const float px = 1 / ppp;
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(ppp));
            const auto moved = layout::uniscribe_positions(lay_out(text), ctx, {}, {});
            ASSERT_EQ(moved->rows.size(), 1u);
            const text::Row& row = moved->rows[0];
            struct Box {
                std::size_t glyph;
                float left, right;
            };
            std::vector<Box> boxes;
            for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
                const text::Glyph& g = row.glyphs[i];
                if (g.chr == U' ') continue;
                boxes.push_back({i, g.pos.x, g.pos.x + g.advance_width});
                // GDI's colour fringes may reach a pixel or two past a Latin mark's advance, as on every page.
                if (!layout::is_right_to_left(g.chr)) continue;
                const auto [v0, v1] = row.glyph_vertices(i);
                for (std::uint32_t v = v0; v < v1; ++v) {
                    const float x = row.visuals.mesh.vertices[v].pos.x;
                    EXPECT_GE(x, g.pos.x - px) << "glyph " << i << " U+" << std::hex << std::uint32_t(g.chr);
                    EXPECT_LE(x, g.pos.x + g.advance_width + px) << "glyph " << i << " U+" << std::hex
                                                                 << std::uint32_t(g.chr);
                }
            }
            std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
            for (std::size_t k = 1; k < boxes.size(); ++k)
                EXPECT_GE(boxes[k].left, boxes[k - 1].right - px)
                    << "glyphs " << boxes[k - 1].glyph << " and " << boxes[k].glyph << " overlap";
        }
        // Four behs: initial, two medial and final forms, each GDI's image of that form, narrower than the
        // letter drawn alone and within a pixel or two of its box, so cutting it to the box takes no letter away.
        const auto moved = layout::uniscribe_positions(lay_out(texts[2]), ctx, {}, {});
        const text::FontFamily family = text::FontFamily::named(VARIANT);
        const auto alone = ctx.fonts->hooked_glyph(family, 16 * ppp, 0x0628);
        ASSERT_TRUE(alone);
        const char32_t forms[] = {0xFE91, 0xFE92, 0xFE92, 0xFE90};
        for (std::size_t i = 0; i < 4; ++i) {
            const text::Glyph& g = moved->rows[0].glyphs[i];
            const auto joined = ctx.fonts->hooked_glyph(family, 16 * ppp, forms[i]);
            ASSERT_TRUE(joined) << i;
            EXPECT_EQ(g.key, joined->key) << "beh " << i;
            EXPECT_GE(joined->quad.min.x, -2 * px) << i;
            EXPECT_LE(joined->quad.max.x, g.advance_width + 2 * px) << i;
            if (i == 1 || i == 2) {
                EXPECT_LT(joined->quad.width(), alone->quad.width()) << i;
            }
        }
    }
}

// "بَب": the first beh shares its box with the fatha after it, so it keeps the image and width it was laid
// out with; the joining passes over the mark, so the second beh still takes its final form.
TEST_F(RightToLeft, AVowelMarkKeepsItsLetterAndTheJoiningPassesOverIt) {
    const char* const beh_fatha_beh = "\xd8\xa8\xd9\x8e\xd8\xa8";
    const text::FontFamily family = text::FontFamily::named(VARIANT);
    for (const float ppp : {1.0f, 1.5f}) {
        SCOPED_TRACE(ppp);
        install(ppp);
        const auto laid = lay_out(beh_fatha_beh);
        const auto moved = layout::uniscribe_positions(laid, ctx, {}, {});
        ASSERT_EQ(moved->rows.size(), 1u);
        const std::vector<text::Glyph>& before = laid->rows[0].glyphs;
        const std::vector<text::Glyph>& after = moved->rows[0].glyphs;
        ASSERT_EQ(after.size(), 3u);
        ASSERT_EQ(after[0].chr, U'\u0628');
        EXPECT_EQ(after[0].key, before[0].key) << "the marked beh keeps its image";
        EXPECT_EQ(after[0].advance_width, before[0].advance_width);
        const auto final_form = ctx.fonts->hooked_glyph(family, 16 * ppp, 0xFE90);
        ASSERT_TRUE(final_form);
        ASSERT_EQ(after[2].chr, U'\u0628');
        EXPECT_EQ(after[2].key, final_form->key) << "the second beh joins across the mark";
    }
}

TEST_F(RightToLeft, TextWithNothingToCorrectIsReturnedAsItIs) {
    install(1);
    const std::string hebrew = std::string(HEBREW) + " " + HEBREW;
    std::string long_group;
    for (int i = 0; i < 8193; ++i) long_group += "\xd7\x90";
    struct Case {
        const char* name;
        text::GalleyPtr galley;
        bool cleartype;
    };
    const Case cases[] = {
        {"Latin only", lay_out("plain Latin text"), true},
        {"not a ClearType variant", lay_out(hebrew, "quorvin-default"), true},
        {"justified", lay_out(hebrew + " " + hebrew + " " + hebrew, VARIANT, 80, true), true},
        {"ClearType off", lay_out(hebrew), false},
        {"a group of 8193 UTF-16 units", lay_out(long_group), true},
    };
    const text::TextContext off = text::TextContext::headless();
    for (const auto& c : cases) {
        EXPECT_EQ(layout::uniscribe_positions(c.galley, c.cleartype ? ctx : off, {}, {}), c.galley) << c.name;
    }
    // One unit less is measured.
    const auto shorter = lay_out(long_group.substr(2));
    EXPECT_NE(layout::uniscribe_positions(shorter, ctx, {}, {}), shorter);
}

TEST_F(RightToLeft, StyleBreaksAndFontChangesStartGroups) {
    install(1);
    // Two Hebrew words in two sections of one family: one group unless a style break lies between.
    text::TextFormat f;
    f.font_id = {16, text::FontFamily::named(VARIANT)};
    f.color = Color32::BLACK;
    text::TextJob job;
    job.append(std::string(HEBREW) + " ", 0, f);
    job.append(HEBREW, 0, f);
    const auto galley = ctx.fonts->layout(job);
    const std::uint64_t second = std::string(HEBREW).size() + 1;
    const auto whole = layout::uniscribe_positions(galley, ctx, {}, {});
    const auto split = layout::uniscribe_positions(galley, ctx, std::vector<std::uint64_t>{second}, {});
    const auto& g = galley->rows[0].glyphs;
    const auto& w = whole->rows[0].glyphs;
    const auto& s = split->rows[0].glyphs;
    ASSERT_EQ(g.size(), 9u);
    const auto leftmost = [](const std::vector<text::Glyph>& glyphs, std::size_t from, std::size_t to) {
        float x = INFINITY;
        for (std::size_t i = from; i < to; ++i) x = std::min(x, glyphs[i].pos.x);
        return x;
    };
    // Measured together, right to left: the second word goes to the left of the first.
    EXPECT_LT(w[5].pos.x, w[0].pos.x);
    EXPECT_EQ(leftmost(w, 0, 9), std::round(g[0].pos.x));
    // Measured apart, each word is placed from its own start.
    EXPECT_GT(s[5].pos.x, s[0].pos.x);
    EXPECT_EQ(leftmost(s, 0, 5), std::round(g[0].pos.x));
    EXPECT_EQ(leftmost(s, 5, 9), std::round(g[5].pos.x));
}

// Every failure skips the group: the glyphs stay, and the font, the analysis and the lock are given back.
TEST_F(RightToLeft, FailuresSkipTheGroupAndGiveEverythingBack) {
    install(1);
    // Laid out by the toolkit alone at a size GDI has made no font for yet.
    const text::TextContext plain = text::TextContext::headless();
    const auto galley = lay_out(std::string(HEBREW) + " " + HEBREW, "quorvin-default#ct#000000#ffffff#23", INFINITY,
                                false, &plain, 23);
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> fail;
    };
    const auto gdi_call = [](gdi::testing::Call call, int after = 0) {
        return [=] { return std::make_shared<gdi::testing::FailCall>(call, after); };
    };
    const auto usp_call = [](usp::testing::Call call, int after = 0) {
        return [=] { return std::make_shared<usp::testing::FailCall>(call, after); };
    };
    const Case cases[] = {
        {"the font cannot be made", gdi_call(gdi::testing::Call::CreateFontIndirect)},
        {"the font cannot be selected", gdi_call(gdi::testing::Call::SelectObject)},
        {"the analysis fails", usp_call(usp::testing::Call::ScriptStringAnalyse)},
        {"the first position fails", usp_call(usp::testing::Call::ScriptStringCpToX)},
        {"a later position fails", usp_call(usp::testing::Call::ScriptStringCpToX, 5)},
    };
    auto& state = *shared->state;
    for (const auto& c : cases) {
        // A font of its own in the DC, to see it is there again afterwards.
        const gdi::Font mine = state.font(1, 0, 20)->font;
        const gdi::Object previous = gdi::select_object(state.dc(), mine);
        {
            const auto failing = c.fail();
            EXPECT_EQ(layout::uniscribe_positions(galley, ctx, {}, {}), galley) << c.name;
        }
        EXPECT_EQ(usp::testing::live_analyses(), 0) << c.name;
        EXPECT_TRUE(shared->mutex.try_lock()) << c.name;
        shared->mutex.unlock();
        EXPECT_EQ(gdi::select_object(state.dc(), previous), mine) << c.name;
    }
    // And without failures it moves.
    EXPECT_NE(layout::uniscribe_positions(galley, ctx, {}, {}), galley);
    EXPECT_EQ(usp::testing::live_analyses(), 0);
}

// [SECTION] Placement corrections

TEST(PushOffset, AddsToASectionOrCutsOneInTwo) {
    text::TextFormat a, b;
    a.color = Color32::BLACK;
    b.color = Color32::WHITE;
    text::TextJob base;
    base.append("abc", 1, a);
    base.append("def", 2, b);

    text::TextJob at_start = base;
    layout::push_offset(at_start, 3, 1.5f);
    EXPECT_EQ(at_start.sections.size(), 2u);
    EXPECT_EQ(at_start.sections[1].leading_space, 3.5f);

    text::TextJob inside = base;
    layout::push_offset(inside, 4, 2.25f);
    ASSERT_EQ(inside.sections.size(), 3u);
    EXPECT_EQ(inside.sections[1].byte_range, (text::ByteRange{3, 4}));
    EXPECT_EQ(inside.sections[1].leading_space, 2.0f);
    EXPECT_EQ(inside.sections[2].byte_range, (text::ByteRange{4, 6}));
    EXPECT_EQ(inside.sections[2].leading_space, 2.25f);
    EXPECT_EQ(inside.sections[2].format, b);

    text::TextJob past = base;
    layout::push_offset(past, 6, 9);
    EXPECT_EQ(past, base);
}

}  // namespace
