// Opens arbitrary bytes as a document and reads every table of the container
// layer: section runs, group records, page starts and bookmarks; the image
// table, every image it lists and every tile record as it stands; then looks
// names up, resolves link values and builds the link-target index on one thread
// and on several, which must agree. The first pages are built and checked
// against their text, styles, tables and links, laid out with highlights of
// random ranges, exported as text, and shown through page views (heights,
// anchors, hit tests); every image goes through a texture cache.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "read/bookmarks.h"
#include "read/cells.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/link_index.h"
#include "read/link_names.h"
#include "read/names.h"
#include "read/page.h"
#include "read/palm.h"
#include "read/preformatted.h"
#include "read/props.h"
#include "read/sections.h"
#include "read/text_cache.h"

using namespace qr::read;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Numbers drawn from a generator seeded by a sample of the document's bytes and a salt.
class Draws {
public:
    Draws(ByteSpan file, std::uint64_t salt) : seed_(file.size() ^ salt) {
        for (std::size_t i = 0; i < file.size(); i += 1 + file.size() / 64) seed_ = seed_ * 0x100000001B3ull ^ file[i];
    }
    std::uint64_t operator()() {
        seed_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = seed_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t seed_;
};

void check_table(const Result<tables::SectionTable>& t, std::uint32_t lo, std::uint32_t hi) {
    if (!t) {
        (void)t.error().fmt();
        return;
    }
    if (lo >= hi) check(t->rows.empty());
    for (const auto& row : t->rows) check(row.key < hi && (row.has_end == 1 || row.end == hi));
}

void check_pixels(const image::DecodedImage& img) {
    const std::uint64_t pixels = std::uint64_t(img.width) * img.height;
    check(img.pixels.size() == pixels * 4);
    for (std::size_t p = 3; p < img.pixels.size(); p += 4) check(img.pixels[p] == 0 || img.pixels[p] == 255);
}

// Tile records as they stand, whether an image entry names them or not: the
// family and its first bitmap decode or fail with a text.
void check_tile_records(const doc::Document& d) {
    const std::uint32_t records = std::min<std::uint32_t>(d.record_count, 64);
    for (std::uint32_t r = 0; r < records; ++r) {
        const auto rec = d.record(r);
        if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x04) continue;
        for (auto img : {palm::decode_tile(*rec), palm::decode_bitmap(*rec, 4)}) {
            if (img) {
                check_pixels(*img);
            } else {
                check(!img.error().fmt().empty());
            }
        }
    }
}

// Every entry of the image table decodes to its own size or fails with a text;
// the id after the last entry fails like the table.
void check_images(const doc::Document& d) {
    const image::ImageTable& table = image::read_image_table(d);
    check(&table == &image::read_image_table(d));
    check(table.entries.size() <= image::kMaxImages);
    const std::size_t ids = std::min<std::size_t>(table.entries.size() + 1, image::kMaxImages);
    for (std::size_t i = 0; i < ids; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        const auto entry = image::image_entry(d, id);
        check(entry.ok() == (i < table.entries.size()));
        auto img = image::decode_image(d, id);
        if (!entry) {
            check(!img && img.error() == entry.error());
            (void)img.error().fmt();
            continue;
        }
        if (!img) {
            check(!img.error().label().empty());
            continue;
        }
        check(img->width == entry->width && img->height == entry->height);
        check_pixels(*img);
    }
}

// Properties, classes, regions, preformatted blocks and table layouts are read
// once and kept; every lookup answers or fails with a text.
void check_properties_and_tables(const doc::Document& d) {
    const auto& read = props::read_properties(d);
    check(&read == &props::read_properties(d));
    if (read) {
        const props::Properties& p = *read;
        for (std::uint8_t kind = 0; kind < props::kKindCount; ++kind) {
            const std::size_t n = std::min<std::size_t>(p.count(kind), 64);
            for (std::size_t i = 0; i < n; ++i) check(p.entry(kind, i).size() == props::kDecodedSize[kind]);
        }
        for (std::uint16_t i = 0; i < 8; ++i) {
            if (auto c = props::colour(p, i); !c) (void)c.error().fmt();
            if (auto b = props::borders(p, i); !b) (void)b.error().fmt();
            (void)props::margins(p.entries[3], i);
            (void)props::padding(p.entries[4], i);
        }
        std::vector<FormatError> problems;
        for (std::uint32_t i : {0u, 1u, 2u, 0x10000u}) (void)props::cell_format(&p, i, problems);
    }

    const cells::Classes& classes = cells::read_classes(d);
    check(&classes == &cells::read_classes(d));
    const std::uint32_t end = std::min<std::uint32_t>(d.text_length, 1u << 20);
    if (auto r = cells::section6_regions(d, 0, end); !r) (void)r.error().fmt();
    if (auto b = page::preformatted_blocks(d, 0, end); !b) (void)b.error().fmt();
    // The tables of the second group record as the pages ask for them: a layout
    // lies within its table, its caption and cells in order.
    std::size_t asked = 0;
    const auto& groups = tables::read_section_directory(d).second_group;
    const std::size_t depths = groups && *groups ? std::min<std::size_t>((*groups)->groups.size(), 17) : 0;
    for (std::uint32_t g = 0; g < depths && asked < 32; ++g) {
        auto rows = tables::group_table(d, tables::WhichGroupRecord::Second, g, 0, end);
        if (!rows) continue;
        for (const auto& row : rows->rows) {
            if (!row.has_end || asked++ >= 32) continue;
            auto t = cells::table_instance(d, {row.key, row.value, row.end});
            if (!t) {
                (void)t.error().fmt();
                continue;
            }
            const std::uint64_t table_end = std::uint64_t(row.key) + row.value;
            std::uint64_t at = t->has_caption ? t->caption_end : t->start;
            if (t->has_caption) check(t->caption_start <= t->caption_end);
            check(t->start == row.key && t->end <= table_end);
            for (const cells::Cell& c : t->cells) {
                check(c.start <= c.end && c.end <= t->end && c.start >= at);
                at = c.end;
            }
        }
    }
}

