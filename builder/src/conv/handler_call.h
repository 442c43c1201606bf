// What every element handler is handed, and how it reports a failed Converter
// call: the handlers of lists, tables and pictures need this and nothing of
// the handler table.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "conv/page_urls.h"
#include "css/values.h"
#include "dom/dom.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace conv {

inline constexpr std::string_view kLabelTagHandler = "tag handler";

struct HandlerCall {
    std::span<const dom::DomNode> nodes;
    std::uint32_t node = dom::NONE;
    dom::ElementKind kind = 0;
    bool closing = false;
    const PageUrls* urls = nullptr;
    const link::ExternalPrefixes* externals = nullptr;
    const css::values::ComputedStyle* style = nullptr;  // the element's computed style, at its start
};

// A negative Converter status as the page's failure.
inline Failure from_converter_status(std::int32_t status) { return from_builder_status(status); }

}  // namespace conv
