// Tree building on crafted pages whose shape makes the builder look far up the
// tree at every tag (a deep chain of open inline elements, then many closes,
// blocks or cells), against an ordinary page of the same size measured in the same
// run. Goal: crafted pages cost no more per byte than a few times an ordinary one,
// and the time grows with the page, not with its square (compare the sizes).
#include "html_parse_loop.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

std::string repeat(std::string_view piece, std::int64_t n) {
    std::string s;
    s.reserve(piece.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) s += piece;
    return s;
}

// n open <b>, then n closes of an element that is not open.
std::string b_then_i_ends(std::int64_t n) { return repeat("<b>", n) + repeat("</i>", n); }
std::string b_then_p_ends(std::int64_t n) { return repeat("<b>", n) + repeat("</p>", n); }
// n open <b>, then n paragraphs: each closes the one before.
std::string b_then_p_starts(std::int64_t n) { return repeat("<b>", n) + repeat("<p>", n); }
// An unclosed font in every paragraph: the tree deepens by one level a paragraph.
std::string unclosed_fonts(std::int64_t n) { return repeat("<font color=red>x<p>", n); }
// n open <b> above n open <i>, then n mis-nested ends of <b>.
std::string misnested_ends(std::int64_t n) { return repeat("<b>", n) + repeat("<i>", n) + repeat("</b>", n); }
// A table opened deep inside inline elements that are closed before its cells.
std::string cells_below_closed_chain(std::int64_t n) {
    return repeat("<b>", n) + "<table>" + repeat("</b>", n) + repeat("<td>x</td>", n);
}

// An ordinary page of at least `bytes` bytes: paragraphs of text with inline
// elements, lists and small tables.
std::string ordinary_page(std::size_t bytes) {
    std::string page;
    page.reserve(bytes + 256);
    for (int i = 0; page.size() < bytes; ++i) {
        page += "<p>Some text with <b>bold</b> and <i>italic " + std::to_string(i) + "</i> words.</p>\n";
        if (i % 8 == 0) page += "<ul><li>one<li>two</ul><table><tr><td>a<td>b</table>\n";
    }
    return page;
}

template <std::string (*Make)(std::int64_t)>
void BM_Crafted(benchmark::State& state) {
    html_parse_loop(state, Make(state.range(0)));
}

template <std::string (*Make)(std::int64_t)>
void BM_Ordinary(benchmark::State& state) {
    html_parse_loop(state, ordinary_page(Make(state.range(0)).size()));
}

#define QR_WALK_BENCH(group, make)                                                                    \
    BENCHMARK(BM_Crafted<make>)->Name(group "/subject")->Arg(10000)->Arg(30000)->Arg(300000)->Unit(     \
        benchmark::kMillisecond);                                                                     \
    BENCHMARK(BM_Ordinary<make>)->Name(group "/baseline")->Arg(10000)->Arg(30000)->Arg(300000)->Unit( \
        benchmark::kMillisecond)

QR_WALK_BENCH("html_walk_inline_end", b_then_i_ends);
QR_WALK_BENCH("html_walk_block_end", b_then_p_ends);
QR_WALK_BENCH("html_walk_block_start", b_then_p_starts);
QR_WALK_BENCH("html_walk_unclosed_font", unclosed_fonts);
QR_WALK_BENCH("html_walk_misnested_end", misnested_ends);
QR_WALK_BENCH("html_walk_cells", cells_below_closed_chain);

}  // namespace
