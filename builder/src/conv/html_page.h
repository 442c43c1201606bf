// One HTML page of a conversion: parsed, checked for what the converter does
// not handle, its sheets loaded and cascaded, registered, its title and image
// maps recorded, and walked into the Converter.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "conv/page_context.h"
#include "conv/page_urls.h"
#include "css/builder.h"
#include "css/engine.h"
#include "dom/cascade.h"
#include "dom/dom.h"
#include "dom/walk_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace conv {

inline constexpr std::string_view kLabelHtmlPage = "html page";
inline constexpr std::string_view kTextNotFileUrl = "a page name other than a file URL";
inline constexpr std::string_view kTextSavedFrom = "a \"saved from url\" node (conv+0xb0)";
inline constexpr std::string_view kTextNotMeta = "an element other than meta under the meta root";
inline constexpr std::string_view kTextRefresh = "a meta Refresh";
inline constexpr std::string_view kTextBaseFrameset = "the base or frameset walk of the pre-scan";
inline constexpr std::string_view kTextStyleNodes = "a <style> whose text is wide or spread over several nodes";
inline constexpr std::string_view kTextLinkHrefTooLong = "an href over 0x800 bytes, read by tree slot +0x64 into 0x800";
inline constexpr std::string_view kTextSheetHttp =
    "a linked sheet over http: the fetch of the session (and session +0x24) is not ported";
inline constexpr std::string_view kTextSheetScheme =
    "a linked sheet url of a kind other than file or http: only local files are read";

inline constexpr std::size_t kTitleUnits = 512;

// What lasts from page to page of one conversion.
struct HtmlPages {
    PageUrls urls;
    std::array<std::uint16_t, kTitleUnits> title{};
    std::uint32_t title_length = 0;
    std::uint64_t title_high = 0;
    std::uint32_t page_charset = 0;
    std::uint32_t next_sheet = 0;  // the first registered sheet not yet loaded
};

struct HtmlPageInput {
    std::span<const std::uint8_t> bytes;
    std::string_view url;
    std::uint32_t number = 0;  // in the driver's page table
    const link::ExternalPrefixes* externals = nullptr;
};

// A page parsed, checked, styled and opened in the Converter, ready to walk.
struct PreparedPage {
    dom::Dom tree;
    std::vector<dom::NodeStyle> styles;
    std::uint32_t id_mode = 0;
};

Result<PreparedPage> prepare_html_page(css::builder::Converter& converter, css::engine::StyleEngine& engine,
                                       HtmlPages& pages, HtmlPageContext& context, const HtmlPageInput& page);
Result<void> walk_prepared_page(dom::WalkState& state, css::builder::Converter& converter,
                                const css::engine::StyleEngine& engine, const HtmlPages& pages,
                                const PreparedPage& prepared, const HtmlPageInput& page);

// Both in turn.
Result<void> convert_html_page(dom::WalkState& state, css::builder::Converter& converter,
                               css::engine::StyleEngine& engine, HtmlPages& pages, HtmlPageContext& context,
                               const HtmlPageInput& page);

}  // namespace conv
