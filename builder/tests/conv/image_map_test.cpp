// Client-side image maps of a page: names, areas and their coordinates, the
// stored maps with their table offsets and links, and their map tables.
#include "conv/image.h"

#include "conv/out/link_table.h"
#include "dom/parse.h"
#include "zuvu/zuvu.h"
#include "../zuvu/map_table_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace conv::image;
using css::builder::as_status;
using css::builder::Converter;
using css::builder::kNone;
using css::builder::MapArea;
using css::builder::NameEntry;
namespace shape = css::builder::map_shape;

constexpr std::uint32_t kPercent = 0x80000000u;
const std::string kPage = "file:///C:/site/page.html";

std::string refusal_text(const conv::Failure& f) { return f.is_refusal() ? f.refusal().text : "status"; }

// A Converter with `pages` registered and the first of them open.
Converter open_converter(std::initializer_list<std::string> pages = {kPage}) {
    Converter c;
    for (const auto& p : pages) EXPECT_EQ(c.add_name(p, NameEntry{}).status, 0);
    EXPECT_EQ(c.start_page(*pages.begin(), 0), 0);
    return c;
}

// The maps of `html` read into `c` as the page at `url`.
conv::Result<void> read_maps(Converter& c, const std::string& html, std::optional<std::string> url = kPage) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
    auto tree = dom::parse_html_page(bytes);
    EXPECT_TRUE(tree) << html;
    if (!tree) return conv::Failure::status(0xFFFFFFFFu);
    return image_map(c, *tree, dom::HEAD_MAP, conv::PageUrls{url, std::nullopt});
}

// The offset a map name of the open page's set is bound to.
std::optional<std::uint32_t> name_offset(const Converter& c, std::uint32_t handle, std::string_view name) {
    if (handle == 0) return std::nullopt;
    for (const auto& [n, offset] : c.anchor_sets.at(handle - 1).entries)
        if (n == name) return offset;
    return std::nullopt;
}

TEST(MapCoords, Values) {
    const struct {
        std::string value;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"1,2,3,4", {1, 2, 3, 4}},
        {"10%, 20", {10 | kPercent, 20}},
        {" 7 % ,\t8\n", {7 | kPercent, 8}},
        {"10 20 30 40", {}},         // spaces alone separate nothing
        {"1,2,3,4, ", {1, 2, 3, 4, 0}},
        {"1,2,3,4,", {1, 2, 3, 4}},  // a bare comma at the end adds nothing
        {",5", {0, 5}},
        {"x", {}},
        {"4294967297,1", {1, 1}},  // wraps modulo 2^32
        {"5", {5}},
    };
    for (const auto& c : cases) {
        const auto r = parse_coords(c.value);
        ASSERT_TRUE(r) << c.value;
        EXPECT_EQ(*r, c.expected) << c.value;
    }
    for (const std::string stopped : {"10,20 30,40", "1,a", "1,2;3"}) {
        const auto r = parse_coords(stopped);
        ASSERT_FALSE(r) << stopped;
        EXPECT_EQ(refusal_text(r.error()), kTextCoordsStopped) << stopped;
    }
}

TEST(MapShapes, FirstWordWithoutCase) {
    EXPECT_EQ(shape_of("  CIRCLE extra"), shape::Circle);
    EXPECT_EQ(shape_of("rect"), shape::Rect);
    EXPECT_EQ(shape_of("Poly"), shape::Poly);
    EXPECT_EQ(shape_of("default"), shape::Default);
    EXPECT_EQ(shape_of("polygon"), std::nullopt);
    EXPECT_EQ(shape_of(""), std::nullopt);
}