// The block style of a section-2 row reaches every offset up to the next row.
void check_block_styles(const doc::Document& d, std::uint32_t start, std::uint32_t end) {
    const auto& read = props::read_properties(d);
    auto rows = tables::section_table(d, 2, start, end);
    if (!read || !rows) return;
    const auto& list = rows->rows;
    // The lookup is a binary search: a crafted table need not be sorted.
    const bool sorted = std::adjacent_find(list.begin(), list.end(), [](const auto& a, const auto& b) {
                            return a.key >= b.key;
                        }) == list.end();
    if (!sorted) return;
    for (std::size_t i = 0; i < list.size() && i < 64; ++i) {
        const props::BlockStyle at = props::block_style_at(list, *read, list[i].key);
        const std::uint32_t v = list[i].value;
        const bool known = v < read->block_styles.size() && read->block_styles[v].valid;
        check(at == (known ? read->block_styles[v] : props::BlockStyle{}));
        if (i + 1 < list.size() && list[i + 1].key > list[i].key + 1) {
            check(props::block_style_at(list, *read, list[i + 1].key - 1) == at);
        }
    }
}

// Elements in text order within [lo, hi); runs within their paragraph, linked
// runs naming a link of the page; a windows-1252 run encodes back to its bytes,
// and a list marker's number reads back from its own digits.
void check_elements(const page::Page& p, const std::vector<page::Element>& elements, std::uint32_t lo,
                    std::uint32_t hi, const std::vector<std::uint8_t>& text, bool windows_1252) {
    std::uint32_t at = lo;
    for (const page::Element& el : elements) {
        check(at <= el.text_start && el.text_start <= el.text_end && el.text_end <= hi);
        at = el.text_end;
        if (el.is_container()) {
            const page::Container& c = *el.container;
            check(c.cells.size() == c.table.cells.size());
            if (c.table.has_caption) {
                check_elements(p, c.caption, c.table.caption_start, c.table.caption_end, text, windows_1252);
            }
            for (std::size_t i = 0; i < c.cells.size(); ++i) {
                check_elements(p, c.cells[i], c.table.cells[i].start, c.table.cells[i].end, text, windows_1252);
            }
            continue;
        }
        if (const auto* n = std::get_if<page::ListMarker::Number>(&el.marker.what)) {
            check(page::marker_from_text(std::to_string(n->value) + ".") == el.marker);
        }
        for (const page::Run& r : el.runs) {
            const auto* t = std::get_if<page::TextRun>(&r);
            if (!t) continue;
            check(el.text_start <= t->start && t->start < t->end && t->end <= el.text_end);
            if (t->linked) check(t->link < p.links.size());
            if (windows_1252) {
                const auto back = charset::encode_windows_1252(t->text);
                check(std::equal(back.begin(), back.end(), text.begin() + (t->start - p.text_start),
                                 text.begin() + (t->end - p.text_start)));
            }
            if (t->text.size() < 24) (void)page::marker_from_text(std::string(t->text));
        }
    }
}

void check_page_texts(const doc::Document& d, const page::Page& p);
void check_page_export(const doc::Document& d, const page::Page& p);
void check_page_items(const page::Page& p);

// The first pages build whole or fail with a text; a built page stays inside its
// text range, never outgrows the object limit, and its special links are the
// unresolved links whose value names one.
void check_pages(const std::shared_ptr<const doc::Document>& d) {
    const auto& starts = page::page_starts(*d);
    if (!starts) return;
    const std::size_t pages = std::min<std::size_t>(starts->size(), 4);
    const bool windows_1252 = charset::text_charset(d->text_flags, d->mib_enum).kind == TextCharset::Windows1252;
    for (std::uint32_t p = 0; p < pages; ++p) {
        auto built = page::build_page(d, p);
        if (!built) {
            (void)built.error().fmt();
            continue;
        }
        check(built->page_index == p && built->text_start <= built->text_end);
        check(built->elements.size() <= page::kPageObjectLimit);
        for (const auto& a : built->anchors) check(a.offset >= built->text_start && a.offset <= built->text_end);
        check_page_texts(*d, *built);
        check_page_export(*d, *built);
        check_page_items(*built);
        std::vector<std::uint8_t> text;
        if (!page::text_blocks(*d, built->text_start, built->text_end, text)) continue;
        check_elements(*built, built->elements, built->text_start, built->text_end, text, windows_1252);
        check_block_styles(*d, built->text_start, built->text_end);
        std::size_t special = 0;
        for (std::size_t i = 0; i < built->links.size(); ++i) {
            const auto* u = built->links[i].target.unresolved();
            const auto target = u ? page::special_target(u->value) : std::nullopt;
            if (!target) continue;
            check(special < built->special_links.size() && built->special_links[special].link == i &&
                  built->special_links[special].target == *target);
            ++special;
        }
        check(special == built->special_links.size());
    }
}

