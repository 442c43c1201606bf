/*
 * Builds the cascade's indexes from parsed rules and applies the declarations of matched rules.
 * index_sheet_rules walks one sheet's element-name chains and its universal chain, and turns each
 * rule into a RuleEntry through entry_of. entry_of also appends the rule's declarations to the
 * sheet's packed list and stores each distinct payload only once. index_page_rules then merges the
 * indexes of every parsed sheet on the engine's chain into one PageRules, stamping each rule with
 * a visiting order. apply_packed is the step the cascade runs for a matched rule: it settles the
 * winners by weight and copies their payloads into the declared-value record.
 */
#include "css/rule_index.h"

#include "css/engine.h"
#include "css/fold.h"

#include <algorithm>
#include <cstring>

namespace css::engine {

namespace {

// The class attribute, as the tree names it: ASCII case ignored.
bool is_class(const StyleEngine& e, std::uint32_t attribute) {
    // An attribute index past the tree's names is never read; it counts as not the class
    // attribute.
    return attribute < e.attribute_names.size() && equal_folded(e.attribute_names.name(attribute), "class");
}

// Distinct payloads of a sheet being indexed, by their bytes, to their offsets.
RuleEntry entry_of(const StyleEngine& e, std::uint32_t rule, SheetRules& s, rules::NameIndex& payloads) {
    RuleEntry entry;
    entry.rule = rule;
    const rules::StyleRule& r = e.style_rules[rule];
    const rules::SimpleSelector& subject = e.simple_selectors[r.last];
    // A lone simple selector with no conditions matches every element its chain offers it to, so
    // it never needs testing again.
    entry.always = r.count == 1 && subject.condition_count == 0;
    entry.weight = rule_weight(e, r);
    // The rule's declarations start at this position in the packed list; together with
    // `declarations`, this gives declarations_of the rule's slice.
    entry.packed = static_cast<std::uint32_t>(s.packed.size());
    for (const rules::DeclarationEntry& d : e.block(r.block)) {
        if (d.slot >= values::kSlotCount) continue;  // dropped when applied
        const auto payload = e.payload(d);
        const std::uint32_t offset = values::SLOTS[d.slot].offset;
        // A write that would pass the payload's end is kept with size 0. Its kind is still set,
        // but no bytes are copied. For example, a 12-byte payload whose slot offset lies 8 bytes
        // before the end does not fit.
        const bool fits = payload.size() <= values::kPayloadSize - offset;
        const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
        // Equal byte strings share one offset across the whole sheet, because the same index
        // serves both its named chains and its universal chain.
        auto at = payloads.find(bytes);
        if (!at) {
            at = static_cast<std::uint32_t>(s.payloads.size());
            payloads.insert(bytes, *at);
            s.payloads.insert(s.payloads.end(), payload.begin(), payload.end());
        }
        // The important flag is reduced to 0 or 1 and the slot to one byte; the payload offset is
        // the shared one found above.
        s.packed.push_back(PackedDeclaration{static_cast<std::uint8_t>(d.slot), static_cast<std::uint8_t>((d.flags & props::kImportant) ? 1 : 0),
                                             static_cast<std::uint16_t>(fits ? payload.size() : 0), d.kind, *at});
        ++entry.declarations;
    }
    // Only the subject's first condition chooses the shortcut. If that condition's index lies past
    // the table, the entry stays First::Nothing.
    if (subject.condition_count > 0 && subject.first_condition < e.conditions.size()) {
        const rules::SelectorCondition& c = e.conditions[subject.first_condition];
        // Pseudo-class code 1, the only pseudo-class that rule_weight counts, is left to matching.
        // Every other pseudo-class, and any pseudo-element, marks the rule First::Never.
        if (c.type == rules::ConditionType::PseudoElement || (c.type == rules::ConditionType::PseudoClass && c.code != 1)) {
            entry.first = RuleEntry::First::Never;
        } else if (c.type == rules::ConditionType::Attribute && c.code == lex::code(lex::Match::Includes) &&
                   is_class(e, c.attribute) &&
                   !e.value_text(c.value).empty() && subject.condition_count <= e.conditions.size() - subject.first_condition) {
            // Matching fails at this test unless the element has the word.
            entry.first = RuleEntry::First::ClassWord;
            // The word is folded to ASCII lower case before hashing, so a selector word Foo and an
            // element word foo give the same bit.
            entry.class_bit = static_cast<std::uint8_t>(class_word_bit(folded(e.value_text(c.value))));
        } else if (c.type == rules::ConditionType::Attribute) {
            // Any other attribute test, including a class test that did not qualify above, only
            // requires the element to carry the attribute.
            entry.first = RuleEntry::First::Attribute;
            entry.attribute = c.attribute;
        }
    }
    // may_fail records whether any test of the subject could end in a failure status rather than a
    // plain mismatch. When it is set, no ancestor or sibling shortcut is recorded, because passing
    // the rule over would skip that status.
    bool may_fail = false;
    for (std::uint32_t i = 0; i < subject.condition_count; ++i) {
        const std::uint32_t at = subject.first_condition + i;
        // A condition range that runs past the table counts as a possible failure and ends the
        // scan.
        if (at >= e.conditions.size()) {
            may_fail = true;
            break;
        }
        const rules::SelectorCondition& c = e.conditions[at];
        const bool empty_includes = c.type == rules::ConditionType::Attribute && c.code == lex::code(lex::Match::Includes) &&
                                    e.value_text(c.value).empty();
        // Types past Id, match codes outside Exists to DashMatch, and attribute indexes outside
        // the table are all treated as tests that may fail.
        const bool unknown = c.type > rules::ConditionType::Id ||
                             (c.type == rules::ConditionType::Attribute &&
                              (c.code < lex::code(lex::Match::Exists) || c.code > lex::code(lex::Match::DashMatch) ||
                               c.attribute >= e.attribute_names.size()));
        may_fail = may_fail || empty_includes || unknown;
    }
    // The simple selector stored just before the subject is the one joined to it. If its element
    // name is kNoElementName, the shortcut stays off.
    if (r.count > 1 && subject.combinator == rules::Combinator::Descendant && !may_fail)
        entry.ancestor = e.simple_selectors[r.last - 1].element_name;
    if (r.count > 1 && subject.combinator == rules::Combinator::Adjacent && !may_fail)
        entry.sibling = e.simple_selectors[r.last - 1].element_name;
    return entry;
}

// Files a rule under a key. An existing key's list grows; a new key gets a new list at the end of
// `lists`, and `index` maps the key to that position.
void add(std::vector<KeyedRules>& lists, rules::NameIndex& index, std::string_view key, const RuleEntry& entry) {
    if (const auto list = index.find(key)) {
        lists[*list].rules.push_back(entry);
        return;
    }
    index.insert(key, static_cast<std::uint32_t>(lists.size()));
    lists.push_back({std::string(key), {entry}});
}

}  // namespace

// Walks the rule's simple selectors backwards from the subject; the k <= rule.last test keeps
// rule.last - k from wrapping below zero. For ul li.x (two selectors, one class test), a=0, b=1
// and c=2, giving 1 << 10 | 2 = 1026.
std::uint32_t rule_weight(const StyleEngine& e, const rules::StyleRule& rule) {
    std::uint32_t a = 0, b = 0, c = 0;
    for (std::uint32_t k = 0; k < rule.count && k <= rule.last; ++k) {
        const rules::SimpleSelector& s = e.simple_selectors[rule.last - k];
        if (s.element_name != rules::kNoElementName) ++c;
        for (std::uint32_t i = 0; i < s.condition_count && s.first_condition + i < e.conditions.size(); ++i) {
            const rules::SelectorCondition& cond = e.conditions[s.first_condition + i];
            if (cond.type == rules::ConditionType::Id) ++a;
            else if (cond.type == rules::ConditionType::Attribute || (cond.type == rules::ConditionType::PseudoClass && cond.code == 1)) ++b;
        }
    }
    // A single simple selector always counts one name, so *.x weighs 1 << 10 | 1 = 1025, the same
    // as li.x.
    if (rule.count == 1) c = 1;
    // Each count is capped at 1,023 and takes ten bits, so the result stays below bit 30, the bit
    // kImportantWeight uses.
    return std::min(a, 1023u) << 20 | std::min(b, 1023u) << 10 | std::min(c, 1023u);
}

// The packed list and the payload bytes are built while the chains are walked. The
// RuleEntry.packed offsets point into them, so entries only make sense together with this
// SheetRules.
SheetRules index_sheet_rules(StyleEngine& e, std::uint32_t sheet) {
    SheetRules s;
    rules::NameIndex payloads;
    rules::NameIndex class_words, ids;  // key → list
    const SheetEntry& entry = e.sheets.at(sheet);
    s.first_rule = entry.range.first_rule;
    s.rule_count = entry.range.rule_count;
    // The names the sheet's rules are filed under, found from its own rules:
    // the engine's chain heads are those of every sheet.
    std::vector<std::uint32_t> names;
    // The sum is taken in 64 bits so that first_rule plus rule_count cannot wrap, then clipped to
    // the rules that exist.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{s.first_rule} + s.rule_count, e.style_rules.size());
    for (std::uint64_t r = s.first_rule; r < end; ++r) {
        const std::uint32_t last = e.style_rules[r].last;
        // No element is looked up under a name past the block.
        if (last < e.simple_selectors.size() && e.simple_selectors[last].element_name < entry.bucket_block_size)
            names.push_back(e.simple_selectors[last].element_name);
    }
    // Sorting and removing duplicates means each chain is walked once, even when many rules share
    // a subject name.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::uint32_t name : names) {
        // A name without a chain head in this sheet gets no entry, and s.named only grows as far
        // as the largest name that has one.
        const std::int32_t head = e.bucket_head(entry, name).value_or(-1);
        if (head < 0) continue;
        if (name >= s.named.size()) s.named.resize(name + 1);
        auto& chain = s.named[name];
        // Rules are linked through `next`, and a chain ends at a negative index.
        for (std::int32_t r = head; r >= 0; r = e.style_rules[static_cast<std::uint32_t>(r)].next) {
            chain.all.push_back(entry_of(e, static_cast<std::uint32_t>(r), s, payloads));
            if (!chain.all.back().always) chain.conditional.push_back(chain.all.back());
        }
    }
    // The universal chain is split by the subject's first condition. A rule that tests an id first
    // goes both to its id's list and to id_rules; a class-word rule goes only to its word's list.
    for (std::int32_t r = entry.range.universal; r >= 0; r = e.style_rules[static_cast<std::uint32_t>(r)].next) {
        const RuleEntry rule = entry_of(e, static_cast<std::uint32_t>(r), s, payloads);
        const rules::SimpleSelector& subject = e.simple_selectors[e.style_rules[rule.rule].last];
        const rules::SelectorCondition* first =
            subject.condition_count > 0 && subject.first_condition < e.conditions.size() ? &e.conditions[subject.first_condition]
                                                                                         : nullptr;
        if (first && first->type == rules::ConditionType::Attribute && first->code == lex::code(lex::Match::Includes) &&
            is_class(e, first->attribute) && !e.value_text(first->value).empty()) {
            add(s.class_words, class_words, folded(e.value_text(first->value)), rule);
        } else if (first && first->type == rules::ConditionType::Id) {
            add(s.ids, ids, e.value_text(first->value), rule);
            s.id_rules.push_back(rule);
        } else {
            s.other.push_back(rule);
        }
    }
    return s;
}