// One area per case, read through a page: the coordinates it keeps, or none
// when the area is ignored.
TEST(ImageMap, AreasKeptByShape) {
    const struct {
        std::string attributes;
        std::optional<std::vector<std::uint32_t>> kept;
    } cases[] = {
        {"shape=rect coords='0,0,10'", std::nullopt},
        {"shape=rect coords='0,0,10,10,20'", {{0, 0, 10, 10}}},
        {"coords='1,2,3,4'", {{1, 2, 3, 4}}},  // rect without a shape
        {"shape=circle coords='5,5,3,9'", {{5, 5, 3, 9}}},
        {"shape=circle coords='5,5,3'", {{5, 5, 3}}},
        {"shape=circle coords='5,5'", std::nullopt},
        {"shape=poly coords='0,0,10,0,10,10,0,0'", {{0, 0, 10, 0, 10, 10}}},
        {"shape=poly coords='0,0,10,0,0,0'", std::nullopt},
        {"shape=poly coords='0,0,10,0,10,10,7'", {{0, 0, 10, 0, 10, 10}}},
        {"shape=poly coords='0,0,10,0,0,0,7'", std::nullopt},  // third point is the first
        {"shape=poly coords='0,0,10,0,10,10,0,0,9'", {{0, 0, 10, 0, 10, 10}}},
        {"shape=poly coords='1,2,3,4,5'", std::nullopt},
        {"shape=default coords='9'", {{}}},
        {"shape=polygon coords='1,2,3,4'", {{1, 2, 3, 4}}},  // unknown: stays rect
        {"shape=circle shape=bogus coords='1,2,3'", {{1, 2, 3}}},  // the last recognised one counts
        {"shape=circle shape=rect coords='1,2,3'", std::nullopt},
        {"coords='1,2,3,4' coords='5,6,7,8'", {{5, 6, 7, 8}}},  // the last coords count
        {"coords=''", std::nullopt},
        {"shape=rect", std::nullopt},
        {"coords='10 20 30 40'", std::nullopt},
    };
    for (const auto& c : cases) {
        Converter conv = open_converter();
        const auto r = read_maps(conv, "<map name=m><area " + c.attributes + "></map>");
        ASSERT_TRUE(r) << c.attributes;
        if (!c.kept) {
            EXPECT_TRUE(conv.image_maps.empty()) << c.attributes;
            continue;
        }
        ASSERT_EQ(conv.image_maps.size(), 1u) << c.attributes;
        ASSERT_EQ(conv.image_maps[0].areas.size(), 1u);
        EXPECT_EQ(conv.image_maps[0].areas[0].coordinates, *c.kept) << c.attributes;
    }
}

TEST(ImageMap, NamesOfAPage) {
    Converter c = open_converter({kPage, "file:///C:/site/two.html"});
    // Unnamed and "#" maps are passed over with their areas, even a refusing one.
    const std::string bad = "<area coords='10,20 30,40'>";
    ASSERT_TRUE(read_maps(c, "<map>" + bad + "</map><map name='#'>" + bad +
                                 "</map>"
                                 "<map name='#nav'><area coords='1,2,3,4'></map>"
                                 "<map name=nav>" +
                                 bad + "<area coords='5,6,7,8'></map>"));
    // The second nav is never read: its refusing area would have stopped the page.
    ASSERT_EQ(c.image_maps.size(), 1u);
    EXPECT_EQ(c.image_maps[0].areas[0].coordinates, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    ASSERT_NE(c.map_set_handle, 0u);
    EXPECT_EQ(c.page.map_count, 1u);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "nav"), 0u);
    const std::uint32_t first_set = c.map_set_handle;

    // The next page has a set of its own, so the same name registers again.
    ASSERT_EQ(c.start_page("file:///C:/site/two.html", 0), 0);
    EXPECT_EQ(c.map_set_handle, 0u);
    ASSERT_TRUE(read_maps(c, "<map name=nav><area coords='9,9,9,9'></map>", "file:///C:/site/two.html"));
    EXPECT_NE(c.map_set_handle, first_set);
    EXPECT_EQ(c.image_maps.size(), 2u);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "nav"), c.image_maps[1].table_offset);
    c.flush_pending();
    ASSERT_EQ(c.pages.size(), 2u);
    EXPECT_EQ(c.pages[0].map_set, first_set);
    EXPECT_EQ(c.pages[0].map_count, 1u);
    EXPECT_EQ(c.pages[1].map_set, first_set + 1);
}

