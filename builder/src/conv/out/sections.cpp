/*
 * Supplies the outer steps that css::cells::build_sections calls back into: picture records,
 * section-4 entries, the link table, page records, page classes and a table-count warning. Each
 * step wraps the matching function of the other out files. After the sections are built, the image
 * maps with areas are encoded into input.maps. The maps are computed twice, once inside the links
 * step for the keys and once here for the encoding.
 */
#include "conv/out/sections.h"

#include "conv/imgout.h"
#include "conv/link.h"
#include "conv/out/link_table.h"
#include "conv/out/page_records.h"

namespace conv::out {

Result<css::cells::PictureRecords> picture_records(std::span<const css::cells::StoredPicture> pictures,
                                                   std::uint32_t image_options, std::uint16_t first,
                                                   pix::PictureBudget& budget) {
    imgout::ImageOutput out;
    out.first_record = first;
    for (const css::cells::StoredPicture& p : pictures) {
        // Three stored planes mean colour; any other count builds planes without the colour flag.
        const bool colour = p.planes.size() == 3;
        auto made = pix::PixelPlanes::create(budget, p.width, p.height, colour ? pix::plane_flag::Colour : 0);
        if (!made) return made.error();
        pix::PixelPlanes& planes = *made;
        for (std::uint32_t k = 0; k < planes.plane_count(); ++k)
            std::copy(p.planes[k].begin(), p.planes[k].end(), planes.plane(k));
        planes.image_flags = p.flags;
        // The packed colour is split high byte first, so 0x102030 gives bytes 0x10, 0x20, 0x30.
        planes.transparent = {static_cast<std::uint8_t>(p.transparent >> 16),
                              static_cast<std::uint8_t>(p.transparent >> 8), static_cast<std::uint8_t>(p.transparent)};
        // Records accumulate in out across all pictures, numbered from first.
        if (auto w = imgout::write_image_records(out, image_options, p.offset, p.scale, planes); !w) return w.error();
    }
    css::cells::PictureRecords r;
    r.records.records = std::move(out.records);
    r.records.trace = std::move(out.trace);
    r.records.first = first;
    r.entries = std::move(out.entries);
    r.depths = out.depths_used;
    return r;
}

std::vector<css::builder::ImagePlacement> placements(const css::builder::Converter& c,
                                                     std::span<const css::builder::ImageTableEntry> images) {
    std::vector<css::builder::ImagePlacement> out;
    for (const css::builder::ImageUse& u : c.image_uses) {
        // Uses without a store offset, or with mark bits 0-1 set, are skipped.
        if (u.store_offset == css::builder::kNone || (u.marks & 0x3) != 0) continue;
        const auto at = std::lower_bound(
            images.begin(), images.end(), u.store_offset,
            [](const css::builder::ImageTableEntry& e, std::uint32_t key) { return e.key < key; });
        // images must be sorted by key. Only uses whose offset the table holds are placed.
        const bool stored = at != images.end() && at->key == u.store_offset;
        if (stored) out.push_back({u.store_offset, u.text_position, u.marks});
    }
    return out;
}

css::cells::OuterSteps outer_steps(pix::PictureBudget* pictures) {
    css::cells::OuterSteps s;
    s.pictures = [pictures](std::span<const css::cells::StoredPicture> stored, std::uint32_t options,
                            std::uint16_t first) -> Result<css::cells::PictureRecords> {
        if (pictures) return picture_records(stored, options, first, *pictures);
        // Without a budget from the caller, each call draws on a fresh local one.
        pix::PictureBudget own;
        return picture_records(stored, options, first, own);
    };
    s.section4 = [](const css::builder::Converter& c, std::span<const css::builder::ImageTableEntry> images) {
        return image_entries(c.breaks, placements(c, images), images);
    };
    s.links = [](const css::builder::Converter& c) -> Result<std::vector<zuvu::Triple>> {
        // Links into image maps name the map's table offset.
        const auto maps = map_entries(c.map_entries(), c.links);
        if (!maps) return maps.error();
        return link_table(c.links, maps->keys);
    };
    s.pages = [](const css::builder::Converter& c, std::uint32_t text_length) {
        return page_records(c.pages, text_length);
    };
    s.page_tables = [](std::span<const zuvu::PageEntry> pages) { return page_tables(pages); };
    s.table_warning = [](const css::builder::Converter& c, std::uint64_t instances, std::uint32_t position) {
        std::vector<link::PageSource> pages;
        pages.reserve(c.pages.size());
        for (const css::builder::PageRecord& p : c.pages) {
            std::string_view url;
            // A page name past the spellings list gives an empty URL, but the page is still
            // listed.
            if (p.name < c.name_spellings.size()) url = c.name_spellings[p.name];
            pages.push_back({p.text_start, url});
        }
        return link::warn_table_count(pages, instances, position);
    };
    return s;
}

Result<css::cells::Sections> build_sections(css::builder::Converter& converter, std::uint32_t table_options,
                                            std::uint32_t image_options, pix::PictureBudget* pictures) {
    auto sections = css::cells::build_sections(converter, table_options, image_options, outer_steps(pictures));
    // A failed build is returned as is, before any map work.
    if (!sections) return sections;
    const auto maps = map_entries(converter.map_entries(), converter.links);
    if (!maps) return maps.error();
    const auto with_areas = maps->with_areas();
    // input.maps is set only when some map has areas; otherwise it is left as build_sections made
    // it.
    if (!with_areas.empty()) {
        auto block = zuvu::encode_maps(with_areas);
        if (!block) return block.error();
        sections->input.maps = std::move(*block);
    }
    return sections;
}

}  // namespace conv::out
