/*
 * Computes a style record for each element of a subtree and stores it, writing the handle into
 * that node's style entry. apply_styles walks the nodes from `start` in document order without
 * recursion, carrying a bit set of ancestor names and whether a non-element lies above. For each
 * element, Cascade::element resets the engine's declared values to the initial record. It then
 * matches the page rules, prefiltered by class bits, attribute presence and ancestor and sibling
 * names, and applies the matched rules merged by order with the rules that have no conditions.
 * After that it inherits unweighted slots from the parent's stored record, lays presentational
 * attributes over them at weight 1, and stores the result. Matches are cached in RuleResults, so
 * elements with the same matches and no acting attributes under the same parent record share one
 * stored record.
 */
#include "dom/cascade.h"

#include "css/fold.h"
#include "css/lex.h"
#include "dom/attribute_length.h"
#include "dom/match.h"
#include "dom/rule_results.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

using css::values::SlotId;
using css::values::side_slot;

// The weight of a presentational value: above the 0 of an unset or inherited slot, and below the 2
// at which present() stops writing.
constexpr std::uint32_t kPresentationalWeight = 1;
// A type attribute writes list-style-type over any weight up to this one, so only a slot weighted
// above it keeps its value.
constexpr std::uint32_t kListTypeWeight = 0x3FFFFFFFu;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool one_of(ElementKind k, std::initializer_list<ElementKind> kinds) {
    for (const ElementKind x : kinds)
        if (x == k) return true;
    return false;
}

// Relies on the six heading kinds lying consecutively between h1 and h6.
bool heading(ElementKind k) { return k >= kind::h1 && k <= kind::h6; }

using css::values::DisplayCode;

// 0 when the display slot holds a value of another kind.
DisplayCode display_code(const ComputedStyle& r) {
    constexpr auto display = index(SlotId::Display);
    return static_cast<DisplayCode>(r.kinds[display] == vkind::Display ? get_u32(r.region(display).data()) : 0);
}

// The 24-byte number payload: type code, unit code and value `n`, with every other field zero.
std::array<std::uint8_t, 24> number(css::lex::NumberType type, css::lex::Unit unit, std::uint32_t n) {
    return css::values::number_bytes(css::values::Number{css::lex::code(type), css::lex::code(unit), 0, n, 0, 0});
}
std::array<std::uint8_t, 24> px(std::uint32_t n) { return number(css::lex::NumberType::Length, css::lex::Unit::Px, n); }
std::array<std::uint8_t, 24> percent(std::uint32_t n) {
    return number(css::lex::NumberType::Percentage, css::lex::Unit::Percent, n);
}

std::array<std::uint8_t, 4> code(std::uint32_t c) {
    std::array<std::uint8_t, 4> b{};
    put_u32(b.data(), c);
    return b;
}

// Lowest byte first: 0x112233 becomes {0x33, 0x22, 0x11}.
std::array<std::uint8_t, 3> rgb(std::uint32_t c) {
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)};
}

// The frame sides of a table border: bit 0 top, 1 right, 2 bottom, 3 left.
std::uint32_t frame_sides(std::optional<std::uint32_t> frame) {
    using css::lex::attribute_keyword;
    // No frame attribute means all four sides. hsides is 0x5 (top and bottom), and vsides is 0xA
    // (right and left).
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

// The frame words the attribute accepts; any other word leaves the frame as it was.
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
    // A bare sign, or an empty value, is no size.
    if (word.empty()) return std::nullopt;
    for (const char c : word)
        if (c < '0' || c > '9') return std::nullopt;
    const std::uint32_t n = css::lex::parse_decimal(bytes_of(word)).value;
    static constexpr std::uint32_t kLarger[] = {100, 120, 144, 173, 207, 249, 299};
    static constexpr std::uint32_t kSmaller[] = {100, 83, 69, 58, 48, 40, 33};
    // Steps past 6 count as 6: "+2" gives 144 percent, and "-9" gives 33 percent.
    const std::uint32_t step = std::min(n, 6u);
    if (sign == '+') return std::pair{vkind::Number, kLarger[step]};
    if (sign == '-') return std::pair{vkind::Number, kSmaller[step]};
    // A plain size of 1 or less gives keyword 11, 7 or more gives 17, and anything between gives
    // 10 + n, so "3" gives 13.
    return std::pair{vkind::FontSize, n <= 1 ? 11u : n >= 7 ? 17u : 10 + n};
}

