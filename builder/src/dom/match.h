// Whether a collected rule applies to an element of the page: the conditions
// of one simple selector, and the walk of a whole selector through the tree.
#pragma once

#include "css/engine.h"
#include "dom/dom.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dom {

// Stop codes of match_selector; 0 means every condition holds.
inline constexpr std::uint32_t MATCH_FAILED = 4;
inline constexpr std::uint32_t STATUS_UNKNOWN_CONDITION = 0x80000005u;  // a condition of unknown type or match kind
inline constexpr std::uint32_t STATUS_EMPTY_INCLUDES = 0x800000FFu;     // «[a~=""]» against a value without words
inline constexpr std::uint32_t STATUS_TEXT_ANCESTOR = 0x80000000u;      // a descendant step met a text node

// The engine's element-name id of each element kind, and the tree's attribute
// id of each attribute name of the engine, looked up once. Names only grow,
// so an answer once found stays right.
class TreeNames {
public:
    explicit TreeNames(const css::engine::StyleEngine& engine) : e_(engine) {}

    // css::rules::kNoElementName when no sheet names the kind.
    std::uint32_t name_id(ElementKind kind);
    // 0 for a name the tree has no id for.
    AttributeId attribute_id(std::uint32_t index);

private:
    const css::engine::StyleEngine& e_;
    std::vector<std::uint32_t> kind_ids_;
    std::uint32_t kinds_built_for_ = 0;
    std::vector<AttributeId> attribute_ids_;  // kUnknown where not looked up yet
};

std::uint32_t match_selector(const css::engine::StyleEngine& engine, TreeNames& names, std::uint32_t first_condition,
                             std::uint32_t condition_count, std::span<const DomNode> nodes, std::uint32_t element);

// Tests rule `rule` against `element`, walking the selector from its subject
// to its first simple selector; the subject's element name is the caller's
// to check. 0 when done, `matched` telling whether the rule applies (the
// cascade then applies its declarations); a failure status (bit 31) from the
// conditions or the walk otherwise.
std::uint32_t match_rules(const css::engine::StyleEngine& engine, TreeNames& names, std::uint32_t rule,
                          std::span<const DomNode> nodes, std::uint32_t element, bool& matched);

}  // namespace dom
