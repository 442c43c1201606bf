#include "dom/match.h"

#include "css/fold.h"

namespace dom {

namespace {

using css::rules::SelectorCondition;
namespace condition = css::rules::condition;

using css::equal_folded;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

const DomAttribute* last_attribute(const Element& e, AttributeId id) {
    for (auto it = e.attributes.rbegin(); it != e.attributes.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

bool first_child(std::span<const DomNode> nodes, std::uint32_t element) {
    for (std::uint32_t s = nodes[element].prev_sibling; s != NONE; s = nodes[s].prev_sibling)
        if (nodes[s].element()) return false;
    return true;
}

std::uint32_t includes(std::string_view value, std::string_view word) {
    bool any_word = false;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && blank(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !blank(value[i])) ++i;
        if (i == start) break;
        any_word = true;
        if (!word.empty() && equal_folded(value.substr(start, i - start), word)) return 0;
    }
    return word.empty() && !any_word ? STATUS_EMPTY_INCLUDES : MATCH_FAILED;
}

// The value followed by '-' (kept alone past 511 bytes) begins the attribute value.
bool dash_part(std::string_view value, std::string_view part) {
    const bool with_dash = part.size() <= 511;
    const std::size_t n = part.size() + (with_dash ? 1 : 0);
    if (value.size() < n) return false;
    if (!equal_folded(value.substr(0, part.size()), part)) return false;
    return !with_dash || value[part.size()] == '-';
}

// An empty text on either side holds.
bool id_holds(const DomAttribute* a, std::string_view id) {
    return a && (id.empty() || a->value.empty() || a->value == id);
}

std::uint32_t test(const css::engine::StyleEngine& e, const SelectorCondition& c, std::span<const DomNode> nodes,
                   std::uint32_t element) {
    const Element& el = *nodes[element].element();
    switch (c.type) {
    case condition::PseudoClass: return c.code == 1 && first_child(nodes, element) ? 0 : MATCH_FAILED;
    case condition::PseudoElement: return MATCH_FAILED;
    case condition::Attribute: {
        if (c.attribute >= e.attribute_names.size()) return STATUS_UNKNOWN_CONDITION;
        const DomAttribute* a = first_attribute(el, e.attribute_id(c.attribute), e.attribute_names.name(c.attribute));
        if (!a) return MATCH_FAILED;
        const std::string_view v = e.value_text(c.value);
        switch (c.code) {
        case css::lex::match::Exists: return 0;
        case css::lex::match::Equals: return v.empty() || equal_folded(a->value, v) ? 0 : MATCH_FAILED;
        case css::lex::match::Includes: return includes(a->value, v);
        case css::lex::match::DashMatch: return dash_part(a->value, v) ? 0 : MATCH_FAILED;
        default: return STATUS_UNKNOWN_CONDITION;
        }
    }
    case condition::Id: {
        const std::string_view id = e.value_text(c.value);
        if (id_holds(last_attribute(el, attr::id), id) || id_holds(last_attribute(el, attr::name), id)) return 0;
        return MATCH_FAILED;
    }
    default: return STATUS_UNKNOWN_CONDITION;
    }
}

}  // namespace

std::uint32_t match_selector(const css::engine::StyleEngine& e, std::uint32_t first, std::uint32_t count,
                             std::span<const DomNode> nodes, std::uint32_t element) {
    if (first > e.conditions.size() || count > e.conditions.size() - first) return STATUS_UNKNOWN_CONDITION;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const std::uint32_t r = test(e, e.conditions[first + i], nodes, element); r != 0) return r;
    return 0;
}

}  // namespace dom
