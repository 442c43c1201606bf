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

// Tables nested this deep or deeper still add their breaks, cuts and interiors, but their layout
// is never read, so they stay flat paragraphs.
constexpr std::size_t kMaxTableDepth = 16;

bool in_range(std::uint32_t v, std::uint32_t start, std::uint32_t end) { return v >= start && v < end; }

// Whether the element and everything inside it lie in [lo, hi].
bool inside(const Element& el, std::uint32_t lo, std::uint32_t hi) {
    if (el.text_start < lo || el.text_start > hi) return false;
    if (el.is_container()) {
        if (!el.container) return true;
        const auto all_inside = [&](const std::vector<Element>& list) {
            return std::all_of(list.begin(), list.end(), [&](const Element& e) { return inside(e, lo, hi); });
        };
        return all_inside(el.container->caption) && std::all_of(el.container->cells.begin(),
                                                                 el.container->cells.end(), all_inside);
    }
    return std::all_of(el.runs.begin(), el.runs.end(), [&](const Run& r) {
        const auto* t = std::get_if<TextRun>(&r);
        return !t || t->end <= hi;
    });
}

// One line per element; the LF and then one CR end a line but are not its text.
Result<Page> build_palmdoc_page(std::shared_ptr<const doc::Document> document, std::uint32_t page_index) {
    const doc::Document& d = *document;
    const auto& starts = page_starts(d);
    if (!starts) return starts.error();
    if (page_index >= starts->size()) return FormatError::damaged("page number past the last page");
    const ByteSpan text = *d.palmdoc_text;
    const std::uint64_t limit = text.size();
    // The page starts are clamped, so a start past the text makes an empty page rather than
    // reading out of range.
    const std::uint64_t start = std::min<std::uint64_t>((*starts)[page_index], limit);
    const std::uint64_t end = std::clamp<std::uint64_t>(
        page_index + 1 < starts->size() ? (*starts)[page_index + 1] : limit, start, limit);

    Page page;
    page.page_index = page_index;
    page.text_start = static_cast<std::uint32_t>(start);
    page.text_end = static_cast<std::uint32_t>(end);
    std::size_t objects = 0;
    // The page's bytes are copied once, and each run's text is a view into this buffer, based at
    // the page's first offset.
    PageText page_text({TextCharset::Windows1252, 0},
                       std::string(text.begin() + static_cast<std::ptrdiff_t>(start),
                                    text.begin() + static_cast<std::ptrdiff_t>(end)),
                       page.text_start);
    for (std::uint64_t line = start; line < end;) {
        const auto lf = std::find(text.begin() + line, text.begin() + end, std::uint8_t{0x0A});
        const std::uint64_t next = lf == text.begin() + end ? end : std::uint64_t(lf - text.begin()) + 1;
        std::uint64_t stop = lf == text.begin() + end ? end : std::uint64_t(lf - text.begin());
        // Only one CR is dropped, and only when it comes right before the LF. The `stop > line`
        // test keeps `stop - 1` inside this line.
        if (stop > line && text[stop - 1] == 0x0D) --stop;
        // An empty line costs one object (its element), and a line with text costs two (element
        // and run).
        objects += stop > line ? 2 : 1;
        if (objects > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
        Element el;
        el.text_start = static_cast<std::uint32_t>(line);
        // The element's end takes in the LF, so consecutive elements touch and in_text_order holds
        // for this page.
        el.text_end = static_cast<std::uint32_t>(next);
        if (stop > line) {
            TextRun run;
            run.start = static_cast<std::uint32_t>(line);
            run.end = static_cast<std::uint32_t>(stop);
            run.text = page_text.add(run.start, run.end);
            el.runs.emplace_back(std::move(run));
        }
        page.elements.push_back(std::move(el));
        line = next;
    }
    // The buffer is attached only after every run has been added; it becomes Page::text, the
    // string the runs view.
    page.text = page_text.attach(page.elements);
    page.in_order = in_text_order(page.elements);
    page.document = std::move(document);
    return page;
}

// The rows of one section for the page; section 4 keeps only rows on the page.
Result<std::vector<tables::TableRow>> rows_of(const doc::Document& d, std::uint32_t section, std::uint32_t start,
                                              std::uint32_t end) {
    // Any failure to read the section fails the caller.
    auto t = tables::section_table(d, section, start, end);
    if (!t) return t.error();
    return std::move(t->rows);
}

// What one vAzir page is built from: its range, bytes and rows, and the lists the
// steps below fill. The paragraph builder borrows the lists and reads them only
// once they are complete.
struct PageSources {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TextCharset charset;
    std::uint32_t unit = 1;  // bytes per character unit
    std::optional<PageText> text;  // owns the page's bytes
    const props::Properties* props = nullptr;
    std::vector<tables::TableRow> sec2, sec3, sec4;

    std::vector<std::uint32_t> breaks;  // where paragraphs start
    std::vector<std::uint32_t> cuts;    // characters of no text run
    std::vector<BlockRange> blocks;
    std::vector<ImagePoint> images;
    std::vector<PreformattedBlock> preformatted;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> interiors;  // of the tables
    TableDepths depths;

    // The range is half open, so a page whose start equals its end holds no offset at all.
    bool on_page(std::uint32_t v) const { return in_range(v, start, end); }
    void add_break(std::uint32_t v) {
        if (on_page(v)) breaks.push_back(v);
    }
};

// The page's range, its size within the limit, its bytes, the properties and the
// rows of sections 2 to 4; any failure here fails the page.
Result<PageSources> read_sources(const doc::Document& d, std::uint32_t page_index) {
    PageSources src;
    const auto& page_list = page_starts(d);
    if (!page_list) return page_list.error();
    if (page_index >= page_list->size()) return FormatError::damaged("page number past the last page");
    src.start = (*page_list)[page_index];
    src.end = page_index + 1 < page_list->size() ? (*page_list)[page_index + 1] : d.text_length;
    const std::uint32_t size = src.end < src.start ? 0 : src.end - src.start;
    if (size > kPageTextLimit) return FormatError::page_too_large(size, kPageTextLimit);

    src.charset = charset::text_charset(d.text_flags, d.mib_enum);
    // UTF-16 text advances two bytes per character unit. Every "one character before or after"
    // step below moves by this unit.
    src.unit = src.charset.kind == TextCharset::Utf16Be || src.charset.kind == TextCharset::Utf16Le ? 2 : 1;

    std::string bytes;
    bytes.reserve(size);  // at most 64 MiB, checked above
    if (auto r = text_blocks(d, src.start, src.end, bytes); !r) return r.error();
    src.text.emplace(src.charset, std::move(bytes), src.start);
    const auto& props_result = props::read_properties(d);
    if (!props_result) return props_result.error();
    src.props = &*props_result;

    auto sec2 = rows_of(d, 2, src.start, src.end);
    if (!sec2) return sec2.error();
    auto sec3 = rows_of(d, 3, src.start, src.end);
    if (!sec3) return sec3.error();
    auto sec4 = rows_of(d, 4, src.start, src.end);
    if (!sec4) return sec4.error();
    // The rows that section_table returns for section 4 may lie off the page, so they are dropped
    // here. Every later use of sec4 then treats its keys as on the page.
    std::erase_if(*sec4, [&](const tables::TableRow& r) { return !src.on_page(r.key); });
    src.sec2 = std::move(*sec2);
    src.sec3 = std::move(*sec3);
    src.sec4 = std::move(*sec4);
    // The page start always opens the first paragraph, whatever the sections say.
    src.breaks = {src.start};
    return src;
}

// The ranges of the first group record: block ranges, and the page style (a range
// of group 0 over exactly the page when the record has two groups or more).
Result<void> add_block_ranges(const doc::Document& d, PageSources& src, const ParagraphBuilder& paragraphs,
                              Page& page) {
    const auto& first_group = tables::first_group_record(d);
    std::size_t block_groups = 0;
    if (first_group) {
        if (!*first_group) return first_group->error();
        block_groups = (*first_group)->groups.size();
    }
    bool have_page_style = false;
    for (std::size_t g = 0; g < block_groups; ++g) {
        auto rows = tables::group_table(d, tables::WhichGroupRecord::First, static_cast<std::uint32_t>(g), src.start,
                                        src.end);
        if (!rows) return rows.error();
        for (const tables::TableRow& row : rows->rows) {
            BlockRange b;
            b.start = row.key;
            b.end = saturating_add(row.key, row.value);
            // A row without its end column is styled from index 0.
            b.style = paragraphs.block_style(row.has_end ? row.end : 0);
            src.add_break(b.start);
            src.add_break(b.end);
            // The page style comes only from group 0, and only when there are at least two groups.
            // Such a range becomes a style and never a block, although its two ends still become
            // breaks.
            if (block_groups >= 2 && g == 0 && b.start == src.start && b.end == src.end) {
                page.style = *b.style;
                have_page_style = true;
            } else if (b.start < src.end && src.start < b.end) {
                src.blocks.push_back(b);
            }
        }
    }
    // Ranges are sorted by start, with the longer range first on ties, so an outer block comes
    // before an inner one that starts at the same place: [10,50) comes before [10,20).
    std::stable_sort(src.blocks.begin(), src.blocks.end(), [](const BlockRange& a, const BlockRange& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // Without a matching range, the page gets the all-zero style, and so no background.
    if (!have_page_style) page.style = BlockStyle{};
    return {};
}

// Section 4: list items start paragraphs, every object is a cut point. Section 2
// starts a paragraph only just after a newline.
void add_object_and_style_breaks(PageSources& src, const ParagraphBuilder& paragraphs) {
    for (const tables::TableRow& row : src.sec4) {
        // A section-4 value of 1 marks a list item. Every object's offset is a cut, so its
        // character never goes into a text run.
        if (row.value == 1) src.add_break(row.key);
        src.cuts.push_back(row.key);
    }
    for (const tables::TableRow& row : src.sec2) {
        // The `>= unit` test keeps `key - unit` from going below the page start. For UTF-16, a row
        // at start+2 is tested for a newline at start.
        if (src.on_page(row.key) && row.key - src.start >= src.unit &&
            paragraphs.newline_at(row.key - src.unit, src.end)) {
            src.breaks.push_back(row.key);
        }
    }
}

// The tables of one depth's rows: their marks, breaks and interiors, and for a
// table shallow enough and wholly on the page its layout and style.
std::vector<PlacedTable> read_depth(const doc::Document& d, PageSources& src, std::size_t depth,
                                    const std::vector<tables::TableRow>& rows, std::vector<FormatError>& anomalies) {
    const std::uint32_t start = src.start, end = src.end, unit = src.unit;
    std::vector<PlacedTable> list;
    for (const tables::TableRow& row : rows) {
        const std::uint32_t ts = row.key;
        const std::uint32_t te = saturating_add(ts, row.value);
        // Rows that end at or before the page, or that are shorter than two units, add nothing.
        if (te <= start || row.value < 2 * unit) continue;
        // A table's first and last character units are cut out of the text, and its first unit
        // becomes a paragraph of its own. For unit 1 with key 100 and value 50, the cuts are 100
        // and 149, the breaks are 100, 101 and 150, and the interior is [101,149).
        if (src.on_page(ts)) src.cuts.push_back(ts);
        if (src.on_page(te - unit)) src.cuts.push_back(te - unit);
        src.add_break(ts);
        src.add_break(saturating_add(ts, unit));
        src.add_break(te);
        const std::uint32_t lo = std::max(saturating_add(ts, unit), start);
        const std::uint32_t hi = std::min(te - unit, end);
        if (lo < hi) src.interiors.emplace_back(lo, hi);
        // A table that is too deep, or that crosses either page edge, keeps only its breaks and
        // cuts and is never lifted into a container.
        if (depth >= kMaxTableDepth || ts < start || te > end) continue;
        auto layout = cells::table_instance(d, {ts, row.value, row.end});
        // A table whose layout cannot be read is skipped and reported. Its text stays as flat
        // paragraphs.
        if (!layout) {
            add_anomaly(anomalies, layout.error());
            continue;
        }
        for (const cells::Cell& c : layout->cells) {
            src.add_break(c.start);
            src.add_break(c.end);
        }
        if (layout->has_caption) {
            src.add_break(layout->caption_start);
            src.add_break(layout->caption_end);
        }
        PlacedTable t;
        // The table's style comes from the section-2 row that covers its first offset.
        t.style = props::block_style_at(src.sec2, *src.props, ts);
        t.first = ts;
        t.layout = std::move(*layout);
        list.push_back(std::move(t));
    }
    return list;
}

// The table instances, one group of the second group record per nesting depth. A
// depth that fails is reported and left out: the depths after it move up.
void add_tables(const doc::Document& d, PageSources& src, std::vector<FormatError>& anomalies) {
    const auto& second_group = tables::read_section_directory(d).second_group;
    std::size_t table_groups = 0;
    // Unlike the first group record, an unreadable second group record only adds an anomaly, and
    // the page gets no tables.
    if (second_group) {
        if (*second_group) {
            table_groups = (*second_group)->groups.size();
        } else {
            add_anomaly(anomalies, second_group->error());
        }
    }
    for (std::size_t g = 0; g < table_groups; ++g) {
        auto rows =
            tables::group_table(d, tables::WhichGroupRecord::Second, static_cast<std::uint32_t>(g), src.start, src.end);
        if (!rows) {
            add_anomaly(anomalies, rows.error());
            continue;
        }
        // One row without its end column discards the whole depth, because table_instance needs
        // that column.
        if (std::any_of(rows->rows.begin(), rows->rows.end(), [](const tables::TableRow& r) { return !r.has_end; })) {
            add_anomaly(anomalies, FormatError::damaged("04 02 of the table instances without column 2"));
            continue;
        }
        // read_depth receives the group number g, not the moved-up index, so the depth limit
        // counts groups. Groups at or past the limit still add breaks, but their lists are not
        // stored.
        std::vector<PlacedTable> list = read_depth(d, src, g, rows->rows, anomalies);
        if (g < kMaxTableDepth) src.depths.push_back(std::move(list));
    }
}

// Preformatted blocks and image points.
void add_preformatted_and_images(const doc::Document& d, PageSources& src, std::vector<FormatError>& anomalies) {
    // If the preformatted blocks cannot be read, the error is recorded and the page has none.
    if (auto pre = preformatted_blocks(d, src.start, src.end)) {
        src.preformatted = std::move(*pre);
    } else {
        add_anomaly(anomalies, pre.error());
    }
    for (const PreformattedBlock& b : src.preformatted) {
        src.add_break(b.start);
        src.add_break(b.end);
    }
    for (const tables::TableRow& row : src.sec4) {
        // Section-4 values from 0x10000 to 0x1FFFF are image points, and the image number is the
        // value minus 0x10000, so 0x10005 gives image 5.
        if (row.value >= 0x10000 && row.value <= 0x1FFFF) {
            src.images.push_back({row.key, static_cast<std::uint16_t>(row.value - 0x10000)});
        }
    }
}

// The section-5 links that overlap the page, in table order.
void add_links(const doc::Document& d, const PageSources& src, Page& page) {
    auto rows = tables::section_table(d, 5, src.start, src.end);
    if (!rows) {
        add_anomaly(page.anomalies, rows.error());
        return;
    }
    // The paragraph builder already holds a reference to page.links, so this list must be complete
    // before build_elements runs.
    page.links.reserve(rows->rows.size());
    for (const tables::TableRow& row : rows->rows) {
        const std::uint32_t link_end = saturating_add(row.key, row.value);
        // A link overlaps when it starts before the page end and ends after the page start. On
        // page [100,200), key 90 with value 20 ends at 110 and is kept. Zero-length links are
        // dropped.
        if (row.value == 0 || row.key >= src.end || src.start >= link_end) continue;
        if (!row.has_end) {
            add_anomaly(page.anomalies, FormatError::damaged("section-5 link without its target column"));
            continue;
        }
        page.links.push_back({names::link_target_offset(d, row.end), row.key, link_end});
    }
}

// Anchors: named ones first, then unnamed targets at offsets no name holds.
void add_anchors(const doc::Document& d, const PageSources& src, Page& page) {
    const LinkTargetIndex& index = build_link_index(d);
    if (index.error) add_anomaly(page.anomalies, *index.error);
    // Both index lists are searched by binary search, so each must already be in ascending offset
    // order.
    auto named = std::partition_point(index.anchors.begin(), index.anchors.end(),
                                      [&](const IndexedAnchor& a) { return a.offset < src.start; });
    const auto named_end = std::partition_point(named, index.anchors.end(),
                                                [&](const IndexedAnchor& a) { return a.offset < src.end; });
    auto target = std::lower_bound(index.targets.begin(), index.targets.end(), src.start);
    const auto target_end = std::lower_bound(target, index.targets.end(), src.end);
    // Both lists are sorted: merged, they come in offset order, the named ones in
    // index order; a target at a named anchor's offset adds nothing.
    page.anchors.reserve(static_cast<std::size_t>((named_end - named) + (target_end - target)));
    while (named != named_end || target != target_end) {
        // The `<=` puts a named anchor before a target at the same offset. The next line then
        // skips that target once. With named 10 and targets 5, 10, 12, the result is unnamed 5,
        // named 10, unnamed 12.
        if (target == target_end || (named != named_end && named->offset <= *target)) {
            if (target != target_end && named->offset == *target) ++target;
            page.anchors.push_back({std::string(index.name(*named)), named->offset});
            ++named;
        } else {
            page.anchors.push_back({std::nullopt, *target++});
        }
    }
}

// A newline inside a table starts a paragraph unless a block still open after it encloses it.
Result<void> add_table_newline_breaks(PageSources& src, const ParagraphBuilder& paragraphs) {
    const std::uint32_t unit = src.unit;
    // The interiors are sorted by start, so x only moves forward. Overlapping interiors are walked
    // once, because x resumes from max(x, lo).
    std::stable_sort(src.interiors.begin(), src.interiors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PreformattedBlock> pre_sorted = src.preformatted;
    std::stable_sort(pre_sorted.begin(), pre_sorted.end(),
                     [](const PreformattedBlock& a, const PreformattedBlock& b) { return a.start < b.start; });
    std::size_t block_at = 0, pre_at = 0, added = 0;
    std::uint32_t block_max = 0;
    std::uint32_t x = src.start;
    for (const auto& [lo, hi] : src.interiors) {
        x = std::max(x, lo);
        while (x < hi) {
            if (paragraphs.newline_at(x, src.end)) {
                // The block and preformatted pointers only advance. block_max is the furthest end
                // of any block that has started so far, and pre_end is the end of the last
                // preformatted block that started at or before x.
                while (block_at < src.blocks.size() && src.blocks[block_at].start <= x) {
                    block_max = std::max(block_max, src.blocks[block_at++].end);
                }
                while (pre_at < pre_sorted.size() && pre_sorted[pre_at].start <= x) ++pre_at;
                const std::uint32_t pre_end = pre_at == 0 ? 0 : pre_sorted[pre_at - 1].end;
                const std::uint32_t next = saturating_add(x, unit);
                // A break is added after the newline only if no block or preformatted block
                // reaches past it. With block [10,40), a newline at 20 adds nothing, and a newline
                // at 39 adds a break at 40.
                if (next >= std::max(block_max, pre_end)) {
                    src.add_break(next);
                    if (++added > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
                }
            }
            x = saturating_add(x, unit);
        }
    }
    return {};
}

// Sorts a list made of a few ascending stretches, one per source that added to
// it: merging the stretches costs less than sorting, whose every comparison is a guess.
void sort_stretches(std::vector<std::uint32_t>& list) {
    constexpr std::size_t kMostStretches = 16;
    std::vector<std::size_t> bounds{0};
    // The scan stops once more than kMostStretches stretches are found, and the list is then fully
    // sorted instead.
    for (std::size_t i = 1; i < list.size() && bounds.size() <= kMostStretches; ++i) {
        if (list[i] < list[i - 1]) bounds.push_back(i);
    }
    if (bounds.size() > kMostStretches) {
        std::sort(list.begin(), list.end());
        return;
    }
    if (bounds.size() == 1) return;
    bounds.push_back(list.size());
    std::vector<std::uint32_t> merged(list.size());
    // Each round merges neighbouring pairs of stretches into `merged`. An odd last stretch is
    // copied across by merging it with an empty range. For [0,5,9,3,7,4], the first round gives
    // 0,3,5,7,9 and 4, and the second gives 0,3,4,5,7,9.
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
            const std::size_t mid = bounds[k + 1], hi = k + 2 < bounds.size() ? bounds[k + 2] : mid;
            auto at = [&](std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
            std::merge(at(bounds[k]), at(mid), at(mid), at(hi), merged.begin() + static_cast<std::ptrdiff_t>(bounds[k]));
            next.push_back(hi);
        }
        list.swap(merged);
        bounds.swap(next);
    }
}

// The break list sorted, without duplicates and with the page end appended; the
// cut points sorted without duplicates.
Result<void> finish_breaks_and_cuts(PageSources& src) {
    auto& breaks = src.breaks;
    // Breaks from sec2 skip add_break's filter when they are pushed, and an empty page's start is
    // off its own range, so this filter is needed.
    std::erase_if(breaks, [&](std::uint32_t v) { return !src.on_page(v); });
    sort_stretches(breaks);
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    if (breaks.size() > kPageObjectLimit) return FormatError::damaged(kTooManyObjects);
    // The page end closes the last paragraph and is added after the duplicates are removed. An
    // empty page gets no end break and so has no paragraphs.
    if (src.start < src.end) breaks.push_back(src.end);
    auto& cuts = src.cuts;
    if (!std::is_sorted(cuts.begin(), cuts.end())) std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return {};
}

// One paragraph per pair of breaks, then the tables lifted out of them.
Result<std::vector<Element>> build_elements(PageSources& src, ParagraphBuilder& paragraphs, Page& page) {
    const auto& breaks = src.breaks;
    FlatElements flat;
    flat.elements.reserve(breaks.size());
    flat.starts.reserve(breaks.size());
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        // Paragraph i covers [breaks[i], breaks[i+1]), and a failure in any paragraph fails the
        // page. The break list is sorted and unique, so `starts` comes out ascending.
        if (auto r = paragraphs.build(breaks[i], breaks[i + 1], flat.elements.emplace_back()); !r) return r.error();
        flat.starts.push_back(breaks[i]);
    }
    // The text buffer moves into the page once every paragraph has added its runs, and before the
    // paragraphs are moved into containers.
    page.text = src.text->attach(flat.elements);
    flat.taken.assign(flat.elements.size(), false);
    flat.unit = src.unit;

    for (auto& list : src.depths) {
        // Each depth's tables are sorted by first offset, with equal offsets keeping their group
        // order.
        std::stable_sort(list.begin(), list.end(),
                         [](const PlacedTable& a, const PlacedTable& b) { return a.first < b.first; });
    }
    const bool no_tables =
        std::all_of(src.depths.begin(), src.depths.end(), [](const auto& l) { return l.empty(); });
    if (no_tables) return std::move(flat.elements);
    return place_tables(flat, src.depths, 0, src.start, src.end, page.anomalies);
}

// Every link whose unresolved value names a special target.
void add_special_links(Page& page) {
    for (std::size_t i = 0; i < page.links.size(); ++i) {
        // Only links whose target stayed unresolved are checked for a special target.
        if (const auto* u = page.links[i].target.unresolved()) {
            if (auto t = special_target(u->value)) {
                page.special_links.push_back({static_cast<std::uint32_t>(i), *t});
            }
        }
    }
}

}  // namespace

void add_anomaly(std::vector<FormatError>& anomalies, const FormatError& error) {
    // A linear search keeps the first occurrence of each error, in the order the errors arrive.
    if (std::find(anomalies.begin(), anomalies.end(), error) == anomalies.end()) anomalies.push_back(error);
}

bool in_text_order(const std::vector<Element>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& el = elements[i];
        // Elements [0,10) then [10,20) pass, but [0,12) followed by an element that starts at 10
        // fails.
        if (el.text_start > el.text_end || !inside(el, el.text_start, el.text_end)) return false;
        if (i + 1 < elements.size() && el.text_end > elements[i + 1].text_start) return false;
    }
    return true;
}

std::optional<SpecialTarget> special_target(std::uint32_t raw) {
    // The top 16 bits pick a menu or a clickable image numbered by the low 16 bits. Otherwise the
    // top byte picks an embedded object in zone 2 or 3, with the low 24 bits as its byte. For
    // example, 0x70000123 gives zone 2, byte 0x123.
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

    auto read = read_sources(d, page_index);
    if (!read) return read.error();
    PageSources& src = *read;
    Page page;
    page.page_index = page_index;
    page.text_start = src.start;
    page.text_end = src.end;
    std::vector<FormatError>& anomalies = page.anomalies;
    // The builder is made before its inputs are filled: it keeps references to the src lists,
    // page.links and the anomalies. It reads them only when paragraphs are built, so every step
    // below that fills them must run first.
    ParagraphBuilder paragraphs(d, *src.props, *src.text, src.sec2, src.sec3, src.sec4, src.blocks, src.cuts,
                                src.images, page.links, src.preformatted, anomalies);

    // Block ranges come first: add_table_newline_breaks needs src.blocks sorted, and a failure
    // here fails the page. Tables, preformatted blocks and links only add anomalies when they
    // fail.
    if (auto r = add_block_ranges(d, src, paragraphs, page); !r) return r.error();
    add_object_and_style_breaks(src, paragraphs);
    add_tables(d, src, anomalies);
    add_preformatted_and_images(d, src, anomalies);
    add_links(d, src, page);
    add_anchors(d, src, page);
    // Newline breaks inside tables need the interiors, blocks and preformatted blocks that the
    // steps above gathered.
    if (auto r = add_table_newline_breaks(src, paragraphs); !r) return r.error();
    if (auto r = finish_breaks_and_cuts(src); !r) return r.error();
    auto elements = build_elements(src, paragraphs, page);
    if (!elements) return elements.error();
    page.elements = std::move(*elements);
    // This flag records whether a reader may search the nested elements by position or must walk
    // them all.
    page.in_order = in_text_order(page.elements);
    add_special_links(page);

    // The background is taken from page.style, which add_block_ranges set.
    page.background = page.style.colours.background;
    // The document is moved in last because `d` refers into it until this point. The page then
    // keeps the document's styles alive.
    page.document = std::move(document);
    return page;
}

}  // namespace qr::read::page
