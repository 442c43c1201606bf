// Why a conversion, or one of its steps, failed: a 32-bit status in the
// 0x8xxxxxxx range or a refusal naming a case the converter does not handle.
// The same value the record writer returns, so a writer failure passes up
// through the converter unchanged.
#pragma once

#include "dom/error.h"
#include "store/store.h"

#include <string_view>

namespace conv {

using Failure = store::WriterError;

template <class T>
using Result = store::Result<T>;

// The one crossing from the HTML side's failure: status for status, refusal for
// refusal, label and text kept.
Failure from_html(const dom::HtmlError& error);

// A refusal under a fixed label (the refusing operation) with a fixed text.
inline Failure refuse(std::string_view label, std::string_view text) {
    return Failure::refusal(std::string(label), std::string(text));
}

}  // namespace conv
