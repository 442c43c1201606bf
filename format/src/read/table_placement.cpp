// Lifting the tables of a page out of its flat paragraph list: each table that
// fits its container and whose text all lies in its caption and cells becomes a
// container element; its nested tables are placed inside its cells in turn.
#include <algorithm>

#include "read/page.h"

namespace qr::read::page {

namespace {

std::size_t starts_below(const std::vector<std::uint32_t>& starts, std::uint32_t v) {
    return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), v) - starts.begin());
}

void emit(FlatElements& flat, std::size_t i, std::vector<Element>& out) {
    if (flat.taken[i]) return;
    flat.taken[i] = true;
    out.push_back(std::move(flat.elements[i]));
}

// Whether every element of [e, e2) lies in the caption or a cell, the table's
// two mark paragraphs excepted.
bool text_in_cells(const FlatElements& flat, std::size_t e, std::size_t e2, const PlacedTable& t, std::uint32_t unit_end) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chain;
    const cells::TableLayout& l = t.layout;
    if (l.has_caption) chain.emplace_back(l.caption_start, l.caption_end);
    std::size_t at = 0;
    for (std::size_t i = e; i < e2; ++i) {
        const std::uint32_t k = flat.starts[i];
        if (k == t.first || k >= unit_end) continue;
        bool inside = false;
        // Advance through the caption, then the cells.
        for (;;) {
            const std::size_t total = chain.size() + l.cells.size();
            if (at >= total) break;
            const std::uint32_t rs = at < chain.size() ? chain[at].first : l.cells[at - chain.size()].start;
            const std::uint32_t re = at < chain.size() ? chain[at].second : l.cells[at - chain.size()].end;
            if (re > k) {
                inside = k >= rs;
                break;
            }
            ++at;
        }
        if (!inside) return false;
    }
    return true;
}

}  // namespace

std::vector<Element> place_tables(FlatElements& flat, TableDepths& depths, std::size_t depth, std::uint32_t c,
                                  std::uint32_t d, std::vector<FormatError>& anomalies) {
    std::vector<Element> out;
    std::size_t e = starts_below(flat.starts, c);
    const std::size_t f = std::max(e, starts_below(flat.starts, d));

    if (depth < depths.size()) {
        std::vector<PlacedTable>& tables = depths[depth];
        auto ti = std::partition_point(tables.begin(), tables.end(), [c](const PlacedTable& t) { return t.first < c; });
        while (ti != tables.end() && ti->first < d) {
            PlacedTable& t = *ti;
            if (t.taken) {
                ++ti;
                continue;
            }
            if (t.layout.start < c || t.layout.end > d) {
                add_anomaly(anomalies, FormatError::damaged("table overlapping its container"));
                ++ti;
                continue;
            }
            if (e < f && flat.starts[e] < t.first) {
                emit(flat, e++, out);
                continue;
            }
            t.taken = true;
            const std::size_t e2 = std::max(e, starts_below(flat.starts, t.layout.end));
            // The closing mark is the last unit of the table.
            const std::uint32_t closing = t.layout.end - std::min(flat.unit, t.layout.end);
            if (!text_in_cells(flat, e, e2, t, closing)) {
                add_anomaly(anomalies, FormatError::damaged("table text outside its cells"));
                ++ti;
                continue;
            }
            auto box = std::make_unique<Container>();
            if (t.layout.has_caption) {
                box->caption = place_tables(flat, depths, depth + 1, t.layout.caption_start, t.layout.caption_end,
                                            anomalies);
            }
            box->cells.reserve(t.layout.cells.size());
            for (const cells::Cell& cell : t.layout.cells) {
                box->cells.push_back(place_tables(flat, depths, depth + 1, cell.start, cell.end, anomalies));
            }
            // The mark paragraphs carry no text: they go with the table.
            for (std::size_t i = e; i < e2; ++i) flat.taken[i] = true;
            box->style = t.style;
            box->table = std::move(t.layout);
            c = box->table.end;
            Element& el = out.emplace_back();
            el.kind = ElementKind::Container;
            el.text_start = box->table.start;
            el.text_end = box->table.end;
            el.container = std::move(box);
            ++ti;
        }
    }
    for (; e < f; ++e) emit(flat, e, out);
    return out;
}

}  // namespace qr::read::page
