// The style engine: the sheets of the page being converted, and what the
// parser reports about them, kept as flat tables.
//
// One engine lives for a whole conversion. Sheets are registered once and
// linked into the page's chain (newest first); each parsed sheet files its
// rules by the element name of their subject, or in its universal chain when
// the subject names no element. The cascade reads these tables; the declared
// values themselves are in `declared` (props.h).
#pragma once

#include "css/lex.h"
#include "css/props.h"
#include "css/rule_index.h"
#include "css/rules.h"
#include "css/style_store.h"
#include "css/values.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace css::engine {
class StyleEngine;

// Registers a sheet by name (a linked sheet's address, "html40.css"), or an
// inline sheet by its text, and puts it at the head of the chain; a sheet
// already on the chain, or from a style element, stays where it is. Returns
// its index.
std::uint32_t add_sheet(StyleEngine& engine, std::string_view name, bool is_inline);
}  // namespace css::engine

namespace css::lex {

// Parses sheet `index` into the engine (media, «@import» and selector state
// start afresh). Returns 1 when the source is absent (the sheet stays
// unparsed), else 0. The source is released when the parse ends.
std::uint32_t parse_sheet(engine::StyleEngine& engine, std::uint32_t index,
                          std::optional<std::vector<std::uint8_t>> source);

}  // namespace css::lex

namespace css::engine {

namespace sheet_flag {
inline constexpr std::uint32_t InUse = 1;   // on the current page's chain
inline constexpr std::uint32_t Parsed = 2;
inline constexpr std::uint32_t Inline = 4;  // from a style element
}  // namespace sheet_flag

// The rules one parse of a sheet recorded.
struct SheetRange {
    std::uint32_t first_rule = 0;
    std::uint32_t rule_count = 0;
    std::int32_t universal = -1;    // first rule whose subject names no element
    std::uint32_t bucket_block = 0;  // the block of chain heads by element name
};

struct SheetEntry {
    std::uint32_t flags = 0;
    std::int32_t link = -1;  // next sheet of the chain
    SheetRange range;
    // Element names the block covers: those known when the parse ended.
    std::uint32_t bucket_block_size = 0;
};

// The largest «@import» address kept.
inline constexpr std::size_t kMaxImportLength = 2048;

class StyleEngine final : public lex::CssHandler {
public:
    StyleEngine();

    // A new page: no sheet is on the chain. A sheet added again is relinked,
    // not parsed again.
    void unlink_sheets();

    // The head of the chain of `sheet`'s rules filed under element name
    // `name`: none when the name is outside the sheet's block, -1 for an empty chain.
    std::optional<std::int32_t> bucket_head(const SheetEntry& sheet, std::uint32_t name) const;

    // The entries of a declaration block; none for an index past the blocks.
    std::span<const rules::DeclarationEntry> block(std::uint32_t index) const {
        if (index >= blocks.size()) return {};
        const auto& b = blocks[index];
        return std::span(entries_).subspan(b.first_entry, b.count);
    }
    std::span<const std::uint8_t> payload(const rules::DeclarationEntry& entry) const {
        return std::span(payloads_).subspan(entry.payload_offset, entry.payload_size);
    }

    // Every chain head of a block, for checks that walk them all.
    const std::unordered_map<std::uint64_t, std::int32_t>& bucket_heads() const { return buckets_; }
    static std::uint64_t bucket_key(std::uint32_t block, std::uint32_t name) {
        return std::uint64_t{block} << 32 | name;
    }

    props::DeclaredValues declared;
    values::ComputedStyle initial = values::initial_record();
    rules::NameTable value_strings{false};  // «#id» identifiers, attribute values, «lang()» arguments
    rules::NameTable element_names{true};
    rules::NameTable attribute_names{false};
    std::vector<SheetEntry> sheets;
    std::vector<std::string> sheet_names;
    std::vector<rules::StyleRule> style_rules;
    std::vector<rules::SimpleSelector> simple_selectors;
    std::vector<rules::SelectorCondition> conditions;
    std::vector<rules::DeclarationBlock> blocks;
    std::int32_t chain_head = -1;
    bool media_ignored = false;  // inside an @media block for no accepted medium
    std::uint32_t last_block_size = 0;
    std::uint32_t inline_sheet_counter = 0;
    // For the page converter: it sets the first with its first style element;
    // adding a linked sheet after that sets the second.
    bool inline_seen = false;
    bool linked_after_inline = false;

