// The cascade: a generated page of 50 000 elements against a sheet of 2 000
// rules (the default sheet first), the engine against the slow reference
// cascade of the tests on the same tree and sheets. Goal: the subject at
// least 20 times faster.
#include "../builder/tests/dom/cascade_support.h"
#include "../builder/tests/dom/reference_cascade.h"

#include <benchmark/benchmark.h>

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
    dom::Dom dom;
    std::size_t elements = 0;

    Fixture() {
        const auto bytes = cascade_test::bytes(page_text());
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

BENCHMARK(BM_reference)->Name("cascade/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine)->Name("cascade/subject")->Unit(benchmark::kMillisecond);

}  // namespace