TEST(ImageMap, IdenticalMapsShareOneStoredMap) {
    Converter c = open_converter({kPage, "file:///C:/site/two.html"});
    const std::string areas = "<area href='a.html#top' coords='1,2,3,4'><area shape=circle coords='5,5,5'>";
    ASSERT_TRUE(read_maps(c, "<map name=one>" + areas + "</map><map name=two>" + areas +
                                 "</map><map name=three><area href='b.html' coords='1,2,3,4'></map>"));
    ASSERT_EQ(c.image_maps.size(), 2u);
    const std::uint32_t shared = c.image_maps[0].table_offset;
    EXPECT_EQ(name_offset(c, c.map_set_handle, "one"), shared);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "two"), shared);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "three"), c.image_maps[1].table_offset);
    // One link per linked area of the stored maps, none for the shared copy.
    EXPECT_EQ(c.links.size(), 2u);

    // On another page the same areas find the same map.
    ASSERT_EQ(c.start_page("file:///C:/site/two.html", 0), 0);
    ASSERT_TRUE(read_maps(c, "<map name=again>" + areas + "</map>"));
    EXPECT_EQ(c.image_maps.size(), 2u);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "again"), shared);

    // A map differing in one coordinate, or one fragment byte, is its own.
    ASSERT_TRUE(read_maps(c, "<map name=other><area href='a.html#top' coords='1,2,3,5'>"
                             "<area shape=circle coords='5,5,5'></map>"
                             "<map name=frag><area href='a.html#toq' coords='1,2,3,4'>"
                             "<area shape=circle coords='5,5,5'></map>"));
    EXPECT_EQ(c.image_maps.size(), 4u);
}

TEST(ImageMap, UnusableAreasLeaveTheNameUnbound) {
    Converter c = open_converter();
    ASSERT_TRUE(read_maps(c, "<map name=empty><area shape=rect coords='1,2'><area></map><map name=bare></map>"));
    EXPECT_TRUE(c.image_maps.empty());
    EXPECT_EQ(name_offset(c, c.map_set_handle, "empty"), kNone);
    EXPECT_EQ(name_offset(c, c.map_set_handle, "bare"), kNone);
    EXPECT_EQ(c.page.map_count, 2u);
    EXPECT_FALSE(c.open_map);
}

// Each map's table starts where the previous one's ends: 16 bytes, 4 per
// area, and per area 20, its target and fragment, 4 per coordinate.
TEST(ImageMap, TableOffsetsFollowTheSizes) {
    Converter c = open_converter();
    const std::string page = "<map name=a><area href='x.html#frag' coords='1,2,3,4'><area shape=poly "
                             "coords='0,0,9,0,9,9,0,9'></map>"
                             "<map name=b><area nohref href='y.html' shape=circle coords='3,3,3'></map>"
                             "<map name=c><area href='#here' shape=default coords='0'></map>"
                             "<map name=d><area coords='7,7,7,7'></map>";
    ASSERT_TRUE(read_maps(c, page));
    ASSERT_EQ(c.image_maps.size(), 4u);
    const std::string x = "file:///C:/site/x.html";
    const std::uint32_t sizes[] = {
        16 + 4 * 2 + (20 + static_cast<std::uint32_t>(x.size()) + 4 + 16) + (20 + 32),
        16 + 4 + (20 + 12),
        16 + 4 + (20 + static_cast<std::uint32_t>(kPage.size()) + 4),
        16 + 4 + (20 + 16),
    };
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c.image_maps[i].table_offset, offset) << i;
        EXPECT_EQ(css::builder::map_table_size(c.image_maps[i].areas), sizes[i]) << i;
        offset += sizes[i];
    }
    EXPECT_EQ(c.map_table_end, offset);
}