// A list type: one of five characters, or disc, circle, square.
Result<std::uint32_t> list_type(std::string_view value) {
    const std::string_view word = css::lex::first_word(value);
    // The five one-character types are read before the keyword path, so "A" and "a" give different
    // codes.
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
    // A word that cannot be squeezed into a keyword key is refused as unknown.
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
    // The page rules are indexed once per call. The ancestor steps are sized by node and
    // simple-selector counts, and the presence table starts with every attribute name not looked
    // up.
    Cascade(StyleEngine& e, std::span<NodeStyle> styles, std::span<const DomNode> nodes)
        : e_(e), names_(e), page_(css::engine::index_page_rules(e)), d_(e.declared), styles_(styles), nodes_(nodes),
          steps_(nodes.size(), e.simple_selectors.size()), presence_(e.attribute_names.size(), 0) {}

    // `ancestors` holds a bit for the name of every ancestor element
    // (name id modulo 64); `text_above` tells that an ancestor is no element.
    Result<void> element(std::uint32_t node, std::uint64_t ancestors, bool text_above);
    void finish();
    TreeNames& names() { return names_; }
    // The walk's path: `node` at `depth`.
    void enter(std::uint32_t depth, std::uint32_t node) { steps_.enter(depth, node); }

private:
    using RuleEntry = css::engine::RuleEntry;
    using PageRule = css::engine::PageRule;

    // Finds the rules the element matches, then writes them into the declared values, either from
    // the cache or by applying them.
    Result<void> match(std::uint32_t node, const Element& el, bool from_initial);
    // Applies the rules taken and the rules without conditions met before
    // `limit`, in visiting order.
    void apply_taken(const css::engine::PageChain* chain, std::uint64_t limit);
    // 0, or the failure status of matching the rule.
    std::uint32_t try_rule(std::uint32_t node, const Element& el, const PageRule& rule);
    // The lists of conditional rules the element can match.
    void candidate_lists(const css::engine::PageChain* chain);
    // Reads the element's class words, id and name, which choose the candidate lists and the class
    // prefilter bits.
    void element_keys(const Element& el);
    Result<void> inherit(std::uint32_t node);
    Result<void> attributes(std::uint32_t node, const Element& el);
    Result<void> attribute(const Element& el, const DomAttribute& a);
    void table_border();
    static bool attributes_apply(const Element& el);
    void style_attribute(const std::string& value);

    // A presentational value: written over inherited values and weight-1 rules only.
    template <std::size_t N>
    void present(SlotId slot, std::uint32_t k, const std::array<std::uint8_t, N>& payload) {
        const std::uint32_t i = index(slot);
        // A rule value of weight 2 or more wins. A slot that is unset, inherited or already
        // presentational (0 or 1) is overwritten, so a later attribute replaces an earlier one.
        if (d_.weights[i] >= 2) return;
        d_.record.write(css::values::SLOTS[i].offset, payload);
        d_.record.kinds[i] = k;
        d_.weights[i] = kPresentationalWeight;
    }

    StyleEngine& e_;
    TreeNames names_;
    // Per-name chains and the universal, class, id and other lists, each sorted by rule order.
    const css::engine::PageRules page_;
    // The engine's declared values: the cascade, apply_packed and the style-attribute parse all
    // write into this one record and its weights.
    css::props::DeclaredValues& d_;
    std::span<NodeStyle> styles_;
    std::span<const DomNode> nodes_;
    // The walk's current path, which match_rules uses to step to ancestors.
    AncestorSteps steps_;
    // The colour read from a body element's text attribute.
    std::optional<std::uint32_t> body_text_;
    // Per element: whether it has an attribute of each attribute-name index
    // (0 not looked up, 1 absent, 2 present).
    std::vector<std::uint8_t> presence_;
    // The indices set in `presence_` for this element, so that resetting it costs only what was
    // looked up.
    std::vector<std::uint32_t> presence_touched_;
    // Per element: its class words (lower case) and its id and name, which
    // pick the universal rules it can match.
    std::vector<std::string> class_words_;
    std::uint64_t class_bits_ = 0;  // a bit for each of the class words
    // rules::kNoElementName when no element precedes it among its siblings.
    std::uint32_t sibling_name_ = rules::kNoElementName;  // of the previous element sibling
    // Both point into the current element's attribute list and stay valid only while that element
    // is processed.
    const DomAttribute* id_ = nullptr;
    const DomAttribute* name_ = nullptr;
    // The non-empty candidate lists for the current element, in the order added; the same list may
    // appear twice.
    std::vector<const std::vector<PageRule>*> lists_;
    // A read position and the end within one candidate list during the merge.
    struct Cursor {
        const PageRule* at;
        const PageRule* end;
    };
    std::vector<Cursor> cursors_;
    // The conditional rules the element matched, in visiting order, applied
    // once matching is done unless their result is known, together with the
    // rules without conditions.
    std::vector<const PageRule*> taken_;
    // The cache of match results, keyed by the element name and the conditional rules taken.
    RuleResults results_;
    // Set by match() only when the cached path was used, which lets element() try sharing a stored
    // record.
    std::uint32_t result_ = RuleResults::kNoResult;  // of the element's list
    // The name bits of the current element's ancestors, each at name id modulo 64.
    std::uint64_t ancestors_ = 0;
    bool text_above_ = false;
    // The table border of the element being computed.
    bool table_border_ = false;
    // The table's border width; with no readable integer it counts as 1, and 0 disables the
    // border.
    std::uint32_t border_width_ = 0;
    std::optional<std::uint32_t> frame_;
    // Only the element's first style attribute is parsed.
    bool style_seen_ = false;
    // Nonzero only when the last element reused a stored record without rebuilding the declared
    // values.
    std::uint32_t record_behind_ = 0;  // the stored record of the last element, when the declared values skipped it
};

