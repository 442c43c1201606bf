/*
 * Turns one HTML page into Converter input in two stages. prepare_html_page parses the bytes and
 * refuses pages with content the converter does not handle (a non-file URL, other nodes under the
 * meta head, a meta Refresh, base or frameset content, style text that is wide or split). It then
 * resets the style engine, registers and loads the sheets, cascades them over the body, and opens
 * the page in the Converter with its title and image maps. walk_prepared_page resets the walk
 * state and walks the styled tree. HtmlPages carries the title, charset and next unread sheet
 * across pages, while HtmlPageContext keeps a refusal met while loading linked sheets; that
 * refusal is not returned here.
 */
#include "conv/html_page.h"

#include "conv/html40.h"
#include "conv/image.h"
#include "conv/walk.h"
#include "dom/cascade.h"
#include "dom/names.h"
#include "dom/parse.h"

#include <algorithm>
#include <vector>

namespace conv {

namespace cb = css::builder;

namespace {

// ASCII white space: the space byte and the control bytes 9 to 13 (tab, line feed, vertical tab,
// form feed, carriage return).
bool space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Strips that white space from both ends; a string of only white space becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only ASCII A to Z to lower case, and the lengths must match, so "Screen" equals "screen"
// but "screen " does not.
bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lx = static_cast<char>(x >= 'A' && x <= 'Z' ? x + 32 : x);
               const auto ly = static_cast<char>(y >= 'A' && y <= 'Z' ? y + 32 : y);
               return lx == ly;
           });
}

// The whole media value is compared, so a list such as "screen, print" matches none of the three
// and its sheet is skipped.
bool screen_media(std::string_view m) { return iequal(m, "all") || iequal(m, "handheld") || iequal(m, "screen"); }

// Visits every node below `root` in document order.
template <class F>
bool each_below(const dom::Dom& tree, std::uint32_t root, F&& f) {
    // Depth first: a child's subtree is visited before its next sibling. A false from f stops the
    // whole walk and is passed up through every level.
    for (std::uint32_t c = tree.nodes[root].first_child; c != dom::NONE; c = tree.nodes[c].next_sibling) {
        if (!f(c) || !each_below(tree, c, f)) return false;
    }
    return true;
}

// Refuses the page for any element under the meta head other than meta, and for any meta whose
// http-equiv reads Refresh. The scan stops at the first node that sets a refusal, and only that
// refusal is returned.
Result<void> meta_scan(const dom::Dom& tree) {
    std::optional<Failure> refused;
    each_below(tree, dom::HEAD_META, [&](std::uint32_t n) {
        const dom::Element* e = tree.nodes[n].element();
        // Text and other non-element nodes are passed over.
        if (!e) return true;
        if (e->kind == dom::kind::saved_from_url) refused = refuse(kLabelHtmlPage, kTextSavedFrom);
        else if (e->kind != dom::kind::meta) refused = refuse(kLabelHtmlPage, kTextNotMeta);
        else
            for (const dom::DomAttribute& a : e->attributes) {
                // Attributes that carry a name string are skipped; only the http_equiv id is
                // examined.
                if (!a.name.empty() || a.id != dom::attr::http_equiv) continue;
                // The value is examined in pieces of link::kMaxUrl bytes, each trimmed and
                // compared on its own. The at == 0 test lets an empty value run the body once. For
                // example, "  refresh " is a single piece that matches.
                for (std::size_t at = 0; at < a.value.size() || at == 0; at += link::kMaxUrl) {
                    if (iequal(trim(std::string_view(a.value).substr(std::min(at, a.value.size()), link::kMaxUrl)),
                               "refresh"))
                        refused = refuse(kLabelHtmlPage, kTextRefresh);
                    if (a.value.empty()) break;
                }
            }
        // Returning false ends each_below at the first refusal.
        return !refused;
    });
    if (refused) return *refused;
    return {};
}