TEST(ImageMap, AreaLinks) {
    Converter c = open_converter();
    c.append_text(std::vector<std::uint8_t>{'t'});
    ASSERT_TRUE(read_maps(c, "<map name=m>"
                             "<area href='x.html#frag' coords='1,2,3,4'>"
                             "<area href='y.html' nohref coords='1,2,3,4'>"
                             "<area href='#here' coords='1,2,3,4'>"
                             "<area href='z.html' shape=circle coords='1,1,1'>"
                             "</map>"));
    ASSERT_EQ(c.image_maps.size(), 1u);
    const auto& map = c.image_maps[0];
    ASSERT_EQ(map.areas.size(), 4u);
    EXPECT_EQ(map.areas[0].target, "file:///C:/site/x.html");
    EXPECT_EQ(map.areas[0].fragment, "frag");
    EXPECT_EQ(map.areas[1].target, "");  // nohref: no link, whatever the href
    EXPECT_EQ(map.areas[2].target, kPage);  // into the page itself
    EXPECT_EQ(map.areas[2].fragment, "here");
    EXPECT_EQ(map.areas[3].target, "file:///C:/site/z.html");
    EXPECT_EQ(map.link_offsets, (std::vector<std::uint32_t>{0, kNone, 28, 56}));

    ASSERT_EQ(c.links.size(), 3u);
    const auto x = c.find_name("file:///C:/site/x.html");
    ASSERT_TRUE(x && *x);
    const auto page = c.find_name(kPage);
    ASSERT_TRUE(page && *page);
    const std::uint32_t expected_targets[] = {**x, **page};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& r = c.links[i];
        EXPECT_EQ(r.target, expected_targets[i]) << i;
        EXPECT_EQ(r.page, kNone);
        EXPECT_EQ(r.start, map.table_offset);
        EXPECT_EQ(r.resolved, kNone);
        ASSERT_NE(r.fragment, kNone);
        const std::size_t at = r.fragment;
        const std::size_t n = c.record_stream[at] | c.record_stream[at + 1] << 8;
        EXPECT_EQ(std::string(c.record_stream.begin() + at + 2, c.record_stream.begin() + at + 2 + n),
                  i == 0 ? "frag" : "here");
    }
    EXPECT_EQ(c.links[0].end, 0x60000u);
    EXPECT_EQ(c.links[1].end, 0x60002u);  // the area's index in its map
    EXPECT_EQ(c.links[2].end, 0x60003u);
    EXPECT_EQ(c.links[2].fragment, kNone);
    // The page's own links are not these.
    EXPECT_EQ(c.page.link_count, 0u);
    EXPECT_EQ(c.pending.marker, kNone);
}

TEST(ImageMap, Refusals) {
    const std::string name2048(2048, 'n'), name2049(2049, 'n');
    const std::string href2048 = "http://x/" + std::string(2048 - 9, 'h');
    std::string coords2048;
    while (coords2048.size() < 2046) coords2048 += "1,";
    coords2048 += "22";
    const struct {
        std::string html;
        std::optional<std::string_view> refusal;  // none: accepted
    } cases[] = {
        {"<map name=" + name2048 + "><area coords='1,2,3,4'></map>", std::nullopt},
        {"<map name=" + name2049 + "><area coords='1,2,3,4'></map>", kTextMapNameTooLong},
        {"<map name=m><area href='" + href2048 + "' coords='1,2,3,4'></map>", std::nullopt},
        {"<map name=m><area href='" + href2048 + "h' coords='1,2,3,4'></map>", kTextAreaHrefTooLong},
        // Only the first href counts, so only it is bounded.
        {"<map name=m><area href=a href='" + href2048 + "h' coords='1,2,3,4'></map>", std::nullopt},
        {"<map name=m><area coords='" + coords2048 + "'></map>", std::nullopt},
        {"<map name=m><area coords='" + coords2048 + "2'></map>", kTextCoordsTooLong},
        {"<map name=m><area coords='1,2 3,4'></map>", kTextCoordsStopped},
        {"<map name=m><area coords='1 2,3,4'></map>", std::nullopt},  // stopped after the first: no area
    };
    for (const auto& c : cases) {
        Converter conv = open_converter();
        const auto r = read_maps(conv, c.html);
        if (!c.refusal) {
            EXPECT_TRUE(r) << c.html.substr(0, 60);
            continue;
        }
        ASSERT_FALSE(r) << c.html.substr(0, 60);
        EXPECT_EQ(refusal_text(r.error()), *c.refusal) << c.html.substr(0, 60);
    }

    // A failing map leaves the maps before it stored.
    Converter kept = open_converter();
    ASSERT_FALSE(read_maps(kept, "<map name=a><area coords='1,2,3,4'></map><map name=b><area coords='1,2 3'></map>"));
    EXPECT_EQ(kept.image_maps.size(), 1u);

    // The first named map needs an open page.
    Converter closed;
    const auto no_page = read_maps(closed, "<map name=m><area coords='1,2,3,4'></map>");
    ASSERT_FALSE(no_page);
    ASSERT_TRUE(no_page.error().is_status());
    EXPECT_EQ(no_page.error().status_code(), css::builder::STATUS_NO_PAGE_OPEN);

    // An href needs a base to resolve against; its refusal passes as it is.
    Converter no_url = open_converter();
    const auto no_base = read_maps(no_url, "<map name=m><area href=x coords='1,2,3,4'></map>", std::nullopt);
    ASSERT_FALSE(no_base);
    EXPECT_EQ(refusal_text(no_base.error()), conv::link::kTextNoBase);
}