// Returns 0 when the prefilter rejects the rule, or when matching ends without a failure status,
// whether it matched or not.
std::uint32_t Cascade::try_rule(std::uint32_t node, const Element& el, const PageRule& page_rule) {
    const RuleEntry& rule = page_rule.entry;
    // The prefilter on the subject's first condition; an attribute's presence is looked up once per element.
    switch (rule.first) {
    // The subject condition can never hold.
    case RuleEntry::First::Never: return 0;
    case RuleEntry::First::Nothing: break;
    case RuleEntry::First::ClassWord:
        // None of the element's class words sets the rule's bit, so the class test cannot pass.
        if (!(class_bits_ >> rule.class_bit & 1)) return 0;
        break;
    case RuleEntry::First::Attribute:
        // An attribute index outside the table skips this prefilter, and the full match decides.
        if (rule.attribute < presence_.size()) {
            std::uint8_t& known = presence_[rule.attribute];
            // The first rule that asks caches the answer: 2 for present, 1 for absent.
            if (known == 0) {
                known = first_attribute(el, names_.attribute_id(rule.attribute), e_.attribute_names.name(rule.attribute)) ? 2 : 1;
                presence_touched_.push_back(rule.attribute);
            }
            if (known == 1) return 0;
        }
        break;
    }
    // No ancestor of that name: the descendant step would find none.
    if (rule.ancestor != rules::kNoElementName && !text_above_ && !(ancestors_ & (std::uint64_t{1} << (rule.ancestor & 63))))
        return 0;
    // The ancestor test above applies only when every ancestor is an element. Likewise, the
    // adjacent-sibling prefilter needs the previous element sibling to carry exactly the rule's
    // name.
    if (rule.sibling != rules::kNoElementName && rule.sibling != sibling_name_) return 0;
    bool matched = false;
    // Passing `steps_` lets the match read the current path instead of climbing parent links.
    const std::uint32_t r = match_rules(e_, names_, rule.rule, nodes_, node, matched, &steps_);
    if (matched) {
        taken_.push_back(&page_rule);
        results_.add(rule.rule);
    }
    // Only a result with the top bit set counts as a failure; any other result reads as success.
    return r & 0x80000000u ? r : 0;
}

// Merges by order three sequences: the matched rules in `taken_`, the name's unconditional rules
// and the universal unconditional rules. For example, named orders 1 and 5, universal 3 and taken
// 4 apply as 1, 3, 4, 5 when no limit applies.
void Cascade::apply_taken(const css::engine::PageChain* chain, std::uint64_t limit) {
    static const std::vector<PageRule> kNone;
    constexpr std::uint64_t kEnd = ~std::uint64_t{0};
    const std::vector<PageRule>& named = chain ? chain->always : kNone;
    const std::vector<PageRule>& universal = page_.universal_always;
    std::size_t n = 0, u = 0;
    // The rules without conditions met before `order`, from both lists.
    const auto always_before = [&](std::uint64_t order) {
        for (;;) {
            const std::uint64_t a = n < named.size() ? named[n].order : kEnd;
            const std::uint64_t b = u < universal.size() ? universal[u].order : kEnd;
            // Stops at the first unconditional rule at or after `order`. On equal orders the
            // universal rule goes first.
            if (std::min(a, b) >= order) return;
            css::engine::apply_packed(d_, a < b ? named[n++].declarations : universal[u++].declarations);
        }
    };
    for (const PageRule* rule : taken_) {
        always_before(rule->order);
        css::engine::apply_packed(d_, rule->declarations);
    }
    // After a failure, `limit` is the failing rule's order, so no unconditional rule from there on
    // is applied.
    always_before(limit);
}

