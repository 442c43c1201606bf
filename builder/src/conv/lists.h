// Lists and their items: each list keeps its own item counter, and each item
// gets its marker in the page text, a bullet as a line break whose value names
// its shape, a number as text.
#pragma once

#include "conv/failure.h"
#include "css/builder.h"
#include "css/values.h"
#include "dom/dom.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace conv::lists {

inline constexpr std::string_view kLabelListItem = "list item";
inline constexpr std::string_view kTextListImage =
    "list-style-image: the image branch (conv+0x58, builder slot +0x3c), B16";

// Break values of the bullets, and of the line feeds around an outside marker.
inline constexpr std::uint32_t kBreakDisc = 3;
inline constexpr std::uint32_t kBreakCircle = 4;
inline constexpr std::uint32_t kBreakSquare = 5;
inline constexpr std::uint32_t kBreakBeforeMarker = 1;
inline constexpr std::uint32_t kBreakAfterMarker = 2;

// "0" for 0, "MMMM" from 4000 on, else the Roman numeral.
std::string roman_text(std::uint32_t n, bool upper);
// "a" for 0, else n in bijective base 26: 1 "a", 26 "z", 27 "aa".
std::string letters_text(std::uint32_t n, bool upper);

// ul, ol, dir, menu.
void list_start(dom::WalkState& state, const dom::Element& element);
void list_end(dom::WalkState& state);

// li, at its start, with its computed style.
Result<void> item_start(dom::WalkState& state, css::builder::Converter& converter, const dom::Element& element,
                        const css::values::ComputedStyle& style);

}  // namespace conv::lists
