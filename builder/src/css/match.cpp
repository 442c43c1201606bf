/*
 * Decides whether one collected style rule applies to an element by walking its compound selector
 * from the subject (the simple selector at rule.last) leftwards through rule.count simple
 * selectors, and computes a rule's specificity weight. Each simple selector's conditions are
 * tested by dom::match_selector, and its result is read three ways: 0 means they hold, a value
 * with bit 31 set is a failure status passed up to the caller, and any other value is a plain
 * no-match. Only descendant and adjacent combinators are followed; any other leaves the rule
 * unmatched.
 */
#include "css/match.h"

#include "dom/match.h"

#include <algorithm>

namespace css::rules {

namespace {

// Conditions of one simple selector: 0 when they hold (or there are none).
std::uint32_t conditions_hold(const engine::StyleEngine& e, const SimpleSelector& s, std::span<const dom::DomNode> nodes,
                              std::uint32_t node) {
    // A simple selector with no conditions holds without calling the matcher.
    if (s.condition_count == 0) return 0;
    return dom::match_selector(e, s.first_condition, s.condition_count, nodes, node);
}

// Bit 31 marks a failure status; a nonzero code without it only means the conditions do not hold.
bool failure(std::uint32_t code) { return (code & 0x80000000u) != 0; }

}  // namespace

// Counts from the subject leftwards, also stopping at index 0 of simple_selectors. Example: two
// named simple selectors, one with an Id condition and one with an Attribute condition, give a=1,
// b=1, c=2 and a weight of (1<<20)|(1<<10)|2 = 1049602.
std::uint32_t rule_weight(const engine::StyleEngine& e, const StyleRule& rule) {
    std::uint32_t a = 0, b = 0, c = 0;
    for (std::uint32_t k = 0; k < rule.count && k <= rule.last; ++k) {
        const SimpleSelector& s = e.simple_selectors[rule.last - k];
        if (s.element_name != kNoElementName) ++c;
        // Conditions past the end of e.conditions are not counted.
        for (std::uint32_t i = 0; i < s.condition_count && s.first_condition + i < e.conditions.size(); ++i) {
            const SelectorCondition& cond = e.conditions[s.first_condition + i];
            if (cond.type == condition::Id) ++a;
            else if (cond.type == condition::Attribute || (cond.type == condition::PseudoClass && cond.code == 1)) ++b;
        }
    }
    // A one-selector rule always counts exactly one name, replacing whatever the loop counted.
    if (rule.count == 1) c = 1;
    // Each count is capped at 1023 so it stays inside its ten-bit field; comparing weights then
    // compares ids first, then b, then names.
    return std::min(a, 1023u) << 20 | std::min(b, 1023u) << 10 | std::min(c, 1023u);
}

std::uint32_t match_rules(engine::StyleEngine& e, std::uint32_t index, std::span<const dom::DomNode> nodes,
                        std::uint32_t element, bool& matched) {
    matched = false;
    if (index >= e.style_rules.size()) return 0;
    const StyleRule rule = e.style_rules[index];
    // These bounds make every index rule.last - k below valid for k < rule.count; an empty or
    // out-of-range rule is simply not matched.
    if (rule.count == 0 || rule.last >= e.simple_selectors.size() || rule.count > rule.last + 1) return 0;

    std::uint32_t current = element;
    // The subject's own conditions are tested first; a plain no-match ends the test with matched
    // false and status 0.
    if (const std::uint32_t r = conditions_hold(e, e.simple_selectors[rule.last], nodes, current); r != 0)
        return failure(r) ? r : 0;
    for (std::uint32_t k = 1; k < rule.count; ++k) {
        const SimpleSelector& s = e.simple_selectors[rule.last - k];
        // The combinator joining s to the selector on its right is stored on that right-hand
        // selector.
        const std::uint32_t link = e.simple_selectors[rule.last - k + 1].combinator;
        if (link == combinator::Descendant) {
            // The nearest qualifying ancestor is taken for good: no return to a farther one.
            std::uint32_t found = dom::NONE;
            for (std::uint32_t a = nodes[current].parent; a != dom::NONE; a = nodes[a].parent) {
                const dom::Element* el = nodes[a].element();
                if (!el) {
                    // A text ancestor met while looking for a named selector aborts the whole test
                    // with a status instead of being skipped.
                    if (s.element_name != kNoElementName) return STATUS_TEXT_ANCESTOR;
                    continue;
                }
                if (s.element_name != kNoElementName && e.name_id(el->kind) != s.element_name) continue;
                const std::uint32_t r = conditions_hold(e, s, nodes, a);
                if (failure(r)) return r;
                if (r == 0) {
                    found = a;
                    break;
                }
            }
            if (found == dom::NONE) return 0;
            current = found;
        } else if (link == combinator::Adjacent) {
            std::uint32_t sibling = nodes[current].prev_sibling;
            while (sibling != dom::NONE && !nodes[sibling].element()) sibling = nodes[sibling].prev_sibling;
            // Only the nearest preceding element sibling is examined, and the step needs a named
            // simple selector: a nameless one never matches here.
            if (sibling == dom::NONE || s.element_name == kNoElementName ||
                e.name_id(nodes[sibling].element()->kind) != s.element_name)
                return 0;
            const std::uint32_t r = conditions_hold(e, s, nodes, sibling);
            if (r != 0) return failure(r) ? r : 0;
            current = sibling;
        } else {
            // Any other combinator is not followed, so the rule does not apply.
            return 0;
        }
    }
    matched = true;
    return 0;
}

}  // namespace css::rules
