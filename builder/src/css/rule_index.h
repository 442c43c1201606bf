// The rules of a parsed sheet laid out for the cascade: each chain as a
// contiguous list in chain order (newest first), each rule with what lets the
// cascade pass it over without reading the rule: the subject's first
// condition and the element an ancestor or the previous sibling must be.
//
// Passing a rule over happens only where matching would fail at that very
// test, before any test that could end in a failure status, so the cascade
// applies exactly what walking every chain in full would.
#pragma once

#include "css/props.h"
#include "css/rules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace css::engine {

class StyleEngine;

inline constexpr std::uint32_t kImportantWeight = 0x40000000u;  // added to the weight of an important value

// The specificity of a rule: ids, attribute tests and first-child, and named
// simple selectors, each counted up to 1,023 (a single simple selector counts
// one name even without one).
std::uint32_t rule_weight(const StyleEngine& engine, const rules::StyleRule& rule);

struct RuleEntry {
    enum class First : std::uint8_t {
        Nothing,    // no condition on the subject, or one only matching can test
        Never,      // a pseudo-element, or a pseudo-class other than first-child
        Attribute,  // an attribute test: the element needs an attribute of that name
        ClassWord,  // a class word: the element's words need bit `class_bit`
    };
    std::uint32_t rule = 0;
    std::uint32_t weight = 0;
    // Its declarations, copied into the sheet's packed list next to those of
    // the rules visited with it.
    std::uint32_t packed = 0;
    std::uint32_t declarations = 0;
    std::uint32_t attribute = 0;  // attribute-name index, for First::Attribute
    // The element an ancestor must be when the subject is joined to a named
    // simple selector by the descendant combinator; kNoElementName otherwise,
    // or when a test of the subject could end in a failure status (which
    // must not be passed over).
    std::uint32_t ancestor = rules::kNoElementName;
    // Likewise the element the previous element sibling must be, for the
    // adjacent combinator.
    std::uint32_t sibling = rules::kNoElementName;
    First first = First::Nothing;
    // One simple selector without conditions: it matches every element it is offered to.
    bool always = false;
    std::uint8_t class_bit = 0;
};

// The bit a class word (ASCII lower case) sets in an element's 64-bit summary of its words.
inline std::uint32_t class_word_bit(std::string_view word) {
    std::uint32_t h = 2166136261u;
    for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return (h ^ (h >> 16)) & 63;
}

// One declaration as a matched rule applies it: fixed size, so that deciding
// which declarations win needs no branch per declaration.
struct PackedDeclaration {
    std::uint8_t slot = 0;
    std::uint8_t important = 0;
    std::uint16_t size = 0;  // 0 when the write would pass the payload's end (it is dropped)
    std::uint32_t kind = 0;
    std::uint32_t payload = 0;  // in the sheet's payload bytes
};

// The chain of an element name. Its rules without conditions are taken for
// every element of the name, so only the others need trying.
struct NamedChain {
    std::vector<RuleEntry> all;
    std::vector<RuleEntry> conditional;  // those not `always`, in chain order
};

// Rules of a universal chain whose subject tests one class word or one id
// first, in chain order.
struct KeyedRules {
    std::string key;  // the word in ASCII lower case, or the identifier
    std::vector<RuleEntry> rules;
};

struct SheetRules {
    std::uint32_t first_rule = 0;
    std::uint32_t rule_count = 0xffffffffu;  // of the parse it was made for
    std::vector<NamedChain> named;  // by element name id; empty for a name without rules
    // The universal chain split by what each subject tests first: a class
    // word, an id, or anything else. An element's candidates are the lists
    // it can match, merged back into chain order (newest rule first).
    std::vector<KeyedRules> class_words;
    std::vector<KeyedRules> ids;
    std::vector<RuleEntry> id_rules;  // every rule that tests an id first
    std::vector<RuleEntry> other;
    std::vector<PackedDeclaration> packed;
    std::vector<std::uint8_t> payloads;  // each distinct payload once: sheets repeat their values
};

SheetRules index_sheet_rules(StyleEngine& engine, std::uint32_t sheet);

// A matched rule's declarations, pointing into its sheet's lists (which stay
// in place while the sheet is not parsed again).
struct RuleDeclarations {
    const PackedDeclaration* first = nullptr;
    std::uint32_t count = 0;
    std::uint32_t weight = 0;
    const std::uint8_t* payloads = nullptr;
};

inline RuleDeclarations declarations_of(const PackedDeclaration* packed, const std::uint8_t* payloads,
                                        const RuleEntry& rule) {
    return {packed + rule.packed, rule.declarations, rule.weight, payloads};
}

// Applies a matched rule's declarations to the declared values as
// css::rules::apply_declarations does with its declaration block.
void apply_packed(props::DeclaredValues& declared, const RuleDeclarations& rule);

// ---- the rules of a page -----------------------------------------------------------

// A rule of the page's sheets where the cascade meets it: the sheets in chain
// order, in each its named chain before its universal one.
struct PageRule {
    RuleEntry entry;
    RuleDeclarations declarations;
    std::uint64_t order = 0;  // of visiting; unique within a page
};

struct PageChain {
    std::vector<PageRule> always;       // taken for every element of the name
    std::vector<PageRule> conditional;  // to try
};

// The rules of every parsed sheet on the chain in one index, so that an
// element meets the rules that can match it, whatever the number of sheets.
// Each list is in visiting order. Points into the sheets' indexes: valid
// while no sheet is parsed again.
struct PageRules {
    std::vector<PageChain> named;           // by element name id
    std::vector<PageRule> universal_always;  // universal rules without conditions
    std::vector<PageRule> other;             // the other universal rules but those below
    std::vector<PageRule> id_rules;          // every universal rule that tests an id first
    rules::NameIndex class_index;            // ASCII-lower-case word → list
    rules::NameIndex id_index;               // identifier → list
    std::vector<std::vector<PageRule>> lists;

    const std::vector<PageRule>* class_list(std::string_view word) const { return list(class_index, word); }
    const std::vector<PageRule>* id_list(std::string_view id) const { return list(id_index, id); }

private:
    const std::vector<PageRule>* list(const rules::NameIndex& index, std::string_view key) const {
        const auto at = index.find(key);
        return at ? &lists[*at] : nullptr;
    }
};

PageRules index_page_rules(StyleEngine& engine);

}  // namespace css::engine
