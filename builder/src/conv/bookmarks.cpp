/*
 * Turns an HTML bookmark file into the converter's bookmarks. The bytes are parsed, and the body's
 * nodes are then walked depth first without recursion. Each a element opens a pending bookmark
 * through Walker::anchor, which resolves its href against the file URL and splits off any
 * fragment. Text met while a bookmark is pending becomes its title. The bookmark is recorded when
 * its a is left, when the next a opens, or at the end of the walk. Recording encodes the title
 * into bookmark_text, runs the converter's link filter, and appends one link record and one
 * bookmark entry.
 */
#include "conv/bookmarks.h"

#include "conv/link.h"
#include "dom/names.h"
#include "dom/parse.h"

#include <algorithm>
#include <array>
#include <string>
#include <variant>
#include <vector>

namespace conv::bookmarks {

namespace {

namespace cb = css::builder;

constexpr std::size_t kFragment = 7;  // of a parsed URL's components

struct Walker {
    Walker(cb::Converter& converter, std::uint32_t set) : c(converter), charset(set) {}

    cb::Converter& c;
    std::uint32_t charset = 0;
    // True from an a's start until record runs; text counts toward a title only while it is set.
    bool pending = false;
    std::string target;
    // The length of the target before any '#'; 0 (no usable href) makes record drop the bookmark.
    std::size_t page_length = 0;
    std::optional<std::string> fragment;
    // Holds the title while every unit so far came as 8 bits.
    std::array<std::uint8_t, kMaxTitle> narrow{};
    std::size_t narrow_highest = 0;  // the most bytes the 8-bit title ever held
    std::array<std::uint16_t, kMaxTitle> wide{};
    bool wide_used = false;  // text came as 16-bit units
    std::size_t length = 0;

    // Tabs and line breaks become spaces, and units past kMaxTitle are dropped. On the first
    // 16-bit unit, the bytes so far are widened into wide, and all later units go there too.
    void add(std::uint32_t unit, bool is_wide) {
        if (length >= kMaxTitle) return;
        if (unit == '\t' || unit == '\n' || unit == '\r') unit = ' ';
        if (is_wide && !wide_used) {
            for (std::size_t i = 0; i < length; ++i) wide[i] = narrow[i];
            wide_used = true;
        }
        if (wide_used) {
            wide[length++] = static_cast<std::uint16_t>(unit);
        } else {
            narrow[length++] = static_cast<std::uint8_t>(unit);
            narrow_highest = std::max(narrow_highest, length);
        }
    }

    Result<void> record() {
        if (!pending) return {};
        pending = false;
        if (length == 0 || page_length == 0) return {};
        std::optional<std::vector<std::uint8_t>> title;
        // A wide title whose first unit is zero falls through to the 8-bit path. That path refuses
        // when the 8-bit array never held as many bytes as the title's length.
        if (wide_used && wide[0] != 0) {
            title = cb::Converter::encode_wide_text(charset, std::span(wide.data(), length));
        } else {
            if (wide_used && narrow_highest < length) return refuse(kLabelBookmarks, kTextTitleUnit);
            title = cb::Converter::encode_text(
                charset, std::string_view(reinterpret_cast<const char*>(narrow.data()), length));
        }
        // The encoders fail only as -1: handled as the filter's -1.
        if (!title) return refuse(kLabelBookmarks, kTextFilter);
        // The title's offset in bookmark_text, kept for the bookmark entry.
        const auto title_start = static_cast<std::uint32_t>(c.bookmark_text.size());
        c.budget().reserve(c.bookmark_text, title->size());
        c.bookmark_text.insert(c.bookmark_text.end(), title->begin(), title->end());

        // link_filter leaves its result in c.pending. The pending link is therefore cleared for
        // this call, read back afterwards, and then restored, so a link already in progress is
        // kept.
        const cb::PendingLink saved = c.pending;
        c.pending = cb::PendingLink{};
        // Only the page part of the target is filtered, with the fragment passed on its own.
        const std::int32_t status = c.link_filter(std::string_view(target).substr(0, page_length), false,
                                                  fragment ? std::optional<std::string_view>(*fragment) : std::nullopt,
                                                  cb::kNone);
        const cb::PendingLink got = c.pending;
        c.pending = saved;
        // -1 is a refusal; other negative results are returned as status values.
        if (status == -1) return refuse(kLabelBookmarks, kTextFilter);
        if (status < 0) return Failure::status(static_cast<std::uint32_t>(status));
        cb::LinkRecord link;
        link.target = got.record.target;
        link.fragment = got.record.fragment;
        link.previous = got.record.previous;
        link.page = cb::kNone;
        // The link points at this bookmark's entry: the third bookmark (index 2) starts at 2 ×
        // kBookmarkEntryBytes.
        link.start = static_cast<std::uint32_t>(c.bookmarks.size()) * kBookmarkEntryBytes;
        link.end = cb::outside_text_end(cb::LinkKind::Bookmark);
        link.resolved = cb::kNone;
        c.budget().reserve(c.links, 1);
        c.links.push_back(link);
        c.next_link_offset += cb::kLinkRecordSize;
        c.budget().reserve(c.bookmarks, 1);
        c.bookmarks.push_back({title_start, static_cast<std::uint32_t>(title->size()), got.marker});
        return {};
    }

