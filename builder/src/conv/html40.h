// The built-in default style sheet every HTML page starts from.
#pragma once

#include <string_view>

namespace conv {

// The name the sheet is registered under in the style engine.
inline constexpr std::string_view HTML40_CSS_NAME = "html40.css";

// Its text: the sample sheet for HTML 4.0 with the converter's own values
// (block displays, em sizes and margins, list types, the link colour).
std::string_view html40_css();

}  // namespace conv
