// Placing tables in a page's flat paragraph list: captions and cells take their
// paragraphs, nested tables land in their parent's cells, and tables that do not
// fit fall back to plain paragraphs with one anomaly each.
#include "read/page.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <sstream>

namespace page = qr::read::page;
namespace cells = qr::read::cells;

namespace {

// A table [start, end) with a caption [start + 1, first cell) when `caption`,
// and cells starting at `cell_starts` (the last ending one unit before the end).
page::PlacedTable table(std::uint32_t start, std::uint32_t end, bool caption, std::vector<std::uint32_t> cell_starts,
                        std::optional<std::uint32_t> last_end = std::nullopt) {
    // The table's first paragraph is its opening mark at start, and its closing mark is [end - 1,
    // end).
    page::PlacedTable t;
    t.first = start;
    t.layout.start = start;
    t.layout.end = end;
    t.layout.has_caption = caption;
    t.layout.caption_start = start + 1;
    // With no cells, the caption runs up to the closing mark.
    t.layout.caption_end = cell_starts.empty() ? end - 1 : cell_starts.front();
    for (std::size_t i = 0; i < cell_starts.size(); ++i) {
        cells::Cell c;
        c.start = cell_starts[i];
        // Each cell ends where the next begins. For table(2, 12, true, {5, 8}) the caption is [3,
        // 5), the cells are [5, 8) and [8, 11), and the marks are [2, 3) and [11, 12).
        c.end = i + 1 < cell_starts.size() ? cell_starts[i + 1] : last_end.value_or(end - 1);
        t.layout.cells.push_back(c);
    }
    return t;
}

// Consecutive breaks become paragraphs: {0, 2, 3} gives [0, 2) and [2, 3), and no paragraph is
// taken yet.
page::FlatElements flat_of(const std::vector<std::uint32_t>& breaks) {
    page::FlatElements f;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        page::Element el;
        el.text_start = breaks[i];
        el.text_end = breaks[i + 1];
        f.starts.push_back(breaks[i]);
        f.elements.push_back(std::move(el));
    }
    f.taken.assign(f.elements.size(), false);
    return f;
}

// "s-e" per paragraph, "T[...]" per table with "cap:" and its cells split by "|".
void show(std::ostream& out, const std::vector<page::Element>& list) {
    bool first = true;
    for (const auto& el : list) {
        if (!first) out << " ";
        first = false;
        // Containers recurse, so a nested table prints inside its parent's cell brackets.
        if (!el.is_container()) {
            out << el.text_start << "-" << el.text_end;
            continue;
        }
        const auto& c = *el.container;
        out << "T[";
        if (c.table.has_caption) {
            out << "cap:";
            show(out, c.caption);
            out << "|";
        }
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            if (i) out << "|";
            show(out, c.cells[i]);
        }
        out << "]";
    }
}

std::string shown(const std::vector<page::Element>& list) {
    std::ostringstream out;
    show(out, list);
    return out.str();
}

TEST(PlaceTables, CasesOfFitAndFallback) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> breaks;
        page::TableDepths depths;
        std::string want;
        std::vector<std::string> anomalies;
    };
    // In the fallback cases the whole table, marks included, comes back as plain paragraphs. When
    // a parent falls back, its nested table also stays plain, and only one anomaly is raised.
    const Case cases[] = {
        {"caption before two cells; marks dropped",
         {0, 2, 3, 5, 8, 11, 12, 15},
         {{table(2, 12, true, {5, 8})}},
         "0-2 T[cap:3-5|5-8|8-11] 12-15",
         {}},
        {"a paragraph in the table but in no cell",
         {0, 2, 3, 5, 8, 10, 11, 12},
         {{table(2, 12, false, {3, 5}, 10)}},  // cells end at 10: [10, 11) lies outside them
         "0-2 2-3 3-5 5-8 8-10 10-11 11-12",
         {"damaged file: table text outside its cells"}},
        {"nested table in the second cell",
         {0, 1, 4, 5, 6, 8, 9, 10, 11},
         {{table(0, 11, false, {1, 4})}, {table(4, 9, false, {5, 6})}},
         "T[1-4|T[5-6|6-8] 9-10]",
         {}},
        {"nested table whose parent was dropped stays plain",
         {0, 1, 4, 5, 6, 8, 9, 10, 11, 12},
         {{table(0, 11, false, {1, 4}, 9)}, {table(4, 9, false, {5, 6})}},
         "0-1 1-4 4-5 5-6 6-8 8-9 9-10 10-11 11-12",
         {"damaged file: table text outside its cells"}},
        {"two tables of one depth with a paragraph between",
         {0, 1, 3, 4, 6, 7, 9, 10},
         {{table(0, 4, false, {1}), table(6, 10, false, {7})}},
         "T[1-3] 4-6 T[7-9]",
         {}},
        {"a table reaching past its container",
         {0, 1, 3, 4},
         {{table(0, 6, false, {1})}},
         "0-1 1-3 3-4",
         {"damaged file: table overlapping its container"}},
        {"a second table over the first one's text is not placed",
         {0, 1, 3, 4, 5},
         {{table(0, 4, false, {1}), table(0, 4, false, {1})}},
         "T[1-3] 4-5",
         {"damaged file: table overlapping its container"}},
        {"an empty caption and an empty cell",
         {0, 1, 3, 4},
         {{table(0, 4, true, {1, 1})}},
         "T[cap:||1-3]",
         {}},
    };
    for (const auto& c : cases) {
        auto flat = flat_of(c.breaks);
        auto depths = c.depths;
        std::vector<qr::read::FormatError> anomalies;
        const std::uint32_t end = c.breaks.back();
        // The last break is passed as the end of the text being placed.
        const auto out = page::place_tables(flat, depths, 0, 0, end, anomalies);
        EXPECT_EQ(shown(out), c.want) << c.name;
        std::vector<std::string> got;
        // Anomalies are compared by their formatted message, in order.
        for (const auto& a : anomalies) got.push_back(a.fmt());
        EXPECT_EQ(got, c.anomalies) << c.name;
    }
}

