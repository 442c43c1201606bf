/*
 * Turns the parser's callbacks into flat tables that the cascade reads later. add_sheet puts
 * sheets on a chain through their link fields, newest first. parse_sheet resets the per-sheet
 * state, gives the sheet a fresh bucket block, and runs the lexer with this engine as its handler.
 * During the parse, begin and end track rulesets. end_selector files one rule per selector by the
 * element name of its subject, or on the universal chain when the subject names none.
 * end_declaration_block copies the set slots of `declared` into entries and payload bytes. While
 * media_ignored is set, nothing is recorded.
 */
#include "css/engine.h"

#include <cstdio>

namespace css::engine {

namespace {

using props::Event;
using props::Value;

// A declaration block that holds a kind no record may hold.
constexpr std::int32_t kBadBlock = static_cast<std::int32_t>(0x80000000u);

// The media a rule applies to here.
bool accepted_medium(std::uint32_t id) { return id == 1 || id == 5 || id == 8; }  // all, handheld, screen

// Rule indices are stored signed so that -1 can end a chain.
std::int32_t index_of(std::size_t size) { return static_cast<std::int32_t>(size); }

}  // namespace

StyleEngine::StyleEngine() = default;

// The new index is the old size, which keeps sheets, sheet_names and sheet_index_ aligned.
std::uint32_t StyleEngine::append_sheet(std::string_view name, std::uint32_t flags, std::int32_t link) {
    const auto index = static_cast<std::uint32_t>(sheets.size());
    sheet_names.emplace_back(name);
    sheets.push_back(SheetEntry{flags, link, SheetRange{}, 0});
    sheet_index_.insert(name, index);
    return index;
}

// An inline key is an 8-digit counter followed by at most 2040 characters of text. With counter 3
// the key is "00000003" plus the text, so equal texts added at different counts get different
// keys.
std::uint32_t add_sheet(StyleEngine& e, std::string_view name, bool is_inline) {
    std::string key;
    if (is_inline) {
        // Two style elements with the same text are two sheets.
        char counter[16];
        std::snprintf(counter, sizeof counter, "%08u", static_cast<unsigned>(e.inline_sheet_counter));
        key = counter;
        key.append(name.substr(0, 2040));
    } else {
        key = name;
        // Once any inline sheet has been seen, each linked sheet marks linked_after_inline.
        if (e.inline_seen) e.linked_after_inline = true;
    }
    std::uint32_t index;
    if (const auto found = e.sheet_index_.find(key)) {
        index = *found;
        SheetEntry& s = e.sheets[index];
        // A sheet already on the chain, or an inline one, keeps its place: the head and the
        // counter stay unchanged.
        if (s.flags & (sheet_flag::InUse | sheet_flag::Inline)) return index;
        s.flags |= sheet_flag::InUse;
        // A known sheet that is not in use is relinked in front of the current head and is not
        // parsed again.
        s.link = e.chain_head;
    } else {
        index = e.append_sheet(key, is_inline ? sheet_flag::InUse | sheet_flag::Inline : sheet_flag::InUse, e.chain_head);
    }
    e.chain_head = static_cast<std::int32_t>(index);
    if (is_inline) ++e.inline_sheet_counter;
    return index;
}

// Only InUse and the links are cleared; Parsed, Inline and the recorded ranges survive into the
// next page.
void StyleEngine::unlink_sheets() {
    for (auto& s : sheets) {
        s.flags &= ~sheet_flag::InUse;
        s.link = -1;
    }
    chain_head = -1;
}

// Names interned after the sheet's parse ended lie outside its block, which gives nullopt. A name
// inside the block with no key in buckets_ gives -1. For example, block 3 and name 7 give the key
// 3<<32|7.
std::optional<std::int32_t> StyleEngine::bucket_head(const SheetEntry& sheet, std::uint32_t name) const {
    if (name >= sheet.bucket_block_size) return std::nullopt;
    const auto it = buckets_.find(bucket_key(sheet.range.bucket_block, name));
    return it == buckets_.end() ? -1 : it->second;
}

// The cache grows on demand. A rebuild happens only when the stored first_rule or rule_count
// differs from the sheet's current range.
const SheetRules& StyleEngine::sheet_rules(std::uint32_t sheet) {
    if (sheet_rules_.size() <= sheet) sheet_rules_.resize(sheet + 1);
    SheetRules& r = sheet_rules_[sheet];
    const SheetRange& range = sheets.at(sheet).range;
    // A sheet parsed again has a new range: its index is made again.
    if (r.first_rule != range.first_rule || r.rule_count != range.rule_count) r = index_sheet_rules(*this, sheet);
    return r;
}

// ---- construct events ----------------------------------------------------------------

std::int32_t StyleEngine::report(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

// import_rejected_ starts true and stays so until an accepted medium is listed. Likewise, @media
// starts ignored until media_medium sees an accepted medium.
std::int32_t StyleEngine::begin(lex::Construct what) {
    switch (what) {
    case lex::Construct::Import:
        pending_import_.clear();
        import_media_count_ = 0;
        import_rejected_ = true;
        break;
    case lex::Construct::Media: media_ignored = true; break;
    // A new ruleset first settles the block owed by the previous one, so that the block index
    // stays in step.
    case lex::Construct::Ruleset: settle_pending_block(); break;
    case lex::Construct::Selector:
        if (media_ignored) break;
        selector_first_ = selector_last_ = static_cast<std::uint32_t>(simple_selectors.size());
        selector_count_ = 0;
        simple_ = rules::SimpleSelector{};
        break;
    case lex::Construct::DeclarationBlock:
        // Clearing the flags keeps the slots set by the previous block out of this one.
        if (!media_ignored) declared.flags.fill(0);
        break;
    default: break;
    }
    return 0;
}

std::int32_t StyleEngine::end(lex::Construct what) {
    switch (what) {
    case lex::Construct::Import: end_import(); break;
    case lex::Construct::Media: media_ignored = false; break;
    case lex::Construct::SimpleSelector:
        if (media_ignored) break;
        // selector_last_ ends up at the last simple selector pushed, which is the subject.
        selector_last_ = static_cast<std::uint32_t>(simple_selectors.size());
        simple_selectors.push_back(simple_);
        ++selector_count_;
        // The next simple selector defaults to Descendant unless combinator() sets Child or
        // Adjacent.
        simple_.combinator = rules::Combinator::Descendant;
        break;
    case lex::Construct::Selector:
        if (!media_ignored) end_selector();
        break;
    case lex::Construct::DeclarationBlock: return end_declaration_block();
    case lex::Construct::Declaration: return media_ignored ? 0 : dispatch(Event::End, {});
    case lex::Construct::FunctionValue: return media_ignored ? 0 : dispatch(Event::FunctionEnd, {});
    default: break;
    }
    return 0;
}

// Each selector of a group becomes its own rule. All of them name the block at index
// blocks.size(), which the ruleset builds next. Chains are prepended: if rules 4 and then 9 are
// filed under one name, the head is 9, 9.next is 4 and 4.next is -1.
void StyleEngine::end_selector() {
    if (selector_count_ == 0) return;
    const auto index = index_of(style_rules.size());
    rules::StyleRule rule{-1, selector_first_, selector_last_, selector_count_,
                          static_cast<std::uint32_t>(blocks.size())};  // the block this ruleset builds next
    block_pending_ = true;
    const std::uint32_t name = simple_selectors[selector_last_].element_name;
    if (name < element_names.size()) {
        auto [it, added] = buckets_.try_emplace(bucket_key(range_.bucket_block, name), -1);
        rule.next = it->second;
        it->second = index;
    } else {
        rule.next = range_.universal;
        range_.universal = index;
    }
    style_rules.push_back(rule);
    ++range_.rule_count;
}

// The empty block has count 0 at the current end of entries_, so the rules that point at this
// index still find a block.
void StyleEngine::settle_pending_block() {
    if (!block_pending_) return;
    blocks.push_back(rules::DeclarationBlock{static_cast<std::uint32_t>(entries_.size()), 0});
    block_pending_ = false;
}

// The first pass checks that every set slot has a payload size that fits between its offset and
// kPayloadSize. Any failure returns kBadBlock before anything is appended, and block_pending_
// stays set, so settle_pending_block later supplies an empty block.
std::int32_t StyleEngine::end_declaration_block() {
    if (media_ignored || declared.style_attribute_mode) return 0;
    const auto& d = declared;
    for (std::uint32_t slot = 0; slot < values::kSlotCount; ++slot) {
        if (!(d.flags[slot] & props::kSet) || d.record.kinds[slot] == 0) continue;
        const auto size = values::payload_size(d.record.kinds[slot]);
        if (!size || values::SLOTS[slot].offset + *size > values::kPayloadSize) return kBadBlock;
    }
    rules::DeclarationBlock block{static_cast<std::uint32_t>(entries_.size()), 0};
    for (std::uint32_t slot = 0; slot < values::kSlotCount; ++slot) {
        const std::uint32_t k = d.record.kinds[slot];
        if (!(d.flags[slot] & props::kSet) || k == 0) continue;
        // The first pass has already shown that this kind has a size.
        const std::uint32_t size = *values::payload_size(k);
        const auto from = d.record.payload.begin() + values::SLOTS[slot].offset;
        // The entry records where its bytes start in payloads_, their size, the slot, the kind and
        // the important bit.
        entries_.push_back(rules::DeclarationEntry{static_cast<std::uint32_t>(payloads_.size()), size, slot, k,
                                                   d.flags[slot] & props::kImportant});
        payloads_.insert(payloads_.end(), from, from + size);
        ++block.count;
    }
    blocks.push_back(block);
    last_block_size = block.count;
    block_pending_ = false;
    return 0;
}

// ---- «@import» and «@media» ----------------------------------------------------------------

std::int32_t StyleEngine::charset(std::string_view) { return 0; }
std::int32_t StyleEngine::page_name(std::string_view, std::string_view) { return 0; }

// The address is cut to kMaxImportLength characters.
std::int32_t StyleEngine::import(std::string_view address) {
    pending_import_.assign(address.substr(0, kMaxImportLength));
    return 0;
}

std::int32_t StyleEngine::import_medium(std::uint32_t id, std::string_view) {
    ++import_media_count_;
    if (accepted_medium(id)) import_rejected_ = false;
    return 0;
}

std::int32_t StyleEngine::media_medium(std::uint32_t id, std::string_view) {
    if (accepted_medium(id)) media_ignored = false;
    return 0;
}

void StyleEngine::end_import() {
    // An import with no media list is taken, while one whose list names no accepted medium is
    // dropped. For "print" the count is 1 and rejected stays true; for "print, screen", screen
    // clears it.
    if (pending_import_.empty() || (import_media_count_ > 0 && import_rejected_)) return;
    // Outside a parse, current_sheet is 0xffffffff, so there is no importer and the import goes to
    // the chain head.
    const std::uint32_t importer = declared.current_sheet;
    const bool has_importer = importer < sheets.size();
    // The imported sheet goes right after the sheet that imports it.
    const std::int32_t after = has_importer ? sheets[importer].link : chain_head;
    std::uint32_t index;
    if (const auto found = sheet_index_.find(pending_import_)) {
        index = *found;
        SheetEntry& s = sheets[index];
        if (s.flags & (sheet_flag::InUse | sheet_flag::Inline)) return;
        s.flags |= sheet_flag::InUse;
        // Keeping its old link (none since its page ended) would cut the chain here.
        s.link = after;
    } else {
        index = append_sheet(pending_import_, sheet_flag::InUse, after);
    }
    if (has_importer) sheets[importer].link = static_cast<std::int32_t>(index);
    else chain_head = static_cast<std::int32_t>(index);
}

// ---- selectors ---------------------------------------------------------------------------

std::int32_t StyleEngine::element_name(std::string_view name) {
    if (media_ignored) return 0;
    // Each simple selector's conditions start at the current end of conditions.
    simple_.first_condition = static_cast<std::uint32_t>(conditions.size());
    simple_.condition_count = 0;
    simple_.element_name = name.empty() ? rules::kNoElementName : element_names.intern_folded(name);
    return 0;
}

std::int32_t StyleEngine::attribute_condition(std::string_view name, lex::Match match, bool,
                                              std::string_view value) {
    if (media_ignored) return 0;
    rules::SelectorCondition c{rules::ConditionType::Attribute, lex::code(match), attribute_names.intern(name), -1};
    // For Exists, value stays -1.
    if (match != lex::Match::Exists) c.value = static_cast<std::int32_t>(value_strings.intern(value));
    conditions.push_back(c);
    ++simple_.condition_count;
    return 0;
}

std::int32_t StyleEngine::id_condition(std::string_view id) {
    if (media_ignored) return 0;
    conditions.push_back(rules::SelectorCondition{rules::ConditionType::Id, 0, 0,
                                                  static_cast<std::int32_t>(value_strings.intern(id))});
    ++simple_.condition_count;
    return 0;
}

std::int32_t StyleEngine::pseudo_condition(std::uint32_t code, std::string_view, std::string_view argument) {
    if (media_ignored) return 0;
    rules::SelectorCondition c{};
    // Codes 2 to 7 are recorded as pseudo-classes, and only 7 keeps its argument. Codes 101 to 104
    // are recorded as pseudo-elements.
    if (code >= 2 && code <= 7) {
        c.type = rules::ConditionType::PseudoClass;
        if (code == 7) c.value = static_cast<std::int32_t>(value_strings.intern(argument));  // lang()
    } else if (code >= 101 && code <= 104) {
        c.type = rules::ConditionType::PseudoElement;
    } else {
        return 0;  // unknown, and first-child: the rule applies more widely
    }
    c.code = code;
    conditions.push_back(c);
    ++simple_.condition_count;
    return 0;
}

// Any other kind leaves the current combinator unchanged.
std::int32_t StyleEngine::combinator(std::uint32_t kind, std::uint32_t) {
    if (media_ignored) return 0;
    if (kind == lex::kCombinatorChild) simple_.combinator = rules::Combinator::Child;
    if (kind == lex::kCombinatorAdjacent) simple_.combinator = rules::Combinator::Adjacent;
    return 0;
}

// ---- values ----------------------------------------------------------------------------------

std::int32_t StyleEngine::dispatch(Event event, const Value& value) {
    return props::dispatch_value(declared, event, value);
}

std::int32_t StyleEngine::dispatch_text(Event event, std::string_view text) {
    if (media_ignored) return 0;
    Value v;
    v.text = text;
    return dispatch(event, v);
}

std::int32_t StyleEngine::property(std::string_view name) {
    if (!media_ignored) props::start_property(declared, name);
    return 0;
}

std::int32_t StyleEngine::number(lex::Sign sign, lex::NumberType type, lex::Unit unit, std::uint32_t integer,
                                 std::uint32_t fraction, std::uint32_t fraction_digits) {
    if (media_ignored) return 0;
    Value v;
    // The sign is also stored in the number as 1 for minus and 0 otherwise.
    v.number = values::Number{lex::code(type), lex::code(unit), sign == lex::Sign::Minus ? 1u : 0u, integer, fraction,
                              fraction_digits};
    v.sign = sign;
    return dispatch(Event::Number, v);
}

std::int32_t StyleEngine::color(std::uint32_t rgb) {
    if (media_ignored) return 0;
    Value v;
    // The low byte goes first: 0x336699 gives 0x99, 0x66, 0x33.
    v.rgb = values::Rgb{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb >> 16)};
    return dispatch(Event::Colour, v);
}

std::int32_t StyleEngine::string(std::string_view text) { return dispatch_text(Event::String, text); }

std::int32_t StyleEngine::identifier(std::string_view text) {
    if (media_ignored) return 0;
    Value v;
    v.text = text;
    v.keyword = values::find_keyword(text);
    // A keyword of 0 means the text is no keyword; only then is it tried as a colour name.
    if (v.keyword == 0) {
        // Colour names that are not keywords arrive as colours.
        if (const auto c = values::find_colour(text)) {
            v.rgb = *c;
            return dispatch(Event::Colour, v);
        }
    }
    return dispatch(Event::Identifier, v);
}

std::int32_t StyleEngine::uri(std::string_view address) { return dispatch_text(Event::Address, address); }

std::int32_t StyleEngine::unicode_range(std::uint32_t start, std::uint32_t end) {
    if (media_ignored) return 0;
    Value v;
    v.range_start = start;
    v.range_end = end;
    return dispatch(Event::Range, v);
}

std::int32_t StyleEngine::function(std::uint32_t, lex::Sign sign, std::string_view name) {
    if (media_ignored) return 0;
    Value v;
    v.text = name;
    v.keyword = values::find_keyword(name);
    v.sign = sign;
    return dispatch(Event::Function, v);
}

std::int32_t StyleEngine::operator_(std::uint32_t code) {
    if (media_ignored) return 0;
    Value v;
    v.operator_code = code;
    return dispatch(Event::Operator, v);
}

std::int32_t StyleEngine::important() { return media_ignored ? 0 : dispatch(Event::Important, {}); }

}  // namespace css::engine