// Collects the title subtree's text as 16-bit units into the fixed buffer. Each narrow byte
// becomes one unit of the same value. Wide code points at or above 0x10000 are dropped, not split.
// Units past kTitleUnits are silently lost.
void read_title(const dom::Dom& tree, HtmlPages& pages) {
    pages.title_length = 0;
    const auto put = [&](std::uint32_t unit) {
        if (pages.title_length < kTitleUnits) pages.title[pages.title_length++] = static_cast<std::uint16_t>(unit);
    };
    each_below(tree, dom::HEAD_TITLE, [&](std::uint32_t n) {
        if (const auto* t = std::get_if<dom::Text8>(&tree.nodes[n].payload))
            for (const char c : t->chars) put(static_cast<unsigned char>(c));
        if (const auto* w = std::get_if<dom::TextWide>(&tree.nodes[n].payload))
            for (const std::uint32_t u : w->chars)
                if (u < 0x10000) put(u);
        // title_high keeps the longest title length seen, and HtmlPages outlives the page; nothing
        // in this file lowers it.
        pages.title_high = std::max<std::uint64_t>(pages.title_high, pages.title_length);
        return true;
    });
}

// Searches every node of the tree, not just the body. It is true as soon as any element has an id
// attribute known by id; the result picks the id mode used by the walk.
bool has_id(const dom::Dom& tree) {
    for (const dom::DomNode& n : tree.nodes)
        if (const dom::Element* e = n.element())
            for (const dom::DomAttribute& a : e->attributes)
                if (a.name.empty() && a.id == dom::attr::id) return true;
    return false;
}

// Registers the page's linked sheets; a status of the resolution ends the scan.
Result<void> link_sheets(const dom::Dom& tree, css::engine::StyleEngine& engine, std::string_view page_url) {
    // A link is registered only when its rel is stylesheet, its type is missing or text/css, its
    // media is missing or screen-like, and it has an href.
    for (const std::uint32_t link : dom::Dom::children(tree.nodes, dom::HEAD_LINK)) {
        const auto rel = tree.attribute_value(link, "rel");
        if (!rel || !iequal(*rel, "stylesheet")) continue;
        const auto type = tree.attribute_value(link, "type");
        if (type && !iequal(*type, "text/css")) continue;
        const auto media = tree.attribute_value(link, "media");
        if (media && !screen_media(*media)) continue;
        const auto href = tree.attribute_value(link, "href");
        if (!href) continue;
        // An over-long href refuses the whole page instead of skipping the link.
        if (href->size() > link::kMaxUrl) return refuse(kLabelHtmlPage, kTextLinkHrefTooLong);
        auto resolved = link::resolve_relative_url(page_url, *href);
        // A failed resolution yields a status number. It ends the scan without an error, and the
        // sheets already registered stay.
        if (std::holds_alternative<std::uint32_t>(resolved)) break;
        // This only registers the sheet; load_sheets reads it next.
        css::engine::add_sheet(engine, std::get<link::ResolvedUrl>(resolved).text, false);
    }
    return {};
}

