// Opens arbitrary bytes as a document and reads every table of the container
// layer: section runs, group records, page starts and bookmarks; the image
// table and every image it lists; then looks names up, resolves link values and
// builds the link-target index on one thread and on several, which must agree.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "read/bookmarks.h"
#include "read/cells.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/link_index.h"
#include "read/link_names.h"
#include "read/names.h"
#include "read/page.h"
#include "read/preformatted.h"
#include "read/props.h"
#include "read/sections.h"

using namespace qr::read;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_table(const Result<tables::SectionTable>& t, std::uint32_t lo, std::uint32_t hi) {
    if (!t) {
        (void)t.error().fmt();
        return;
    }
    if (lo >= hi) check(t->rows.empty());
    for (const auto& row : t->rows) check(row.key < hi && (row.has_end == 1 || row.end == hi));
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
        const std::uint64_t pixels = std::uint64_t(img->width) * img->height;
        check(img->pixels.size() == pixels * 4);
        for (std::size_t p = 3; p < img->pixels.size(); p += 4) check(img->pixels[p] == 0 || img->pixels[p] == 255);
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
    const std::size_t tables = std::min<std::size_t>(classes.instances.size(), 16);
    for (std::uint32_t i = 0; i < tables; ++i) {
        auto t = cells::table_instance(d, {0, end, i});
        if (!t) (void)t.error().fmt();
    }
}

// The first pages build whole or fail with a text; a built page stays inside its
// text range and never outgrows the object limit.
void check_pages(const std::shared_ptr<const doc::Document>& d) {
    const auto& starts = page::page_starts(*d);
    if (!starts) return;
    const std::size_t pages = std::min<std::size_t>(starts->size(), 4);
    for (std::uint32_t p = 0; p < pages; ++p) {
        auto built = page::build_page(d, p);
        if (!built) {
            (void)built.error().fmt();
            continue;
        }
        check(built->page_index == p && built->text_start <= built->text_end);
        check(built->elements.size() <= page::kPageObjectLimit);
        for (const auto& a : built->anchors) check(a.offset >= built->text_start && a.offset <= built->text_end);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan bytes(data, size);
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
    check_names(d);
    check_pages(*opened);
    return 0;
}