void check_names(const doc::Document& d) {
    const auto& list = names::name_chunk_list(d);
    for (const auto& ref : list.chunks) {
        auto rec = d.record(ref.record);
        check(rec && rec->size() >= 10 && (*rec)[1] == 0x0f);
        auto chunk = names::read_name_chunk(*rec);
        if (!chunk) {
            (void)chunk.error().fmt();
            continue;
        }
        // An entry filed under a range that holds its hash is always found.
        for (const auto& e : chunk->entries) {
            const std::uint16_t h = names::name_hash(e.name);
            if (e.anchors.empty() || h < ref.first || h > ref.last) continue;
            auto found = names::find_name(d, e.name, e.anchors.front().name);
            check(found && found->has_value());
            break;
        }
    }
    for (const char* name : {"", "index.html", "a"}) {
        auto found = names::find_name(d, name, "");
        if (!found) (void)found.error().fmt();
    }

    const std::uint32_t values[] = {0, 0x3FFFFFFF, 0x40000000, 0x40000001, 0x40000100, 0x7FFFFFFF, 0x80000000};
    for (std::uint32_t v : values) {
        const auto ref = names::link_target_offset(d, v);
        if (const auto* n = ref.named()) check(v >= 0x40000000 && v < 0x80000000 && n->name.document && n->name.page && n->name.anchor);
        if (const auto* o = ref.offset()) check(o->offset == v && v < 0x40000000);
    }
    // A record's first index is always its own first leaf.
    for (const auto& rec : names::read_link_names(d).records) {
        if (rec.first_index <= 0x3FFFFFFF) check(names::link_target_offset(d, 0x40000000u + rec.first_index).named());
    }

    const auto one = page::gather_link_index(d, 1);
    const auto many = page::gather_link_index(d, 4);
    check(one == many);
    check(one.anchor_bytes.size() <= d.image().size());
    for (std::size_t i = 0; i < one.anchors.size(); ++i) {
        const auto& a = one.anchors[i];
        check(a.start <= a.end && a.end <= one.anchor_bytes.size() && a.start < a.end);
        if (i > 0) check(one.anchors[i - 1].offset <= a.offset);
    }
    for (std::size_t i = 0; i < one.targets.size(); ++i) {
        check(one.targets[i] < 0x40000000 && (i == 0 || one.targets[i - 1] < one.targets[i]));
    }
}

}  // namespace

// [SECTION] Page layout of the first page
//
// Its elements are cut into view items and each slice is laid out, with ClearType text off and on:
// the slices tile their paragraphs, and every character of a job maps to a document offset, the one
// its byte was read from when the encoding gives each byte one character; each slice's lines are
// laid out at two widths.

#include "cleartype/setup.h"
#include "config/font_faces.h"
#include "layout/decorations.h"
#include "layout/fonts.h"
#include "layout/items.h"
#include "layout/page_style.h"
#include "layout/paragraph_layout.h"
#include "layout/paragraph_runs.h"
#include "layout/right_to_left.h"
#include "layout/units.h"
#include "read/charset.h"
#include "sys/utf8.h"
#include "text/fonts.h"

#include <fontconfig/fontconfig.h>

// The leak checker comes with AddressSanitizer; the coverage build has neither.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QR_LEAK_CHECKER 1
#endif
#endif

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

namespace {

struct LayoutContexts {
    text::TextContext plain = text::TextContext::headless();
    text::TextContext cleartype = text::TextContext::headless();
    layout::LayoutKey cleartype_key;
};

LayoutContexts* LAYOUT = nullptr;

void release_layout() {
    delete LAYOUT;
    LAYOUT = nullptr;
    // fontconfig keeps its configuration where the leak checker cannot see it: released before it looks.
    FcFini();
}



LayoutContexts& layout_contexts() {
    if (!LAYOUT) {
        LAYOUT = new LayoutContexts;
        const sys::EnvReader no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        // fontconfig's configuration, loaded here once, is kept where the leak
        // checker cannot see it; and the checker looks after every input that
        // leaves more allocated than it found (the worker pool's threads keep
        // their scratch areas), not only at the end.
#ifdef QR_LEAK_CHECKER
        __lsan_disable();
#endif
        LAYOUT->cleartype_key = cleartype::install_fonts(LAYOUT->cleartype, config::FontFaces{}, no_env);
#ifdef QR_LEAK_CHECKER
        __lsan_enable();
#endif
        std::atexit(release_layout);
    }
    return *LAYOUT;
}

// The page style every layout check uses: black on white, 12 points, the ClearType faces.
layout::PageStyle black_on_white(const LayoutContexts& contexts) {
    layout::PageStyle style;
    style.carrier = U'\u2003';
    style.carrier_em = 1;
    style.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
    style.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
    style.font_px = layout::font_px(12, style.text_size);
    style.layout_key = contexts.cleartype_key;
    return style;
}

// The slices of one paragraph meet, cover its runs, cut on character boundaries and count what
// they hold.
void check_slices(const page::Element& el, const std::vector<layout::ViewItem>& items) {
    std::uint64_t run = 0, byte = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const layout::ParagraphSlice& s = items[i].slice;
        check(items[i].first_slice == (i == 0) && items[i].last_slice == (i + 1 == items.size()));
        check(s.start_run == run && s.start_byte == byte);
        std::uint64_t text = 0, images = 0, breaks = 0;
        for (std::uint64_t r = s.start_run; r <= s.end_run && r < el.runs.size(); ++r) {
            if (const auto* t = std::get_if<page::TextRun>(&el.runs[r])) {
                const std::uint64_t from = r == s.start_run ? s.start_byte : 0;
                const std::uint64_t to = r == s.end_run ? s.end_byte : t->text.size();
                check(from <= to && to <= t->text.size() && layout::on_char_boundary(t->text, from) &&
                      layout::on_char_boundary(t->text, to));
                text += to - from;
            } else if (r < s.end_run) {
                (std::holds_alternative<page::ImageRun>(el.runs[r]) ? images : breaks) += 1;
            }
        }
        check(s.size == text + 8 * images + breaks);
        const bool ended_by_break = s.end_byte == 0 && s.end_run > 0 && s.end_run <= el.runs.size() &&
                                    std::holds_alternative<page::LineBreak>(el.runs[s.end_run - 1]) &&
                                    s.size >= layout::SLICE_BREAK_BYTES;
        check(s.line_breaks == breaks - (ended_by_break ? 1 : 0));
        check(images > 0 || s.size <= layout::SLICE_HARD_BYTES);
        run = s.end_run;
        byte = s.end_byte;
    }
    check(run == el.runs.size() && byte == 0);
}

