// Page text from the tree's text nodes: white space collapsed outside
// preformatted text, tabs expanded and line feeds held back inside it, the
// text-transform applied, the result encoded and appended to the page text.
#pragma once

#include "conv/failure.h"
#include "css/builder.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace conv::text {

// Pieces the walk hands on, and the runs written from them.
inline constexpr std::size_t kBytePiece = 512;
inline constexpr std::size_t kWidePiece = 128;
inline constexpr std::size_t kByteRun = 512;
inline constexpr std::size_t kWideRun = 256;

inline constexpr std::string_view kLabelWideText = "16-bit text";
inline constexpr std::string_view kTextWideEncoding =
    "16-bit text in code page 0x3f5 (text stream slot +0x30), in a codec target other than 3, 4, 0x8cc, or ending "
    "in a high surrogate";

// One piece of a text node (or a handler's text), of any length.
Result<void> byte_text(dom::WalkState& state, css::builder::Converter& converter, std::string_view text);
Result<void> wide_text(dom::WalkState& state, css::builder::Converter& converter, std::span<const std::uint16_t> text);

// As above, with the word-start state carried across the pieces of one
// preformatted node; `word_start` starts as the previous-character state.
Result<void> byte_piece(dom::WalkState& state, css::builder::Converter& converter, std::string_view text,
                        std::uint8_t& word_start);
Result<void> wide_piece(dom::WalkState& state, css::builder::Converter& converter, std::span<const std::uint16_t> text,
                        std::uint8_t& word_start);

// A written run: transformed, encoded and appended. `word_start` (non-zero:
// the run's first character starts a word) becomes the state after the run.
Result<void> put_bytes(dom::WalkState& state, css::builder::Converter& converter, std::string_view run,
                       std::uint8_t& word_start);
Result<void> put_wide(dom::WalkState& state, css::builder::Converter& converter, std::span<const std::uint16_t> run,
                      std::uint8_t& word_start);

}  // namespace conv::text
