#include "dom/cascade.h"

#include "css/lex.h"
#include "css/match.h"
#include "dom/match.h"

#include <stdexcept>

namespace dom {

namespace {

using css::engine::StyleEngine;
using css::values::ComputedStyle;
using css::values::get_u32;
using css::values::put_u32;
namespace vkind = css::values::kind;
namespace rules = css::rules;

constexpr std::string_view kLabel = "css cascade";

// Slots the presentational attributes write.
constexpr std::uint32_t kMarginTop = 1, kMarginRight = 2, kMarginBottom = 3, kMarginLeft = 4;
constexpr std::uint32_t kBorderWidth = 9, kBorderStyle = 17;  // first of four sides: top, right, bottom, left
constexpr std::uint32_t kDisplay = 21, kWidth = 32, kHeight = 35, kVerticalAlign = 39, kListStyleType = 48;
constexpr std::uint32_t kColor = 51, kBackgroundColor = 52, kFontSize = 62, kTextAlign = 65;

constexpr std::uint32_t kPresentationalWeight = 1;
constexpr std::uint32_t kListTypeWeight = 0x3FFFFFFFu;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool one_of(ElementKind k, std::initializer_list<ElementKind> kinds) {
    for (const ElementKind x : kinds)
        if (x == k) return true;
    return false;
}

bool heading(ElementKind k) { return k >= kind::h1 && k <= kind::h6; }

std::uint32_t display_code(const ComputedStyle& r) {
    return r.kinds[kDisplay] == vkind::Display ? get_u32(&r.payload[css::values::SLOTS[kDisplay].offset]) : 0;
}

std::array<std::uint8_t, 24> number(std::uint32_t type, std::uint32_t unit, std::uint32_t n) {
    return css::values::number_bytes(css::values::Number{type, unit, 0, n, 0, 0});
}
std::array<std::uint8_t, 24> px(std::uint32_t n) { return number(6, 5, n); }
std::array<std::uint8_t, 24> percent(std::uint32_t n) { return number(3, 2, n); }

std::array<std::uint8_t, 4> code(std::uint32_t c) {
    std::array<std::uint8_t, 4> b{};
    put_u32(b.data(), c);
    return b;
}

std::array<std::uint8_t, 3> rgb(std::uint32_t c) {
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)};
}

// The frame sides of a table border: bit 0 top, 1 right, 2 bottom, 3 left.
std::uint32_t frame_sides(std::optional<std::uint32_t> frame) {
    using css::lex::attribute_keyword;
    if (!frame) return 0xF;
    switch (*frame) {
    case attribute_keyword("above"): return 0x1;
    case attribute_keyword("below"): return 0x4;
    case attribute_keyword("hsides"): return 0x5;
    case attribute_keyword("lhs"): return 0x8;
    case attribute_keyword("rhs"): return 0x2;
    case attribute_keyword("vsides"): return 0xA;
    case attribute_keyword("void"): return 0;
    default: return 0xF;  // border, box
    }
}

bool frame_word(std::uint32_t k) {
    using css::lex::attribute_keyword;
    switch (k) {
    case attribute_keyword("above"):
    case attribute_keyword("below"):
    case attribute_keyword("border"):
    case attribute_keyword("box"):
    case attribute_keyword("hsides"):
    case attribute_keyword("lhs"):
    case attribute_keyword("rhs"):
    case attribute_keyword("void"):
    case attribute_keyword("vsides"): return true;
    default: return false;
    }
}

