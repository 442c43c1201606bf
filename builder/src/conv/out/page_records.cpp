/*
 * Builds section-1 page entries and section-4 entries from the converter's lists, and computes
 * page-state classes. For the classes, each page's state becomes a six-byte string interned in a
 * string pool, and the pool is ranked by use count. Each page's class is the rank of its string,
 * and each rank's value comes from that string's state bit. page_classes accepts two such
 * computations only when they are equal. image_entries merges counting marks with placed pictures
 * by text position. Every refusal carries one of the fixed labels from the header.
 */
#include "conv/out/page_records.h"

#include "css/cells/string_pool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace conv::out {

namespace {

constexpr std::string_view kTooManyPages = "more than 0xfffe page records: the writer fails with 0x85160002";
constexpr std::string_view kBackground = "a page background colour is not supported";
constexpr std::string_view kOtherFlags = "page flags other than 1 and 2 are not supported";
constexpr std::string_view kStartsDoNotGrow = "a page start that does not grow below the text length";
constexpr std::string_view kNoPage = "no page with text: section 1 cannot be written";
constexpr std::string_view kOrdersDiffer =
    "the class order of the page states by rank differs from the order the assembly writes";
constexpr std::string_view kImageNotFound = "a placed picture that the image table does not describe";
constexpr std::string_view kPositionsDoNotGrow = "section-4 entries whose text positions do not grow";

constexpr std::uint32_t kBackgroundFlag = 0x01;
constexpr std::uint32_t kMaxPageFlags = 3;
constexpr std::uint32_t kMaxMarkKind = 5;
constexpr std::uint8_t kPlacementRefused = 0x03;

// The state is shifted into byte 1, and page_tables reads bit 1 of that byte back. State 1 gives
// 0x02 and class value 1; state 0 gives value 0.
std::array<std::uint8_t, 6> state_string(std::uint8_t state) {
    return {0x06, static_cast<std::uint8_t>(state << 1), 0, 0, 0, 0};
}

}  // namespace

Result<std::vector<zuvu::PageEntry>> page_records(std::span<const css::builder::PageRecord> pages,
                                                  std::uint32_t text_length) {
    // The count includes pages without text, which are skipped only afterwards.
    if (pages.size() > kMaxPageRecords) return refuse(kLabelPageRecords, kTooManyPages);
    std::vector<zuvu::PageEntry> records;
    for (const css::builder::PageRecord& p : pages) {
        // Empty pages are skipped before any flag check, so their flags are never tested.
        if (p.text_start == p.text_end) continue;
        // Once bit 0 is refused and values above 3 are refused, flags can only be 0 or 2, so the
        // stored state is 0 or 1.
        if (p.flags & kBackgroundFlag) return refuse(kLabelPageRecords, kBackground);
        if (p.flags > kMaxPageFlags) return refuse(kLabelPageRecords, kOtherFlags);
        // Each start must lie below text_length and above the previous kept start. Starts 0 and 0
        // are refused, and so are 0, 50 and 30.
        if (p.text_start >= text_length || (!records.empty() && p.text_start <= records.back().text_start))
            return refuse(kLabelPageRecords, kStartsDoNotGrow);
        records.push_back({p.text_start, static_cast<std::uint8_t>(p.flags >> 1)});
    }
    if (records.empty()) return refuse(kLabelPageRecords, kNoPage);
    return records;
}

css::cells::PageTables page_tables(std::span<const zuvu::PageEntry> pages) {
    css::cells::StringPool pool;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(pages.size());
    std::size_t created = 0;
    for (const zuvu::PageEntry& p : pages) {
        // A string counts as new when intern_string returns the offset the next slot would get.
        // That makes created the number of distinct states.
        const std::uint32_t fresh = pool.next_offset + 16;
        const auto s = state_string(p.state);
        offsets.push_back(css::cells::intern_string(pool, s, 0));
        if (offsets.back() == fresh) ++created;
    }
    // The pool holds exactly the strings counted, so the sort cannot find it too small.
    const auto ranked = css::cells::shell_sort_by_count(pool, created);

    // Maps each pool offset to its entry index for the two lookups below.
    std::unordered_map<std::uint32_t, std::size_t> entry_at;
    for (std::size_t i = 0; i < pool.entries.size(); ++i) entry_at.emplace(pool.entries[i].offset, i);

    css::cells::PageTables t;
    for (const css::cells::RankedString& r : ranked.value())
        t.class_values.push_back(static_cast<std::uint8_t>((pool.entries[entry_at.at(r.offset)].bytes[1] >> 1) & 1));
    t.page_classes.reserve(pages.size());
    // page_classes is in page order, one rank per page; class_values above is in rank order.
    for (const std::uint32_t offset : offsets) t.page_classes.push_back(pool.entries[entry_at.at(offset)].rank);
    return t;
}

Result<css::cells::PageTables> page_classes(const css::cells::PageTables& ranked,
                                            const css::cells::PageTables& counted) {
    // The whole tables are compared, so any difference in values or ranks refuses.
    if (ranked != counted) return refuse(kLabelPageStates, kOrdersDiffer);
    return ranked;
}

Result<std::vector<zuvu::Section4Entry>> image_entries(std::span<const css::builder::BreakEntry> marks,
                                                        std::span<const css::builder::ImagePlacement> placements,
                                                        std::span<const css::builder::ImageTableEntry> images) {
    // A mark with no kind still takes part in the merge but yields no entry.
    struct Mark {
        std::uint32_t position;
        std::optional<std::uint32_t> kind;
    };
    std::vector<Mark> counted;
    for (const css::builder::BreakEntry& m : marks) {
        // Marks whose zero field is not 0 are left out entirely.
        if (m.zero != 0) continue;
        const bool has_kind = m.value >= 1 && m.value <= kMaxMarkKind;
        counted.push_back({m.position, has_kind ? std::optional(m.value) : std::nullopt});
    }

    std::vector<zuvu::Section4Entry> found;
    found.reserve(placements.size());
    for (const css::builder::ImagePlacement& p : placements) {
        if (p.flags & kPlacementRefused) return refuse(kLabelSection4, kImageNotFound);
        // images must be sorted by key. The entry value is kSection4Image plus the found index, so
        // index 2 gives kSection4Image + 2.
        const auto at = std::lower_bound(images.begin(), images.end(), p.image_ref,
                                         [](const css::builder::ImageTableEntry& e, std::uint32_t key) {
                                             return e.key < key;
                                         });
        if (at == images.end() || at->key != p.image_ref) return refuse(kLabelSection4, kImageNotFound);
        found.push_back({p.position, zuvu::kSection4Image + static_cast<std::uint32_t>(at - images.begin())});
    }

    std::vector<zuvu::Section4Entry> entries;
    entries.reserve(counted.size() + found.size());
    std::size_t m = 0, f = 0;
    while (m < counted.size() || f < found.size()) {
        // On equal positions the mark is taken first. A kind-less mark is consumed without output.
        if (f == found.size() || (m < counted.size() && counted[m].position <= found[f].position)) {
            if (counted[m].kind) entries.push_back({counted[m].position, *counted[m].kind});
            ++m;
        } else {
            entries.push_back(found[f++]);
        }
    }
    // A mark and a picture at the same position, for example both at 10, are refused here.
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].position <= entries[i - 1].position) return refuse(kLabelSection4, kPositionsDoNotGrow);
    return entries;
}

}  // namespace conv::out
