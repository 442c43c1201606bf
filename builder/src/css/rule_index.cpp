#include "css/rule_index.h"

#include "css/engine.h"
#include "css/fold.h"
#include "css/match.h"
#include "dom/names.h"

namespace css::engine {

namespace {

std::string_view value_text(const StyleEngine& e, std::int32_t v) {
    return v >= 0 && static_cast<std::uint32_t>(v) < e.value_strings.size() ? e.value_strings.name(static_cast<std::uint32_t>(v))
                                                                         : std::string_view{};
}

RuleEntry entry_of(const StyleEngine& e, std::uint32_t rule, std::vector<std::uint8_t>& packed) {
    RuleEntry entry;
    entry.rule = rule;
    const rules::StyleRule& r = e.style_rules[rule];
    const rules::SimpleSelector& subject = e.simple_selectors[r.last];
    entry.always = r.count == 1 && subject.condition_count == 0;
    entry.weight = rules::rule_weight(e, r);
    entry.packed = static_cast<std::uint32_t>(packed.size());
    for (const rules::DeclarationEntry& d : e.block(r.block)) {
        if (d.slot >= values::kSlotCount) continue;  // dropped when applied
        const auto payload = e.payload(d);
        const std::uint8_t head[8] = {static_cast<std::uint8_t>(d.slot), static_cast<std::uint8_t>((d.flags & props::kImportant) ? 1 : 0),
                                      static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8),
                                      static_cast<std::uint8_t>(d.kind), static_cast<std::uint8_t>(d.kind >> 8),
                                      static_cast<std::uint8_t>(d.kind >> 16), static_cast<std::uint8_t>(d.kind >> 24)};
        packed.insert(packed.end(), std::begin(head), std::end(head));
        packed.insert(packed.end(), payload.begin(), payload.end());
        ++entry.declarations;
    }
    if (subject.condition_count > 0 && subject.first_condition < e.conditions.size()) {
        const rules::SelectorCondition& c = e.conditions[subject.first_condition];
        if (c.type == rules::condition::PseudoElement || (c.type == rules::condition::PseudoClass && c.code != 1)) {
            entry.first = RuleEntry::First::Never;
        } else if (c.type == rules::condition::Attribute) {
            entry.first = RuleEntry::First::Attribute;
            entry.attribute = c.attribute;
        }
    }
    bool may_fail = false;
    for (std::uint32_t i = 0; i < subject.condition_count; ++i) {
        const std::uint32_t at = subject.first_condition + i;
        if (at >= e.conditions.size()) {
            may_fail = true;
            break;
        }
        const rules::SelectorCondition& c = e.conditions[at];
        const bool empty_includes = c.type == rules::condition::Attribute && c.code == lex::match::Includes &&
                                    value_text(e, c.value).empty();
        const bool unknown = c.type > rules::condition::Id || (c.type == rules::condition::Attribute &&
                                                               (c.code < lex::match::Exists || c.code > lex::match::DashMatch));
        may_fail = may_fail || empty_includes || unknown;
    }
    if (r.count > 1 && subject.combinator == rules::combinator::Descendant && !may_fail)
        entry.ancestor = e.simple_selectors[r.last - 1].element_name;
    return entry;
}

void add(SheetRules& s, rules::NameIndex& index, std::string_view key, const RuleEntry& entry) {
    if (const auto list = index.find(key)) {
        s.lists[*list].push_back(entry);
        return;
    }
    index.insert(key, static_cast<std::uint32_t>(s.lists.size()));
    s.lists.push_back({entry});
}

}  // namespace

SheetRules index_sheet_rules(StyleEngine& e, std::uint32_t sheet) {
    SheetRules s;
    const SheetEntry& entry = e.sheets.at(sheet);
    s.first_rule = entry.range.first_rule;
    s.rule_count = entry.range.rule_count;
    for (const auto& [key, head] : e.bucket_heads()) {
        if (key >> 32 != entry.range.bucket_block) continue;
        auto& list = s.named[static_cast<std::uint32_t>(key)];
        for (std::int32_t r = head; r >= 0; r = e.style_rules[static_cast<std::uint32_t>(r)].next)
            list.push_back(entry_of(e, static_cast<std::uint32_t>(r), s.packed));
    }
    for (std::int32_t r = entry.range.universal; r >= 0; r = e.style_rules[static_cast<std::uint32_t>(r)].next) {
        const RuleEntry rule = entry_of(e, static_cast<std::uint32_t>(r), s.packed);
        const rules::SimpleSelector& subject = e.simple_selectors[e.style_rules[rule.rule].last];
        const rules::SelectorCondition* first =
            subject.condition_count > 0 && subject.first_condition < e.conditions.size() ? &e.conditions[subject.first_condition]
                                                                                         : nullptr;
        if (first && first->type == rules::condition::Attribute && first->code == lex::match::Includes &&
            e.attribute_id(first->attribute) == dom::attr::class_ && !value_text(e, first->value).empty()) {
            std::string word(value_text(e, first->value));
            for (auto& c : word) c = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
            add(s, s.class_words, word, rule);
        } else if (first && first->type == rules::condition::Id) {
            add(s, s.ids, value_text(e, first->value), rule);
            s.id_rules.push_back(rule);
        } else {
            s.other.push_back(rule);
        }
    }
    return s;
}

void apply_packed(StyleEngine& e, const SheetRules& sheet, const RuleEntry& rule) {
    auto& d = e.declared;
    const std::uint8_t* p = sheet.packed.data() + rule.packed;
    for (std::uint32_t i = 0; i < rule.declarations; ++i) {
        const std::uint32_t slot = p[0];
        const bool important = p[1] != 0;
        const std::uint32_t size = p[2] | p[3] << 8;
        const std::uint32_t w = d.weights[slot];
        if (w == 0 || w < rule.weight || important) {
            d.record.write(values::SLOTS[slot].offset, {p + 8, size});
            d.record.kinds[slot] = values::get_u32(p + 4);
            d.weights[slot] = rule.weight | (important ? rules::kImportantWeight : 0);
        }
        p += 8 + size;
    }
}

}  // namespace css::engine
