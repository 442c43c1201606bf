// Selection and hit tests on laid-out pages: words under a double click (accented letters with
// digits, punctuation, the space after a word), clicks and drags, scrolling while a drag is held
// past the view, points between and below items, halves of Hebrew and Latin letters in a
// right-to-left row, the row queries, and the leading quarter of every glyph of generated pages.
#include "pageview/selection.h"

#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "page_docs.h"
#include "support/cleartype_fixtures.h"
#include "support/windows_folder.h"
#include "sys/unicode.h"
#include "text/galley.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pageview_test;

// Where a leaf's text origin lies in its item.
// UTF-8 bytes of a text: its positions in a UTF-8 document.
std::uint32_t utf8_size(std::u32string_view s) {
    std::uint32_t n = 0;
    for (char32_t c : s) n += static_cast<std::uint32_t>(sys::utf8::encode(c).size());
    return n;
}

struct PlacedLeaf {
    const layout::LaidOutItem* leaf;
    gfx::Vec2 origin;
};

void leaves_of(const layout::LaidOutItem& node, gfx::Vec2 at, std::vector<PlacedLeaf>& out) {
    const gfx::Vec2 o = at + node.text_offset;
    if (!node.table) {
        if (node.text) out.push_back({&node, o});
        return;
    }
    for (const layout::StackedItem& s : node.table->caption_items) leaves_of(s.item, o + gfx::Vec2{0, s.y}, out);
    for (const layout::LaidOutCell& c : node.table->cells)
        for (const layout::StackedItem& s : c.items) leaves_of(s.item, o + c.content_box.min.to_vec2() + gfx::Vec2{0, s.y}, out);
}

// A glyph of a leaf: its row, its index in the row and its character index in the leaf's text.
struct GlyphAt {
    std::size_t row = 0, k = 0, index = 0;
};

std::vector<GlyphAt> glyphs_of(const text::Galley& g) {
    std::vector<GlyphAt> out;
    std::size_t before = 0;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        for (std::size_t k = 0; k < g.rows[r].glyphs.size(); ++k) out.push_back({r, k, before + k});
        before += g.rows[r].char_count_including_newline();
    }
    return out;
}

// The screen point at `share` of a glyph's width, half way down its row.
gfx::Pos2 point_in(const PlacedLeaf& leaf, gfx::Pos2 item_origin, const GlyphAt& at, float share) {
    const text::Row& row = leaf.leaf->text->rows[at.row];
    const text::Glyph& glyph = row.glyphs[at.k];
    return {item_origin.x + leaf.origin.x + row.pos.x + glyph.pos.x + share * glyph.advance_width,
            item_origin.y + leaf.origin.y + row.pos.y + row.size.y / 2};
}

// The reader's default faces installed with ClearType text on: right-to-left stretches are placed
// by the script layer, so their glyphs run from right to left. Skips without the fonts.
struct ClearTypeFaces {
    fixtures::WindowsFolder windows;
    fixtures::GdiSettings gdi{fixtures::GdiSettings::Installed::ProgramFolder};
    text::TextContext ctx = text::TextContext::headless();
    layout::LayoutKey key;

    bool install() {
        if (!windows.link_defaults()) return false;
        key = cleartype::install_fonts(ctx, config::FontFaces{}, windows.env);
        return key.cleartype_on;
    }
    ~ClearTypeFaces() { layout::FONT_REGISTRY.replace({}); }
};

struct Selecting : ::testing::Test {
    ClearTypeFaces faces;
    text::TextContext& ctx = faces.ctx;
    void SetUp() override {
        if (!faces.install()) GTEST_SKIP() << "default fonts not installed";
    }
    pageview::PageCache cache;
    std::shared_ptr<const qr::read::doc::Document> doc;
    pageview::ReadyView* v = nullptr;
    std::vector<pageview::PaintedItem> painted;
    std::u32string text;