// The font-size of a font or basefont size: "+n" and "-n" as percentages,
// a plain n as a keyword; none for any other word.
std::optional<std::pair<std::uint32_t, std::uint32_t>> font_size(std::string_view value) {
    std::string_view word = css::lex::first_word(value);
    char sign = 0;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        sign = word[0];
        word.remove_prefix(1);
    }
    if (word.empty()) return std::nullopt;
    for (const char c : word)
        if (c < '0' || c > '9') return std::nullopt;
    const std::uint32_t n = css::lex::parse_decimal(bytes_of(word)).value;
    static constexpr std::uint32_t kLarger[] = {100, 120, 144, 173, 207, 249, 299};
    static constexpr std::uint32_t kSmaller[] = {100, 83, 69, 58, 48, 40, 33};
    const std::uint32_t step = std::min(n, 6u);
    if (sign == '+') return std::pair{vkind::Number, kLarger[step]};
    if (sign == '-') return std::pair{vkind::Number, kSmaller[step]};
    return std::pair{vkind::FontSize, n <= 1 ? 11u : n >= 7 ? 17u : 10 + n};
}

// A list type: one of five characters, or disc, circle, square.
Result<std::uint32_t> list_type(std::string_view value) {
    const std::string_view word = css::lex::first_word(value);
    if (word.size() == 1) {
        switch (word[0]) {
        case '1': return 4u;
        case 'A': return 11u;
        case 'I': return 7u;
        case 'a': return 9u;
        case 'i': return 6u;
        default: break;
        }
    }
    using css::lex::attribute_keyword;
    const auto k = css::lex::squeeze_token(word);
    if (!k) return HtmlError::refusal(kLabel, "an unknown list type word is not handled");
    switch (*k) {
    case attribute_keyword("disc"): return 1u;
    case attribute_keyword("circle"): return 2u;
    case attribute_keyword("square"): return 3u;
    default: return HtmlError::refusal(kLabel, "a list type word other than circle, disc or square is not handled");
    }
}

// One cascade call: the engine's current record and weights are the
// element's, rebuilt for each element.
class Cascade {
public:
    Cascade(StyleEngine& e, std::span<NodeStyle> styles, std::span<const DomNode> nodes)
        : e_(e), d_(e.declared), styles_(styles), nodes_(nodes), presence_(e.attribute_names.size(), 0) {}

    Outcome element(std::uint32_t node);

private:
    Outcome match(std::uint32_t node, const Element& el);
    bool prefilter(std::uint32_t node, const rules::StyleRule& rule);
    Outcome inherit(std::uint32_t node);
    Outcome attributes(std::uint32_t node, const Element& el);
    Outcome attribute(const Element& el, const DomAttribute& a);
    void table_border();
    void style_attribute(const std::string& value);

    // A presentational value: written over inherited values and weight-1 rules only.
    template <std::size_t N>
    void present(std::uint32_t slot, std::uint32_t k, const std::array<std::uint8_t, N>& payload) {
        if (d_.weights[slot] >= 2) return;
        d_.record.write(css::values::SLOTS[slot].offset, payload);
        d_.record.kinds[slot] = k;
        d_.weights[slot] = kPresentationalWeight;
    }

    StyleEngine& e_;
    css::props::DeclaredValues& d_;
    std::span<NodeStyle> styles_;
    std::span<const DomNode> nodes_;
    std::optional<std::uint32_t> body_text_;
    // Per element: whether it has an attribute of each attribute-name index
    // (0 not looked up, 1 absent, 2 present).
    std::vector<std::uint8_t> presence_;
    std::vector<std::uint32_t> presence_touched_;
    // The table border of the element being computed.
    bool table_border_ = false;
    std::uint32_t border_width_ = 0;
    std::optional<std::uint32_t> frame_;
    bool style_seen_ = false;
};

bool Cascade::prefilter(std::uint32_t node, const rules::StyleRule& rule) {
    const rules::SimpleSelector& subject = e_.simple_selectors[rule.last];
    if (subject.condition_count == 0 || subject.first_condition >= e_.conditions.size()) return true;
    const rules::SelectorCondition& c = e_.conditions[subject.first_condition];
    switch (c.type) {
    case rules::condition::PseudoElement: return false;
    case rules::condition::PseudoClass: return c.code == 1;
    case rules::condition::Attribute: {
        if (c.attribute >= presence_.size()) return true;
        std::uint8_t& known = presence_[c.attribute];
        if (known == 0) {
            known = Dom::find_attribute(nodes_, node, e_.attribute_names.name(c.attribute)) ? 2 : 1;
            presence_touched_.push_back(c.attribute);
        }
        return known == 2;
    }
    default: return true;
    }
}