// The text runs of a slice as layout_runs takes them: run, first and end byte.
std::vector<std::tuple<const page::TextRun*, std::uint64_t, std::uint64_t>> used_runs(
    const page::Element& el, const layout::ParagraphSlice& s) {
    std::vector<std::tuple<const page::TextRun*, std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t r = s.start_run; r <= s.end_run && r < el.runs.size(); ++r) {
        const auto* t = std::get_if<page::TextRun>(&el.runs[r]);
        if (!t) continue;
        const std::uint64_t from = r == s.start_run ? s.start_byte : 0;
        const std::uint64_t to = r == s.end_run ? s.end_byte : t->text.size();
        if (from < to) out.emplace_back(t, from, to);
    }
    return out;
}

std::uint64_t characters(std::string_view t) {
    std::uint64_t n = 0;
    for (std::size_t pos = 0; pos < t.size(); ++n) pos += sys::utf8::decode_at(t, pos).size;
    return n;
}

// One slice's job: its glyph ranges in order on character boundaries, every character located,
// in order, exactly where a one-byte-per-character document has it; every glyph of the laid-out
// text matched to its character.
void check_job(const page::Element& el, const layout::ViewItem& item, const layout::ParagraphJob& job,
               const text::TextContext& ctx, bool one_byte_chars) {
    const std::string& t = job.job.text;
    std::uint64_t job_at = 0;
    for (const auto& r : job.glyph_ranges) {
        check(job_at <= r.job_start && r.job_start < r.job_end && r.job_end <= t.size());
        check(layout::on_char_boundary(t, r.job_start) && layout::on_char_boundary(t, r.job_end) &&
              r.doc_start <= r.doc_end);
        job_at = r.job_end;
    }
    const bool exceptions = !el.byte_exceptions.empty();
    const auto runs = used_runs(el, item.slice);
    if (one_byte_chars && !exceptions) check(runs.size() == job.glyph_ranges.size());

    std::uint64_t index = 0, last = 0;
    auto range = job.glyph_ranges.begin();
    std::size_t range_index = 0;
    std::uint64_t in_range = 0;
    for (std::size_t pos = 0; pos < t.size(); ++index) {
        const auto at = layout::locate_offset(t, job.glyph_ranges, index);
        check(at.has_value() == !job.glyph_ranges.empty());
        if (at) {
            check(*at >= last);
            last = *at;
        }
        while (range != job.glyph_ranges.end() && range->job_end <= pos) ++range, ++range_index, in_range = 0;
        if (range != job.glyph_ranges.end() && range->job_start <= pos) {
            check(*at >= range->doc_start && *at <= range->doc_end);
            if (one_byte_chars && !exceptions) {
                const auto& [run, from, to] = runs[range_index];
                check(run->end - run->start == layout::count_chars(1, 0, run->text));
                check(*at == run->start + characters(std::string_view(run->text).substr(0, from)) + in_range);
            }
            ++in_range;
        }
        pos += sys::utf8::decode_at(t, pos).size;
    }

    const auto galley = ctx.fonts->layout(job.job);
    std::uint64_t glyphs = 0, newlines = 0;
    for (const auto& row : layout::run_glyph_ranges(*galley))
        for (const auto& g : row.glyphs) check(g.matched), ++glyphs;
    for (const auto& row : galley->rows) newlines += row.ends_with_newline;
    check(glyphs + newlines == index);
    (void)layout::text_decorations(*galley, {});
    const auto moved = layout::uniscribe_positions(galley, ctx, job.style_breaks, {});
    check(moved->rows.size() == galley->rows.size());
}