namespace css::lex {

// Selector and import state left over from a previous parse are reset here.
std::uint32_t parse_sheet(engine::StyleEngine& e, std::uint32_t index, std::optional<std::vector<std::uint8_t>> source) {
    // A sheet cut inside a construct must not leave its state to the next sheet.
    e.media_ignored = false;
    e.pending_import_.clear();
    e.import_media_count_ = 0;
    e.import_rejected_ = false;
    e.selector_first_ = e.selector_last_ = e.selector_count_ = 0;
    e.simple_ = rules::SimpleSelector{};
    // A block still owed by the previous parse is pushed before this sheet's range starts.
    e.settle_pending_block();

    e.declared.current_sheet = index;
    // The range starts at the current rule count with an empty universal chain. next_block_ starts
    // at 1, so no parse uses block 0.
    e.range_ = engine::SheetRange{static_cast<std::uint32_t>(e.style_rules.size()), 0, -1, e.next_block_++};
    engine::SheetEntry* entry = index < e.sheets.size() ? &e.sheets[index] : nullptr;
    if (entry) {
        entry->range.bucket_block = e.range_.bucket_block;
        // The block size is recorded even when the source is absent.
        entry->bucket_block_size = e.element_names.size();
    }
    std::uint32_t result = 1;
    if (source) {
        lex::CssLexer lexer(*source, &e);
        lex::parse_sheet(lexer);
        source.reset();
        e.settle_pending_block();
        // An @import during the parse may have appended sheets and moved the vector, so the
        // pointer is fetched again.
        entry = index < e.sheets.size() ? &e.sheets[index] : nullptr;
        if (entry) {
            entry->flags |= engine::sheet_flag::Parsed;
            entry->range = e.range_;
            entry->bucket_block_size = e.element_names.size();
        }
        result = 0;
    }
    // Resetting current_sheet means that no later end_import treats this sheet as its importer.
    e.declared.current_sheet = 0xffffffffu;
    return result;
}

}  // namespace css::lex