Outcome Cascade::match(std::uint32_t node, const Element& el) {
    const std::uint32_t name = e_.name_id(el.kind);
    auto chain = [&](std::int32_t rule) -> Outcome {
        for (; rule >= 0; rule = e_.style_rules[static_cast<std::uint32_t>(rule)].next) {
            const auto index = static_cast<std::uint32_t>(rule);
            if (!prefilter(node, e_.style_rules[index])) continue;
            const std::uint32_t r = rules::match_rules(e_, index, nodes_, node);
            if (r == STATUS_EMPTY_INCLUDES)
                return HtmlError::refusal(kLabel, "the includes test met an empty value it does not handle");
            if (r & 0x80000000u) return HtmlError::status(r);
        }
        return std::nullopt;
    };
    for (std::int32_t s = e_.chain_head; s >= 0; s = e_.sheets[static_cast<std::uint32_t>(s)].link) {
        const auto& sheet = e_.sheets[static_cast<std::uint32_t>(s)];
        if (!(sheet.flags & css::engine::sheet_flag::Parsed)) continue;
        if (name != rules::kNoElementName)
            if (const auto head = e_.bucket_head(sheet, name))
                if (auto failed = chain(*head)) return failed;
        if (auto failed = chain(sheet.range.universal)) return failed;
    }
    for (const std::uint32_t a : presence_touched_) presence_[a] = 0;
    presence_touched_.clear();
    return std::nullopt;
}

Outcome Cascade::inherit(std::uint32_t node) {
    const std::uint32_t parent = nodes_[node].parent;
    if (parent == NONE || !styles_[parent].present) return std::nullopt;
    const auto* stored = e_.style_store.find(styles_[parent].handle);
    if (!stored) return HtmlError::status(STATUS_BAD_STYLE_HANDLE);
    const ComputedStyle& from = stored->style;
    ComputedStyle& to = d_.record;
    const auto copy = [&](std::uint32_t slot) {
        const auto& s = css::values::SLOTS[slot];
        to.kinds[slot] = from.kinds[slot];
        to.write(s.offset, from.region(slot));
    };
    using css::values::Inheritance;
    for (std::uint32_t slot = 1; slot < css::values::kSlotCount; ++slot) {
        const Inheritance how = css::values::SLOTS[slot].inherited;
        if (how == Inheritance::No || d_.weights[slot] != 0) continue;
        switch (how) {
        case Inheritance::RelativeSizesAsPercent: {
            const std::uint32_t k = from.kinds[slot];
            const std::uint32_t v = get_u32(from.region(slot).data());
            if ((k == vkind::Number && (v == 3 || v == 4)) || (k == vkind::FontSize && (v == 18 || v == 19))) {
                to.kinds[slot] = vkind::Number;
                to.write(css::values::SLOTS[slot].offset, percent(100));
            } else {
                copy(slot);
            }
            break;
        }
        case Inheritance::InlineInInline:
            if (display_code(to) == 1 && display_code(from) == 1) copy(slot);
            break;
        case Inheritance::NotIntoTableParts: {
            const std::uint32_t display = display_code(to);
            if (display < 9 || display > 16) copy(slot);
            break;
        }
        default: copy(slot); break;
        }
    }
    return std::nullopt;
}

void Cascade::style_attribute(const std::string& value) {
    e_.media_ignored = false;
    d_.style_attribute_mode = true;
    css::lex::CssLexer lexer(bytes_of(value), &e_);
    css::lex::parse_declaration(lexer);  // what it cannot read is left out, as in a sheet
    d_.style_attribute_mode = false;
}