// The slice's lines at a width: the text changes only by spaces and tabs become line feeds, every
// character keeps its glyph, rows follow each other with finite coordinates, each image is placed.
void check_lines(const layout::ParagraphJob& job, const text::TextContext& ctx, float width) {
    const std::string& before = job.job.text;
    const std::size_t images = job.images.size();
    const layout::ParagraphLayout out = layout::layout_paragraph(ctx, job, width);
    check((out.text == nullptr) == before.empty());
    if (!out.text) return;
    const std::string& after = out.text->job->text;
    check(after.size() == before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        check(after[i] == before[i] || (after[i] == '\n' && (before[i] == ' ' || before[i] == '\t')));
    for (const auto& b : out.break_spaces) check(b.offset < after.size() && after[b.offset] == '\n');
    std::uint64_t glyphs = 0, characters = 0;
    float bottom = -INFINITY;
    for (const auto& row : out.text->rows) {
        check(std::isfinite(row.pos.x) && std::isfinite(row.pos.y) && std::isfinite(row.size.y) &&
              row.pos.y + 1e-3f >= bottom);
        bottom = row.pos.y + row.size.y;
        glyphs += row.glyphs.size() + row.ends_with_newline;
        for (const auto& g : row.glyphs) check(std::isfinite(g.pos.x) && std::isfinite(g.pos.y));
    }
    for (std::size_t pos = 0; pos < after.size(); ++characters) pos += sys::utf8::decode_at(after, pos).size;
    check(glyphs == characters);
    check(out.image_boxes.size() == images);
    if (out.overlay_text)
        check(out.overlay_text->job->text == after && out.overlay_text->rows.size() == out.text->rows.size());
}

void check_page_layout(const std::shared_ptr<const doc::Document>& d) {
    auto built = page::build_page(d, 0);
    if (!built) return;
    LayoutContexts& contexts = layout_contexts();
    const TextCharset charset = charset::text_charset(d->text_flags, d->mib_enum);
    const bool one_byte_chars = charset.kind == TextCharset::Windows1252 || charset.kind == TextCharset::SingleByte;
    const auto items = layout::split_items(built->elements);
    std::size_t at = 0;
    for (std::size_t e = 0; e < built->elements.size(); ++e) {
        const std::size_t first = at;
        while (at < items.size() && items[at].element == e) ++at;
        const page::Element& el = built->elements[e];
        if (el.is_container()) {
            check(at == first + 1 && items[first].kind == layout::ViewItem::CONTAINER);
            continue;
        }
        check(at > first);
        check_slices(el, std::vector<layout::ViewItem>(items.begin() + first, items.begin() + at));
    }
    check(at == items.size());

    // Laid out with ClearType off, then on; a bounded amount of text per input.
    std::uint64_t budget = 1 << 16;
    for (const bool cleartype : {false, true}) {
        layout::PageStyle style;
        style.carrier = U'\u2003';
        style.carrier_em = 1;
        style.colours[layout::COLOUR_PAGE_BACKGROUND] = gfx::Color32::WHITE;
        style.colours[layout::COLOUR_TEXT] = gfx::Color32::BLACK;
        style.charset_kind = layout::encoding_class(charset);
        if (cleartype) style.layout_key = contexts.cleartype_key;
        const text::TextContext& ctx = cleartype ? contexts.cleartype : contexts.plain;
        for (const layout::ViewItem& item : items) {
            if (item.kind != layout::ViewItem::SLICE || budget == 0) continue;
            const page::Element& el = built->elements[item.element];
            const auto job = layout::layout_runs(el, el.blocks, item.slice, item.first_slice,
                                                 el.kind == page::ElementKind::Preformatted, style, 400);
            budget -= std::min<std::uint64_t>(budget, job.job.text.size() + 1);
            check_job(el, item, job, ctx, one_byte_chars);
            for (const float width : {400.0f, 90.0f}) check_lines(job, ctx, width);
        }
    }
}

}  // namespace

// [SECTION] Item layout of the first pages
//
// Every view item of a page is laid out at two widths and estimated: heights finite and never
// below the content, glyph ranges in text order, link areas naming links of the page, table cells
// inside their tables, to every nesting level; highlights of random ranges. A bounded amount of
// text per page.

#include "images/item_rects.h"
#include "layout/estimates.h"
#include "layout/item_layout.h"
#include "layout/range_rects.h"

namespace {

void check_laid_out(const layout::LaidOutItem& item, const page::Page& p) {
    check(std::isfinite(item.height) && item.height >= 0);
    const gfx::Rect& c = item.content_rect;
    if (c.min.y <= c.max.y) check(c.max.y <= item.height + 0.01f);
    for (std::size_t i = 1; i < item.glyph_ranges.size(); ++i)
        check(item.glyph_ranges[i - 1].job_end <= item.glyph_ranges[i].job_start);
    for (const layout::LinkArea& a : item.link_areas) check(a.link < p.links.size() && a.min_x <= a.max_x);
    if (!item.table) return;
    const layout::LaidOutTable& t = *item.table;
    check(t.height == item.height && t.width >= 0 && t.body_bottom <= t.height + 0.01f);
    for (const layout::LaidOutCell& cell : t.cells) {
        const gfx::Rect& b = cell.cell_box;
        check(b.min.x >= -0.01f && b.max.x <= t.width + 0.01f && b.max.y <= t.body_bottom + 0.01f);
        for (const layout::StackedItem& s : cell.items) check_laid_out(s.item, p);
    }
    for (const layout::StackedItem& s : t.caption_items) check_laid_out(s.item, p);
}

// Highlights over ranges drawn around the page: every rectangle names a range asked for, and on
// its row lies inside a rectangle of the range that holds every position; over the whole item
// tree, at a place on screen, rectangles and link areas stay finite and name what exists.
void check_highlights(const layout::LaidOutItem& item, const page::Page& p, std::uint64_t& seed) {
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    std::vector<std::uint32_t> ends;
    const std::uint64_t lo = p.text_start >= 2 ? p.text_start - 2 : 0, span = std::uint64_t{p.text_end} + 3 - lo;
    for (std::uint64_t n = 1 + next() % 6; n > 0; --n)
        ends.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(lo + next() % span, 0xFFFFFFFF)));
    std::sort(ends.begin(), ends.end());
    std::vector<layout::TextRange> ranges;
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2)
        if (ends[i] < ends[i + 1]) ranges.push_back({ends[i], ends[i + 1]});
    const auto finite = [](const gfx::Rect& r) {
        return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
    };
    if (item.text) {
        const layout::TextRange all[] = {{0, 0xFFFFFFFF}};
        const auto whole = layout::range_row_rects(*item.text, item.glyph_ranges, all);
        for (const layout::HighlightRect& w : whole) check(w.range == 0 && finite(w.rect));
        for (const layout::HighlightRect& h : layout::range_row_rects(*item.text, item.glyph_ranges, ranges)) {
            check(h.range < ranges.size());
            check(std::any_of(whole.begin(), whole.end(), [&](const layout::HighlightRect& w) {
                return w.rect.min.y == h.rect.min.y && w.rect.min.x <= h.rect.min.x && h.rect.max.x <= w.rect.max.x;
            }));
        }
    }
    std::vector<layout::HighlightRect> tree;
    images::range_rects({3, 5}, item, ranges, tree);
    for (const layout::HighlightRect& h : tree) check(h.range < ranges.size() && finite(h.rect));
    std::vector<images::LinkRect> links;
    images::collect_link_rects({3, 5}, item, links);
    for (const images::LinkRect& l : links) check(l.link < p.links.size() && std::isfinite(l.min_x + l.max_y));
}

