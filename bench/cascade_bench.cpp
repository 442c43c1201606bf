// The cascade: a generated page of 50 000 elements against a sheet of 2 000
// rules (the default sheet first), the engine against the slow reference
// cascade of the tests on the same tree and sheets. Goal: the subject at
// least 20 times faster. The cascade_page_parse pair gives the cascade's time
// beside the time to parse the same page.
//
// Its cost grows with the page alone: a page of nested elements under one
// descendant rule against the same page without it, and a page of one style
// element per paragraph against the same paragraphs under one style element.
// Goal: at most twice the time at every size.
#include "../builder/tests/dom/cascade_support.h"
#include "../builder/tests/dom/reference_cascade.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kElements[] = {
    "p", "div", "span", "a", "em", "strong", "b", "i", "ul", "ol", "li", "table", "tr", "td", "th", "h1", "h2",
    "h3", "h4", "pre", "code", "blockquote", "dl", "dt", "dd", "small", "big", "sub", "sup", "cite", "font",
    "center", "address", "tt", "u", "s", "kbd", "var", "abbr", "q"};
constexpr const char* kClasses[] = {"note", "nav", "content", "footer", "title", "warning", "menu", "col2", "intro",
                                    "lead", "quote", "small", "hl", "box", "side", "main", "left", "right", "top",
                                    "item", "odd", "even", "first", "last", "code", "ref", "meta", "tag", "date",
                                    "more"};
constexpr const char* kDeclarations[] = {
    "color: #336699", "color: red", "background-color: rgb(240, 240, 240)", "margin: 0 auto",
    "margin: 1em 2em 1em 0", "padding: 4px 8px", "font-family: Georgia, \"Times New Roman\", serif",
    "font: italic bold 12px/1.4 Verdana, sans-serif", "font-size: 1.2em", "font-weight: 700", "line-height: 1.5",
    "text-align: center", "text-decoration: underline", "border: 1px solid #ccc", "border-left: 3px dotted navy",
    "list-style: square inside", "width: 50%", "display: block", "white-space: pre", "vertical-align: middle",
    "text-indent: -2em", "font-size: 90%", "color: navy !important", "margin-left: 18pt"};

template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&list)[N]) {
    return list[rng() % N];
}

// Rules as sheets write them: mostly an element name, with a class, or under
// another element; some classes, ids and attribute tests alone.
std::string sheet_text() {
    std::mt19937 rng(26);
    std::string s;
    for (int rule = 0; rule < 2000; ++rule) {
        switch (rng() % 20) {
        case 0: case 1: s += "."; s += pick(rng, kClasses); break;
        case 2: s += "#"; s += pick(rng, kClasses); break;
        case 3: s += pick(rng, kElements); s += "[title]"; break;
        case 4: case 5: case 6: case 7:
            s += pick(rng, kElements);
            s += " ";
            s += pick(rng, kElements);
            break;
        case 8: s += pick(rng, kElements); s += " + "; s += pick(rng, kElements); break;
        case 9: case 10: case 11: s += pick(rng, kElements); s += "."; s += pick(rng, kClasses); break;
        default: s += pick(rng, kElements); break;
        }
        s += " {";
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < n; ++d) {
            s += " ";
            s += pick(rng, kDeclarations);
            s += ";";
        }
        s += " }\n";
    }
    return s;
}

std::string page_text() {
    std::mt19937 rng(50);
    std::string s;
    int open = 0;
    std::vector<std::string> stack;
    for (int element = 0; element < 50000; ++element) {
        const std::string name = pick(rng, kElements);
        s += "<" + name;
        if (rng() % 3 == 0) s += std::string(" class=") + pick(rng, kClasses);
        if (rng() % 10 == 0) s += std::string(" id=") + pick(rng, kClasses) + std::to_string(element);
        if (rng() % 20 == 0) s += " title=t";
        if (rng() % 25 == 0) s += " style=\"color: green; margin-left: 2em\"";
        if (rng() % 30 == 0) s += " align=center";
        s += ">text ";
        stack.push_back(name);
        ++open;
        // Close some: pages stay a few levels deep.
        while (!stack.empty() && (stack.size() > 8 || rng() % 2 == 0)) {
            s += "</" + stack.back() + ">";
            stack.pop_back();
        }
    }
    while (!stack.empty()) {
        s += "</" + stack.back() + ">";
        stack.pop_back();
    }
    return s;
}

struct Fixture {
    cascade_test::Sheets sheets{true, {sheet_text()}, {}};
    std::vector<std::uint8_t> bytes = cascade_test::bytes(page_text());
    dom::Dom dom;
    std::size_t elements = 0;

