// Why a conversion, or one of its steps, failed: a 32-bit status in the
// 0x8xxxxxxx range or a refusal naming a case the converter does not handle.
// The same value the record writer returns, so a writer failure passes up
// through the converter unchanged.
#pragma once

#include "dom/error.h"
#include "store/store.h"

#include <cstdint>
#include <string_view>

namespace conv {

using Failure = store::WriterError;

template <class T>
using Result = store::Result<T>;

// The one crossing from the HTML side's failure: status for status, refusal for
// refusal, label and text kept.
Failure from_html(const dom::HtmlError& error);

// A failed Converter operation as the page's failure: -1 and -2 are cases
// the converter does not handle (an unexpected builder state, a pattern
// outside the regular-expression subset); every other status passes as it is.
inline constexpr std::string_view kLabelBuilderSlot = "css/builder";
inline constexpr std::string_view kTextBuilderSlot =
    "a builder slot met a case whose code is not established (css/builder)";
inline constexpr std::string_view kLabelLinkPattern = "link pattern";
inline constexpr std::string_view kTextPatternSubset =
    "a regular-expression link pattern outside the supported subset";
Failure from_builder_status(std::int32_t status);

// A refusal under a fixed label (the refusing operation) with a fixed text.
inline Failure refuse(std::string_view label, std::string_view text) {
    return Failure::refusal(std::string(label), std::string(text));
}

}  // namespace conv