// Only sheets flagged Parsed take part, and their position among those sheets becomes the ordinal
// that ranks their rules.
PageRules index_page_rules(StyleEngine& e) {
    PageRules page;
    std::vector<std::uint32_t> chain;
    std::uint32_t last = 0;
    for (std::int32_t s = e.chain_head; s >= 0; s = e.sheets[static_cast<std::uint32_t>(s)].link) {
        const auto sheet = static_cast<std::uint32_t>(s);
        if (!(e.sheets[sheet].flags & sheet_flag::Parsed)) continue;
        chain.push_back(sheet);
        last = std::max(last, sheet);
    }
    // The index of the last sheet first: making the others then moves none.
    if (!chain.empty()) e.sheet_rules(last);
    // Returns the list for a class word or id, creating an empty one the first time the key is
    // seen in any sheet, so equal keys from different sheets share one list.
    const auto keyed = [&page](rules::NameIndex& index, std::string_view key) -> std::vector<PageRule>& {
        if (const auto at = index.find(key)) return page.lists[*at];
        index.insert(key, static_cast<std::uint32_t>(page.lists.size()));
        return page.lists.emplace_back();
    };
    for (std::uint64_t ordinal = 0; ordinal < chain.size(); ++ordinal) {
        const SheetRules& s = e.sheet_rules(chain[ordinal]);
        // The order holds the sheet's ordinal from bit 33 up, the universal flag in bit 32 and the
        // place below it. The second sheet's fourth named rule gets 1 << 33 | 3, and every
        // universal rule of a sheet orders after its named ones.
        const auto at = [&s, ordinal](const RuleEntry& r, bool universal, std::uint32_t place) {
            return PageRule{r, declarations_of(s.packed.data(), s.payloads.data(), r),
                            ordinal << 33 | std::uint64_t{universal} << 32 | place};
        };
        if (page.named.size() < s.named.size()) page.named.resize(s.named.size());
        for (std::size_t name = 0; name < s.named.size(); ++name) {
            const std::vector<RuleEntry>& all = s.named[name].all;
            for (std::uint32_t i = 0; i < all.size(); ++i)
                (all[i].always ? page.named[name].always : page.named[name].conditional).push_back(at(all[i], false, i));
        }
        // Universal rules in chain order, newest first: by rule, descending.
        const auto universal = [&at](const RuleEntry& r) { return at(r, true, 0xFFFFFFFFu - r.rule); };
        // Unconditional universal rules go to universal_always and the rest of `other` to
        // page.other; class-word and id lists are merged by key across sheets.
        for (const RuleEntry& r : s.other) (r.always ? page.universal_always : page.other).push_back(universal(r));
        for (const RuleEntry& r : s.id_rules) page.id_rules.push_back(universal(r));
        for (const KeyedRules& list : s.class_words)
            for (const RuleEntry& r : list.rules) keyed(page.class_index, list.key).push_back(universal(r));
        for (const KeyedRules& list : s.ids)
            for (const RuleEntry& r : list.rules) keyed(page.id_index, list.key).push_back(universal(r));
    }
    return page;
}

