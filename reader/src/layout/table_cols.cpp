#include "layout/table_cols.h"

#include "layout/units.h"

#include <algorithm>
#include <limits>

namespace layout {

namespace {

constexpr std::int64_t WIDTH_LIMIT = std::numeric_limits<std::int16_t>::max();

// Widths grow by sums of requests: they stop at the 16-bit limit instead of wrapping to negative.
std::int16_t saturate(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, 0, WIDTH_LIMIT)); }

// A request in whole pixels: rounded, 0 for negative or NaN, at most MAX_REQUEST.
std::int64_t request(float v) {
    const double r = round_half_away(static_cast<double>(v));
    if (!(r > 0)) return 0;
    return r > MAX_REQUEST ? MAX_REQUEST : static_cast<std::int64_t>(r);
}

void add_single(std::vector<ColumnWidth>& columns, const CellWidth& cell, std::int16_t lo, std::int16_t hi) {
    if (cell.first >= columns.size()) return;
    ColumnWidth& c = columns[cell.first];
    if (c.fixed) {
        if (lo > c.min) c.min = c.max = lo;
    } else if (cell.kind != 0) {
        c.min = c.max = std::max(c.min, lo);
        c.fixed = 1;
    } else {
        c.min = std::max(c.min, lo);
        c.max = std::max(c.max, hi);
    }
}

void add_pending(std::vector<SpanWidth>& pending, const CellWidth& cell, std::int16_t lo, std::int16_t hi) {
    auto e = std::find_if(pending.begin(), pending.end(),
                          [&](const SpanWidth& s) { return s.first == cell.first && s.span == cell.span; });
    if (e == pending.end()) {
        pending.push_back({cell.first, cell.span, lo, hi, static_cast<std::uint8_t>(cell.kind != 0)});
    } else if (e->fixed) {
        if (lo > e->min) e->max = lo;
        e->min = std::max(e->min, lo);
    } else if (cell.kind != 0) {
        e->min = e->max = std::max(e->min, lo);
        e->fixed = 1;
    } else {
        e->min = std::max(e->min, lo);
        e->max = std::max(e->max, hi);
    }
}

struct Sums {
    std::int64_t min = 0, max = 0, nonzero_min = 0, nonzero_max = 0;
    std::int64_t room() const { return max - min; }
};

Sums sums(std::span<const ColumnWidth> cols) {
    Sums s;
    for (const ColumnWidth& c : cols) {
        s.min += c.min;
        s.max += c.max;
        s.nonzero_min += c.min != 0;
        s.nonzero_max += c.max != 0;
    }
    return s;
}

// Spreads `lack` pixels over the columns' minimums (or maximums): in proportion to each column's
// room between its minimum and maximum when there is room, else evenly over the columns that
// already ask for width, else evenly over all. Shares are rounded to nearest.
void spread(std::span<ColumnWidth> cols, std::int64_t lack, const Sums& s, bool minimum) {
    const std::int64_t sum = minimum ? s.min : s.max;
    const std::int64_t nonzero = minimum ? s.nonzero_min : s.nonzero_max;
    const std::int64_t room = s.room();
    const auto width = [minimum](ColumnWidth& c) -> std::int16_t& { return minimum ? c.min : c.max; };
    // Which columns took part and how much they got, for the remainder of the minimum.
    std::vector<std::size_t> takers;
    std::int64_t given = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ColumnWidth& c = cols[i];
        std::int64_t share;
        if (sum != 0 && room != 0) {
            if (c.max == c.min) continue;
            share = ((std::int64_t(c.max) - c.min) * lack + room / 2) / room;
        } else if (nonzero != 0) {
            if (width(c) == 0) continue;
            share = (lack + nonzero / 2) / nonzero;
        } else {
            share = (lack + std::int64_t(cols.size()) / 2) / std::int64_t(cols.size());
        }
        takers.push_back(i);
        const std::int16_t before = width(c);
        width(c) = saturate(before + share);
        given += width(c) - before;
        if (c.max < c.min) c.max = c.min;
    }
    // Shares rounded down can leave a spanning cell a few pixels short of its minimum, and its
    // content would overflow: the pixels still lacking go one each to the columns that took part.
    if (!minimum) return;
    for (std::size_t k = 0; given < lack && !takers.empty() && k < takers.size() * 2; ++k) {
        ColumnWidth& c = cols[takers[k % takers.size()]];
        if (c.min == WIDTH_LIMIT) continue;
        ++c.min;
        ++given;
        if (c.max < c.min) c.max = c.min;
    }
}

void apply_span(std::vector<ColumnWidth>& columns, const SpanWidth& e) {
    if (e.first > columns.size() || e.span > columns.size() - e.first) return;
    const std::span<ColumnWidth> cols(columns.data() + e.first, e.span);
    Sums s = sums(cols);
    if (s.min < e.min) {
        spread(cols, e.min - s.min, s, true);
        s = sums(cols);
    }
    if (s.max < e.max) spread(cols, e.max - s.max, s, false);
    if (e.fixed) {
        for (ColumnWidth& c : cols) {
            c.max = c.min;
            c.fixed = 1;
        }
    }
}

std::int32_t saturate_total(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ColumnWidths distribute(std::uint16_t n, std::span<const CellWidth> cells, std::uint8_t spacing, std::uint8_t rule) {
    ColumnWidths out;
    out.count = n;
    out.columns.assign(n, ColumnWidth{});
    std::vector<SpanWidth> pending;

    for (const CellWidth& cell : cells) {
        std::int64_t lo = request(cell.min), hi = request(cell.max);
        if (cell.kind == 1) hi = lo = std::max<std::int64_t>(lo, cell.fixed);
        if (cell.nowrap) lo = hi;
        if (cell.span == 0 || lo == 0) continue;
        // A maximum rounded below the minimum would leave a column narrower at most than at least.
        hi = std::max(hi, lo);
        if (cell.span == 1) {
            add_single(out.columns, cell, saturate(lo), saturate(hi));
        } else {
            add_pending(pending, cell, saturate(lo), saturate(hi));
        }
    }

    // Groups of eight counted from the start, the last group first, each group in list order.
    for (std::size_t group_end = pending.size(); group_end > 0;) {
        const std::size_t group_start = (group_end - 1) / 8 * 8;
        for (std::size_t i = group_start; i < group_end; ++i) apply_span(out.columns, pending[i]);
        group_end = group_start;
    }

    const Sums s = sums(out.columns);
    const std::int64_t columns = n;
    const std::int64_t gaps = spacing != 0 ? 2 * columns : columns - 1;
    out.total_min = saturate_total(s.min + (columns + 1) * spacing + gaps * rule);
    out.total_max = saturate_total(s.max + 2 * (columns + 1) * spacing + gaps * rule);
    return out;
}

}  // namespace layout