void check_page_items(const page::Page& p) {
    LayoutContexts& contexts = layout_contexts();
    layout::PageStyle style = black_on_white(contexts);
    std::uint64_t budget = 1 << 16;
    std::uint64_t seed = (std::uint64_t{p.text_start} << 32) ^ p.text_end ^ p.elements.size();
    for (const layout::ViewItem& item : layout::split_items(p.elements)) {
        if (budget == 0) break;
        const page::Element& el = p.elements[item.element];
        budget -= std::min<std::uint64_t>(budget, std::uint64_t{el.text_end - el.text_start} + 64);
        for (const float width : {400.0f, 90.0f}) {
            const float guess = layout::estimate_height(p.elements, item, style.font_px, style.text_size, width, 0);
            check(std::isfinite(guess) && guess >= 0);
            const layout::LaidOutItem laid = layout::layout_item(contexts.cleartype, p.elements, item, style, width, 0, width);
            check_laid_out(laid, p);
            check_highlights(laid, p, seed);
        }
    }
}

}  // namespace

// [SECTION] Page text and image textures
//
// The text of the first pages over ranges drawn from the input: the whole range is every element's
// text, a range that holds no position gives only line structure, and no control character ever
// gets through. Every image goes through a texture cache with small limits and a small largest side,
// so reduction and eviction run; small images are checked against a plain box average.

#include "export/export.h"
#include "images/texture_cache.h"

#include <set>

namespace {

// Only TAB and LF among the controls, and valid UTF-8.
void check_clean(const std::string& out) {
    check(sys::utf8::sanitize(out) == out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        check(b >= 0x20 || b == '\t' || b == '\n');
        check(b != 0x7F);
        if (b == 0xC2 && i + 1 < out.size()) check(static_cast<unsigned char>(out[i + 1]) >= 0xA0);
    }
}

// Ranges are drawn from a generator seeded by the document's bytes and the page.
void check_page_export(const doc::Document& d, const page::Page& p) {
    Draws next(d.image(), std::uint64_t{p.page_index} << 40);
    // A position just around the page, or anywhere.
    const auto position = [&]() -> std::uint32_t {
        const std::uint64_t r = next();
        if (r % 4 == 0) return static_cast<std::uint32_t>(r >> 32);
        const std::uint64_t lo = p.text_start >= 2 ? p.text_start - 2 : 0;
        const std::uint64_t span = std::uint64_t{p.text_end} + 3 - lo;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(lo + (r >> 32) % span, 0xFFFFFFFF));
    };

    const auto& elements = p.elements;
    std::string whole;
    for (const page::Element& el : elements) export_::element_text(whole, el);
    check_clean(whole);
    const bool extent = export_::elements_extent(elements).present;
    const layout::EncodingClass encodings[] = {layout::encoding_class(charset::text_charset(d.text_flags, d.mib_enum)),
                                             {layout::EncodingClass::UNDETERMINED, 0}};
    for (const layout::EncodingClass& enc : encodings) {
        check(export_::range_text(elements, 0, 0xFFFFFFFF, enc) == (extent ? whole : std::string()));
        for (int k = 0; k < 6; ++k) {
            const std::uint32_t from = position(), to = position();
            const std::string out = export_::range_text(elements, from, to, enc);
            check(export_::range_text(p, from, to, enc) == out);
            check_clean(out);
            if (from >= to) check(out.find_first_not_of("\t\n") == std::string::npos);
        }
    }
}

// Hands out ids; nothing is drawn.
class NullTextures final : public images::TextureSink {
public:
    std::uint32_t max_texture_side() const override { return 7; }
    images::Texture create(const std::string&, gfx::ColorImage image, gfx::TextureOptions) override {
        check(image.rgba.size() == std::size_t{image.width} * image.height * 4);
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) check(image.rgba[i] == 255);
        return {{gfx::TextureId::Kind::User, ++next_}, image.width, image.height, std::make_shared<int>(0)};
    }

private:
    std::uint64_t next_ = 0;
};