// Declarations are taken 32 at a time so that the winners fit a fixed array on the stack.
void apply_packed(props::DeclaredValues& d, const RuleDeclarations& rule) {
    const PackedDeclaration* p = rule.first;
    const std::uint8_t* payloads = rule.payloads;
    const std::uint32_t weight = rule.weight;
    const std::uint32_t important_weight = weight | kImportantWeight;
    // First the weights, which alone decide who wins, without a branch; then
    // the winners' writes in order, as later ones may overlap earlier ones.
    constexpr std::uint32_t kChunk = 32;
    const PackedDeclaration* winners[kChunk];
    for (std::uint32_t left = rule.count; left > 0;) {
        const std::uint32_t n = std::min(left, kChunk);
        std::uint32_t won = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const PackedDeclaration& x = p[i];
            const std::uint32_t w = d.weights[x.slot];
            // A declaration wins when its slot is unset, held at a lower weight, or when the
            // declaration is important. At equal weight the value already there stays, so among
            // rules of equal weight the first one applied keeps the slot. An important
            // declaration's weight gains kImportantWeight, which no later plain declaration can
            // beat.
            const bool wins = (w == 0) | (w < weight) | (x.important != 0);
            d.weights[x.slot] = wins ? (x.important ? important_weight : weight) : w;
            // Every declaration is written into the next free place, but only a winner advances
            // `won`, so a loser is overwritten by the declaration after it.
            winners[won] = &x;
            won += wins;
        }
        for (std::uint32_t i = 0; i < won; ++i) {
            const PackedDeclaration& x = *winners[i];
            // A sheet whose values all have empty payloads has no payload bytes at all.
            if (x.size != 0) std::memcpy(d.record.payload.data() + values::SLOTS[x.slot].offset, payloads + x.payload, x.size);
            // The kind is set even when a size-0 write was dropped.
            d.record.kinds[x.slot] = x.kind;
        }
        p += n;
        left -= n;
    }
}

}  // namespace css::engine
