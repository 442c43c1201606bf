#include "conv/out/sections.h"

#include "conv/link.h"
#include "conv/out/link_table.h"
#include "conv/out/page_records.h"

namespace conv::out {

css::cells::OuterSteps outer_steps() {
    css::cells::OuterSteps s;
    // The image step places no picture yet: section 4 holds the marks alone.
    s.section4 = [](const css::builder::Converter& c, std::span<const css::builder::ImageTableEntry> images) {
        return image_entries(c.breaks, {}, images);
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
            if (p.name < c.name_spellings.size()) url = c.name_spellings[p.name];
            pages.push_back({p.text_start, url});
        }
        return link::warn_table_count(pages, instances, position);
    };
    return s;
}

Result<css::cells::Sections> build_sections(css::builder::Converter& converter, std::uint32_t table_options,
                                            std::uint32_t image_options) {
    auto sections = css::cells::build_sections(converter, table_options, image_options, outer_steps());
    if (!sections) return sections;
    const auto maps = map_entries(converter.map_entries(), converter.links);
    if (!maps) return maps.error();
    const auto with_areas = maps->with_areas();
    if (!with_areas.empty()) {
        auto block = zuvu::encode_maps(with_areas);
        if (!block) return block.error();
        sections->input.maps = std::move(*block);
    }
    return sections;
}

}  // namespace conv::out
