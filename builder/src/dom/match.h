// Whether a collected rule applies to an element of the page: the conditions
// of one simple selector, and the walk of a whole selector through the tree.
#pragma once

#include "css/engine.h"
#include "dom/dom.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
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
    std::uint32_t name_id(ElementKind kind) {
        if (kinds_built_for_ != e_.element_names.size() || kind_ids_.empty()) build_kinds();
        return kind < kind_ids_.size() ? kind_ids_[kind] : css::rules::kNoElementName;
    }
    // 0 for a name the tree has no id for.
    AttributeId attribute_id(std::uint32_t index) {
        if (index < attribute_ids_.size() && attribute_ids_[index] != kUnknown) return attribute_ids_[index];
        return look_up_attribute(index);
    }

private:
    static constexpr AttributeId kUnknown = 0xFFFFFFFFu;
    void build_kinds();
    AttributeId look_up_attribute(std::uint32_t index);

    const css::engine::StyleEngine& e_;
    std::vector<std::uint32_t> kind_ids_;
    std::uint32_t kinds_built_for_ = 0;
    std::vector<AttributeId> attribute_ids_;  // kUnknown where not looked up yet
};

// The path from the root to the element being cascaded, and for each simple
// selector that descendant steps look for, the nodes on the path that decide
// such a step: a qualifying ancestor, or one whose test fails. A step asked
// again from a deeper node reads what was found above and tests only the
// levels below, so that the descendant steps of a whole page cost as much as
// its depth, not its depth times its size. What was found stays right while
// the path keeps those levels: the nodes' tests depend on nothing else.
class AncestorSteps {
public:
    AncestorSteps(std::size_t node_count, std::size_t simple_selector_count)
        : depth_(node_count, 0), memo_of_(simple_selector_count, 0) {}

    // `node` is the path's node at `depth`; deeper levels leave the path.
    void enter(std::uint32_t depth, std::uint32_t node);

    // What the descendant step for simple selector `step` finds from `from`
    // (a node of the path) upwards: the first node whose `test` gives 0
    // (qualifies) or a failure status (bit 31), as {node, 0} or {node,
    // status}; {NONE, 0} when none does. None when `from` is not on the path
    // or past the memory budget: the caller walks.
    template <class Test>
    std::optional<std::pair<std::uint32_t, std::uint32_t>> nearest(std::uint32_t step, std::uint32_t from, Test&& test);

private:
    struct Decided {
        std::uint32_t depth;
        std::uint32_t status;  // 0: qualifies
    };
    struct Memo {
        std::uint32_t scanned = 0;  // levels [0, scanned) are tested
        std::uint64_t tick = 0;     // when they were
        std::vector<Decided> decided;
    };

    std::vector<std::uint32_t> path_;
    std::vector<std::uint64_t> entered_;  // when each level got its node: grows with depth
    std::uint64_t clock_ = 0;
    std::vector<std::uint32_t> depth_;    // of a node on the path, by node
    std::vector<std::uint32_t> memo_of_;  // by simple selector: its memo + 1, 0 for none yet
    std::vector<Memo> memos_;
    std::size_t decided_count_ = 0;
    bool full_ = false;
};

std::uint32_t match_selector(const css::engine::StyleEngine& engine, TreeNames& names, std::uint32_t first_condition,
                             std::uint32_t condition_count, std::span<const DomNode> nodes, std::uint32_t element);

// Tests rule `rule` against `element`, walking the selector from its subject
// to its first simple selector; the subject's element name is the caller's
// to check. 0 when done, `matched` telling whether the rule applies (the
// cascade then applies its declarations); a failure status (bit 31) from the
// conditions or the walk otherwise.
// `steps`, when given, holds the path to `element`.
std::uint32_t match_rules(const css::engine::StyleEngine& engine, TreeNames& names, std::uint32_t rule,
                          std::span<const DomNode> nodes, std::uint32_t element, bool& matched,
                          AncestorSteps* steps = nullptr);

}  // namespace dom