void Cascade::element_keys(const Element& el) {
    class_words_.clear();
    class_bits_ = 0;
    id_ = name_ = nullptr;
    // Only the first class attribute is read. For id and name, each later one replaces the earlier
    // pointer, so the last one stays.
    bool class_seen = false;
    for (const DomAttribute& a : el.attributes) {
        if (a.id == attr::class_ && !class_seen) {
            class_seen = true;
            std::string_view v = a.value;
            while (!v.empty()) {
                // Class words are split on the five whitespace characters listed here.
                const std::size_t start = v.find_first_not_of(" \t\n\f\r");
                if (start == std::string_view::npos) break;
                v.remove_prefix(start);
                // A word running to the end of the value gives npos, which is clamped to the
                // remaining size.
                const std::size_t end = std::min(v.find_first_of(" \t\n\f\r"), v.size());
                // Folded to lower case, so both the class bits and the class-list lookups ignore
                // case.
                std::string word = css::folded(v.substr(0, end));
                class_bits_ |= std::uint64_t{1} << css::engine::class_word_bit(word);
                class_words_.push_back(std::move(word));
                v.remove_prefix(end);
            }
        } else if (a.id == attr::id) {
            id_ = &a;
        } else if (a.id == attr::name) {
            name_ = &a;
        }
    }
}

// Rebuilds `lists_` for the current element from its name chain, the other rules, its class words
// and its id and name.
void Cascade::candidate_lists(const css::engine::PageChain* chain) {
    lists_.clear();
    const auto add = [this](const std::vector<PageRule>* list) {
        if (list && !list->empty()) lists_.push_back(list);
    };
    if (chain) add(&chain->conditional);
    add(&page_.other);
    // A repeated class word adds the same list twice; the merge in match() takes each rule once.
    for (const std::string& word : class_words_) add(page_.class_list(word));
    if (id_ || name_) {
        // An empty id or name holds for every identifier.
        if ((id_ && id_->value.empty()) || (name_ && name_->value.empty())) {
            // One list of every id rule replaces the per-id lists.
            add(&page_.id_rules);
        } else {
            if (id_) add(page_.id_list(id_->value));
            // A name equal to the id would add the same list again, so it is skipped.
            if (name_ && (!id_ || name_->value != id_->value)) add(page_.id_list(name_->value));
            // The list under the empty key is added whenever the element has an id or a name.
            add(page_.id_list(""));
        }
    }
}

// `from_initial`: the declared values hold the initial record and no weights.
Result<void> Cascade::match(std::uint32_t node, const Element& el, bool from_initial) {
    // A name id past the named chains gives no chain, so only the shared lists are candidates.
    const std::uint32_t name = names_.name_id(el.kind);
    const css::engine::PageChain* chain = name < page_.named.size() ? &page_.named[name] : nullptr;
    element_keys(el);
    taken_.clear();
    // Rules without conditions are taken for every element of the name: the
    // name stands for them in the list.
    results_.begin(name);
    // The failing status of the first rule whose match failed; no rule after it is tried.
    std::uint32_t failed = 0;
    std::uint64_t limit = ~std::uint64_t{0};  // the failing rule's place: what follows it is not met
    candidate_lists(chain);
    const auto tried = [&](const PageRule& rule) {
        // A zero status keeps the walk going; a failure records the rule's order as the limit and
        // stops it.
        if (!(failed = try_rule(node, el, rule))) return true;
        limit = rule.order;
        return false;
    };
    // A single list is already in visiting order.
    if (lists_.size() == 1) {
        for (const PageRule& rule : *lists_.front())
            if (!tried(rule)) break;
    } else if (lists_.size() > 1) {
        // The lists merged back into visiting order, each rule once (a list may come twice).
        cursors_.clear();
        for (const auto* list : lists_) cursors_.push_back({list->data(), list->data() + list->size()});
        for (bool going = true; going;) {
            // The list whose next rule comes first runs up to the first rule of the others.
            Cursor* first = nullptr;
            // The smallest next order among the other lists: the chosen list runs until it reaches
            // this order.
            std::uint64_t bound = ~std::uint64_t{0};
            for (Cursor& c : cursors_) {
                if (c.at == c.end) continue;
                if (!first || c.at->order < first->at->order) {
                    if (first) bound = first->at->order;
                    first = &c;
                } else {
                    bound = std::min(bound, c.at->order);
                }
            }
            if (!first) break;
            while (going && first->at != first->end && first->at->order < bound) going = tried(*first->at++);
            // For example, with list A at orders 2, 7 and list B at 4, 7: A tries 2, B tries 4,
            // B's 7 is skipped as equal to A's next, and A tries 7.
            if (going && first->at != first->end && first->at->order == bound) ++first->at;  // another list has it
        }
    }
    // Presence answers are per element, so the touched entries go back to 0 for the next one.
    for (const std::uint32_t a : presence_touched_) presence_[a] = 0;
    presence_touched_.clear();
    result_ = RuleResults::kNoResult;
    // The cache holds results computed from the initial record, so after a failure, or when the
    // record was seeded (body text), the rules are applied directly.
    if (failed || !from_initial) {
        apply_taken(chain, limit);
    } else if ((result_ = results_.restore(d_)) == RuleResults::kNoResult) {
        // On a cache miss, the rules are applied and the resulting declared values are kept under
        // this match.
        apply_taken(chain, limit);
        result_ = results_.keep(d_, e_.initial);
    }
    // The matched declarations before the failure have been applied by the time the error returns.
    if (failed == STATUS_EMPTY_INCLUDES)
        return HtmlError::refusal(kLabel, "the includes test met an empty value it does not handle");
    if (failed) return HtmlError::status(failed);
    return {};
}

