// Arbitrary bytes as the inputs of the link table, shared by its fuzz target
// and the seed test: the whole input as a link text, its two parts (cut at
// the first line feed) as URLs, and a table cut from it. The table: the first
// byte's low three bits count little-endian map keys that follow, then
// 28-byte link records; each record's word at +8, which the resolver never
// reads, also describes one map entry (bit 0 areas, bits 1-3 the shape, bits
// 4-6 the number of values, bit 7 no link, bits 8-15 the link's index and
// bits 16-20 bytes past its offset).
#pragma once

#include "conv/out/link_table.h"
#include "names/link_keys.h"
#include "zuvu/zuvu.h"
#include "zuvu/maps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace linkfuzz {

using css::builder::LinkRecord;
using css::builder::MapEntry;

struct Input {
    std::string_view text;
    std::string_view a, b;
    std::vector<std::uint32_t> keys;  // ascending
    std::vector<LinkRecord> links;
    std::vector<MapEntry> maps;
};

inline Input cut(std::span<const std::uint8_t> data) {
    Input in;
    in.text = {reinterpret_cast<const char*>(data.data()), data.size()};
    const std::size_t line = in.text.find('\n');
    const std::size_t half = line == std::string_view::npos ? in.text.size() / 2 : line;
    in.a = in.text.substr(0, half);
    in.b = in.text.substr(std::min(in.text.size(), half + (line == std::string_view::npos ? 0 : 1)));

    std::size_t at = 0;
    const std::size_t keys = data.empty() ? 0 : data[at++] & 7;
    for (std::size_t i = 0; i < keys && at + 4 <= data.size(); ++i, at += 4) {
        std::uint32_t k;
        std::memcpy(&k, data.data() + at, 4);
        in.keys.push_back(k);
    }
    std::sort(in.keys.begin(), in.keys.end());
    for (; at + sizeof(LinkRecord) <= data.size(); at += sizeof(LinkRecord)) {
        LinkRecord r;
        std::memcpy(&r, data.data() + at, sizeof r);
        in.links.push_back(r);
    }
    for (const LinkRecord& r : in.links) {
        const std::uint32_t p = r.previous;
        MapEntry m;
        m.key = r.start;
        m.has_areas = (p & 1) != 0;
        const std::uint32_t words[] = {r.end, r.resolved, r.page, r.target, r.fragment};
        const std::size_t n = std::min<std::size_t>(p >> 4 & 7, 5);
        m.areas.push_back({static_cast<std::uint16_t>(p >> 1 & 7), std::vector<std::uint32_t>(words, words + n)});
        m.references.push_back(p & 0x80 ? css::builder::kNone : (p >> 8 & 0xFF) * 28 + (p >> 16 & 0x1F));
        in.maps.push_back(std::move(m));
    }
    return in;
}

// What an input reached.
struct Reach {
    bool link_key = false;
    bool same_site = false;  // two URLs with one host
    std::size_t rows = 0;
    bool table_refused = false;
    bool area_resolved = false;
    std::size_t map_records = 0;
};

inline bool inside(std::string_view whole, std::string_view part) {
    const std::less_equal<const char*> le;
    return part.empty() || (le(whole.data(), part.data()) && le(part.data() + part.size(), whole.data() + whole.size()));
}

// Runs every operation on `data`; `fail` gets each broken promise.
inline Reach run(std::span<const std::uint8_t> data, const std::function<void(const char*)>& fail) {
    const Input in = cut(data);
    Reach reach;

    if (const auto key = names::parse_link_key(in.text)) {
        reach.link_key = true;
        const auto* named = std::get_if<names::Named>(&key->document);
        if (!inside(in.text, key->page) || !inside(in.text, key->anchor) || (named && !inside(in.text, named->name)))
            fail("a link key's field outside its text");
    }

    const auto pa = conv::link::parse_url(in.a);
    const auto pb = conv::link::parse_url(in.b);
    const auto* ua = std::get_if<conv::link::ParsedUrl>(&pa);
    const auto* ub = std::get_if<conv::link::ParsedUrl>(&pb);
    for (const auto& [text, parts] : {std::pair{in.a, ua}, std::pair{in.b, ub}}) {
        if (!parts) {
            if (text.size() < 0x10000) fail("a URL below 65536 bytes did not parse");
            continue;
        }
        for (std::size_t i = 0; i < 8; ++i)
            if (std::size_t{parts->start[i]} + parts->length[i] > text.size()) fail("a URL part past its text");
    }
    if (ua && ub) {
        const bool same = conv::out::same_scheme_and_host(in.a, *ua, in.b, *ub);
        if (same != conv::out::same_scheme_and_host(in.b, *ub, in.a, *ua)) fail("scheme and host compared one way only");
        if (!conv::out::same_scheme_and_host(in.a, *ua, in.a, *ua)) fail("a URL differs from itself");
        reach.same_site = same && ua->length[conv::link::part::Host] > 0;
    }

    const auto rows = conv::out::link_table(in.links, in.keys);
    if (rows) {
        if (rows->size() > in.links.size()) fail("more rows than links");
        for (std::size_t i = 1; i < rows->size(); ++i)
            if ((*rows)[i].start <= (*rows)[i - 1].start) fail("row starts that do not grow");
        reach.rows = rows->size();
    } else {
        if (!rows.error().is_refusal()) fail("a link table failed without a refusal");
        reach.table_refused = true;
    }

    const auto maps = conv::out::map_entries(in.maps, in.links);
    if (!maps) {
        if (maps.error().is_status() && maps.error().status_code() != conv::out::STATUS_NO_LINK)
            fail("map entries failed with a status of no link's");
    } else {
        if (maps->maps.size() != in.maps.size()) fail("not one map per entry");
        const auto with_areas = maps->with_areas();
        if (with_areas.size() != maps->keys.size()) fail("not one key per map with areas");
        for (const auto& m : with_areas)
            for (const auto& area : m.areas) reach.area_resolved |= area.resolved;
        const auto block = zuvu::encode_maps(with_areas);
        if (!block) return fail("maps of a small input not encoded"), reach;
        const auto tables = zuvu::map_tables(block->bytes, block->first, block->count);
        if (!tables) return fail("encoded maps refused by the map tables"), reach;
        for (const auto& r : tables->records)
            if (r.size() > zuvu::kMapRecordLimit) fail("a map-table record past its limit");
        store::Store store;
        if (!zuvu::check_store_trace(store, "map tables", tables->trace, tables->records, 0))
            fail("the map tables' trace does not give their records");
        reach.map_records = tables->records.size();
    }

    // The input itself as a block.
    if (data.size() >= 2) {
        const auto raw = zuvu::map_tables(data, data[0], data[1]);
        if (!raw && !raw.error().is_refusal()) fail("a block failed without a refusal");
    }
    return reach;
}

}  // namespace linkfuzz