    // Records any bookmark still pending first, so an a inside another a closes the outer one. It
    // then clears the title and target and marks a new bookmark as pending. A missing or empty
    // href leaves page_length at 0.
    Result<void> anchor(const dom::Element& e, std::string_view base) {
        if (auto r = record(); !r) return r;
        length = 0;
        wide_used = false;
        wide[0] = 0;
        page_length = 0;
        fragment.reset();
        target.clear();
        pending = true;
        const auto href = std::find_if(e.attributes.begin(), e.attributes.end(),
                                       [](const dom::DomAttribute& a) { return a.name.empty() && a.id == dom::attr::href; });
        if (href == e.attributes.end() || href->value.empty()) return {};
        if (href->value.size() > link::kMaxUrl) return refuse(kLabelBookmarks, kTextHrefTooLong);
        auto resolved = link::resolve_relative_url(base, href->value);
        const auto* url = std::get_if<link::ResolvedUrl>(&resolved);
        if (!url) return refuse(kLabelBookmarks, kTextUnresolved);
        target = url->text;
        const std::size_t at = url->parts.start[kFragment];
        if (at > 0 && at <= target.size() && target[at - 1] == '#') {
            page_length = at - 1;
            fragment = std::string(url->parts.component(target, kFragment));
        } else {
            page_length = target.size();
        }
        return {};
    }
};

bool is_anchor(const dom::DomNode& n) {
    const dom::Element* e = n.element();
    return e && e->kind == dom::kind::a;
}

}  // namespace

// The bytes are tokenized with charset detection turned off, and tokenizer errors are converted by
// from_html.
Result<dom::Dom> parse_bookmark_file(std::span<const std::uint8_t> bytes) {
    dom::Dom tree;
    tree.flags &= ~dom::DOM_FLAG_DETECT_CHARSET;
    if (auto r = dom::tokenize(bytes, 0, tree); !r) return from_html(r.error());
    return tree;
}

Result<void> record_bookmarks(cb::Converter& converter, std::string_view file_url, std::span<const std::uint8_t> bytes,
                              std::uint32_t charset) {
    std::optional<dom::Dom> tree;
    // A nonzero charset parses the bytes as a full HTML page; zero takes the bookmark-file path.
    if (charset != 0) {
        auto parsed = dom::parse_html_page(bytes);
        if (!parsed) return from_html(parsed.error());
        tree = std::move(parsed).value();
    } else {
        auto parsed = parse_bookmark_file(bytes);
        if (!parsed) return parsed.error();
        tree = std::move(parsed).value();
    }
    const std::vector<dom::DomNode>& nodes = tree->nodes;
    // A tree without the body node records nothing and succeeds.
    if (dom::HEAD_BODY >= nodes.size()) return {};
    // Any node under HEAD_BASE is refused, since hrefs here are resolved only against file_url.
    if (nodes[dom::HEAD_BASE].first_child != dom::NONE) return refuse(kLabelBookmarks, kTextBase);

    Walker w(converter, charset);
    const std::uint32_t root = dom::HEAD_BODY;
    std::uint32_t n = nodes[root].first_child;
    while (n != dom::NONE) {
        const dom::DomNode& node = nodes[n];
        if (const dom::Element* e = node.element(); e && e->kind == dom::kind::a) {
            if (auto r = w.anchor(*e, file_url); !r) return r;
        } else if (w.pending) {
            if (const auto* t = std::get_if<dom::Text8>(&node.payload))
                for (const char ch : t->chars) w.add(static_cast<std::uint8_t>(ch), false);
            else if (const auto* t16 = std::get_if<dom::TextWide>(&node.payload))
                for (const std::uint32_t u : t16->chars) w.add(u, true);
        }
        if (node.first_child != dom::NONE) {
            n = node.first_child;
            continue;
        }
        // Out of the node, and of every parent it ends; an a left behind records its bookmark.
        for (;;) {
            // Leaving an a records its bookmark, before moving to a sibling or climbing to the
            // parent.
            if (is_anchor(nodes[n]))
                if (auto r = w.record(); !r) return r;
            if (nodes[n].next_sibling != dom::NONE) {
                n = nodes[n].next_sibling;
                break;
            }
            n = nodes[n].parent;
            // The climb stops at the body, so nodes outside it are never visited.
            if (n == dom::NONE || n == root) {
                n = dom::NONE;
                break;
            }
        }
    }
    // Returns at once unless a bookmark is still pending.
    return w.record();
}

}  // namespace conv::bookmarks