// Copies the parent's stored values into every inherited slot that no rule or earlier write has
// weighted. It returns nothing when there is no parent or the parent has no style.
Result<void> Cascade::inherit(std::uint32_t node) {
    const std::uint32_t parent = nodes_[node].parent;
    if (parent == NONE || !styles_[parent].present) return {};
    const auto* stored = e_.style_store.find(styles_[parent].handle);
    if (!stored) return HtmlError::status(STATUS_BAD_STYLE_HANDLE);
    const ComputedStyle& from = stored->style;
    ComputedStyle& to = d_.record;
    const auto copy = [&](std::uint32_t slot) {
        const auto& s = css::values::SLOTS[slot];
        to.kinds[slot] = from.kinds[slot];
        // Every region lies inside the payload; the usual sizes as fixed copies, off the call.
        std::uint8_t* at = to.payload.data() + s.offset;
        // The region sizes 4, 8 and 24 each get a memcpy of constant length.
        const std::uint8_t* source = from.payload.data() + s.offset;
        switch (s.size) {
        case 4: std::memcpy(at, source, 4); break;
        case 8: std::memcpy(at, source, 8); break;
        case 24: std::memcpy(at, source, 24); break;
        default: std::memcpy(at, source, s.size); break;
        }
    };
    using css::values::Inheritance;
    // Built once: the inherited slot indices, starting after slot 0.
    static const std::vector<std::uint32_t> inherited = [] {
        std::vector<std::uint32_t> slots;
        for (std::uint32_t slot = 1; slot < css::values::kSlotCount; ++slot)
            if (css::values::SLOTS[slot].inherited != Inheritance::No) slots.push_back(slot);
        return slots;
    }();
    for (const std::uint32_t slot : inherited) {
        const Inheritance how = css::values::SLOTS[slot].inherited;
        // A slot set by a rule or by the body colour keeps its value.
        if (d_.weights[slot] != 0) continue;
        switch (how) {
        case Inheritance::RelativeSizesAsPercent: {
            const std::uint32_t k = from.kinds[slot];
            const std::uint32_t v = get_u32(from.region(slot).data());
            // A parent value of one of these four codes is inherited as 100 percent instead of
            // being copied.
            if ((k == vkind::Number && (v == 3 || v == 4)) || (k == vkind::FontSize && (v == 18 || v == 19))) {
                to.kinds[slot] = vkind::Number;
                to.write(css::values::SLOTS[slot].offset, percent(100));
            } else {
                copy(slot);
            }
            break;
        }
        case Inheritance::InlineInInline:
            // Inherited only when both the element's display and its parent's are inline; the
            // element's display is already set because the rules ran first.
            if (display_code(to) == DisplayCode::Inline && display_code(from) == DisplayCode::Inline) copy(slot);
            break;
        case Inheritance::NotIntoTableParts: {
            const DisplayCode display = display_code(to);
            // Relies on the table-part display codes lying consecutively between TableRowGroup and
            // TableCaption; an element with such a display does not inherit this slot.
            if (display < DisplayCode::TableRowGroup || display > DisplayCode::TableCaption) copy(slot);
            break;
        }
        default: copy(slot); break;
        }
    }
    return {};
}

