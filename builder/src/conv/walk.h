// One HTML page's tree, walked in document order into the Converter: the
// style application and the element handlers at each element's start and
// end, ids as anchor names, text nodes as page text.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "conv/page_urls.h"
#include "css/builder.h"
#include "css/engine.h"
#include "dom/cascade.h"
#include "dom/dom.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace conv {

// Id modes: whether the parser met an id attribute on the page.
inline constexpr std::uint32_t kIdsPresent = 6;
inline constexpr std::uint32_t kIdsAbsent = 7;

inline constexpr std::string_view kLabelWalk = "page walk";
inline constexpr std::string_view kTextIdTooLong = "an id value longer than the 0x800 bytes read";

// When a walk tells its watcher about an element.
enum class WalkMoment : std::uint8_t { BeforeStart, AfterStart, AfterEnd };
using WalkWatcher = std::function<void(std::uint32_t node, WalkMoment moment)>;

struct PageTree {
    std::span<const dom::DomNode> nodes;
    std::span<const dom::NodeStyle> styles;
    const css::engine::StyleEngine* engine = nullptr;
    std::uint32_t id_mode = kIdsAbsent;
    PageUrls urls;
    const link::ExternalPrefixes* externals = nullptr;
    const WalkWatcher* watcher = nullptr;  // the tests check the style stack with it
};

// Walks from the body head node; the first failure ends the walk, and what
// was written stays.
Result<void> walk_page(dom::WalkState& state, css::builder::Converter& converter, const PageTree& page);

}  // namespace conv
