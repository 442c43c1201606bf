/*
 * Decides whether a style rule applies to an element by testing each simple selector's conditions
 * and walking the selector from its subject leftwards through the tree's parent and sibling links.
 * Condition tests return 0 when they hold and MATCH_FAILED when not, while a status with bit 31
 * set stops matching; match_rules turns plain misses into 0 with `matched` left false and passes
 * such statuses up. TreeNames caches the mapping from the engine's name indexes to the tree's
 * kinds and attribute ids. AncestorSteps, fed by enter() as the caller descends, lets descendant
 * steps reuse what earlier elements on the same path found instead of walking to the root each
 * time.
 */
#include "dom/match.h"

#include "css/fold.h"

#include <algorithm>

namespace dom {

namespace {

using css::rules::SelectorCondition;
using css::rules::ConditionType;

using css::equal_folded;

// The five HTML space characters that separate the words of a ~= value.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Scans from the end, so with a repeated attribute the last one counts: for <p id=a id=b> the id
// test sees "b".
const DomAttribute* last_attribute(const Element& e, AttributeId id) {
    for (auto it = e.attributes.rbegin(); it != e.attributes.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

// True when no element precedes `element` among its siblings; non-element nodes before it are
// passed over, so in <p>text<b> the b is still a first child.
bool first_child(std::span<const DomNode> nodes, std::uint32_t element) {
    for (std::uint32_t s = nodes[element].prev_sibling; s != NONE; s = nodes[s].prev_sibling)
        if (nodes[s].element()) return false;
    return true;
}

// 0 when `word` equals one blank-separated word of `value` with letters folded, e.g. "Foo  bar"
// against "BAR". An empty word never matches: it gives STATUS_EMPTY_INCLUDES when the value has no
// words at all ("" or "  ") and MATCH_FAILED otherwise.
std::uint32_t includes(std::string_view value, std::string_view word) {
    bool any_word = false;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && blank(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !blank(value[i])) ++i;
        // Only blanks were left, so there is no further word.
        if (i == start) break;
        any_word = true;
        if (!word.empty() && equal_folded(value.substr(start, i - start), word)) return 0;
    }
    return word.empty() && !any_word ? STATUS_EMPTY_INCLUDES : MATCH_FAILED;
}

// The value followed by '-' (kept alone past 511 bytes) begins the attribute value.
bool dash_part(std::string_view value, std::string_view part) {
    // With part "en", n is 3: "en-us" holds, "en" alone is too short, and "enx" fails on the dash.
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

// One condition against `element`: 0 when it holds, MATCH_FAILED when not,
// STATUS_UNKNOWN_CONDITION for a type, match kind or attribute index the engine does not know.
std::uint32_t test(const css::engine::StyleEngine& e, TreeNames& names, const SelectorCondition& c,
                   std::span<const DomNode> nodes, std::uint32_t element) {
    const Element& el = *nodes[element].element();
    switch (c.type) {
    // Pseudo-class code 1 matches only a first child; every other pseudo-class, and every
    // pseudo-element, never matches.
    case ConditionType::PseudoClass: return c.code == 1 && first_child(nodes, element) ? 0 : MATCH_FAILED;
    case ConditionType::PseudoElement: return MATCH_FAILED;
    case ConditionType::Attribute: {
        if (c.attribute >= e.attribute_names.size()) return STATUS_UNKNOWN_CONDITION;
        const DomAttribute* a = first_attribute(el, names.attribute_id(c.attribute), e.attribute_names.name(c.attribute));
        if (!a) return MATCH_FAILED;
        const std::string_view v = e.value_text(c.value);
        switch (c.code) {
        case css::lex::code(css::lex::Match::Exists): return 0;
        // An empty selector value holds against any value; otherwise the whole value must equal it
        // with letters folded.
        case css::lex::code(css::lex::Match::Equals): return v.empty() || equal_folded(a->value, v) ? 0 : MATCH_FAILED;
        case css::lex::code(css::lex::Match::Includes): return includes(a->value, v);
        case css::lex::code(css::lex::Match::DashMatch): return dash_part(a->value, v) ? 0 : MATCH_FAILED;
        default: return STATUS_UNKNOWN_CONDITION;
        }
    }
    case ConditionType::Id: {
        const std::string_view id = e.value_text(c.value);
        // The last id attribute is tried first, then the last name attribute, so <a name=top>
        // matches #top; unlike attribute values, these compare exactly.
        if (id_holds(last_attribute(el, attr::id), id) || id_holds(last_attribute(el, attr::name), id)) return 0;
        return MATCH_FAILED;
    }
    default: return STATUS_UNKNOWN_CONDITION;
    }
}

}  // namespace

void TreeNames::build_kinds() {
    // One slot per kind plus slot 0, so a kind indexes it directly; kinds that no sheet names stay
    // kNoElementName.
    kind_ids_.assign(ELEMENT_NAMES.size() + 1, css::rules::kNoElementName);
    for (std::size_t k = 1; k <= ELEMENT_NAMES.size(); ++k)
        if (const auto id = e_.element_names.find(ELEMENT_NAMES[k - 1])) kind_ids_[k] = *id;
    // name_id rebuilds whenever the engine's name count differs from this, picking up names added
    // since.
    kinds_built_for_ = e_.element_names.size();
}

AttributeId TreeNames::look_up_attribute(std::uint32_t index) {
    // An index past the engine's names has no tree id.
    if (index >= e_.attribute_names.size()) return 0;
    // Grown to the engine's whole count in one step, with new slots marked as not looked up yet.
    if (index >= attribute_ids_.size()) attribute_ids_.resize(e_.attribute_names.size(), kUnknown);
    AttributeId& id = attribute_ids_[index];
    if (id == kUnknown) id = dom::attribute_id(e_.attribute_names.name(index));
    return id;
}

std::uint32_t match_selector(const css::engine::StyleEngine& e, TreeNames& names, std::uint32_t first, std::uint32_t count,
                             std::span<const DomNode> nodes, std::uint32_t element) {
    // Written as count > size - first so that first + count cannot overflow: first 3 and count 4
    // against 6 conditions is refused, since 4 > 3.
    if (first > e.conditions.size() || count > e.conditions.size() - first) return STATUS_UNKNOWN_CONDITION;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const std::uint32_t r = test(e, names, e.conditions[first + i], nodes, element); r != 0) return r;
    return 0;
}

namespace {

using css::rules::kNoElementName;
using css::rules::Combinator;

// Conditions of one simple selector: 0 when they hold (or there are none).
std::uint32_t conditions_hold(const css::engine::StyleEngine& e, TreeNames& names, const css::rules::SimpleSelector& s,
                              std::span<const DomNode> nodes, std::uint32_t node) {
    if (s.condition_count == 0) return 0;
    return match_selector(e, names, s.first_condition, s.condition_count, nodes, node);
}

// Bit 31 marks a stop status; MATCH_FAILED (4) and the go-on value 1 are plain misses.
bool failure(std::uint32_t code) { return (code & 0x80000000u) != 0; }

// Decided levels kept for all steps together; past it, steps walk.
constexpr std::size_t kMaxDecided = std::size_t{1} << 22;

}  // namespace

void AncestorSteps::enter(std::uint32_t depth, std::uint32_t node) {
    // Truncating both vectors to `depth` drops the old levels at and below this one before the new
    // node is stored.
    path_.resize(depth);
    entered_.resize(depth);
    path_.push_back(node);
    // Each level gets a fresh tick, so ticks rise with depth along the path; nearest relies on
    // that for its binary search.
    entered_.push_back(++clock_);
    if (node < depth_.size()) depth_[node] = depth;
}

template <class Test>
std::optional<std::pair<std::uint32_t, std::uint32_t>> AncestorSteps::nearest(std::uint32_t step, std::uint32_t from,
                                                                              Test&& test) {
    if (full_ || step >= memo_of_.size() || from >= depth_.size()) return std::nullopt;
    const std::uint32_t top = depth_[from];
    // depth_ keeps a node's last depth even after the node has left the path; this check confirms
    // it still holds that level.
    if (top >= path_.size() || path_[top] != from) return std::nullopt;
    if (memo_of_[step] == 0) {
        memos_.emplace_back();
        // Memos are made on first use and stored as index plus one, so 0 means none yet.
        memo_of_[step] = static_cast<std::uint32_t>(memos_.size());
    }
    Memo& m = memos_[memo_of_[step] - 1];
    // The levels entered since the memo's last look left it: the path changed there.
    std::uint32_t kept = std::min<std::uint32_t>(m.scanned, static_cast<std::uint32_t>(entered_.size()));
    // Example: scanned 5 at tick 10 with entered_ ticks [1, 2, 3, 11, 12]; level 3 changed since,
    // upper_bound gives 3, and only levels 0 to 2 keep their results.
    if (kept > 0 && entered_[kept - 1] > m.tick)
        kept = static_cast<std::uint32_t>(std::upper_bound(entered_.begin(), entered_.begin() + kept, m.tick) - entered_.begin());
    m.scanned = kept;
    // Results from the changed levels are dropped; decided stays sorted by depth because levels
    // are pushed in rising order.
    while (!m.decided.empty() && m.decided.back().depth >= kept) {
        m.decided.pop_back();
        --decided_count_;
    }
    for (std::uint32_t depth = m.scanned; depth <= top; ++depth) {
        const std::uint32_t r = test(path_[depth]);
        // Levels that neither qualify nor fail are not stored: a missing level means go on.
        if (r != 0 && !failure(r)) continue;
        // Past the budget the memos are freed, and full_ makes every later call return nothing, so
        // matching falls back to walking.
        if (decided_count_ >= kMaxDecided) {
            full_ = true;
            memos_.clear();
            return std::nullopt;
        }
        m.decided.push_back({depth, r});
        ++decided_count_;
    }
    // When `from` lies above the levels already scanned, nothing is tested and scanned keeps its
    // deeper reach.
    m.scanned = std::max(m.scanned, top + 1);
    m.tick = clock_;
    // The deepest decided level at or above `from`.
    auto at = std::upper_bound(m.decided.begin(), m.decided.end(), top,
                               [](std::uint32_t depth, const Decided& d) { return depth < d.depth; });
    // No decided level lies between the root and `from`, so the step finds nothing.
    if (at == m.decided.begin()) return std::pair{NONE, 0u};
    --at;
    // The deepest decided level at or above `from` is the first one a parent walk from `from`
    // would stop at.
    return std::pair{path_[at->depth], at->status};
}

std::uint32_t match_rules(const css::engine::StyleEngine& e, TreeNames& names, std::uint32_t index,
                          std::span<const DomNode> nodes, std::uint32_t element, bool& matched, AncestorSteps* steps) {
    // Cleared first so that every early return leaves the rule unmatched.
    matched = false;
    if (index >= e.style_rules.size()) return 0;
    const css::rules::StyleRule rule = e.style_rules[index];
    // The rule's simple selectors lie at last - count + 1 through last; count > last + 1 would
    // take step below 0.
    if (rule.count == 0 || rule.last >= e.simple_selectors.size() || rule.count > rule.last + 1) return 0;

    std::uint32_t current = element;
    // A plain miss on the subject means not matched; only a failure status goes up.
    if (const std::uint32_t r = conditions_hold(e, names, e.simple_selectors[rule.last], nodes, current); r != 0)
        return failure(r) ? r : 0;
    for (std::uint32_t k = 1; k < rule.count; ++k) {
        const std::uint32_t step = rule.last - k;
        const css::rules::SimpleSelector& s = e.simple_selectors[step];
        // The combinator is kept on the selector to the right of the link, so step + 1 holds the
        // link between step and current.
        const Combinator link = e.simple_selectors[step + 1].combinator;
        if (link == Combinator::Descendant) {
            // 0 when the ancestor qualifies, a failure status, or 1 to go on.
            const auto test = [&](std::uint32_t a) -> std::uint32_t {
                const Element* el = nodes[a].element();
                // A non-element ancestor stops the step with a failure when the step names an
                // element; otherwise it is passed over.
                if (!el) return s.element_name != kNoElementName ? STATUS_TEXT_ANCESTOR : 1;
                if (s.element_name != kNoElementName && names.name_id(el->kind) != s.element_name) return 1;
                const std::uint32_t r = conditions_hold(e, names, s, nodes, a);
                // MATCH_FAILED becomes 1, so the walk goes on to the next ancestor.
                return failure(r) || r == 0 ? r : 1;
            };
            // The nearest qualifying ancestor is taken for good: no return to a farther one.
            std::uint32_t found = NONE;
            const std::uint32_t parent = nodes[current].parent;
            // The memo is used only with a path and a parent; when nearest returns nothing, the
            // walk below is used instead.
            if (const auto decided = steps && parent != NONE ? steps->nearest(step, parent, test) : std::nullopt) {
                if (decided->second != 0) return decided->second;
                found = decided->first;
            } else {
                for (std::uint32_t a = parent; a != NONE; a = nodes[a].parent) {
                    const std::uint32_t r = test(a);
                    if (failure(r)) return r;
                    if (r == 0) {
                        found = a;
                        break;
                    }
                }
            }
            // No ancestor qualifies, so the rule does not apply.
            if (found == NONE) return 0;
            current = found;
        } else if (link == Combinator::Adjacent) {
            std::uint32_t sibling = nodes[current].prev_sibling;
            while (sibling != NONE && !nodes[sibling].element()) sibling = nodes[sibling].prev_sibling;
            // Only the nearest previous element sibling is tried, and the step must name an
            // element: a step without an element name never matches across '+'.
            if (sibling == NONE || s.element_name == kNoElementName ||
                names.name_id(nodes[sibling].element()->kind) != s.element_name)
                return 0;
            const std::uint32_t r = conditions_hold(e, names, s, nodes, sibling);
            if (r != 0) return failure(r) ? r : 0;
            current = sibling;
        } else {
            // Any other combinator leaves the rule unmatched.
            return 0;
        }
    }
    // Every step was met, from the subject back to the first simple selector.
    matched = true;
    return 0;
}

}  // namespace dom