void Cascade::style_attribute(const std::string& value) {
    // The engine's parse flags are set around the declaration parse, so its declarations go into
    // `d_` as style-attribute values.
    e_.media_ignored = false;
    d_.style_attribute_mode = true;
    css::lex::CssLexer lexer(bytes_of(value), &e_);
    css::lex::parse_declaration(lexer);  // what it cannot read is left out, as in a sheet
    d_.style_attribute_mode = false;
}

// Turns one presentational attribute into a weight-1 value. Each attribute acts only on the
// element kinds listed, and only face and type can fail.
Result<void> Cascade::attribute(const Element& el, const DomAttribute& a) {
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
            // justify has no value on hr.
            case attribute_keyword("justify"): c = k == kind::hr ? 0 : 4; break;
            default: break;
            }
            if (c) present(SlotId::TextAlign, vkind::TextAlign, code(c));
        }
        break;
    case attr::bgcolor:
        if (one_of(k, {kind::body, kind::table, kind::td, kind::th, kind::tr}))
            if (const auto c = css::lex::parse_html_color(a.value)) present(SlotId::BackgroundColor, vkind::Colour, rgb(*c));
        break;
    case attr::border:
        // An image border sets all four widths in px and the style code 4.
        if (k == kind::img) {
            if (const auto n = css::lex::parse_integer(a.value)) {
                for (std::uint32_t side = 0; side < 4; ++side) {
                    present(side_slot(SlotId::BorderTopWidth, side), vkind::Number, px(*n));
                    present(side_slot(SlotId::BorderTopStyle, side), vkind::BorderStyle, code(4));
                }
            }
        } else if (k == kind::table) {
            // A table border waits until every attribute is read, since a frame attribute may
            // follow it.
            table_border_ = true;
            border_width_ = css::lex::parse_integer(a.value).value_or(1);
        }
        break;
    case attr::color:
        if (one_of(k, {kind::basefont, kind::font}))
            if (const auto c = css::lex::parse_html_color(a.value)) present(SlotId::Color, vkind::Colour, rgb(*c));
        break;
    case attr::face:
        if (one_of(k, {kind::basefont, kind::font})) {
            // An empty face is ignored, and any word in it is refused.
            if (!css::lex::first_word(a.value).empty())
                return HtmlError::refusal(kLabel, "a face attribute is not handled");
        }
        break;
    case attr::frame:
        // The element kind is not checked, but only a table's border reads the frame.
        if (const auto w = css::lex::squeeze_token(a.value); w && frame_word(*w)) frame_ = *w;
        break;
    case attr::height:
    case attr::width: {
        const bool cell = one_of(k, {kind::td, kind::th});
        const bool columns = one_of(k, {kind::col, kind::colgroup});
        // height acts only on cells. width acts on cells, col, colgroup, hr and table. The «*»
        // form is allowed only on col and colgroup, so width="3*" gives the plain number 3 there.
        if (a.id == attr::height ? !cell : !(cell || columns || one_of(k, {kind::hr, kind::table}))) break;
        auto length = parse_length(a.value, columns);
        if (!length) return length.error();
        // An attribute with no word sets nothing.
        if (!*length) break;
        const auto& l = **length;
        const SlotId slot = a.id == attr::height ? SlotId::Height : SlotId::Width;
        if (l.percent) present(slot, vkind::Number, percent(l.value));
        else if (l.relative) present(slot, vkind::Number, number(css::lex::NumberType::Number, css::lex::Unit::None, l.value));
        else present(slot, vkind::Number, px(l.value));
        break;
    }
    case attr::hspace:
    case attr::vspace:
        if (k == kind::img) {
            if (const auto n = css::lex::parse_integer(a.value)) {
                const bool h = a.id == attr::hspace;
                present(h ? SlotId::MarginLeft : SlotId::MarginTop, vkind::Number, px(*n));
                present(h ? SlotId::MarginRight : SlotId::MarginBottom, vkind::Number, px(*n));
            }
        }
        break;
    case attr::size:
        if (one_of(k, {kind::basefont, kind::font})) {
            if (const auto size = font_size(a.value)) {
                // "+n" and "-n" become percentages and a plain n a font-size keyword, as
                // font_size() returns them.
                if (size->first == vkind::Number) present(SlotId::FontSize, vkind::Number, percent(size->second));
                else present(SlotId::FontSize, vkind::FontSize, code(size->second));
            }
        } else if (k == kind::hr) {
            // An hr size is its height in px.
            if (const auto n = css::lex::parse_integer(a.value)) present(SlotId::Height, vkind::Number, px(*n));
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
                present(SlotId::Color, vkind::Colour, rgb(*c));
                // The colour is kept as well as written here.
                body_text_ = *c;
            }
        }
        break;
    case attr::type:
        if (one_of(k, {kind::li, kind::ol, kind::ul})) {
            const auto type = list_type(a.value);
            if (!type) return type.error();
            // Written over rule values up to kListTypeWeight, which is far above what present()
            // would overwrite.
            if (constexpr auto list = index(SlotId::ListStyleType); d_.weights[list] <= kListTypeWeight) {
                d_.record.write(css::values::SLOTS[list].offset, code(*type));
                d_.record.kinds[list] = vkind::ListStyleType;
                d_.weights[list] = kListTypeWeight;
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
            if (c) present(SlotId::VerticalAlign, vkind::VerticalAlign, code(c));
        }
        break;
    default: break;
    }
    return {};
}

