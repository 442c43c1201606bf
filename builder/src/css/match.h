// Whether a collected rule applies to an element of the page, and if it does,
// its declarations applied to the element's record under the weight rule.
#pragma once

#include "css/engine.h"
#include "dom/dom.h"

#include <cstdint>
#include <span>

namespace css::rules {

inline constexpr std::uint32_t STATUS_TEXT_ANCESTOR = 0x80000000u;  // a descendant step met a text node
inline constexpr std::uint32_t kImportantWeight = 0x40000000u;     // added to the weight of an important value

// The specificity of a rule: ids, attribute tests and first-child, and named
// simple selectors, each counted up to 1,023 (a single simple selector counts
// one name even without one).
std::uint32_t rule_weight(const engine::StyleEngine& engine, const StyleRule& rule);

// Tests rule `rule` against `element`, walking the selector from its subject
// to its first simple selector; the subject's element name is the caller's
// to check. 0 when done, `matched` telling whether the rule applies (the
// cascade then applies its declarations); a failure status (bit 31) from the
// conditions or the walk otherwise.
std::uint32_t match_rules(engine::StyleEngine& engine, std::uint32_t rule, std::span<const dom::DomNode> nodes,
                          std::uint32_t element, bool& matched);

}  // namespace css::rules