    // One page of paragraphs, laid out and painted from (10, 50) down with `gap` between items.
    void open(std::u32string t, float width = 400, float gap = 0) {
        text = std::move(t);
        doc = text_document({text});
        ASSERT_TRUE(doc);
        v = pageview::decode_page_cached(cache, doc, 0).ready();
        layout::PageStyle style = style_of(*doc);
        style.layout_key = faces.key;
        pageview::LayoutPass pass = pageview::LayoutPass::start(*v, ctx, style, width);
        float y = 50;
        for (std::size_t i = 0; i < v->items.size(); ++i) {
            const pageview::LaidOutItemPtr item = pageview::laid_out_item(pass, i);
            painted.push_back({{10, y}, y, y + item->height, item});
            y += item->height + gap;
        }
    }
    // The document position of the first character of `word` (UTF-8: its byte offset).
    std::uint32_t at(std::u32string_view word, std::size_t from = 0) const {
        const std::size_t c = text.find(word, from);
        EXPECT_NE(c, std::u32string::npos);
        return utf8_size(std::u32string_view(text).substr(0, c));
    }
    // A point at `share` of the width of the glyph of character `c` (the occurrence at `from` or after).
    gfx::Pos2 on(std::u32string_view chars, std::size_t offset, float share, std::size_t from = 0) const {
        const std::size_t want = text.find(chars, from) + offset;
        // Paragraph by paragraph: the characters of a leaf are those of its paragraph.
        std::size_t para_start = text.rfind(U'\n', want);
        para_start = para_start == std::u32string::npos ? 0 : para_start + 1;
        std::size_t item = 0;
        for (std::size_t i = 0; i < para_start; ++i) item += text[i] == U'\n';
        const pageview::PaintedItem& p = painted.at(item);
        std::vector<PlacedLeaf> leaves;
        leaves_of(*p.item, {}, leaves);
        for (const GlyphAt& g : glyphs_of(*leaves.at(0).leaf->text))
            if (g.index == want - para_start) return point_in(leaves[0], p.origin, g, share);
        ADD_FAILURE() << "no glyph";
        return {};
    }
    pageview::SelectOutcome double_click(gfx::Pos2 p) {
        pageview::SelectInput in;
        in.clicked = in.double_clicked = true;
        in.pointer = p;
        return pageview::update_selection(v->selection, in, painted);
    }
};

