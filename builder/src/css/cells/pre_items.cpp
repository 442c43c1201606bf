/*
 * Finds the preformatted stretches of the text and packs them into table records. pre_columns
 * turns each text run whose style has the preformatted flag into an item that ends where the next
 * run starts. It then gives each item the class byte of the paragraph it starts in, and measures
 * its lines and its longest line. pre_item_tables writes the items in records of up to
 * kPreItemsPerRecord, keyed by start and length.
 */
#include "css/cells/pre_items.h"

#include "zuvu/tables.h"

#include <algorithm>
#include <cstring>

namespace css::cells {

namespace {

constexpr std::uint8_t kTableKindPre = 2;
constexpr std::uint8_t kWide = 0x10;

// Counts above kMaxPreCount are held at it before the 16-bit cast.
std::uint16_t capped(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, kMaxPreCount)); }

// Lines and the longest line of text[start, end); a line feed ends a line.
void measure(std::span<const std::uint8_t> text, PreItem& item) {
    if (item.start >= item.end) return;
    std::size_t lines = 0, longest = 0;
    const std::uint8_t* at = text.data() + item.start;
    const std::uint8_t* const stop = text.data() + item.end;
    // As an example, the bytes a, b, line feed, line feed, c, d, e give 3 lines, the middle one
    // empty, and 3 columns; a, b, line feed gives 1 line.
    while (at < stop) {
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(at, 0x0A, static_cast<std::size_t>(stop - at)));
        const std::uint8_t* line_end = lf ? lf : stop;
        longest = std::max(longest, static_cast<std::size_t>(line_end - at));
        ++lines;
        at = lf ? lf + 1 : stop;  // after a final line feed nothing is left: no empty last line
    }
    item.columns = capped(longest);
    item.lines = capped(lines);
}

// The run that starts at `position`, else the last one before it; none when
// every run starts after it.
const builder::Run* paragraph_at(std::span<const builder::Run> runs, std::uint32_t position) {
    // Needs the runs sorted by start. With runs at 0, 10 and 20, positions 10 and 15 both find the
    // run at 10; with a single run at 5, position 3 finds none.
    const auto it = std::lower_bound(runs.begin(), runs.end(), position,
                                     [](const builder::Run& r, std::uint32_t p) { return r.start < p; });
    if (it != runs.end() && it->start == position) return &*it;
    if (it == runs.begin()) return nullptr;
    return &*(it - 1);
}

}  // namespace

PreItems pre_columns(std::span<const builder::Run> text_runs, std::span<const builder::TextStyle> text_styles,
                     std::span<const builder::Run> paragraph_runs, std::span<const builder::BlockStyle> block_styles,
                     std::span<const std::uint8_t> text, std::uint32_t text_length, std::uint32_t text_end) {
    std::vector<PreItem> items;
    const builder::Run* open = nullptr;  // the preformatted run we are in
    for (const builder::Run& run : text_runs) {
        bool pre = false;
        if (run.style != builder::kNone) {
            if (run.style >= text_styles.size()) return kStatusBadPreItem;
            pre = (text_styles[run.style][builder::text_style::Flags] & kPreformatted) != 0;
        }
        // A pre run ends where the next run starts, whatever that run's style, so two pre runs in
        // a row give two items.
        if (open) items.push_back({open->start, run.start});
        open = pre ? &run : nullptr;
    }
    // A pre run that comes last extends to text_end, which is checked against the length below.
    if (open) items.push_back({open->start, text_end});

    // The caller's length may not be more than the bytes it gives.
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(text_length, text.size()));
    for (PreItem& item : items) {
        if (const builder::Run* p = paragraph_at(paragraph_runs, item.start); p && p->style != builder::kNone) {
            if (p->style >= block_styles.size()) return kStatusBadPreItem;
            // Byte 4 of the paragraph's block style is taken as the class. An item with no
            // paragraph, or one whose paragraph has no style, keeps the default.
            item.para_class = block_styles[p->style][4];
        }
        // One end past the usable length fails the whole call. Checking it before measure keeps
        // the reads inside text.
        if (item.end > length) return kStatusBadPreItem;
        measure(text, item);
    }
    return items;
}

std::vector<zuvu::Bytes> pre_item_tables(std::span<const PreItem> items) {
    std::vector<zuvu::Bytes> records;
    std::vector<std::uint32_t> keys, lengths;
    zuvu::Bytes bytes;
    for (std::size_t first = 0; first < items.size(); first += kPreItemsPerRecord) {
        const auto run = items.subspan(first, std::min(kPreItemsPerRecord, items.size() - first));
        keys.clear();
        lengths.clear();
        bytes.clear();
        // Each record starts with the size of the fixed part, 4 bytes per item, big-endian: 100
        // items give 0x01 0x90.
        const std::size_t packed = 4 * run.size();
        bytes.push_back(static_cast<std::uint8_t>(packed >> 8));
        bytes.push_back(static_cast<std::uint8_t>(packed));
        for (const PreItem& item : run) {
            keys.push_back(item.start);
            lengths.push_back(item.end - item.start);
            // kWide is set when either count needs more than 8 bits. Only the low bytes go here,
            // and the high bytes follow all the fixed entries, in item order.
            const bool wide = item.columns > 0xFF || item.lines > 0xFF;
            bytes.push_back(wide ? kWide : 0x00);
            bytes.push_back(item.para_class);
            bytes.push_back(static_cast<std::uint8_t>(item.columns));
            bytes.push_back(static_cast<std::uint8_t>(item.lines));
        }
        for (const PreItem& item : run) {
            if (item.columns <= 0xFF && item.lines <= 0xFF) continue;
            bytes.push_back(static_cast<std::uint8_t>(item.columns >> 8));
            bytes.push_back(static_cast<std::uint8_t>(item.lines >> 8));
        }
        const PreItem& last = run.back();
        // The record's end is the last item's end.
        records.push_back(zuvu::table_record(kTableKindPre, keys, last.start + (last.end - last.start),
                                             zuvu::ListBytes{kPreSubKind, lengths, bytes}));
    }
    return records;
}

}  // namespace css::cells
