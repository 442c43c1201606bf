/*
 * Handles img elements during the walk. image_handler reads the attributes through
 * read_attributes, which writes alt text into the page as it goes when that option is set. It then
 * records a use of the resolved picture URL with add_image_use, and links the use to an image map
 * when usemap names a fragment in this conversion. add_image_use keeps one ImageEntry per distinct
 * URL, found through image_names, and chains the ImageUse records of one URL through their slot
 * offsets. Each use also appends a line feed to the page text and stores that position.
 */
#include "conv/img.h"

#include "conv/text.h"
#include "dom/attribute_length.h"

#include <algorithm>

namespace conv {

namespace {

namespace cb = css::builder;

constexpr std::uint32_t kStatusUrlTooLong = 0x80000000u;
// The longest URL accepted as a new image key.
constexpr std::size_t kMaxImageKey = 32000;
// Alt text is passed to byte_text in pieces of this many bytes.
constexpr std::size_t kAltPiece = 2048;
constexpr std::size_t kFragment = 7;  // the URL component

// The attributes an img element is read by.
struct ImageAttributes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> url;
    std::optional<std::string> usemap;
};

// Only an absolute length is stored. A percentage or an absent length leaves `into` as it was, and
// a parse error refuses.
Result<void> read_length(const std::string& value, std::uint32_t& into) {
    auto length = dom::parse_length(value, false);
    if (!length) return from_html(length.error());
    if (*length && !(*length)->percent) into = (*length)->value;
    return {};
}

Result<ImageAttributes> read_attributes(dom::WalkState& state, cb::Converter& converter, const dom::Element& e,
                                        const PageUrls& urls) {
    ImageAttributes a;
    for (const dom::DomAttribute& at : e.attributes) {
        if (!at.name.empty()) continue;
        switch (at.id) {
        case dom::attr::alt:
            // Alt text is written at once, in attribute order, so it precedes the image's line
            // feed.
            if (!(converter.tag_options & kWriteAltText)) break;
            for (std::size_t i = 0; i < at.value.size(); i += kAltPiece) {
                const std::string_view piece = std::string_view(at.value).substr(i, kAltPiece);
                if (auto r = text::byte_text(state, converter, piece); !r) return r.error();
            }
            break;
        case dom::attr::width:
            if (auto r = read_length(at.value, a.width); !r) return r.error();
            break;
        case dom::attr::height:
            if (auto r = read_length(at.value, a.height); !r) return r.error();
            break;
        case dom::attr::src: {
            if (converter.tag_options & kNoImageSources) break;
            if (at.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextSrcTooLong);
            if (at.value.empty()) break;
            std::string cleaned = at.value;
            // clean_href gives the length to keep, capped at the value's own length.
            cleaned.resize(std::min(link::clean_href(cleaned), at.value.size()));
            if (cleaned.empty()) break;
            // The src is resolved against the base URL, or against an empty string when there is
            // none.
            auto resolved = link::resolve_relative_url(urls.base().value_or(""), cleaned);
            auto* r = std::get_if<link::ResolvedUrl>(&resolved);
            if (!r) return refuse(kLabelTagHandler, kTextSrcResolution);
            std::string url = std::move(r->text);
            // One picture whatever fragment names it.
            if (r->parts.length[kFragment] != 0) url.resize(r->parts.start[kFragment] - 1);
            a.url = std::move(url);
            break;
        }
        case dom::attr::usemap:
            if (at.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextUsemapTooLong);
            // The raw usemap value is kept here and only rewritten after the use is recorded.
            a.usemap = at.value;
            break;
        default: break;
        }
    }
    return a;
}

}  // namespace

Result<void> add_image_use(cb::Converter& c, std::string_view url, cb::ImageUse use) {
    // Each use's slot is its index times kImageUseSlot. For example, the third use (index 2) gets
    // 2 * kImageUseSlot. Chains link uses by these values, with kNone ending a chain.
    const auto slot = static_cast<std::uint32_t>(c.image_uses.size() * cb::kImageUseSlot);
    if (const auto n = c.image_names.find(url)) {
        cb::ImageEntry& e = c.image_entries[*n];
        // A known URL pushes this use onto the front of its entry's chain and counts one more use.
        use.next = e.chain_head;
        e.chain_head = slot;
        ++e.uses;
        ++e.pending;
        // Bit 2 of marks copies the entry's excluded flag.
        use.marks = static_cast<std::uint8_t>((e.excluded & 1) << 2);
    } else {
        // A new URL is checked against the link exclusions, appended as an item, indexed by its
        // entry number, and given an entry that holds this one use.
        const auto excluded = c.link_excluded(url);
        if (!excluded) return from_converter_status(static_cast<std::int32_t>(excluded.error()));
        if (url.size() > kMaxImageKey) return Failure::status(kStatusUrlTooLong);
        c.append_item(url);
        c.image_names.insert(url, static_cast<std::uint32_t>(c.image_entries.size()));
        c.budget().reserve(c.image_entries, 1);
        c.image_entries.push_back({std::string(url), slot, 1, c.source_number, 1, *excluded ? std::uint8_t{1} : std::uint8_t{0}});
        use.next = cb::kNone;
        use.marks = static_cast<std::uint8_t>((*excluded ? 1 : 0) << 2);
    }
    // The line feed's position ties the use to its place in the page text.
    const auto line_feed = c.append_line_feed();
    if (!line_feed) return from_converter_status(line_feed.error());
    use.url = std::string(url);
    use.store_offset = cb::kNone;
    use.text_position = *line_feed;
    c.budget().reserve(c.image_uses, 1);
    c.image_uses.push_back(std::move(use));
    c.next_image_offset += cb::kImageUseSlot;
    ++c.page.image_count;
    return {};
}

Result<void> image_handler(dom::WalkState& state, cb::Converter& c, const HandlerCall& call) {
    // Nothing happens at the closing tag.
    if (call.closing) return {};
    const dom::Element* element = call.nodes[call.node].element();
    if (!element) return {};
    // With no URLs in the call, an empty PageUrls is used, so the src resolves against an empty
    // base.
    const PageUrls none;
    const PageUrls& urls = call.urls ? *call.urls : none;
    auto read = read_attributes(state, c, *element, urls);
    if (!read) return read.error();
    // An img with no usable src records nothing, though its alt text may already be written.
    if (!read->url) return {};

    cb::ImageUse use;
    use.requested_width = read->width;
    use.requested_height = read->height;
    // When byte 12 of the current text style has bit 0x02 set, the use takes ReplaceTransparent
    // with the colour from bytes 56 to 58.
    if (const cb::TextStyle* style = c.text_style(c.current_text_style); style && ((*style)[12] & 0x02)) {
        use.flags |= cb::use_flag::ReplaceTransparent;
        use.colour = {(*style)[56], (*style)[57], (*style)[58]};
    }
    if (!read->usemap) use.flags |= cb::use_flag::NoMap;
    if (auto r = add_image_use(c, *read->url, std::move(use)); !r) return r;
    // A following space is written.
    state.previous_char = 0;

    if (!read->usemap) return {};
    auto target = link::rewrite_href(*read->usemap, urls.base(), urls.current_page(), call.externals);
    if (!target) return target.error();
    // Only a non-empty fragment that is not in an external document (external_document below 0)
    // links the use to a map.
    if (!target->has_fragment || target->fragment().empty() || target->external_document >= 0) return {};
    const auto linked = c.add_image_link(target->page_part(), target->fragment());
    if (!linked) return from_converter_status(linked.error());
    return {};
}

}  // namespace conv