    // The page's computed records; the conversion empties it at each page start.
    StyleStore style_store;
    // The text of value string `index`; empty for none (-1) or an index past the table.
    std::string_view value_text(std::int32_t index) const {
        if (index < 0 || static_cast<std::uint32_t>(index) >= value_strings.size()) return {};
        return value_strings.name(static_cast<std::uint32_t>(index));
    }
    // The rules of a parsed sheet as the cascade walks them (rule_index.h).
    const SheetRules& sheet_rules(std::uint32_t sheet);

    // CssHandler.
    std::int32_t report(std::uint32_t code, std::uint32_t line, std::uint32_t column) override;
    std::int32_t begin(lex::Construct construct) override;
    std::int32_t end(lex::Construct construct) override;
    std::int32_t charset(std::string_view text) override;
    std::int32_t import(std::string_view address) override;
    std::int32_t import_medium(std::uint32_t media_id, std::string_view name) override;
    std::int32_t media_medium(std::uint32_t media_id, std::string_view name) override;
    std::int32_t page_name(std::string_view name, std::string_view pseudo) override;
    std::int32_t element_name(std::string_view name) override;
    std::int32_t attribute_condition(std::string_view name, lex::Match match, bool value_is_string,
                                     std::string_view value) override;
    std::int32_t id_condition(std::string_view id) override;
    std::int32_t pseudo_condition(std::uint32_t code, std::string_view name, std::string_view argument) override;
    std::int32_t combinator(std::uint32_t kind, std::uint32_t character) override;
    std::int32_t property(std::string_view name) override;
    std::int32_t number(lex::Sign sign, lex::NumberType type, lex::Unit unit, std::uint32_t integer, std::uint32_t fraction,
                        std::uint32_t fraction_digits) override;
    std::int32_t color(std::uint32_t rgb) override;
    std::int32_t string(std::string_view text) override;
    std::int32_t identifier(std::string_view text) override;
    std::int32_t uri(std::string_view address) override;
    std::int32_t unicode_range(std::uint32_t start, std::uint32_t end) override;
    std::int32_t function(std::uint32_t depth, lex::Sign sign, std::string_view name) override;
    std::int32_t operator_(std::uint32_t code) override;
    std::int32_t important() override;

private:
    friend std::uint32_t lex::parse_sheet(StyleEngine&, std::uint32_t, std::optional<std::vector<std::uint8_t>>);
    friend std::uint32_t add_sheet(StyleEngine&, std::string_view, bool);

    std::uint32_t append_sheet(std::string_view name, std::uint32_t flags, std::int32_t link);
    void end_import();
    std::int32_t end_declaration_block();
    void end_selector();
    // Rules whose ruleset never built its block get an empty one.
    void settle_pending_block();
    std::int32_t dispatch(props::Event event, const props::Value& value);
    std::int32_t dispatch_text(props::Event event, std::string_view text);

    rules::NameIndex sheet_index_;  // sheet name → index
    std::vector<SheetRules> sheet_rules_;
    // Chain heads of the non-empty buckets, by (block, element name); an absent
    // key is an empty chain.
    std::unordered_map<std::uint64_t, std::int32_t> buckets_;
    std::uint32_t next_block_ = 1;
    std::vector<rules::DeclarationEntry> entries_;
    std::vector<std::uint8_t> payloads_;
    SheetRange range_;  // of the sheet being parsed
    // «@import» being parsed.
    std::string pending_import_;
    std::uint32_t import_media_count_ = 0;
    bool import_rejected_ = false;
    // Selector being parsed.
    std::uint32_t selector_first_ = 0;
    std::uint32_t selector_last_ = 0;
    std::uint32_t selector_count_ = 0;
    rules::SimpleSelector simple_{};
    bool block_pending_ = false;
};

}  // namespace css::engine
