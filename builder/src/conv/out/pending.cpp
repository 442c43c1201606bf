/*
 * PendingConverter keeps a conversion context opened from settings and forwards work to its
 * converter. open must run first, because every other method dereferences context_. The other
 * methods add names and external documents, report the next page still to convert, set the
 * charset, finish the conversion, and write the link-name records from the externals registry when
 * one exists.
 */
#include "conv/out/pending.h"

#include "conv/link_names.h"
#include "conv/out/urls.h"

#include <algorithm>

namespace conv::out {

namespace {

Failure not_built() { return refuse(kNotBuiltLabel, kNotBuiltText); }

}  // namespace

Result<void> PendingConverter::open(const ConversionSettings& settings) {
    context_ = open_context(settings);
    css::builder::Converter& c = context_->converter;
    // Only the low four bits of link_flags come from settings; the converter's upper bits are
    // kept.
    c.link_flags = (c.link_flags & ~0xFu) | (settings.link_flags & 0xFu);
    // Bits are set before they are cleared, so a bit named in both options ends cleared.
    c.image_word = (c.image_word | settings.image_options_set) & ~settings.image_options_clear;
    c.max_image_width = settings.max_image_width;
    c.max_image_height = settings.max_image_height;
    c.charset = 0;
    c.flags_a |= css::builder::kFirstPageChoosesCharset;
    return {};
}

Result<void> PendingConverter::list_message(std::uint32_t message, std::string_view pattern) {
    const std::int32_t status = context_->converter.list_message(message, pattern);
    // Any nonzero status from the converter becomes a status failure carrying that value.
    if (status != 0) return Failure::status(static_cast<std::uint32_t>(status));
    return {};
}

Result<void> PendingConverter::add_external_document(const ExternalDocument& document) {
    auto& registry = context_->converter.externals;
    // The registry is created on the first document, so write_link_names can tell whether it was
    // ever used.
    if (!registry) registry.emplace();
    registry->add_document({document.name, document.prefix, document.third, document.options});
    return {};
}

std::uint32_t PendingConverter::add_source(std::string_view url) {
    css::builder::Converter& c = context_->converter;
    css::builder::NameEntry entry;
    // The name records the converter's current source number, which the image step sets before
    // each fetch.
    entry.source = c.source_number;
    // kNoName stands for a name that add_name gave no index.
    return c.add_name(url, entry).index.value_or(kNoName);
}

std::optional<PageEntry> PendingConverter::page_from(std::uint32_t from) {
    const css::builder::Converter& c = context_->converter;
    // The scan is bounded by both names_added and the list size.
    const std::size_t count = std::min<std::size_t>(c.names_added, c.names.size());
    for (std::size_t i = from; i < count; ++i) {
        const css::builder::NameEntry& e = c.names[i];
        // A name that already has a page or is marked excluded is not a page still to convert.
        if (e.page != css::builder::kNone || (e.flags & css::builder::bits(css::builder::NameFlag::Excluded))) continue;
        return PageEntry{c.name_spellings[i], static_cast<std::uint32_t>(i), e.depth, e.source};
    }
    return std::nullopt;
}

Result<std::uint32_t> PendingConverter::convert_html_page(std::span<const std::uint8_t> bytes, const PageEntry&,
                                                          HtmlPageContext&) {
    // Each page widens what the conversion may hold.
    context_->converter.budget().add_input(bytes.size());
    return not_built();
}

Result<std::uint32_t> PendingConverter::convert_plain_page(std::span<const std::uint8_t> bytes, const PageEntry&,
                                                           std::uint32_t) {
    context_->converter.budget().add_input(bytes.size());
    return not_built();
}

void PendingConverter::set_document_charset(std::uint32_t charset) { context_->converter.charset = charset; }

Result<void> PendingConverter::load_images(std::uint32_t, std::uint32_t) { return not_built(); }

Result<void> PendingConverter::convert_bookmarks(std::string_view, std::uint32_t) { return not_built(); }

Result<void> PendingConverter::finish(std::optional<std::string_view> unresolved_title) {
    return context_->converter.finish(unresolved_title);
}

Result<BuiltSections> PendingConverter::build_sections(std::uint32_t, std::uint32_t) { return not_built(); }

Result<std::vector<Bytes>> PendingConverter::write_link_names() {
    const auto& registry = context_->converter.externals;
    // With no registry, nullptr goes to the writer in place of a form.
    if (!registry) return link_names::write_link_names(nullptr);
    const auto form = link_names::from_registry(*registry);
    return link_names::write_link_names(&form);
}

Result<std::vector<Bytes>> PendingConverter::assemble(std::uint32_t, const docdate::DocDate&, std::vector<Bytes>) {
    return not_built();
}

Result<std::optional<Bytes>> PendingConverter::write_bookmark_names() { return not_built(); }

}  // namespace conv::out