// Does nothing without a border attribute or when its width is 0. With border=2 frame=vsides, only
// the right and left sides get 2px and the style code 4.
void Cascade::table_border() {
    if (!table_border_ || border_width_ == 0) return;
    const std::uint32_t sides = frame_sides(frame_);
    for (std::uint32_t side = 0; side < 4; ++side) {
        if (!(sides & (1u << side))) continue;
        present(side_slot(SlotId::BorderTopWidth, side), vkind::Number, px(border_width_));
        present(side_slot(SlotId::BorderTopStyle, side), vkind::BorderStyle, code(4));
    }
}

// Whether the element has an attribute `attribute` may act on.
bool Cascade::attributes_apply(const Element& el) {
    // This list has to match the cases attribute() acts on. A missing entry would let an element
    // share a record that ignores its attribute.
    for (const DomAttribute& a : el.attributes) {
        switch (a.id) {
        case attr::align: case attr::bgcolor: case attr::border: case attr::color: case attr::face: case attr::frame:
        case attr::height: case attr::width: case attr::hspace: case attr::vspace: case attr::size: case attr::style:
        case attr::text: case attr::type: case attr::valign: return true;
        default: break;
        }
    }
    return false;
}

Result<void> Cascade::attributes(std::uint32_t, const Element& el) {
    // The per-element attribute state is reset before each element's attributes are read.
    table_border_ = false;
    border_width_ = 0;
    frame_.reset();
    style_seen_ = false;
    // The first refusal ends the attribute pass; values already written stay in the declared
    // record.
    for (const DomAttribute& a : el.attributes)
        if (auto done = attribute(el, a); !done) return done;
    // Applied after every attribute, so the frame is known whatever order the attributes came in.
    if (el.kind == kind::table) table_border();
    return {};
}

Result<void> Cascade::element(std::uint32_t node, std::uint64_t ancestors, bool text_above) {
    const Element* el = nodes_[node].element();
    // A node that is not an element gets no style entry.
    if (!el) return {};
    ancestors_ = ancestors;
    text_above_ = text_above;
    std::uint32_t sibling = nodes_[node].prev_sibling;
    while (sibling != NONE && !nodes_[sibling].element()) sibling = nodes_[sibling].prev_sibling;
    // Text between siblings is skipped when finding the previous element sibling.
    sibling_name_ = sibling == NONE ? rules::kNoElementName : names_.name_id(nodes_[sibling].element()->kind);
    // Each element starts from the initial record with every weight 0, so nothing leaks from the
    // previous element.
    d_.record = e_.initial;
    d_.weights.fill(0);
    // A parentless node gets the body text colour at weight 1 when one is known, and that seeding
    // keeps match() off the cache.
    const bool body_text = nodes_[node].parent == NONE && body_text_;
    if (body_text) {
        constexpr auto color = index(SlotId::Color);
        d_.record.kinds[color] = vkind::Colour;
        d_.record.write(css::values::SLOTS[color].offset, rgb(*body_text_));
        d_.weights[color] = kPresentationalWeight;
    }
    if (auto done = match(node, *el, !body_text); !done) return done;
    // When the attributes change nothing, the record is the parent's and the rules' alone.
    const bool shared = result_ != RuleResults::kNoResult && !attributes_apply(*el);
    // A shared record depends on the parent's record as well as on the rules matched.
    const std::uint32_t parent = nodes_[node].parent;
    // 0 stands for no styled parent.
    const std::uint32_t parent_handle = parent != NONE && styles_[parent].present ? styles_[parent].handle : 0;
    if (shared) {
        // A handle already kept for this match under this parent is reused without inheriting or
        // storing again.
        if (const std::uint32_t handle = results_.handle_under(result_, parent_handle)) {
            styles_[node] = NodeStyle{1, handle};
            // The declared values now hold only the restored rule values, so finish() reads the
            // stored record back if this was the last element.
            record_behind_ = handle;
            return {};
        }
    }
    record_behind_ = 0;
    if (auto done = inherit(node); !done) return done;
    if (auto done = attributes(node, *el); !done) return done;
    styles_[node] = NodeStyle{1, e_.style_store.store(d_.record)};
    // The new handle is kept for the same match under the same parent, for later siblings or
    // cousins.
    if (shared) results_.keep_handle(result_, parent_handle, styles_[node].handle);
    return {};
}