TEST(ImageMap, AddingNeedsAnOpenMap) {
    Converter c = open_converter();
    const std::uint32_t values[] = {1, 2, 3, 4};
    EXPECT_EQ(c.add_map_area(shape::Rect, std::nullopt, std::nullopt, values), -1);
    EXPECT_EQ(c.close_image_map(), 0);
    // An empty target drops the fragment.
    c.open_image_map(0);
    ASSERT_EQ(c.add_map_area(shape::Rect, std::string_view(), std::string_view("f"), values), 0);
    EXPECT_EQ(c.open_map->areas[0].fragment, "");
}

// The stored maps through the writer: section 17 of an assembled document
// reads back as the areas the page gave.
TEST(ImageMap, MapTablesReadBack) {
    Converter c = open_converter();
    c.append_text(std::vector<std::uint8_t>{'x'});
    ASSERT_TRUE(read_maps(c, "<map name=a><area href='x.html' coords='1,2,300,4000'>"
                             "<area shape=poly coords='0,0,10%,0,10,10,5,5'></map>"
                             "<map name=b><area shape=circle coords='5,5,3'><area shape=default coords='1'></map>"));
    // Stand in for the final flush: the first area's link resolved.
    c.links[0].resolved = 77;

    const std::vector<css::builder::MapEntry> entries = c.map_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, 0u);
    EXPECT_EQ(entries[1].key, c.image_maps[1].table_offset);
    const auto maps = conv::out::map_entries(entries, c.links);
    ASSERT_TRUE(maps);
    const auto block = zuvu::encode_maps(maps->with_areas());
    ASSERT_TRUE(block);

    zuvu::WriterInput in;
    in.text = {'x'};
    in.pages = {{0, 0}};
    in.maps = *block;
    zuvu::AssemblyOptions options;
    options.force_store = true;
    const auto doc = zuvu::assemble(in, options, 0, {}, {});
    ASSERT_TRUE(doc);
    const auto& records = doc->records;
    const auto& r0 = records.at(0);
    const std::size_t first = r0[140 + 34] << 8 | r0[141 + 34], count = r0[176 + 34] << 8 | r0[177 + 34];
    ASSERT_GE(count, 1u);
    const std::vector<zuvu::Bytes> section(records.begin() + static_cast<std::ptrdiff_t>(first),
                                           records.begin() + static_cast<std::ptrdiff_t>(first + count));
    std::string why;
    const auto tables = maptest::read_map_tables(section, why);
    ASSERT_TRUE(tables) << why;
    ASSERT_EQ(tables->size(), 2u);

    const std::size_t first_counts[] = {4}, second_counts[] = {3, 0};
    const auto a = maptest::read_areas((*tables)[0], first_counts, why);
    ASSERT_TRUE(a) << why;
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[0].shape, shape::Rect);
    EXPECT_TRUE((*a)[0].resolved);
    EXPECT_EQ((*a)[0].target, 77u);
    EXPECT_EQ((*a)[0].values, (std::vector<std::uint32_t>{1, 2, 300, 4000}));
    EXPECT_EQ((*a)[1].shape, shape::Poly);
    EXPECT_FALSE((*a)[1].resolved);
    EXPECT_EQ((*a)[1].values, (std::vector<std::uint32_t>{0, 0, 10, 0, 10, 10, 5, 5}));
    EXPECT_EQ((*a)[1].signs, (std::vector<std::uint8_t>{0x04}));  // the percentage

    const auto b = maptest::read_areas((*tables)[1], second_counts, why);
    ASSERT_TRUE(b) << why;
    ASSERT_EQ(b->size(), 2u);
    EXPECT_EQ((*b)[0].shape, shape::Circle);
    EXPECT_EQ((*b)[0].values, (std::vector<std::uint32_t>{5, 5, 3}));
    EXPECT_EQ((*b)[1].shape, shape::Default);
    EXPECT_TRUE((*b)[1].values.empty());
}

}  // namespace