// Loads the sheets the page registered. Sheets that parsing registers (by
// @import) are never loaded: they are passed over as if already read.
void load_sheets(css::engine::StyleEngine& engine, HtmlPages& pages, HtmlPageContext& context) {
    // The count is taken once. Sheets registered by @import while parsing fall past it and are
    // stepped over by the final assignment to next_sheet.
    const auto linked = static_cast<std::uint32_t>(engine.sheets.size());
    for (; pages.next_sheet < linked; ++pages.next_sheet) {
        const std::uint32_t s = pages.next_sheet;
        // An inline sheet's text comes from inline_sheets, not from here.
        if (engine.sheets[s].flags & css::engine::sheet_flag::Inline) continue;
        const std::string name = engine.sheet_names[s];
        // The built-in sheet is parsed from its compiled-in text, even after a refusal has been
        // deferred.
        if (name == HTML40_CSS_NAME) {
            const std::string_view css = html40_css();
            css::lex::parse_sheet(engine, s, std::vector<std::uint8_t>(css.begin(), css.end()));
            continue;
        }
        // After the first deferred refusal, later linked sheets stay unread, but the loop still
        // runs to its end.
        if (context.deferred_refusal) continue;
        const std::uint32_t scheme = link::scheme_id(name);
        // Remote sheets are never fetched. The refusal is deferred, and the loop moves on.
        if (scheme == link::scheme::Http || scheme == link::scheme::Https) {
            context.deferred_refusal = refuse(kLabelHtmlPage, kTextSheetHttp);
            continue;
        }
        if (scheme != link::scheme::File) {
            context.deferred_refusal = refuse(kLabelHtmlPage, kTextSheetScheme);
            continue;
        }
        auto read = link::read_linked_sheet(name);
        // A read error becomes the deferred refusal, and that sheet is left unparsed.
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read))
            css::lex::parse_sheet(engine, s, std::move(*bytes));
        else if (auto* refused = std::get_if<dom::HtmlError>(&read))
            context.deferred_refusal = from_html(*refused);
    }
    pages.next_sheet = static_cast<std::uint32_t>(engine.sheets.size());
}

// The page's style elements as one sheet in document order. Parsing a sheet
// starts its rules afresh, so the texts are joined and parsed once.
void inline_sheets(const dom::Dom& tree, css::engine::StyleEngine& engine) {
    std::optional<std::uint32_t> sheet;
    std::vector<std::uint8_t> joined;
    for (const std::uint32_t style : dom::Dom::children(tree.nodes, dom::HEAD_STYLE)) {
        const auto text = dom::Dom::children(tree.nodes, style);
        if (text.empty()) continue;
        const auto type = tree.attribute_value(style, "type");
        if (type && !iequal(*type, "text/css")) continue;
        const auto media = tree.attribute_value(style, "media");
        if (media && !screen_media(*media)) continue;
        // prepare_html_page has already refused any non-empty style whose text is not one narrow
        // node, so this get always finds Text8.
        const std::string& chars = std::get<dom::Text8>(tree.nodes[text[0]].payload).chars;
        if (!sheet) {
            // The sheet is registered only once, from the first accepted style; true marks it
            // inline. The bytes parsed into it are the joined texts of all accepted styles.
            sheet = css::engine::add_sheet(engine, chars, true);
            engine.inline_seen = true;
        } else {
            // A line feed separates the texts, so "p{}" and "a{}" join to "p{}\na{}" and the end
            // of one style cannot run into the next.
            joined.push_back('\n');
        }
        joined.insert(joined.end(), chars.begin(), chars.end());
    }
    if (sheet) css::lex::parse_sheet(engine, *sheet, std::move(joined));
}

// Resets the walk for a new page: previous_char starts at a line feed (0x0A), the column at 0, and
// no list, table, row or cell is open.
void ready_walk(dom::WalkState& s) {
    s.previous_char = 0x0A;
    s.last_char = 0;
    s.pre_depth = 0;
    s.text_transform = 0;
    s.flags = 0;
    s.column = 0;
    s.pending_block = dom::PendingBlock{};
    s.list_depth = 0;
    s.table_depth = 0;
    s.table_record = cb::kNone;
    s.current_row = cb::kNone;
    s.current_cell = cb::kNone;
}

}  // namespace