    Fixture() {
        dom = std::move(dom::parse_html_page(bytes)).value();
        for (const auto& n : dom.nodes) elements += n.element() != nullptr;
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_engine(benchmark::State& state) {
    const Fixture& f = fixture();
    css::engine::StyleEngine engine;
    cascade_test::load_sheets(engine, f.sheets);
    std::vector<dom::NodeStyle> styles(f.dom.nodes.size());
    for (auto _ : state) {
        engine.style_store.clear();
        std::fill(styles.begin(), styles.end(), dom::NodeStyle{});
        const auto done = dom::apply_styles(engine, styles, f.dom.nodes, dom::HEAD_BODY);
        if (!done) state.SkipWithError(done.error().describe().c_str());
        benchmark::DoNotOptimize(styles.data());
    }
    state.counters["elements"] = static_cast<double>(f.elements);
    state.counters["records"] = static_cast<double>(engine.style_store.records().size());
}

void BM_reference(benchmark::State& state) {
    const Fixture& f = fixture();
    css::engine::StyleEngine engine;
    cascade_test::load_sheets(engine, f.sheets);
    for (auto _ : state) {
        auto result = reference::Cascade(engine, f.dom.nodes).run(dom::HEAD_BODY);
        if (!result.failure.empty()) state.SkipWithError(result.failure.c_str());
        benchmark::DoNotOptimize(result.records.data());
    }
    state.counters["elements"] = static_cast<double>(f.elements);
}

// Parsing the same page: the reference above is a deliberately naive oracle whose ratio swings
// with the load, so the cascade's time is also given beside a parse of its page in the same run.
void BM_parse(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto parsed = dom::parse_html_page(f.bytes);
        if (!parsed) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed->nodes.data());
    }
    state.counters["elements"] = static_cast<double>(f.elements);
}

BENCHMARK(BM_reference)->Name("cascade/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine)->Name("cascade/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse)->Name("cascade_page_parse/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine)->Name("cascade_page_parse/subject")->Unit(benchmark::kMillisecond);

// A parsed page and its sheets, cascaded again at each iteration.
struct Page {
    dom::Dom dom;
    cascade_test::Sheets sheets;
};

void cascade_page(benchmark::State& state, const Page& page) {
    css::engine::StyleEngine engine;
    cascade_test::load_sheets(engine, page.sheets);
    std::vector<dom::NodeStyle> styles(page.dom.nodes.size());
    const auto run = [&] {
        engine.style_store.clear();
        std::fill(styles.begin(), styles.end(), dom::NodeStyle{});
        const auto done = dom::apply_styles(engine, styles, page.dom.nodes, dom::HEAD_BODY);
        if (!done) state.SkipWithError(done.error().describe().c_str());
        benchmark::DoNotOptimize(styles.data());
    };
    run();  // untimed: the sheets' indexes, and the memory later runs reuse
    for (auto _ : state) run();
    state.counters["nodes"] = static_cast<double>(page.dom.nodes.size());
}

const Page& parsed(std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Page>>& cache, std::int64_t size, bool subject,
                   const std::string& html, cascade_test::Sheets sheets) {
    auto& slot = cache[{size, subject}];
    if (!slot) {
        slot = std::make_unique<Page>();
        slot->dom = std::move(dom::parse_html_page(cascade_test::bytes(html))).value();
        slot->sheets = std::move(sheets);
    }
    return *slot;
}

// `depth` nested div elements, with or without a descendant rule that every one of them tries.
const Page& deep_page(std::int64_t depth, bool with_rule) {
    static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Page>> cache;
    std::string html;
    for (std::int64_t i = 0; i < depth; ++i) html += "<div>";
    html += "x";
    cascade_test::Sheets sheets;
    if (with_rule) sheets.style_elements = {"div.x div {color: red}"};
    return parsed(cache, depth, with_rule, html, std::move(sheets));
}

// `count` paragraphs, each after a style element of its own, or all after one.
const Page& styled_page(std::int64_t count, bool one_each) {
    static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Page>> cache;
    const std::string style = "p{color:red}";
    std::string html;
    cascade_test::Sheets sheets;
    for (std::int64_t i = 0; i < count; ++i) {
        if (one_each || i == 0) {
            html += "<style>" + style + "</style>";
            sheets.style_elements.push_back(style);
        }
        html += "<p>x";
    }
    return parsed(cache, count, one_each, html, std::move(sheets));
}

void BM_deep_subject(benchmark::State& state) { cascade_page(state, deep_page(state.range(0), true)); }
void BM_deep_baseline(benchmark::State& state) { cascade_page(state, deep_page(state.range(0), false)); }
void BM_styles_subject(benchmark::State& state) { cascade_page(state, styled_page(state.range(0), true)); }
void BM_styles_baseline(benchmark::State& state) { cascade_page(state, styled_page(state.range(0), false)); }

BENCHMARK(BM_deep_baseline)->Name("cascade_deep/baseline")->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deep_subject)->Name("cascade_deep/subject")->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_styles_baseline)->Name("cascade_styles/baseline")->Arg(1024)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_styles_subject)->Name("cascade_styles/subject")->Arg(1024)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace
