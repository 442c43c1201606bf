/*
 * Reads a page's client-side image maps into the Converter. image_map goes through the map
 * elements under the map head and opens one builder map for each new name. For each area or a
 * child, add_area gathers attributes with read_area, rewrites the href against the page URLs,
 * parses coords with parse_coords, and passes shape, link and numbers to the Converter. Whatever
 * map is open is closed before each new name is registered, and once more at the end.
 */
#include "conv/image.h"

#include "css/lex.h"

namespace conv::image {

namespace {

using css::builder::Converter;

// The six ASCII white-space bytes: tab, line feed, vertical tab, form feed, carriage return and
// space.
bool coords_space(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// The attributes of one area (or a) element that make its area.
struct AreaAttributes {
    // These point into the element's own attribute strings, so the element must outlive this
    // value; null means the attribute is absent.
    const std::string* coords = nullptr;
    const std::string* href = nullptr;
    bool nohref = false;
    // Rect unless a later shape keyword is recognised.
    std::uint32_t shape = css::builder::map_shape::Rect;
};

Result<AreaAttributes> read_area(const dom::Element& e) {
    AreaAttributes a;
    for (const dom::DomAttribute& at : e.attributes) {
        switch (at.id) {
        // A later coords attribute replaces an earlier one.
        case dom::attr::coords: a.coords = &at.value; break;
        case dom::attr::href:
            // The first href wins. Later ones are ignored, even over-long ones.
            if (a.href) break;
            if (at.value.size() > link::kMaxUrl) return refuse(kLabelImageMap, kTextAreaHrefTooLong);
            a.href = &at.value;
            break;
        case dom::attr::nohref: a.nohref = true; break;
        case dom::attr::shape:
            // An unrecognised keyword leaves the shape as it was.
            if (const auto s = shape_of(at.value)) a.shape = *s;
            break;
        default: break;
        }
    }
    return a;
}

// One area or a element of the open map.
Result<void> add_area(Converter& converter, const dom::Element& e, const PageUrls& urls) {
    auto read = read_area(e);
    if (!read) return read.error();
    const AreaAttributes& a = *read;

    link::HrefTarget target;
    std::string_view page_part;
    std::optional<std::string_view> fragment;
    // Without an href the area keeps an empty page part and no fragment.
    if (a.href) {
        auto rewritten = link::rewrite_href(*a.href, urls.base(), urls.current_page(), nullptr);
        if (!rewritten) return rewritten.error();
        target = std::move(*rewritten);
        page_part = target.page_part();
        // A link into the page itself names the page.
        if (page_part.empty() && urls.page) page_part = *urls.page;
        if (target.has_fragment) fragment = target.fragment();
    }

    // Missing or empty coords add nothing. The href has already been rewritten by then, and an
    // error from that rewrite still refuses.
    if (!a.coords || a.coords->empty()) return {};
    if (a.coords->size() > link::kMaxUrl) return refuse(kLabelImageMap, kTextCoordsTooLong);
    auto values = parse_coords(*a.coords);
    if (!values) return values.error();
    if (values->empty()) return {};

    // nohref leaves the area without a link, even when it has an href.
    const bool linked = a.href && !a.nohref;
    const std::int32_t status =
        converter.add_map_area(a.shape, linked ? std::optional(page_part) : std::nullopt,
                               linked ? fragment : std::nullopt, *values);
    if (status < 0) return refuse(kLabelBuilderSlot, kTextBuilderSlot);
    return {};
}

Result<void> close_map(Converter& converter) {
    const std::int32_t status = converter.close_image_map();
    if (status < 0) return from_builder_status(status);
    return {};
}

}  // namespace

// Reads comma-separated decimal numbers, with white space allowed around each. A missing number
// reads as 0, and a '%' after a number sets bit 31. For example, "10, 20%,30" gives 10,
// 0x80000014, 30; "5 x" gives an empty list; "5,6 x" is refused.
Result<std::vector<std::uint32_t>> parse_coords(std::string_view value) {
    std::vector<std::uint32_t> values;
    std::size_t i = 0;
    const std::size_t n = value.size();
    const auto skip_space = [&] {
        while (i < n && coords_space(value[i])) ++i;
    };
    for (;;) {
        skip_space();
        std::uint32_t v = 0;
        while (i < n && value[i] >= '0' && value[i] <= '9') v = v * 10 + static_cast<std::uint32_t>(value[i++] - '0');
        skip_space();
        if (i < n && value[i] == '%') {
            v |= 0x80000000u;
            ++i;
            skip_space();
        }
        values.push_back(v);
        if (i == n) break;
        if (value[i] != ',') {
            // A stray byte after the first number yields no coordinates rather than a refusal.
            if (values.size() == 1) return std::vector<std::uint32_t>{};
            return refuse(kLabelImageMap, kTextCoordsStopped);
        }
        // A comma at the very end adds nothing; one followed by white space adds a 0.
        if (++i == n) break;
    }
    return values;
}

// Matches the value's first word against the lexer's keyword numbers. Any other word, or no word
// at all, gives none.
std::optional<std::uint32_t> shape_of(std::string_view value) {
    // Numbers of the attribute keyword table.
    constexpr std::uint32_t kCircle = 16, kDefault = 21, kPoly = 45, kRect = 49;
    const auto word = css::lex::squeeze_token(value);
    if (!word) return std::nullopt;
    switch (*word) {
    case kDefault: return css::builder::map_shape::Default;
    case kRect: return css::builder::map_shape::Rect;
    case kCircle: return css::builder::map_shape::Circle;
    case kPoly: return css::builder::map_shape::Poly;
    default: return std::nullopt;
    }
}

Result<void> image_map(Converter& converter, const dom::Dom& tree, std::uint32_t map_head, const PageUrls& urls) {
    for (const std::uint32_t node : dom::Dom::children(tree.nodes, map_head)) {
        const dom::Element* map = tree.nodes[node].element();
        // Only map elements directly under the map head are read.
        if (!map || map->kind != dom::kind::map) continue;
        const dom::DomAttribute* name_attr = dom::first_attribute(*map, dom::attr::name, "name");
        if (!name_attr) continue;
        if (name_attr->value.size() > link::kMaxUrl) return refuse(kLabelImageMap, kTextMapNameTooLong);
        std::string_view name = name_attr->value;
        // A leading '#' is dropped, so "#nav" and "nav" name the same map.
        if (name.starts_with('#')) name.remove_prefix(1);
        // A name that was only "#" is skipped.
        if (name.empty()) continue;

        // Closes whatever map the previous name left open before registering the next name.
        if (auto closed = close_map(converter); !closed) return closed;
        const css::builder::Registered added = converter.add_map_name(name);
        // The page's first map of a name wins; a later one is not read.
        if (added.status == css::builder::as_status(css::builder::STATUS_ALREADY_THERE)) continue;
        if (added.status < 0) return from_builder_status(added.status);
        // A registration without an index refuses the page.
        if (!added.index) return refuse(kLabelBuilderSlot, kTextBuilderSlot);
        converter.open_image_map(*added.index);

        for (const std::uint32_t child : dom::Dom::children(tree.nodes, node)) {
            const dom::Element* e = tree.nodes[child].element();
            // Only direct children that are area or a elements become areas; nested ones are not
            // read.
            if (!e || (e->kind != dom::kind::area && e->kind != dom::kind::a)) continue;
            if (auto area = add_area(converter, *e, urls); !area) return area;
        }
    }
    // This last close ends the final open map. It also runs when no map was read.
    return close_map(converter);
}

}  // namespace conv::image