void check_textures(const doc::Document& d) {
    images::TextureCache cache;
    cache.max_entries = 8;
    cache.max_bytes = 1024;
    NullTextures sink;
    std::set<std::uint16_t> seen;
    const std::size_t ids = std::min<std::size_t>(image::read_image_table(d).entries.size() + 1, 64);
    for (std::size_t i = 0; i < ids; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        cache.begin_frame();
        const images::TextureEntry* e = cache.obtain(id, d, sink);
        check(e != nullptr && e->last_used == cache.frame());
        seen.insert(id);
        if (const auto* t = std::get_if<images::Texture>(&e->content)) {
            check(t->width >= 1 && t->width <= 7 && t->height >= 1 && t->height <= 7);
            check(e->bytes == std::uint64_t{t->width} * t->height * 4);
        } else {
            check(e->bytes == 0 && !std::get<std::string>(e->content).empty());
        }
        std::uint64_t total = 0;
        for (std::uint16_t s : seen)
            if (const auto* kept = cache.find(s)) total += kept->bytes;
        check(total == cache.total_bytes() && cache.size() <= 8);
    }
    // A small image reduces to the plain average of its boxes.
    for (std::size_t i = 0; i + 1 < ids; ++i) {
        auto img = image::decode_image(d, static_cast<std::uint16_t>(i));
        if (!img || img->width == 0 || img->height == 0 || std::uint64_t{img->width} * img->height > 4096) continue;
        const std::uint32_t f = (std::max(img->width, img->height) + 6) / 7;
        const gfx::ColorImage got = images::texture_image(*img, 7);
        check(got.width == (img->width + f - 1) / f && got.height == (img->height + f - 1) / f);
        for (std::uint32_t j = 0; j < got.height; ++j) {
            for (std::uint32_t k = 0; k < got.width; ++k) {
                std::uint32_t sum[3] = {0, 0, 0}, n = 0;
                for (std::uint32_t y = j * f; y < std::min((j + 1) * f, img->height); ++y) {
                    for (std::uint32_t x = k * f; x < std::min((k + 1) * f, img->width); ++x, ++n) {
                        for (int c = 0; c < 3; ++c) sum[c] += img->pixels[(std::size_t{y} * img->width + x) * 4 + c];
                    }
                }
                const std::uint8_t* px = got.rgba.data() + (std::size_t{j} * got.width + k) * 4;
                for (int c = 0; c < 3; ++c) check(px[c] == (sum[c] + n / 2) / n);
            }
        }
    }
}

}  // namespace

// [SECTION] Excerpts, link targets and link texts of the first pages
//
// Excerpts from several offsets are collapsed text; every link is classified and described, and
// the page paths of links to other documents resolve in this one; exported names normalise once.

#include "layout/excerpts.h"
#include "layout/links.h"

namespace {

bool runs_are_utf8(const std::vector<page::Element>& elements) {
    for (const page::Element& el : elements) {
        if (el.is_container()) {
            if (!runs_are_utf8(el.container->caption)) return false;
            for (const auto& cell : el.container->cells)
                if (!runs_are_utf8(cell)) return false;
            continue;
        }
        for (const page::Run& r : el.runs) {
            const auto* t = std::get_if<page::TextRun>(&r);
            if (t && !sys::utf8::is_valid(t->text)) return false;
        }
    }
    return true;
}

void check_collapsed(const std::string& s) {
    check(s.empty() || (s.front() != ' ' && s.back() != ' '));
    check(s.find("  ") == std::string::npos);
    check(layout::collapse_spaces(s) == s);
}

void check_normalised(std::string_view name) {
    const std::string once = layout::normalise_exported_name(name);
    check(layout::normalise_exported_name(once) == once);
    for (const char c : once) check(!(c >= 'A' && c <= 'Z') && c != '\\');
}

void check_page_texts(const doc::Document& d, const page::Page& p) {
    const bool utf8 = runs_are_utf8(p.elements);
    const std::uint32_t middle = p.text_start + (p.text_end - p.text_start) / 2;
    for (const std::uint32_t at : {p.text_start, middle, p.text_end, p.text_start + 1}) {
        const std::string e = layout::excerpt(p.elements, at);
        check_collapsed(e);
        if (utf8) check(sys::utf8::is_valid(e));
    }
    std::size_t resolved = 0;
    for (std::size_t i = 0; i < p.links.size() && i < 512; ++i) {
        const page::SpecialTarget* special = nullptr;
        for (const auto& s : p.special_links)
            if (s.link == i) special = &s.target;
        const layout::LinkTarget target = layout::classify_target(p.links[i].target, special != nullptr);
        const std::string status = layout::link_status_text(d, p.links[i], special);
        check(!status.empty() && sys::utf8::is_valid(status));
        if (special) check(std::holds_alternative<layout::LinkTarget::Unresolved>(target.what));
        if (const auto* a = std::get_if<layout::LinkTarget::ExternalAddress>(&target.what)) {
            for (const char c : a->address) check(c > ' ' && c < 0x7F);
            check(status == a->address);
        } else if (const auto* o = std::get_if<layout::LinkTarget::OtherDocument>(&target.what)) {
            check(!o->document.empty() && sys::utf8::is_valid(o->document));
            check_normalised(o->page);
            if (resolved++ < 8) {
                const auto at = layout::resolve_exported_path(d, o->page, o->anchor);
                if (at.warning) check(sys::utf8::is_valid(*at.warning));
            }
        }
    }
}

}  // namespace

// [SECTION] Page views of the first pages
//
// Every page goes through the page cache; each ready view gets a height table at two widths,
// anchors of every kind at offsets and fractions drawn from the input, background measuring, and
// hit tests and word lookups at points drawn the same way over its first items. After every step
// the table's tops are the running sum of its heights and its estimate count is right.

#include "pageview/anchor.h"
#include "pageview/heights.h"
#include "pageview/page_cache.h"
#include "pageview/selection.h"

