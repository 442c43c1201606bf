// Excerpts of hand-made pages: where the text starts, what joins paragraphs, line breaks, tables
// and images, where gathering stops; white space collapsing; interface text measured on one row.
#include "layout/excerpts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kept_texts.h"

namespace {

namespace page = qr::read::page;

// Builds paragraphs whose runs sit at consecutive text offsets, one offset per character.
struct Elements {
    std::vector<page::Element> list;
    std::uint32_t at = 0;

    page::Element paragraph(const std::vector<page::Run>& runs) {
        page::Element el;
        el.text_start = at;
        for (page::Run r : runs) {
            if (auto* t = std::get_if<page::TextRun>(&r)) {
                t->start = at;
                for (const char c : t->text) at += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                t->end = at;
            } else {
                ++at;
            }
            el.runs.push_back(std::move(r));
        }
        el.text_end = at;
        return el;
    }
    Elements& add(const std::vector<page::Run>& runs) {
        list.push_back(paragraph(runs));
        return *this;
    }
    // A table of one caption paragraph and one paragraph per cell.
    Elements& table(const std::string& caption, const std::vector<std::string>& cells) {
        page::Element el;
        el.kind = page::ElementKind::Container;
        el.text_start = at;
        el.container = std::make_unique<page::Container>();
        if (!caption.empty()) el.container->caption.push_back(paragraph({text(caption)}));
        for (const std::string& c : cells) {
            el.container->cells.emplace_back();
            el.container->cells.back().push_back(paragraph({text(c)}));
        }
        el.text_end = at;
        list.push_back(std::move(el));
        return *this;
    }
    static page::Run text(std::string s) {
        page::TextRun t;
        t.text = testsupport::kept_texts().keep(std::move(s));
        return t;
    }
};

page::Run text(std::string s) { return Elements::text(std::move(s)); }
page::Run image() { return page::ImageRun{}; }
page::Run line_break() { return page::LineBreak{}; }

TEST(Excerpt, StartsAtTheOffsetAndJoinsWhatFollows) {
    Elements e;
    e.add({text("Première "), text("ligne"), line_break(), text("suite")});  // offsets 0..20
    e.add({text("Second paragraph")});
    e.add({image(), image()});
    e.table("Légende", {"A1", "B1"});
    e.add({text("After the table")});

    struct Case {
        const char* name;
        std::uint32_t start;
        const char* want;
    };
    const Case cases[] = {
        {"from the start", 0, "Première ligne suite Second paragraph Légende A1 B1 After the table"},
        // "Première " is 9 characters but 10 bytes: the offset counts characters.
        {"inside a run, counted in characters", 3, "mière ligne suite Second paragraph Légende A1 B1 After the table"},
        {"at the start of the second run", 9, "ligne suite Second paragraph Légende A1 B1 After the table"},
        {"on the line break", 14, "suite Second paragraph Légende A1 B1 After the table"},
        {"past the first paragraph", 20, "Second paragraph Légende A1 B1 After the table"},
        {"on the images", 36, "Légende A1 B1 After the table"},
        {"inside the table: its earlier cells are skipped", 47, "B1 After the table"},
        {"past everything", 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout::excerpt(e.list, c.start), c.want);
    }
}

TEST(Excerpt, GathersRawTextWithSpacesForBreaksAndParagraphs) {
    Elements e;
    e.add({text("a  b"), line_break(), image(), text("c")});
    e.add({text(" d")});
    std::string gathered = "x";
    layout::collect_text(e.list, 0, gathered);
    EXPECT_EQ(gathered, "xa  b c  d ");
}

TEST(Excerpt, StopsVisitingOncePastTheLimitButKeepsWholeRuns) {
    const std::string long_run(300, 'a');
    Elements e;
    e.add({text(long_run), text(std::string(100, 'b'))});  // 401 bytes with its space: past the limit
    e.add({text("never")});
    e.table("", {"nor", "this"});
    std::string gathered;
    layout::collect_text(e.list, 0, gathered);
    EXPECT_EQ(gathered, long_run + std::string(100, 'b') + " ");

    // Under the limit after the first paragraph: the next one is appended whole, the third is not visited.
    Elements f;
    f.add({text(std::string(380, 'a'))});  // 381 bytes with its space
    f.add({text(std::string(50, 'b'))});
    f.add({text("never")});
    gathered.clear();
    layout::collect_text(f.list, 0, gathered);
    EXPECT_EQ(gathered.size(), 381u + 51u);

    // The limit holds inside a table's cells too.
    Elements g;
    g.table("", {std::string(400, 'c'), "never"});
    g.add({text("nor this")});
    EXPECT_EQ(layout::excerpt(g.list, 0), std::string(400, 'c'));
}

TEST(Excerpt, ImagesOnlyGiveNothing) {
    Elements e;
    e.add({image(), line_break(), image()});
    e.table("", {});
    EXPECT_EQ(layout::excerpt(e.list, 0), "");
}

TEST(CollapseSpaces, RunsOfWhiteSpaceBecomeOneSpace) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"  a \t b\n", "a b"},
        {" \t\r\n ", ""},
        {"", ""},
        {"word", "word"},
        // No-break, ideographic, line separator and next-line spaces are white space; a zero-width space is not.
        {"a\u00A0\u3000b\u2028c\u0085d\u200Be", "a b c d\u200Be"},
        // Bytes that are not UTF-8 stay as they are.
        {"\xFF  \xC3", "\xFF \xC3"},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::collapse_spaces(c.in), c.want) << c.in;
}

TEST(MeasureText, OneRowElidesInsideAWord) {
    const text::TextContext ctx = text::TextContext::headless();
    const std::string word = "Anticonstitutionnellement";
    const auto whole = layout::measure_text(ctx, word, 14, gfx::Color32::BLACK, INFINITY, 1);
    ASSERT_EQ(whole->rows.size(), 1u);
    EXPECT_FALSE(whole->elided);

    const float wrap = whole->size().x / 2;
    const auto one = layout::measure_text(ctx, word + " " + word, 14, gfx::Color32::BLACK, wrap, 1);
    ASSERT_EQ(one->rows.size(), 1u);
    EXPECT_TRUE(one->elided);
    const auto& glyphs = one->rows[0].glyphs;
    ASSERT_GE(glyphs.size(), 2u);
    ASSERT_LT(glyphs.size(), word.size());
    EXPECT_EQ(glyphs.back().chr, U'…');
    EXPECT_EQ(glyphs[glyphs.size() - 2].chr, char32_t(word[glyphs.size() - 2])) << "cut inside the first word";
    EXPECT_LE(one->size().x, wrap + 1);

    // More rows wrap at word boundaries; a zero or NaN width reads as 1.
    const auto two = layout::measure_text(ctx, "un deux trois quatre", 14, gfx::Color32::BLACK, 60, 2);
    EXPECT_EQ(two->rows.size(), 2u);
    EXPECT_EQ(two->job->wrap.max_width, 60);
    EXPECT_FALSE(two->job->wrap.break_anywhere);
    for (const float w : {0.0f, -5.0f, NAN}) {
        EXPECT_EQ(layout::measure_text(ctx, "ab", 14, gfx::Color32::BLACK, w, 3)->job->wrap.max_width, 1.0f);
    }
}

}  // namespace