void Cascade::finish() {
    // The declared values end as the last element left them.
    if (record_behind_)
        if (const auto* stored = e_.style_store.find(record_behind_)) d_.record = stored->style;
}

}  // namespace

// Throws on too few style entries or a start outside the node array; a declared-value slot count
// other than the engine's is a status error.
Result<void> apply_styles(css::engine::StyleEngine& engine, std::span<NodeStyle> styles, std::span<const DomNode> nodes,
                     std::uint32_t start) {
    if (styles.size() < nodes.size()) throw std::invalid_argument("apply_styles: fewer style entries than nodes");
    if (start >= nodes.size()) throw std::out_of_range("apply_styles: start past the node array");
    if (engine.declared.slot_count != css::values::kSlotCount) return HtmlError::status(STATUS_BAD_SLOT_COUNT);
    Cascade cascade(engine, styles, nodes);
    // What lies above each node: the names of its ancestors, and whether one is no element.
    struct Visit {
        // `depth` is the node's level on the ancestor path, counted from the topmost ancestor of
        // `start`.
        std::uint32_t node;
        std::uint64_t ancestors;
        bool text_above;
        std::uint32_t depth;
    };
    // Non-elements and unnamed kinds add no bit; a name id of 64 shares a bit with 0.
    const auto name_bit = [&cascade](const DomNode& n) -> std::uint64_t {
        const std::uint32_t id = n.element() ? cascade.names().name_id(n.element()->kind) : rules::kNoElementName;
        return id == rules::kNoElementName ? 0 : std::uint64_t{1} << (id & 63);
    };
    Visit first{start, 0, false, 0};
    std::vector<std::uint32_t> above_start;
    // The bits and the text flag above `start` come from its real ancestors, which are not styled
    // here.
    for (std::uint32_t a = nodes[start].parent; a != NONE; a = nodes[a].parent) {
        first.ancestors |= name_bit(nodes[a]);
        first.text_above = first.text_above || !nodes[a].element();
        above_start.push_back(a);
    }
    // The ancestors enter the path root first, so depth 0 is the topmost one.
    for (auto a = above_start.rbegin(); a != above_start.rend(); ++a) cascade.enter(first.depth++, *a);
    // Document order without recursion, along the tree's own links: a
    // sibling is read right after its previous sibling's subtree, not all of a
    // node's children ahead. `above` holds what lies above each level entered.
    std::vector<Visit> above;
    Visit v = first;
    for (;;) {
        // The path is set before styling, so the matches see this node at `v.depth`.
        cascade.enter(v.depth, v.node);
        if (auto done = cascade.element(v.node, v.ancestors, v.text_above); !done) return done;
        const DomNode& n = nodes[v.node];
        if (n.first_child != NONE) {
            // Saved so the climb can come back to this node after its last child.
            above.push_back(v);
            // The children see this node's name bit, and the text flag if this node is no element.
            v = Visit{n.first_child, v.ancestors | name_bit(n), v.text_above || !n.element(), v.depth + 1};
            continue;
        }
        while (v.node != start && nodes[v.node].next_sibling == NONE) {
            // Climbs until it reaches a node with a next sibling, or `start` itself.
            v = above.back();
            above.pop_back();
        }
        // Neither `start`'s siblings nor anything outside its subtree are visited.
        if (v.node == start) break;
        v.node = nodes[v.node].next_sibling;
    }
    // Run once after the walk, so the declared values end as the last element's full record.
    cascade.finish();
    return {};
}

}  // namespace dom