Outcome Cascade::attribute(const Element& el, const DomAttribute& a) {
    const ElementKind k = el.kind;
    switch (a.id) {
    case attr::align:
        if (one_of(k, {kind::col, kind::colgroup, kind::div, kind::hr, kind::img, kind::p, kind::table, kind::tbody,
                       kind::td, kind::tfoot, kind::th, kind::thead, kind::tr}) ||
            heading(k)) {
            using css::lex::attribute_keyword;
            std::uint32_t c = 0;
            switch (css::lex::squeeze_token(a.value).value_or(0)) {
            case attribute_keyword("left"): c = 1; break;
            case attribute_keyword("right"): c = 2; break;
            case attribute_keyword("center"): c = 3; break;
            case attribute_keyword("justify"): c = k == kind::hr ? 0 : 4; break;
            default: break;
            }
            if (c) present(kTextAlign, vkind::TextAlign, code(c));
        }
        break;
    case attr::bgcolor:
        if (one_of(k, {kind::body, kind::table, kind::td, kind::th, kind::tr}))
            if (const auto c = css::lex::parse_html_color(a.value)) present(kBackgroundColor, vkind::Colour, rgb(*c));
        break;
    case attr::border:
        if (k == kind::img) {
            if (const auto n = css::lex::parse_integer(a.value)) {
                for (std::uint32_t side = 0; side < 4; ++side) {
                    present(kBorderWidth + side, vkind::Number, px(*n));
                    present(kBorderStyle + side, vkind::BorderStyle, code(4));
                }
            }
        } else if (k == kind::table) {
            table_border_ = true;
            border_width_ = css::lex::parse_integer(a.value).value_or(1);
        }
        break;
    case attr::color:
        if (one_of(k, {kind::basefont, kind::font}))
            if (const auto c = css::lex::parse_html_color(a.value)) present(kColor, vkind::Colour, rgb(*c));
        break;
    case attr::face:
        if (one_of(k, {kind::basefont, kind::font})) {
            if (!css::lex::first_word(a.value).empty())
                return HtmlError::refusal(kLabel, "a face attribute is not handled");
        }
        break;
    case attr::frame:
        if (const auto w = css::lex::squeeze_token(a.value); w && frame_word(*w)) frame_ = *w;
        break;
    case attr::height:
    case attr::width: {
        const bool cell = one_of(k, {kind::td, kind::th});
        const bool columns = one_of(k, {kind::col, kind::colgroup});
        if (a.id == attr::height ? !cell : !(cell || columns || one_of(k, {kind::hr, kind::table}))) break;
        auto length = css::engine::parse_length(a.value, columns);
        if (!length) return length.error();
        if (!*length) break;
        const auto& l = **length;
        const std::uint32_t slot = a.id == attr::height ? kHeight : kWidth;
        if (l.percent) present(slot, vkind::Number, percent(l.value));
        else if (l.relative) present(slot, vkind::Number, number(1, 0, l.value));
        else present(slot, vkind::Number, px(l.value));
        break;
    }
    case attr::hspace:
    case attr::vspace:
        if (k == kind::img) {
            if (const auto n = css::lex::parse_integer(a.value)) {
                const bool h = a.id == attr::hspace;
                present(h ? kMarginLeft : kMarginTop, vkind::Number, px(*n));
                present(h ? kMarginRight : kMarginBottom, vkind::Number, px(*n));
            }
        }
        break;
    case attr::size:
        if (one_of(k, {kind::basefont, kind::font})) {
            if (const auto size = font_size(a.value)) {
                if (size->first == vkind::Number) present(kFontSize, vkind::Number, percent(size->second));
                else present(kFontSize, vkind::FontSize, code(size->second));
            }
        } else if (k == kind::hr) {
            if (const auto n = css::lex::parse_integer(a.value)) present(kHeight, vkind::Number, px(*n));
        }
        break;
    case attr::style:
        if (!style_seen_) {
            style_seen_ = true;
            style_attribute(a.value);
        }
        break;
    case attr::text:
        if (k == kind::body) {
            if (const auto c = css::lex::parse_html_color(a.value)) {
                present(kColor, vkind::Colour, rgb(*c));
                body_text_ = *c;
            }
        }
        break;
    case attr::type:
        if (one_of(k, {kind::li, kind::ol, kind::ul})) {
            const auto type = list_type(a.value);
            if (!type) return type.error();
            if (d_.weights[kListStyleType] <= kListTypeWeight) {
                d_.record.write(css::values::SLOTS[kListStyleType].offset, code(*type));
                d_.record.kinds[kListStyleType] = vkind::ListStyleType;
                d_.weights[kListStyleType] = kListTypeWeight;
            }
        }
        break;
    case attr::valign:
        if (one_of(k, {kind::col, kind::colgroup, kind::tbody, kind::td, kind::tfoot, kind::th, kind::thead,
                       kind::tr})) {
            using css::lex::attribute_keyword;
            std::uint32_t c = 0;
            switch (css::lex::squeeze_token(a.value).value_or(0)) {
            case attribute_keyword("baseline"): c = 1; break;
            case attribute_keyword("top"): c = 4; break;
            case attribute_keyword("middle"): c = 6; break;
            case attribute_keyword("bottom"): c = 7; break;
            default: break;
            }
            if (c) present(kVerticalAlign, vkind::VerticalAlign, code(c));
        }
        break;
    default: break;
    }
    return std::nullopt;
}

