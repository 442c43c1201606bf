/*
 * Decodes 04 10 link-name records and resolves stored link values through a per-document table
 * built from them. read_link_name_record reads a record's three columns with read_name_records,
 * then hands out its leaf names in order to second-level items, and those to first-level items, by
 * their counts. build_table runs once through the document's link_names cache. It keeps records
 * sorted by first_index, drops duplicates and empty ones, caps the estimated size at
 * LINK_NAME_BUDGET_FACTOR bytes per file byte, and rebases leaf indices onto table-wide name
 * lists. link_target_offset then binary-searches those records for the one covering an index.
 */
#include "read/link_names.h"

#include <algorithm>
#include <limits>

#include "read/names.h"

namespace qr::read::names {
namespace {

// Every count mismatch in read_link_name_record reports this one error, whichever check fails.
FormatError leaf_count() { return FormatError::damaged("04 10 leaf count"); }

std::uint64_t saturating_add64(std::uint64_t a, std::uint64_t b) {
    // Clamps at the maximum instead of wrapping, so a sum that would overflow still compares
    // greater than any budget.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Rough heap cost of one name: 16 for its slot, plus its bytes and 16 more when non-empty, since
// empty names all share one string; "abc" gives 16 + 3 + 16 = 35.
std::uint64_t name_estimate(const std::string& name) { return 16 + (name.empty() ? 0 : name.size() + 16); }

std::uint64_t record_estimate(const LinkNameRecord& r) {
    // 32 for the record itself; each leaf then costs 24 for its slot, plus its text as in
    // name_estimate.
    std::uint64_t e = 32;
    for (const auto& s : r.first_level) e += name_estimate(s);
    for (const auto& s : r.second_level) e += name_estimate(s);
    for (const auto& leaf : r.leaves) e += 24 + (leaf.name.empty() ? 0 : leaf.name.size() + 16);
    return e;
}

LinkNameTable build_table(const doc::Document& doc) {
    LinkNameTable t;
    // The one shared empty string: share() returns it for every empty name, so empty names
    // allocate nothing.
    t.empty = std::make_shared<const std::string>();
    const std::uint64_t length = doc.image().size();
    // The budget is file length times the factor, saturating; a 1000-byte image allows 32000.
    const std::uint64_t budget = length > std::numeric_limits<std::uint64_t>::max() / LINK_NAME_BUDGET_FACTOR
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : length * LINK_NAME_BUDGET_FACTOR;
    auto share = [&](std::string s) -> SharedText {
        return s.empty() ? t.empty : std::make_shared<const std::string>(std::move(s));
    };

    const auto& section = doc.sections[NAME_SECTION];
    for (std::uint32_t i = 0; i < section.count; ++i) {
        const std::uint32_t r = std::uint32_t{section.first} + i;
        const auto bytes = doc.record(r);
        // Records of other kinds in the section (such as 04 0f chunks) are skipped without an
        // error; only records that fail to decode are listed.
        if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0x04 || (*bytes)[1] != 0x10) continue;
        auto rec = read_link_name_record(*bytes);
        if (!rec) {
            t.errors.emplace_back(r, rec.error());
            continue;
        }
        // A record without leaves resolves no index, so it is dropped silently.
        if (rec->leaves.empty()) continue;
        // records stays sorted by first_index: the insertion point is found by binary search, and
        // a record whose first_index is already present is skipped, so the earlier one in section
        // order wins.
        const auto place = std::partition_point(t.records.begin(), t.records.end(),
                                                [&](const auto& a) { return a.first_index < rec->first_index; });
        if (place != t.records.end() && place->first_index == rec->first_index) continue;
        const std::uint64_t estimate = record_estimate(*rec);
        // A rejected record is not charged, so later, smaller records can still fit.
        if (saturating_add64(t.used, estimate) > budget) {
            t.errors.emplace_back(r, FormatError::damaged("04 10 names larger than the budget"));
            continue;
        }
        t.used += estimate;

        // The record's local name indices are shifted by these bases; with 5 first-level names
        // already in the table, a leaf's first_level 2 becomes 7.
        const auto first_base = static_cast<std::uint32_t>(t.first_level.size());
        const auto second_base = static_cast<std::uint32_t>(t.second_level.size());
        for (auto& s : rec->first_level) t.first_level.push_back(share(std::move(s)));
        for (auto& s : rec->second_level) t.second_level.push_back(share(std::move(s)));
        LinkNameTable::Record accepted{rec->first_index, {}};
        accepted.leaves.reserve(rec->leaves.size());
        for (auto& leaf : rec->leaves) {
            accepted.leaves.push_back(
                {first_base + leaf.first_level, second_base + leaf.second_level, share(std::move(leaf.name))});
        }
        // place stays valid because records is not touched between the search and this insert.
        t.records.insert(place, std::move(accepted));
    }
    return t;
}

}  // namespace

// read_name_records accepts 04 0f records too, so the kind is checked again here.
Result<LinkNameRecord> read_link_name_record(ByteSpan record) {
    auto rec = read_name_records(record);
    if (!rec) return rec.error();
    if (rec->kind != 0x10) return FormatError::damaged("not a 04 10 record");

    LinkNameRecord out;
    // The length checks in read_name_records guarantee that bytes 8..11 exist.
    out.first_index = *u32_at(record, 8);
    NodeItems levels[2];
    // Columns 0 and 1 hold nodes with head byte 8 and an 8-byte head; each item pairs a name with
    // how many leaves it covers.
    for (int c = 0; c < 2; ++c) {
        for (const auto& piece : rec->columns[c]) {
            auto items = read_node(piece, 8, false);
            if (!items) return items.error();
            for (auto& item : *items) levels[c].push_back(std::move(item));
        }
    }
    std::vector<std::string> leaves;
    for (const auto& bytes : rec->columns[2]) {
        const ByteSpan piece(bytes);
        // Leaf pieces start with head byte 4, then a count at bytes 2..3, with names from byte 4.
        if (piece.size() < 4 || piece[0] != 4) return FormatError::damaged("name chunk header");
        auto names = read_name_list(piece, 4, *u16_at(piece, 2));
        if (!names) return names.error();
        for (auto& n : names->names) leaves.push_back(std::move(n));
    }

    // Second-level runs of leaves, grouped under the first-level items.
    const NodeItems& first = levels[0];
    const NodeItems& second = levels[1];
    std::size_t f = 0;
    // remaining is how many leaves the current first-level item still owes.
    std::uint32_t remaining = first.empty() ? 0 : first[0].second;
    std::size_t next_leaf = 0;
    out.leaves.reserve(leaves.size());
    // With first-level counts [3], second-level counts [2, 1] and leaves a, b, c, leaves a and b
    // go under (0, 0) and c under (0, 1). Second-level items with count 0 take no leaves.
    for (std::size_t s = 0; s < second.size(); ++s) {
        const std::uint32_t c = second[s].second;
        if (c == 0) continue;
        // When the current first-level item is used up, the cursor moves past zero-count items;
        // running out means the second level claims more leaves than the first level holds.
        if (remaining == 0) {
            do {
                ++f;
            } while (f < first.size() && first[f].second == 0);
            if (f >= first.size()) return leaf_count();
            remaining = first[f].second;
        }
        // A second-level run may not straddle two first-level items.
        if (remaining < c) return leaf_count();
        remaining -= c;
        if (leaves.size() - next_leaf < c) return leaf_count();
        for (std::uint32_t j = 0; j < c; ++j) {
            out.leaves.push_back({std::move(leaves[next_leaf++]), static_cast<std::uint32_t>(f),
                                  static_cast<std::uint32_t>(s)});
        }
    }
    // Every leaf must be placed, the current first-level item exactly filled, and no later
    // first-level item may still expect leaves.
    if (next_leaf != leaves.size() || remaining != 0) return leaf_count();
    for (std::size_t g = f + 1; g < first.size(); ++g) {
        if (first[g].second != 0) return leaf_count();
    }

    // The names are moved only after the leaves are built, because the leaves refer to them by
    // position.
    for (auto& item : levels[0]) out.first_level.push_back(std::move(item.first));
    for (auto& item : levels[1]) out.second_level.push_back(std::move(item.first));
    return out;
}

const LinkNameTable& read_link_names(const doc::Document& doc) {
    // build_table yields a table in every case, which is why value() is taken directly.
    return doc.link_names.get([&]() -> Result<LinkNameTable> { return build_table(doc); }).value();
}

LinkRef link_target_offset(const doc::Document& doc, std::uint32_t value) {
    // Values with the top bit set are never resolved.
    if (value >= 0x80000000u) return {LinkRef::Unresolved{value}};
    if (value < 0x40000000u) return {LinkRef::Offset{value}};
    // The low 30 bits are the link-name index; 0x40000005 gives 5.
    const std::uint32_t i = value & 0x3FFFFFFFu;
    const LinkNameTable& t = read_link_names(doc);
    // after is the first record starting above i, so the record before it starts at or below i.
    // With records at 0 (3 leaves) and 10, i = 4 falls in the gap and is unresolved.
    auto after = std::partition_point(t.records.begin(), t.records.end(),
                                      [i](const auto& r) { return r.first_index <= i; });
    if (after == t.records.begin()) return {LinkRef::Unresolved{value}};
    const LinkNameTable::Record& rec = *(after - 1);
    if (i - rec.first_index >= rec.leaves.size()) return {LinkRef::Unresolved{value}};
    const LinkNameTable::Leaf& leaf = rec.leaves[i - rec.first_index];
    LinkName name;
    // Out-of-range level indices fall back to the shared empty name instead of failing.
    name.document = leaf.first_level < t.first_level.size() ? t.first_level[leaf.first_level] : t.empty;
    name.page = leaf.second_level < t.second_level.size() ? t.second_level[leaf.second_level] : t.empty;
    name.anchor = leaf.name;
    return {LinkRef::Named{std::move(name)}};
}

}  // namespace qr::read::names
