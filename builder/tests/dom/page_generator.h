// Random pages and sheets for the cascade oracle, the fuzz seeds and the
// benchmark: nested elements with classes, ids, presentational and style
// attributes; rules with combinators, conditions and !important.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace page_gen {

// One mt19937 per instance, so the same seed and the same order of calls give the same text.
// budget_ is shared by page, deep_page and element, and counts the elements still to be written.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // About `elements` elements, nested at most `depth` deep.
    std::string page(std::size_t elements, int depth) {
        std::string out;
        if (chance(4)) {
            out += "<body";
            out += pick({" text=#102030", " text=navy", " bgcolor=silver", ""});
            out += ">";
        }
        // Each element call spends one unit and writes one start tag. The loop therefore yields
        // exactly `elements` tags from the list, besides the optional body.
        budget_ = elements;
        while (budget_ > 0) element(out, depth);
        return out;
    }

    // A spine of `depth` nested elements with small subtrees beside it now and
    // then, so that the path from the root changes at every depth.
    std::string deep_page(std::size_t depth) {
        std::string out;
        std::vector<std::string> open;
        for (std::size_t d = 0; d < depth; ++d) {
            // One time in four, one to four elements up to two deep are written inside the spine
            // element opened at the previous depth, before the next one opens.
            if (chance(4)) {
                budget_ = 1 + below(4);
                while (budget_ > 0) element(out, 2);
            }
            const std::string name = pick({"div", "span", "em", "b", "blockquote", "font", "center"});
            out += '<';
            out += name;
            out += attributes();
            out += '>';
            if (chance(3)) out += "t ";
            open.push_back(name);
        }
        // Closing in reverse order of opening keeps the spine properly nested.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            out += "</";
            out += *it;
            out += '>';
        }
        return out;
    }

    std::string sheet(std::size_t rules) {
        std::string out;
        for (std::size_t i = 0; i < rules; ++i) {
            out += selector();
            // Each further selector in the group comes with chance one in three, so most rules
            // have one or two.
            while (chance(3)) {
                out += ", ";
                out += selector();
            }
            out += " {";
            // One to three declarations per rule.
            const int n = 1 + static_cast<int>(below(3));
            for (int d = 0; d < n; ++d) {
                out += ' ';
                out += declaration();
                out += ';';
            }
            out += " }\n";
        }
        // One sheet in five ends with a print media rule.
        if (chance(5)) out += "@media print { p { color: red } }\n";
        return out;
    }

    std::string declaration() {
        std::string d = pick({"color: red", "color: #123456", "color: blue", "background-color: yellow",
                              "background: #eee", "margin-left: 2em", "margin: 10px 5%", "padding: 1px 2px",
                              "font-size: 2em", "font-size: 12px", "font-size: larger", "font-size: x-small",
                              "font-size: 120%", "font-size: 1.5ex", "display: block", "display: inline",
                              "display: table-cell", "display: list-item", "display: none", "text-align: center",
                              "text-align: left", "list-style-type: decimal", "list-style: circle outside",
                              "font-family: serif, \"Times New\", monospace", "font-weight: bold", "font-weight: 700",
                              "white-space: pre", "border: 1px solid red", "border-left: thick dotted",
                              "text-decoration: underline", "font: italic 12px/2 serif", "line-height: 1.2",
                              "text-indent: 1em", "vertical-align: super", "text-transform: uppercase",
                              "width: 50%", "color: inherit", "font-size: inherit"});
        // One declaration in six is marked !important.
        if (chance(6)) d += " !important";
        return d;
    }

private:
    bool chance(std::uint32_t one_in) { return below(one_in) == 0; }
    // Uniform in 0 to n-1. n must be at least 1, since n - 1 would wrap for 0. For example,
    // chance(4) holds when below(4) draws 0, one time in four.
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
    std::string pick(std::initializer_list<const char*> options) {
        // Uniform choice among the options.
        return *(options.begin() + below(static_cast<std::uint32_t>(options.size())));
    }

    std::string attributes() {
        std::string a;
        // Zero to three attributes, drawn independently, so repeats such as two ids can occur.
        const int n = static_cast<int>(below(4));
        for (int i = 0; i < n; ++i) {
            a += " ";
            a += pick({"class=a", "class=b", "class=\"a B\"", "class=\"\"", "id=x", "id=y", "id=\"\"", "name=x",
                       "title", "title=t", "lang=en", "lang=en-US", "align=center", "align=right", "align=justify",
                       "bgcolor=red", "bgcolor=#00ff00", "border=2", "border=0", "border=x", "size=+1", "size=-2",
                       "size=3", "size=9", "color=green", "type=1", "type=a", "type=square", "width=10",
                       "width=50%", "height=5", "frame=hsides", "frame=void", "valign=top", "hspace=4",
                       "style=\"color: purple\"", "style=\"margin-left: 3em; font-weight: bold\"",
                       "style=\"font-family: cursive\"", "style=\"display: block !important\""});
        }
        return a;
    }

    void element(std::string& out, int depth) {
        if (budget_ == 0) return;
        --budget_;
        const std::string name = pick({"div", "p", "span", "em", "b", "ul", "ol", "li", "table", "tr", "td", "th",
                                       "font", "img", "hr", "h1", "a", "blockquote", "pre", "center", "col", "br"});
        out += '<';
        out += name;
        out += attributes();
        out += '>';
        // Void elements get no content and no end tag.
        if (name == "img" || name == "hr" || name == "br" || name == "col") return;
        if (chance(2)) out += pick({"text ", " ", "a b", "\n"});
        while (depth > 0 && budget_ > 0 && !chance(3)) element(out, depth - 1);
        out += "</";
        out += name;
        out += '>';
    }

    std::string simple() {
        std::string s = pick({"p", "div", "span", "em", "li", "td", "table", "a", "*", "", "UL", "font", "h1", "zz"});
        // A simple selector with no type name gets at least one condition, so it never comes out
        // empty.
        const int n = static_cast<int>(below(3)) + (s.empty() ? 1 : 0);
        for (int i = 0; i < n; ++i)
            s += pick({".a", ".b", "#x", "#y", "[title]", "[title=t]", "[class~=a]", "[lang|=en]", "[title=\"\"]",
                       ":hover", ":first-child", ":first-line", ".B"});
        return s;
    }

    std::string selector() {
        std::string s = simple();
        // Each further step is added with chance one half, joined by a descendant, sibling or
        // child combinator.
        while (chance(2)) {
            s += pick({" ", " + ", " > "});
            s += simple();
        }
        return s;
    }

    // Every draw advances rng_, so changing the order or number of calls changes all later output
    // for a seed.
    std::mt19937 rng_;
    std::size_t budget_ = 0;
};

}  // namespace page_gen
