// The client-side image maps of an HTML page: every named map read into the
// Converter, its areas with their shapes, coordinates and links.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "conv/page_urls.h"
#include "css/builder.h"
#include "dom/dom.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace conv::image {

// Refusals of the maps of a page.
inline constexpr std::string_view kLabelImageMap = "image map";
inline constexpr std::string_view kTextMapNameTooLong = "a map name longer than the 0x800 bytes read";
inline constexpr std::string_view kTextAreaHrefTooLong = "an area href longer than the 0x800 bytes read";
inline constexpr std::string_view kTextCoordsTooLong = "a coords value longer than the 0x800 bytes read";
inline constexpr std::string_view kTextCoordsStopped =
    "coords stopped by a byte other than a comma after a value: the attribute is read again from an offset that "
    "is not established";

// The numbers of a "coords" value (bit 31 set for one written with '%'):
// none when a byte other than a comma follows the first; the refusal when one
// follows a later value.
Result<std::vector<std::uint32_t>> parse_coords(std::string_view value);

// The shape a "shape" value names by its first word, if it names one.
std::optional<std::uint32_t> shape_of(std::string_view value);

// Reads every map under `map_head` (the tree's map head node) into the
// Converter: the page's first map of a name wins, each map is closed (stored
// or shared) before the next. Maps already stored stay when a later one fails.
Result<void> image_map(css::builder::Converter& converter, const dom::Dom& tree, std::uint32_t map_head,
                       const PageUrls& urls);

}  // namespace conv::image
