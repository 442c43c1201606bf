// Consistency of a style engine's tables, for the tests and the fuzz targets:
// every index inside its table, every chain ending, every payload as long as
// its kind says and inside its slot's region, every list or text inside its stream.
#pragma once

#include "css/engine.h"

#include <span>
#include <string>

namespace css_test {

// Bytes of one list item of the list in `slot`; 0 for a slot without lists.
inline std::uint32_t list_item_size(std::uint32_t slot) {
    // Only these slot numbers hold lists. Every other slot gives 0, which check_value treats as a
    // slot that must not hold a list.
    switch (slot) {
    case 43: return css::props::kContentItemSize;
    case 44: return css::props::kQuotesItemSize;
    case 45:
    case 46: return css::props::kCounterItemSize;
    case 57: return css::props::kFamilyItemSize;
    case 67: return css::props::kShadowItemSize;
    default: return 0;
    }
}

// One value: a kind the slot's region can hold, and lists and texts inside their streams.
inline std::string check_value(const css::props::DeclaredValues& d, std::uint32_t slot, std::uint32_t k,
                               std::span<const std::uint8_t> payload) {
    namespace values = css::values;
    namespace kind = css::values::kind;
    // Slot 0 and slots at or past kSlotCount are refused before SLOTS is indexed.
    if (slot == 0 || slot >= values::kSlotCount) return "value in a slot out of range";
    const auto size = values::payload_size(k);
    // A kind with no payload size cannot be checked further, so it is refused here.
    if (!size) return "kind without a payload size";
    // The payload must fit the slot's region and must also have at least as many bytes as the kind
    // needs. This guarantees the reads at p and p + 4 below stay in bounds.
    if (*size > values::SLOTS[slot].size || payload.size() < *size) return "payload larger than its slot";
    const std::uint8_t* p = payload.data();
    if (k == kind::List) {
        const std::uint32_t item = list_item_size(slot);
        if (item == 0) return "list in a slot without lists";
        // A list payload holds an item count at p and a stream offset at p + 4. The count times
        // the item size is taken in 64 bits. For example, a count of 0x40000000 with 8-byte items
        // gives 0x200000000, which is refused instead of wrapping to 0.
        const std::uint64_t length = std::uint64_t{values::get_u32(p)} * item;
        if (length > 0xffffffffu || !d.list_stream.at(values::get_u32(p + 4), static_cast<std::uint32_t>(length)))
            return "list outside its stream";
    }
    // Text and address payloads use the same two words, passed to text_stream.at in the same order
    // as for lists.
    if ((k == kind::Text || k == kind::Address) && !d.text_stream.at(values::get_u32(p + 4), values::get_u32(p)))
        return "text outside its stream";
    // An empty text means the value passed every rule.
    return {};
}

// The first broken rule, or an empty text when all hold.
inline std::string check_engine(const css::engine::StyleEngine& e) {
    namespace values = css::values;
    const auto rule_count = e.style_rules.size();
    const auto names = e.element_names.size();

    // Sheets and their names are parallel tables indexed alike.
    if (e.sheets.size() != e.sheet_names.size()) return "sheet names out of step";
    // The sheet chain ends within the number of sheets.
    std::size_t steps = 0;
    for (std::int32_t s = e.chain_head; s != -1; s = e.sheets[static_cast<std::size_t>(s)].link) {
        if (s < 0 || static_cast<std::size_t>(s) >= e.sheets.size()) return "chain names no sheet";
        if (++steps > e.sheets.size()) return "sheet chain does not end";
        if (!(e.sheets[static_cast<std::size_t>(s)].flags & (css::engine::sheet_flag::InUse | css::engine::sheet_flag::Inline)))
            return "sheet on the chain not in use";
    }

    // A rule chain: rules of the range, each older than the one before.
    auto walk = [&](std::int32_t head, const css::engine::SheetRange& r) -> std::string {
        std::int32_t previous = -1;
        for (std::int32_t i = head; i != -1; i = e.style_rules[static_cast<std::size_t>(i)].next) {
            if (i < 0 || static_cast<std::size_t>(i) >= rule_count) return "rule chain leaves the rules";
            // The rule must lie in [first_rule, first_rule + rule_count) of the sheet that owns
            // the chain.
            if (i < static_cast<std::int32_t>(r.first_rule) || i >= static_cast<std::int32_t>(r.first_rule + r.rule_count))
                return "rule chain leaves its sheet";
            if (previous != -1 && i >= previous) return "rule chain does not grow older";
            previous = i;
        }
        return {};
    };
    for (const auto& s : e.sheets) {
        if (s.link < -1 || s.link >= static_cast<std::int32_t>(e.sheets.size())) return "sheet link out of range";
        // The sum is taken in 64 bits, so a large first_rule plus count cannot wrap past the
        // check.
        if (s.range.first_rule + std::uint64_t{s.range.rule_count} > rule_count) return "sheet range out of range";
        if (s.bucket_block_size > names) return "bucket block larger than the names";
        // The universal chain is checked for every sheet. Bucket chains are checked only for
        // parsed sheets.
        if (auto bad = walk(s.range.universal, s.range); !bad.empty()) return bad;
        if (!(s.flags & css::engine::sheet_flag::Parsed)) continue;
        // Every name index below the block size must answer with a head, possibly -1. Names at or
        // past the block size answer nullopt.
        for (std::uint32_t n = 0; n < s.bucket_block_size; ++n) {
            const auto head = e.bucket_head(s, n);
            if (!head) return "name inside the block has no bucket";
            if (auto bad = walk(*head, s.range); !bad.empty()) return bad;
        }
    }
    // Stored heads must name real rules. An empty chain is never stored as a negative head.
    for (const auto& [key, head] : e.bucket_heads())
        if (head < 0 || static_cast<std::size_t>(head) >= rule_count) return "bucket head out of range";

    for (const auto& r : e.style_rules) {
        // Selectors run from first to last inclusive, so count must equal last - first + 1. For
        // example, first 4 and last 6 need a count of 3.
        if (r.count == 0 || r.first > r.last || r.last >= e.simple_selectors.size()) return "rule selectors out of range";
        if (r.last - r.first + 1 != r.count) return "rule selector count wrong";
        if (r.block >= e.blocks.size()) return "rule names no declaration block";
    }
    for (const auto& s : e.simple_selectors) {
        if (s.combinator < css::rules::Combinator::First || s.combinator > css::rules::Combinator::Adjacent)
            return "bad combinator";
        // kNoElementName marks a selector without an element name and is exempt from the range
        // check.
        if (s.element_name != css::rules::kNoElementName && s.element_name >= names) return "element name out of range";
        if (s.first_condition + std::uint64_t{s.condition_count} > e.conditions.size()) return "conditions out of range";
    }
    for (const auto& c : e.conditions) {
        if (c.type > css::rules::ConditionType::Id) return "bad condition type";
        // -1 is the only allowed value meaning no value string.
        if (c.value < -1 || c.value >= static_cast<std::int32_t>(e.value_strings.size())) return "value out of range";
        const bool attribute = c.type == css::rules::ConditionType::Attribute;
        if (attribute && c.attribute >= e.attribute_names.size()) return "attribute name out of range";
        // Only attribute conditions carry an attribute name and a match code, and that code must
        // be 1 to 4.
        if (attribute && (c.code < 1 || c.code > 4)) return "bad match kind";
    }

    for (std::uint32_t b = 0; b < e.blocks.size(); ++b) {
        const auto block = e.block(b);
        // A block whose entries run past the store reads back shorter than its recorded count, and
        // that is caught here.
        if (block.size() != e.blocks[b].count) return "block entries out of range";
        for (const auto& d : block) {
            // value_or(~0u) makes a kind without a payload size fail, since no recorded size
            // equals ~0u.
            if (d.payload_size != values::payload_size(d.kind).value_or(~0u)) return "payload size differs from its kind";
            if (e.payload(d).size() != d.payload_size) return "payload outside the store";
            if (auto bad = check_value(e.declared, d.slot, d.kind, e.payload(d)); !bad.empty()) return bad;
        }
    }
    return {};
}

}  // namespace css_test