// Refusals from the URL, parse, meta, base/frameset and style checks come before the style engine
// is reset and before the Converter starts the page. Refusals from sheets, the cascade, the title
// and the maps come after, so those can leave state for this page behind.
Result<PreparedPage> prepare_html_page(cb::Converter& converter, css::engine::StyleEngine& engine, HtmlPages& pages,
                                       HtmlPageContext& context, const HtmlPageInput& page) {
    // Only file URLs are accepted. This check runs before source_number or any URL is stored.
    if (link::scheme_id(page.url) != link::scheme::File) return refuse(kLabelHtmlPage, kTextNotFileUrl);
    converter.source_number = page.number;
    pages.urls = PageUrls{std::string(page.url), std::nullopt};
    context.page_url = std::string(page.url);

    auto parsed = dom::parse_html_page(page.bytes);
    if (!parsed) return from_html(parsed.error());
    PreparedPage prepared{std::move(*parsed), {}, kIdsAbsent};
    const dom::Dom& tree = prepared.tree;
    // The charset is 0 when the page declares none.
    pages.page_charset = tree.declared_charset.value_or(0);

    if (auto r = meta_scan(tree); !r) return r.error();
    read_title(tree, pages);
    // Any child under the base or frameset head refuses the page.
    if (tree.nodes[dom::HEAD_BASE].first_child != dom::NONE || tree.nodes[dom::HEAD_FRAMESET].first_child != dom::NONE)
        return refuse(kLabelHtmlPage, kTextBaseFrameset);
    for (const std::uint32_t style : dom::Dom::children(tree.nodes, dom::HEAD_STYLE)) {
        const auto text = dom::Dom::children(tree.nodes, style);
        if (text.empty()) continue;
        if (text.size() != 1 || !std::holds_alternative<dom::Text8>(tree.nodes[text[0]].payload))
            return refuse(kLabelHtmlPage, kTextStyleNodes);
    }
    // One style slot per node of the tree, filled by apply_styles below.
    prepared.styles.resize(tree.nodes.size());

    // The previous page's sheets are dropped. The built-in sheet is then registered first,
    // followed by the linked sheets and then the single inline sheet.
    engine.unlink_sheets();
    engine.inline_seen = false;
    engine.linked_after_inline = false;
    engine.style_store.clear();
    css::engine::add_sheet(engine, HTML40_CSS_NAME, false);
    if (auto r = link_sheets(tree, engine, page.url); !r) return r.error();
    load_sheets(engine, pages, context);
    inline_sheets(tree, engine);
    // Sheets registered while parsing the inline sheet are also counted as read.
    pages.next_sheet = static_cast<std::uint32_t>(engine.sheets.size());
    // The cascade starts at the body head.
    if (auto r = dom::apply_styles(engine, prepared.styles, tree.nodes, dom::HEAD_BODY); !r)
        return from_html(r.error());

    if (const std::int32_t r = converter.start_page(page.url, pages.page_charset); r < 0)
        return Failure::status(static_cast<std::uint32_t>(r));
    // An empty title sets nothing.
    if (pages.title_length > 0) {
        if (const std::int32_t r = converter.set_page_title(std::span(pages.title).first(pages.title_length),
                                                            pages.title_length);
            r < 0)
            return from_builder_status(r);
    }
    if (auto r = image::image_map(converter, tree, dom::HEAD_MAP, pages.urls); !r) return r.error();
    // kIdsPresent when has_id found any id attribute, else kIdsAbsent.
    prepared.id_mode = has_id(tree) ? kIdsPresent : kIdsAbsent;
    return prepared;
}

// The engine must still hold the sheets that prepare_html_page loaded, since PageTree keeps a
// pointer to it for the walk.
Result<void> walk_prepared_page(dom::WalkState& state, cb::Converter& converter,
                                const css::engine::StyleEngine& engine, const HtmlPages& pages,
                                const PreparedPage& prepared, const HtmlPageInput& page) {
    ready_walk(state);
    const PageTree walked{prepared.tree.nodes, prepared.styles, &engine, prepared.id_mode, pages.urls, page.externals};
    return walk_page(state, converter, walked);
}

Result<void> convert_html_page(dom::WalkState& state, cb::Converter& converter, css::engine::StyleEngine& engine,
                               HtmlPages& pages, HtmlPageContext& context, const HtmlPageInput& page) {
    // A failed preparation returns before the walk state is reset.
    auto prepared = prepare_html_page(converter, engine, pages, context, page);
    if (!prepared) return prepared.error();
    return walk_prepared_page(state, converter, engine, pages, *prepared, page);
}

}  // namespace conv