// Random nested layouts: placed and then flattened again, the paragraphs are the
// flat list less the tables' mark paragraphs, in order, each once.
TEST(PlaceTables, FlattenedPlacementGivesTheParagraphsBack) {
    // The fixed seed makes each failing round reproducible.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint32_t> breaks = {0};
        // Tables nest at most four deep, because a table is only made while depth < depths.size().
        page::TableDepths depths(4);
        std::vector<std::uint32_t> marks;
        std::uint32_t at = 0;
        // Builds the content of [at, ...) at a depth and returns its end.
        std::function<void(std::size_t)> content = [&](std::size_t depth) {
            // Each level holds one to three items; a table's caption and each of its cells are
            // levels one deeper.
            const int items = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < items; ++i) {
                // One item in three becomes a table when depth allows; the others become a plain
                // paragraph of 1 to 4 units.
                if (depth < depths.size() && rng() % 3 == 0) {
                    const std::uint32_t start = at;
                    marks.push_back(start);
                    // The opening mark is a one-unit paragraph.
                    breaks.push_back(++at);  // opening mark
                    const bool caption = rng() % 2;
                    if (caption) content(depth + 1);
                    std::vector<std::uint32_t> starts;
                    const int n = 1 + static_cast<int>(rng() % 3);
                    for (int k = 0; k < n; ++k) {
                        // A cell starts at the current position and takes whatever content
                        // follows.
                        starts.push_back(at);
                        content(depth + 1);
                    }
                    marks.push_back(at);
                    breaks.push_back(++at);  // closing mark
                    auto t = table(start, at, caption, starts);
                    if (!caption) t.layout.caption_end = starts.front();
                    // A nested table is pushed to its deeper list before its parent is pushed
                    // here, and siblings keep their text order.
                    depths[depth].push_back(std::move(t));
                } else {
                    at += 1 + rng() % 4;
                    breaks.push_back(at);
                }
            }
        };
        content(0);
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        auto flat = flat_of(breaks);
        std::vector<qr::read::FormatError> anomalies;
        const auto out = page::place_tables(flat, depths, 0, 0, at, anomalies);
        // A layout built this way is well formed, so placing it must raise no anomaly.
        EXPECT_TRUE(anomalies.empty()) << round;

        std::vector<std::uint32_t> got;
        // Collects paragraph starts depth first: a table's caption, then its cells in order.
        std::function<void(const std::vector<page::Element>&)> walk = [&](const std::vector<page::Element>& list) {
            for (const auto& el : list) {
                if (!el.is_container()) {
                    got.push_back(el.text_start);
                    continue;
                }
                walk(el.container->caption);
                for (const auto& c : el.container->cells) walk(c);
            }
        };
        walk(out);
        std::vector<std::uint32_t> want;
        // The last break only closes the final paragraph, and the mark paragraphs must vanish from
        // the placed output.
        for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
            if (std::find(marks.begin(), marks.end(), breaks[i]) == marks.end()) want.push_back(breaks[i]);
        }
        // Stops at the first bad round and prints its placed layout.
        ASSERT_EQ(got, want) << "round " << round << ": " << shown(out);
    }
}

}  // namespace
