// Building a page: the page's text is cut into paragraphs at break offsets
// gathered from every section that speaks about it, each paragraph is cut into
// runs, and the tables read for the page are lifted out into containers.
#include "read/page_build.h"

#include <algorithm>

#include "read/link_index.h"
#include "read/link_names.h"
#include "read/preformatted.h"
#include "read/text_cache.h"

namespace qr::read::page {

namespace {

constexpr std::size_t kMaxTableDepth = 16;

bool in_range(std::uint32_t v, std::uint32_t start, std::uint32_t end) { return v >= start && v < end; }

// One line per element; the LF and then one CR end a line but are not its text.
Result<Page> build_palmdoc_page(std::shared_ptr<const doc::Document> document, std::uint32_t page_index) {
    const doc::Document& d = *document;
    const auto& starts = page_starts(d);
    if (!starts) return starts.error();
    if (page_index >= starts->size()) return FormatError::damaged("page number past the last page");
    const std::vector<std::uint8_t>& text = *d.palmdoc_text;
    const std::uint64_t limit = text.size();
    const std::uint64_t start = std::min<std::uint64_t>((*starts)[page_index], limit);
    const std::uint64_t end = std::clamp<std::uint64_t>(
        page_index + 1 < starts->size() ? (*starts)[page_index + 1] : limit, start, limit);

    Page page;
    page.page_index = page_index;
    page.text_start = static_cast<std::uint32_t>(start);
    page.text_end = static_cast<std::uint32_t>(end);
    std::size_t objects = 0;
    for (std::uint64_t line = start; line < end;) {
        const auto lf = std::find(text.begin() + line, text.begin() + end, std::uint8_t{0x0A});
        const std::uint64_t next = lf == text.begin() + end ? end : std::uint64_t(lf - text.begin()) + 1;
        std::uint64_t stop = lf == text.begin() + end ? end : std::uint64_t(lf - text.begin());
        if (stop > line && text[stop - 1] == 0x0D) --stop;
        objects += stop > line ? 2 : 1;
        if (objects > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
        Element el;
        el.text_start = static_cast<std::uint32_t>(line);
        el.text_end = static_cast<std::uint32_t>(next);
        if (stop > line) {
            TextRun run;
            run.start = static_cast<std::uint32_t>(line);
            run.end = static_cast<std::uint32_t>(stop);
            run.text = charset::decode_windows_1252(ByteSpan(text).subspan(line, stop - line));
            el.runs.emplace_back(std::move(run));
        }
        page.elements.push_back(std::move(el));
        line = next;
    }
    page.document = std::move(document);
    return page;
}

// The rows of one section for the page; section 4 keeps only rows on the page.
Result<std::vector<tables::TableRow>> rows_of(const doc::Document& d, std::uint32_t section, std::uint32_t start,
                                              std::uint32_t end) {
    auto t = tables::section_table(d, section, start, end);
    if (!t) return t.error();
    return std::move(t->rows);
}

}  // namespace

void add_anomaly(std::vector<FormatError>& anomalies, const FormatError& error) {
    if (std::find(anomalies.begin(), anomalies.end(), error) == anomalies.end()) anomalies.push_back(error);
}

std::optional<SpecialTarget> special_target(std::uint32_t raw) {
    if ((raw >> 16) == 0x7FF0) return SpecialTarget{SpecialTarget::Menu{static_cast<std::uint16_t>(raw)}};
    if ((raw >> 16) == 0x7FF1) return SpecialTarget{SpecialTarget::ClickableImage{static_cast<std::uint16_t>(raw)}};
    if ((raw >> 24) == 0x70) return SpecialTarget{SpecialTarget::EmbeddedObject{2, raw & 0xFFFFFF}};
    if ((raw >> 24) == 0x71) return SpecialTarget{SpecialTarget::EmbeddedObject{3, raw & 0xFFFFFF}};
    return std::nullopt;
}

Result<Page> build_page(std::shared_ptr<const doc::Document> document, std::uint32_t page_index) {
    if (!document) return FormatError::damaged("no document");
    if (document->is_palmdoc()) return build_palmdoc_page(std::move(document), page_index);
    const doc::Document& d = *document;

    // Range and size.
    const auto& page_list = page_starts(d);
    if (!page_list) return page_list.error();
    if (page_index >= page_list->size()) return FormatError::damaged("page number past the last page");
    const std::uint32_t start = (*page_list)[page_index];
    const std::uint32_t end = page_index + 1 < page_list->size() ? (*page_list)[page_index + 1] : d.text_length;
    const std::uint32_t size = end < start ? 0 : end - start;
    if (size > kPageTextLimit) return FormatError::page_too_large(size, kPageTextLimit);

    const TextCharset cs = charset::text_charset(d.text_flags, d.mib_enum);
    const std::uint32_t unit = cs.kind == TextCharset::Utf16Be || cs.kind == TextCharset::Utf16Le ? 2 : 1;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);  // at most 64 MiB, checked above
    if (auto r = text_blocks(d, start, end, bytes); !r) return r.error();
    const auto& props_result = props::read_properties(d);
    if (!props_result) return props_result.error();
    const props::Properties& props = *props_result;

