// The record of one conversion: the walk's text and handler state, the
// Converter, the style engine and the page conversion's own state. The driver
// owns it for the whole conversion; it is dropped when the driver returns.
#pragma once

#include "conv/html_page.h"
#include "conv/out/driver.h"
#include "dom/walk_state.h"
#include "css/builder.h"
#include "css/engine.h"
#include "conv/pix.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace conv::out {

// The style-state table as every conversion starts it; the style application
// reads and changes it.
inline constexpr std::array<std::uint32_t, 80> kInitialStyleStates = {
    0,  26, 26, 26, 26, 0,  0,  0,  0,  5,  5,  5,  5,  0,  0,  0,  0,  23, 23, 23, 23, 14, 29, 3,  3,  3,  3,
    23, 23, 3,  13, 24, 3,  0,  23, 3,  26, 23, 24, 0,  28, 3,  20, 23, 0,  23, 23, 3,  22, 23, 29, 0,  40, 23,
    33, 2,  30, 0,  24, 24, 24, 24, 18, 23, 26, 0,  23, 23, 24, 24, 23, 24, 29, 3,  44, 27, 44, 21, 23, 5,
};

// What the plain-text pages take from the settings.
struct PlainTextSettings {
    std::uint8_t flags = 0;      // the preformatted-text byte
    std::uint8_t tab_width = 0;  // at most 80
    std::uint8_t second = 0;     // the second text value, at most 255
    bool operator==(const PlainTextSettings&) const = default;
};

struct ConversionContext {
    dom::WalkState text;
    css::builder::Converter converter;
    css::engine::StyleEngine styles;
    pix::PictureBudget pictures;  // what the conversion's pictures may hold at once
    std::array<std::uint32_t, 80> style_states = kInitialStyleStates;
    PlainTextSettings plain;
    HtmlPages html;
};

// A fresh context for a conversion under `settings`: the text state from the
// settings, every map with its own hash keys, the Converter with its default
// styles and no page open, file-URL names keyed by their canonical form.
// Fails only as memory does.
std::unique_ptr<ConversionContext> open_context(const ConversionSettings& settings);

// The key a name stands under: a file URL's canonical form (or the status of
// one too long); none for any other name, whose bytes are its key.
css::builder::NameKey name_key(std::string_view name);

// Where a link key's site ends: after its authority (the last present of
// port, host, password, user), else after its scheme and ":", and one "/"
// that follows; 0 for a key with neither. None for a key that is not a URL.
std::optional<std::size_t> site_length(std::string_view key);

}  // namespace conv::out