TEST_F(Selecting, ADoubleClickSelectsTheWordAtOrJustBeforeThePoint) {
    open(U"Voil\u00e0 d\u00e9j\u00e02024 vu fin, (!) \u00e9t\u00e9\n");
    struct Case {
        const char* what;
        gfx::Pos2 point;
        std::optional<pageview::TextRange> word;
    };
    const auto word = [&](std::u32string_view w) {
        return pageview::TextRange{at(w), at(w) + utf8_size(w)};
    };
    const Case cases[] = {
        {"accented letters then digits", on(U"d\u00e9j\u00e0", 1, 0.5f), word(U"d\u00e9j\u00e02024")},
        {"on its last digit", on(U"2024", 3, 0.9f), word(U"d\u00e9j\u00e02024")},
        {"the space right after a word", on(U" fin", 0, 0.1f), word(U"vu")},
        {"inside the next word", on(U"fin", 1, 0.5f), word(U"fin")},
        {"a comma right after a word", on(U",", 0, 0.1f), word(U"fin")},
        {"punctuation after a space", on(U"(!)", 0, 0.1f), std::nullopt},
        {"punctuation after punctuation", on(U"(!)", 1, 0.1f), std::nullopt},
        {"below the text, on its last row", {on(U"\u00e9t\u00e9", 1, 0.5f).x, painted.back().bottom + 40},
         word(U"\u00e9t\u00e9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v->selection = {1, 1, 2};
        const pageview::SelectOutcome out = double_click(c.point);
        EXPECT_TRUE(out.changed);
        if (c.word) {
            EXPECT_EQ(v->selection, (pageview::Selection{true, c.word->start, c.word->end}));
        } else {
            EXPECT_FALSE(v->selection.active);
        }
    }
}

TEST_F(Selecting, ClicksClearDragsSelectAndAHeldDragScrollsAtMost40PixelsAFrame) {
    open(paragraphs(6, U"some words of text here"));
    const float top = 60, bottom = 200;
    const auto input = [&](bool started, std::optional<gfx::Pos2> origin, gfx::Pos2 pointer) {
        pageview::SelectInput in;
        in.drag_started = started;
        in.dragged = true;
        in.press_origin = origin;
        in.pointer = pointer;
        in.visible_top = top;
        in.visible_bottom = bottom;
        return in;
    };
    const gfx::Pos2 from = on(U"words", 0, 0.1f), to = on(U"text", 0, 0.1f, 30);

    // A drag that ends where it began: active and empty, nothing to highlight.
    pageview::update_selection(v->selection, input(true, from, from), painted);
    EXPECT_EQ(v->selection, (pageview::Selection{true, at(U"words"), at(U"words")}));
    EXPECT_FALSE(pageview::SelectionRange::of(v->selection).present);
    // Dragging on: the focus follows, the anchor stays; backwards is fine.
    pageview::update_selection(v->selection, input(false, from, to), painted);
    EXPECT_EQ(v->selection, (pageview::Selection{true, at(U"words"), at(U"text", 30)}));
    const pageview::SelectionRange range = pageview::SelectionRange::of({1, at(U"text", 30), at(U"words")});
    EXPECT_EQ(range, (pageview::SelectionRange{true, at(U"words"), at(U"text", 30)}));
    // Over nothing: the focus stays. Held past the view: scrolled, by 40 at most.
    struct Held {
        float y;
        float scroll;
    };
    for (const Held h : {Held{top - 100, 40}, Held{top - 10, 10}, Held{bottom + 15, -15}, Held{bottom + 300, -40},
                         Held{top, 0}, Held{bottom, 0}}) {
        SCOPED_TRACE(h.y);
        const pageview::SelectOutcome out = pageview::update_selection(v->selection, input(false, from, {to.x, h.y}), painted);
        EXPECT_EQ(out.scroll_by, h.scroll);
        EXPECT_EQ(v->selection.anchor, at(U"words"));
    }
    // A click clears; a drag from an unknown origin selects nothing and does not scroll.
    pageview::SelectInput click;
    click.clicked = true;
    click.pointer = to;
    EXPECT_TRUE(pageview::update_selection(v->selection, click, painted).changed);
    EXPECT_FALSE(v->selection.active);
    EXPECT_FALSE(pageview::update_selection(v->selection, click, painted).changed);
    const pageview::SelectOutcome lost = pageview::update_selection(v->selection, input(true, std::nullopt, {to.x, top - 50}), painted);
    EXPECT_FALSE(v->selection.active);
    EXPECT_EQ(lost.scroll_by, 0);
}

TEST_F(Selecting, PointsBetweenItemsHitTheItemBelowAndPointsBelowAllItemsTheLastText) {
    open(U"first paragraph\nsecond one\n", 400, 30);
    ASSERT_EQ(painted.size(), 2u);
    const float x = on(U"second", 0, 0.1f).x;
    EXPECT_EQ(pageview::position_at_point(painted, x, painted[0].bottom + 15), at(U"second"));
    EXPECT_EQ(pageview::position_at_point(painted, x, painted[1].bottom + 500), at(U"second"));
    EXPECT_EQ(pageview::position_at_point(painted, x, std::numeric_limits<float>::infinity()), at(U"second"));
    // Below the last painted item, which holds no text: from the items above it.
    std::vector<pageview::PaintedItem> with_picture = painted;
    auto empty = std::make_shared<layout::LaidOutItem>();
    empty->height = 20;
    with_picture.push_back({{10, painted[1].bottom}, painted[1].bottom, painted[1].bottom + 20, empty});
    EXPECT_EQ(pageview::position_at_point(with_picture, x, painted[1].bottom + 100), at(U"second"));
    EXPECT_EQ(pageview::position_at_point({}, x, 0), std::nullopt);
    EXPECT_EQ(pageview::position_at_point(std::vector<pageview::PaintedItem>{with_picture.back()}, x, 0), std::nullopt);
}

TEST_F(Selecting, HalvesOfHebrewAndLatinLettersInARightToLeftRow) {
    open(U"\u05e9\u05dc\u05d5\u05dd abc \u05e2\u05d5\u05dc\u05dd\n");
    struct Case {
        const char32_t* chars;
        float share;
        bool after;  // the position after the letter
    };
    for (const Case c : {Case{U"\u05dc\u05d5", 0.25f, true}, Case{U"\u05dc\u05d5", 0.75f, false},
                         Case{U"b", 0.25f, false}, Case{U"b", 0.75f, true}}) {
        SCOPED_TRACE(::testing::Message() << "share " << c.share << " of U+" << std::hex
                                          << static_cast<std::uint32_t>(c.chars[0]));
        const gfx::Pos2 p = on(c.chars, 0, c.share);
        const std::uint32_t letter = at(c.chars);
        const std::uint32_t size = utf8_size(std::u32string_view(c.chars, 1));
        EXPECT_EQ(pageview::position_at_point(painted, p.x, p.y), c.after ? letter + size : letter);
    }
}

TEST_F(Selecting, RowQueriesOfALeaf) {
    open(paragraphs(1, U"enough words to fill more than one row of this narrow column"), 120);
    const layout::LaidOutItem& item = *painted[0].item;
    const std::vector<layout::RowStart> rows = layout::char_stops(item);
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(rows[r].has_position);
        if (r > 0) {
            EXPECT_EQ(rows[r].top, rows[r - 1].bottom);
        }
    }
    EXPECT_EQ(rows[0].position, 0u);
    // Exactly half a pixel above a row's bottom already belongs to the next row.
    EXPECT_EQ(layout::position_at_y(item, rows[0].bottom - 0.5f), rows[1].position);
    EXPECT_EQ(layout::position_at_y(item, rows[0].bottom - 0.6f), rows[0].position);
    EXPECT_EQ(layout::position_at_y(item, 1e6f), rows.back().position);
    // A position in the last row is held only below the largest run end.
    const std::uint32_t end = utf8_size(text) - 1;  // before the line feed
    const layout::HeldPosition inside = layout::leaf_has_position(item, end - 1);
    EXPECT_TRUE(inside.holds);
    EXPECT_EQ(inside.y, rows.back().top);
    EXPECT_FALSE(layout::leaf_has_position(item, end).holds);
    const layout::HeldPosition middle = layout::leaf_has_position(item, rows[1].position + 1);
    EXPECT_TRUE(middle.holds);
    EXPECT_EQ(middle.y, rows[1].top);
}

// Every glyph of generated pages, hit in its leading quarter, gives its own character's position.
TEST(HitTests, TheLeadingQuarterOfAGlyphGivesItsCharacter) {
    ClearTypeFaces faces;
    if (!faces.install()) GTEST_SKIP() << "default fonts not installed";
    const text::TextContext& ctx = faces.ctx;
    for (const Charset& cs : charsets()) {
        for (std::uint32_t seed = 21; seed <= 22; ++seed) {
            SCOPED_TRACE(std::string(cs.name) + " seed " + std::to_string(seed));
            const auto doc = generated_document(seed, cs, {.blocks = 24});
            pageview::PageCache cache;
            pageview::ReadyView& v = *pageview::decode_page_cached(cache, doc, 0).ready();
            layout::PageStyle style = style_of(*doc);
            style.layout_key = faces.key;
            pageview::LayoutPass pass = pageview::LayoutPass::start(v, ctx, style, 360);
            std::vector<pageview::PaintedItem> painted;
            float y = 0;
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                const pageview::LaidOutItemPtr item = pageview::laid_out_item(pass, i);
                painted.push_back({{5, y}, y, y + item->height, item});
                y += item->height;
            }
            std::size_t checked = 0, mixed = 0;
            for (const pageview::PaintedItem& p : painted) {
                std::vector<PlacedLeaf> leaves;
                leaves_of(*p.item, {}, leaves);
                for (const PlacedLeaf& leaf : leaves) {
                    const text::Galley& g = *leaf.leaf->text;
                    const std::string_view t = g.job ? std::string_view(g.job->text) : std::string_view();
                    for (const GlyphAt& at : glyphs_of(g)) {
                        const text::Row& row = g.rows[at.row];
                        const text::Glyph& glyph = row.glyphs[at.k];
                        // Every glyph of right-to-left rows, a sample of the others: the test stays quick.
                        if (!(glyph.advance_width > 1)) continue;
                        bool rtl_row = false;
                        for (std::size_t k = 0; k + 1 < row.glyphs.size(); ++k)
                            rtl_row |= row.glyphs[k].pos.x > row.glyphs[k + 1].pos.x;
                        const char32_t c = glyph.chr;
                        const bool hebrew = c >= 0x0590 && c <= 0x08FF;
                        // In a mixed row only letters and digits have a direction of their own.
                        if (!rtl_row && at.index % 7 != 0) continue;
                        if (rtl_row && !(hebrew || sys::is_alphabetic(c) || sys::is_numeric(c))) continue;
                        mixed += rtl_row;
                        const gfx::Pos2 pt = point_in(leaf, p.origin, at, hebrew && rtl_row ? 0.875f : 0.125f);
                        const auto want = layout::locate_offset(t, leaf.leaf->glyph_ranges, at.index);
                        if (!want) continue;  // a label of the layout's own, no document text
                        ASSERT_EQ(pageview::position_at_point(painted, pt.x, pt.y), want)
                            << "glyph U+" << std::hex << static_cast<std::uint32_t>(c) << std::dec << " index "
                            << at.index;
                        ++checked;
                    }
                }
            }
            EXPECT_GT(checked, 100u);
            if (cs.right_to_left) {
                EXPECT_GT(mixed, 0u);
            }
        }
    }
}

}  // namespace
