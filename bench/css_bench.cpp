// Style sheets: a generated 5 MB sheet parsed into a style engine (parser,
// rule collection and property values) against the tokenizer alone on the same
// bytes. Goal: the subject within 3 times the tokenizer's time.
#include "css/engine.h"
#include "css/lex.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Rulesets as pages write them: element, class, id and descendant selectors;
// colours, lengths, fonts, backgrounds, borders and lists; comments and
// @media blocks.
const std::vector<std::uint8_t>& sheet() {
    // Generated once with seed 25, so every run parses the same 5 MB of bytes.
    static const std::vector<std::uint8_t> bytes = [] {
        std::mt19937 rng(25);
        // Chooses an entry by taking the generator's value modulo the list's size.
        auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
        const char* elements[] = {"p", "div", "span", "a", "h1", "h2", "li", "ul", "td", "table", "em", "pre"};
        const char* classes[] = {"note", "nav", "content", "footer", "title", "warning", "menu-item", "col2"};
        const char* declarations[] = {
            "color: #336699",
            "color: red",
            "background-color: rgb(240, 240, 240)",
            "margin: 0 auto",
            "margin: 1em 2em 1em 0",
            "padding: 4px 8px",
            "font-family: Georgia, \"Times New Roman\", serif",
            "font: italic bold 12px/1.4 Verdana, sans-serif",
            "font-size: 1.2em",
            "font-weight: 700",
            "line-height: 1.5",
            "text-align: center",
            "text-decoration: underline overline",
            "border: 1px solid #ccc",
            "border-left: 3px dotted navy",
            "background: #fff url(images/bg.png) no-repeat right top",
            "list-style: square inside",
            "width: 50%",
            "display: block",
            "white-space: pre",
            "vertical-align: middle",
            "text-indent: -2em",
            "content: \"\\201C\" counter(item) \". \"",
            "text-shadow: 1px 1px 2px gray",
        };
        std::string s;
        // The loop stops only after the size reaches 5 MiB, so the last ruleset can run a little
        // past it; the extra reserve covers that.
        s.reserve(5 * 1024 * 1024 + 4096);
        while (s.size() < 5 * 1024 * 1024) {
            // About one ruleset in 20 is preceded by a comment.
            if (rng() % 20 == 0) s += "/* section " + std::to_string(rng() % 1000) + " */\n";
            // About one ruleset in 25 goes inside an @media block, which is closed after the
            // rule's own brace.
            const bool media = rng() % 25 == 0;
            if (media) s += rng() % 2 ? "@media print {\n" : "@media screen, print {\n";
            const int selectors = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < selectors; ++i) {
                if (i) s += ", ";
                // Each selector takes one of four shapes with equal chance: element, element with
                // class, descendant pair, or id child with :hover.
                switch (rng() % 4) {
                case 0: s += pick(elements); break;
                case 1: s += std::string(pick(elements)) + "." + pick(classes); break;
                case 2: s += std::string(pick(elements)) + " " + pick(elements); break;
                default: s += std::string("#") + pick(classes) + " > " + pick(elements) + ":hover"; break;
                }
            }
            s += " {\n";
            const int count = 1 + static_cast<int>(rng() % 6);
            // From 1 to 6 declarations, and about one in ten is marked !important.
            for (int i = 0; i < count; ++i) s += std::string("  ") + pick(declarations) + (rng() % 10 ? ";\n" : " !important;\n");
            s += "}\n";
            if (media) s += "}\n";
        }
        // Copied into bytes because both the lexer and parse_sheet read a byte vector.
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }();
    return bytes;
}

void BM_tokenizer(benchmark::State& state) {
    const auto& src = sheet();
    for (auto _ : state) {
        // A fresh lexer each time, pulling tokens until next_token reports none left, so only
        // tokenizing is timed.
        css::lex::CssLexer lexer(src);
        std::size_t tokens = 0;
        while (css::lex::next_token(lexer)) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_engine(benchmark::State& state) {
    const auto& src = sheet();
    std::size_t rules = 0;
    for (auto _ : state) {
        // A new engine per iteration, so rules never pile up across runs; its construction and the
        // sheet registration are timed along with parsing.
        css::engine::StyleEngine engine;
        css::lex::parse_sheet(engine, css::engine::add_sheet(engine, "bench.css", false), src);
        // Only the last iteration's rule count is reported, as the rules counter.
        rules = engine.style_rules.size();
        benchmark::DoNotOptimize(rules);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["rules"] = static_cast<double>(rules);
}

// Registered under the same group name, so the report can pair the baseline with the subject.
BENCHMARK(BM_tokenizer)->Name("css/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine)->Name("css/subject")->Unit(benchmark::kMillisecond);

}  // namespace