    auto sec2 = rows_of(d, 2, start, end);
    if (!sec2) return sec2.error();
    auto sec3 = rows_of(d, 3, start, end);
    if (!sec3) return sec3.error();
    auto sec4 = rows_of(d, 4, start, end);
    if (!sec4) return sec4.error();
    std::erase_if(*sec4, [&](const tables::TableRow& r) { return !in_range(r.key, start, end); });

    Page page;
    page.page_index = page_index;
    page.text_start = start;
    page.text_end = end;
    std::vector<FormatError>& anomalies = page.anomalies;

    std::vector<std::uint32_t> breaks = {start};
    auto add_break = [&](std::uint32_t v) {
        if (in_range(v, start, end)) breaks.push_back(v);
    };
    std::vector<std::uint32_t> cuts;

    // The paragraph builder reads these lists once they are complete; it also
    // resolves the block styles of the ranges below.
    std::vector<BlockRange> blocks;
    std::vector<ImagePoint> images;
    std::vector<PageLink>& links = page.links;
    std::vector<PreformattedBlock> preformatted;
    ParagraphBuilder paragraphs(d, props, bytes, start, cs, *sec2, *sec3, *sec4, blocks, cuts, images, links,
                                preformatted, anomalies);

    // Block ranges, and the page style.
    const auto& first_group = tables::first_group_record(d);
    std::size_t block_groups = 0;
    if (first_group) {
        if (!*first_group) return first_group->error();
        block_groups = (*first_group)->groups.size();
    }
    bool have_page_style = false;
    for (std::size_t g = 0; g < block_groups; ++g) {
        auto rows = tables::group_table(d, tables::WhichGroupRecord::First, static_cast<std::uint32_t>(g), start, end);
        if (!rows) return rows.error();
        for (const tables::TableRow& row : rows->rows) {
            BlockRange b;
            b.start = row.key;
            b.end = saturating_add(row.key, row.value);
            b.style = paragraphs.block_style(row.has_end ? row.end : 0);
            add_break(b.start);
            add_break(b.end);
            if (block_groups >= 2 && g == 0 && b.start == start && b.end == end) {
                page.style = *b.style;
                have_page_style = true;
            } else if (b.start < end && start < b.end) {
                blocks.push_back(b);
            }
        }
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const BlockRange& a, const BlockRange& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    if (!have_page_style) page.style = BlockStyle{};

    // Section 4: list items start paragraphs; every object is a cut point.
    for (const tables::TableRow& row : *sec4) {
        if (row.value == 1) add_break(row.key);
        cuts.push_back(row.key);
    }

    // Section 2 starts a paragraph only just after a newline.
    for (const tables::TableRow& row : *sec2) {
        if (in_range(row.key, start, end) && row.key - start >= unit && paragraphs.newline_at(row.key - unit, end)) {
            breaks.push_back(row.key);
        }
    }

    // Table instances, one group per nesting depth.
    TableDepths depths;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> interiors;
    const auto& second_group = tables::read_section_directory(d).second_group;
    std::size_t table_groups = 0;
    if (second_group) {
        if (*second_group) {
            table_groups = (*second_group)->groups.size();
        } else {
            add_anomaly(anomalies, second_group->error());
        }
    }
    for (std::size_t g = 0; g < table_groups; ++g) {
        auto rows = tables::group_table(d, tables::WhichGroupRecord::Second, static_cast<std::uint32_t>(g), start, end);
        if (!rows) {
            add_anomaly(anomalies, rows.error());
            continue;
        }
        if (std::any_of(rows->rows.begin(), rows->rows.end(), [](const tables::TableRow& r) { return !r.has_end; })) {
            add_anomaly(anomalies, FormatError::damaged("04 02 of the table instances without column 2"));
            continue;
        }
        std::vector<PlacedTable> list;
        for (const tables::TableRow& row : rows->rows) {
            const std::uint32_t ts = row.key;
            const std::uint32_t te = saturating_add(ts, row.value);
            if (te <= start || row.value < 2 * unit) continue;
            if (in_range(ts, start, end)) cuts.push_back(ts);
            if (in_range(te - unit, start, end)) cuts.push_back(te - unit);
            add_break(ts);
            add_break(saturating_add(ts, unit));
            add_break(te);
            const std::uint32_t lo = std::max(saturating_add(ts, unit), start);
            const std::uint32_t hi = std::min(te - unit, end);
            if (lo < hi) interiors.emplace_back(lo, hi);
            if (g >= kMaxTableDepth || ts < start || te > end) continue;
            auto layout = cells::table_instance(d, {ts, row.value, row.end});
            if (!layout) {
                add_anomaly(anomalies, layout.error());
                continue;
            }
            for (const cells::Cell& c : layout->cells) {
                add_break(c.start);
                add_break(c.end);
            }
            if (layout->has_caption) {
                add_break(layout->caption_start);
                add_break(layout->caption_end);
            }
            PlacedTable t;
            t.style = props::block_style_at(*sec2, props, ts);
            t.first = ts;
            t.layout = std::move(*layout);
            list.push_back(std::move(t));
        }
        if (g < kMaxTableDepth) depths.push_back(std::move(list));
    }

    // Preformatted blocks.
    if (auto pre = preformatted_blocks(d, start, end)) {
        preformatted = std::move(*pre);
    } else {
        add_anomaly(anomalies, pre.error());
    }
    for (const PreformattedBlock& b : preformatted) {
        add_break(b.start);
        add_break(b.end);
    }

    // Image points.
    for (const tables::TableRow& row : *sec4) {
        if (row.value >= 0x10000 && row.value <= 0x1FFFF) {
            images.push_back({row.key, static_cast<std::uint16_t>(row.value - 0x10000)});
        }
    }

    // Links.
    if (auto rows = tables::section_table(d, 5, start, end)) {
        links.reserve(rows->rows.size());
        for (const tables::TableRow& row : rows->rows) {
            const std::uint32_t link_end = saturating_add(row.key, row.value);
            if (row.value == 0 || row.key >= end || start >= link_end) continue;
            if (!row.has_end) {
                add_anomaly(anomalies, FormatError::damaged("section-5 link without its target column"));
                continue;
            }
            links.push_back({names::link_target_offset(d, row.end), row.key, link_end});
        }
    } else {
        add_anomaly(anomalies, rows.error());
    }

    // Anchors: named ones first, then unnamed targets at offsets no name holds.
    const LinkTargetIndex& index = build_link_index(d);
    if (index.error) add_anomaly(anomalies, *index.error);
    {
        auto lo = std::partition_point(index.anchors.begin(), index.anchors.end(),
                                       [&](const IndexedAnchor& a) { return a.offset < start; });
        std::vector<std::uint32_t> named;
        for (auto it = lo; it != index.anchors.end() && it->offset < end; ++it) {
            page.anchors.push_back({std::string(index.name(*it)), it->offset});
            named.push_back(it->offset);
        }
        auto t = std::lower_bound(index.targets.begin(), index.targets.end(), start);
        for (; t != index.targets.end() && *t < end; ++t) {
            if (!std::binary_search(named.begin(), named.end(), *t)) page.anchors.push_back({std::nullopt, *t});
        }
        std::stable_sort(page.anchors.begin(), page.anchors.end(),
                         [](const PageAnchor& a, const PageAnchor& b) { return a.offset < b.offset; });
    }

    // A newline inside a table starts a paragraph unless a block still open after it encloses it.
    {
        std::stable_sort(interiors.begin(), interiors.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PreformattedBlock> pre_sorted = preformatted;
        std::stable_sort(pre_sorted.begin(), pre_sorted.end(),
                         [](const PreformattedBlock& a, const PreformattedBlock& b) { return a.start < b.start; });
        std::size_t block_at = 0, pre_at = 0, added = 0;
        std::uint32_t block_max = 0;
        std::uint32_t x = start;
        for (const auto& [lo, hi] : interiors) {
            x = std::max(x, lo);
            while (x < hi) {
                if (paragraphs.newline_at(x, end)) {
                    while (block_at < blocks.size() && blocks[block_at].start <= x) {
                        block_max = std::max(block_max, blocks[block_at++].end);
                    }
                    while (pre_at < pre_sorted.size() && pre_sorted[pre_at].start <= x) ++pre_at;
                    const std::uint32_t pre_end = pre_at == 0 ? 0 : pre_sorted[pre_at - 1].end;
                    const std::uint32_t next = saturating_add(x, unit);
                    if (next >= std::max(block_max, pre_end)) {
                        add_break(next);
                        if (++added > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
                    }
                }
                x = saturating_add(x, unit);
            }
        }
    }

    // Break list and cut points.
    std::erase_if(breaks, [&](std::uint32_t v) { return !in_range(v, start, end); });
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    if (breaks.size() > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
    if (start < end) breaks.push_back(end);
    if (!std::is_sorted(cuts.begin(), cuts.end())) std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Paragraphs.
    FlatElements flat;
    flat.elements.reserve(breaks.size());
    flat.starts.reserve(breaks.size());
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        if (auto r = paragraphs.build(breaks[i], breaks[i + 1], flat.elements.emplace_back()); !r) return r.error();
        flat.starts.push_back(breaks[i]);
    }
    flat.taken.assign(flat.elements.size(), false);
    flat.unit = unit;

    // Tables.
    for (auto& list : depths) {
        std::stable_sort(list.begin(), list.end(),
                         [](const PlacedTable& a, const PlacedTable& b) { return a.first < b.first; });
    }
    const bool no_tables = std::all_of(depths.begin(), depths.end(), [](const auto& l) { return l.empty(); });
    page.elements = no_tables ? std::move(flat.elements) : place_tables(flat, depths, 0, start, end, anomalies);

    // Special links.
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (const auto* u = links[i].target.unresolved()) {
            if (auto t = special_target(u->value)) {
                page.special_links.push_back({static_cast<std::uint32_t>(i), *t});
            }
        }
    }

    page.background = page.style.colours.background;
    page.document = std::move(document);
    return page;
}

}  // namespace qr::read::page