namespace {

void check_heights(const pageview::ItemHeights& t, std::size_t items) {
    check(t.heights.size() == items && t.known.size() == items && !t.dirty && t.tops.size() == items + 1);
    check(t.estimated == static_cast<std::size_t>(std::count(t.known.begin(), t.known.end(), false)));
    float sum = 0;
    check(t.tops[0] == 0);
    for (std::size_t i = 0; i < items; ++i) {
        sum += t.heights[i];
        check(t.tops[i + 1] == sum || (std::isnan(sum) && std::isnan(t.tops[i + 1])));
    }
}

void check_page_views(const std::shared_ptr<const doc::Document>& d) {
    LayoutContexts& contexts = layout_contexts();
    Draws next(d->image(), 0x5EED);
    const auto share = [&next] { return static_cast<float>(next() % 1201) / 1000.0f - 0.1f; };

    layout::PageStyle style = black_on_white(contexts);
    style.charset_kind = layout::encoding_class(charset::text_charset(d->text_flags, d->mib_enum));

    pageview::PageCache cache;
    const auto& starts = page::page_starts(*d);
    const std::uint32_t pages = starts ? static_cast<std::uint32_t>(std::min<std::size_t>(starts->size(), 3)) : 1;
    for (std::uint32_t n = 0; n <= pages; ++n) {
        pageview::PageView& pv = pageview::decode_page_cached(cache, d, n);
        check(cache.entries.size() <= 3);
        if (const auto* e = pv.failed()) {
            check(!e->fmt().empty());
            continue;
        }
        pageview::ReadyView& v = *pv.ready();
        // A bounded amount of text is laid out per page.
        if (v.page.text_end - v.page.text_start > (1u << 16) || v.items.size() > 2048) continue;
        const std::size_t items = v.items.size();
        for (const float width : {400.0f, 90.0f}) {
            pageview::ItemHeights& table = pageview::height_table(v, style, width);
            check_heights(table, items);
            pageview::LayoutPass pass = pageview::LayoutPass::start(v, contexts.cleartype, style, width);
            const pageview::Geometry g{pageview::HeightKey::of(width, style.font_px, style.text_size), 300};
            for (int k = 0; k < 5; ++k) {
                const std::uint64_t r = next();
                const std::uint32_t span = v.page.text_end - v.page.text_start + 4;
                switch (r % 4) {
                    case 0: v.set_anchor(pageview::ScrollAnchor::text(v.page.text_start + static_cast<std::uint32_t>((r >> 8) % span) - 2)); break;
                    case 1: v.set_anchor(pageview::ScrollAnchor::fraction(share())); break;
                    case 2: v.set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::PixelOffset, share() * table.total())); break;
                    default: v.set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::ExactOffset, share() * 1000)); break;
                }
                const pageview::AnchorOutcome out = pageview::anchor_step(v, pass, table, g);
                check(out.target.has_value());
                table.update_tops();
                check_heights(table, items);
                pageview::anchor_record(v, out, g);
            }
            v.scroll_offset = share() * table.total();
            pageview::measure_in_background(v, pass, table);
            check_heights(table, items);

            // The first items stacked from the top, as a frame paints them.
            std::vector<pageview::PaintedItem> painted;
            float y = 0;
            for (std::size_t i = 0; i < items && i < 8; ++i) {
                const pageview::LaidOutItemPtr item = pageview::laid_out_item(pass, i);
                painted.push_back({{3, y}, y, y + item->height, item});
                y += item->height;
            }
            for (int k = 0; k < 8; ++k) {
                const float px = share() * width, py = share() * (y + 40) - 20;
                (void)pageview::position_at_point(painted, px, py);
                if (const auto w = pageview::word_at_point(painted, px, py)) check(w->start <= w->end);
                if (!painted.empty()) (void)pageview::top_position(*painted[0].item, v.page.elements, v.items[0], py, style.charset_kind);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan bytes(data, size);
    check_normalised(sys::utf8::as_text(bytes.first(std::min<std::size_t>(size, 512))));
    auto kind = doc::document_kind(bytes);
    auto opened = doc::classify_document(doc::FileImage(data, data + size));
    check(kind.ok() || !opened.ok());
    if (!opened) {
        (void)opened.error().fmt();
        return 0;
    }
    const doc::Document& d = **opened;
    check(d.record_offsets.size() == std::size_t(d.record_count) + 1 && d.record_offsets.back() == size);
    for (std::uint32_t n = 0; n <= d.record_count; ++n) {
        const ByteSpan image = d.image();
        if (auto r = d.record(n)) check(r->data() >= image.data() && r->data() + r->size() <= image.data() + image.size());
    }

    const std::uint32_t ranges[][2] = {{0, 0xFFFFFFFF}, {0, 1}, {100, 5000}, {0xFFFFFFFE, 0xFFFFFFFF}, {7, 7}};
    for (std::uint32_t s = 0; s < doc::kSectionCount; ++s) {
        for (const auto& r : ranges) check_table(tables::section_table(d, s, r[0], r[1]), r[0], r[1]);
    }
    for (auto which : {tables::WhichGroupRecord::First, tables::WhichGroupRecord::Second}) {
        for (std::uint32_t g = 0; g < 4; ++g) check_table(tables::group_table(d, which, g, 0, 0xFFFFFFFF), 0, 0xFFFFFFFF);
    }

    if (const auto& starts = page::page_starts(d)) {
        for (std::size_t i = 1; i < starts->size(); ++i) check((*starts)[i - 1] < (*starts)[i]);
        check(starts->back() <= d.text_length);
        for (std::uint32_t p = 0; p < 3 && p < starts->size(); ++p) {
            auto range = d.page_range(p);
            check(range && range->first <= range->second);
            check(d.page_of_offset(range->first) == p || (*starts)[0] > range->first);
        }
    }
    if (const auto& marks = names::bookmarks(d)) {
        for (const auto& b : *marks) (void)b.name.size();
    }
    check_properties_and_tables(d);
    check_images(d);
    check_tile_records(d);
    check_names(d);
    check_pages(*opened);
    check_page_layout(*opened);
    check_page_views(*opened);
    check_textures(d);
    return 0;
}