void Cascade::table_border() {
    if (!table_border_ || border_width_ == 0) return;
    const std::uint32_t sides = frame_sides(frame_);
    for (std::uint32_t side = 0; side < 4; ++side) {
        if (!(sides & (1u << side))) continue;
        present(kBorderWidth + side, vkind::Number, px(border_width_));
        present(kBorderStyle + side, vkind::BorderStyle, code(4));
    }
}

Outcome Cascade::attributes(std::uint32_t, const Element& el) {
    table_border_ = false;
    border_width_ = 0;
    frame_.reset();
    style_seen_ = false;
    for (const DomAttribute& a : el.attributes)
        if (auto failed = attribute(el, a)) return failed;
    if (el.kind == kind::table) table_border();
    return std::nullopt;
}

Outcome Cascade::element(std::uint32_t node) {
    const Element* el = nodes_[node].element();
    if (!el) return std::nullopt;
    d_.record = e_.initial;
    d_.weights.fill(0);
    if (nodes_[node].parent == NONE && body_text_) {
        d_.record.kinds[kColor] = vkind::Colour;
        d_.record.write(css::values::SLOTS[kColor].offset, rgb(*body_text_));
        d_.weights[kColor] = kPresentationalWeight;
    }
    if (auto failed = match(node, *el)) return failed;
    if (auto failed = inherit(node)) return failed;
    if (auto failed = attributes(node, *el)) return failed;
    styles_[node] = NodeStyle{1, e_.style_store.store(d_.record)};
    return std::nullopt;
}

}  // namespace

Outcome apply_styles(css::engine::StyleEngine& engine, std::span<NodeStyle> styles, std::span<const DomNode> nodes,
                     std::uint32_t start) {
    if (styles.size() < nodes.size()) throw std::invalid_argument("apply_styles: fewer style entries than nodes");
    if (start >= nodes.size()) throw std::out_of_range("apply_styles: start past the node array");
    if (engine.declared.slot_count != css::values::kSlotCount) return HtmlError::status(STATUS_BAD_SLOT_COUNT);
    Cascade cascade(engine, styles, nodes);
    // Document order without recursion: children pushed in reverse.
    std::vector<std::uint32_t> stack{start};
    std::vector<std::uint32_t> children;
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        if (auto failed = cascade.element(node)) return failed;
        children.clear();
        for (std::uint32_t c = nodes[node].first_child; c != NONE; c = nodes[c].next_sibling) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

}  // namespace dom
