/*
 * Carries out the conversion driver's steps on one ConversionContext, which open() creates and
 * owns. The expected order is open(), then sources and pages (add_source, page_from, the page
 * converters), then load_images, finish(), build_sections() and assemble(); the name writers come
 * at the end. Most steps dereference the context without a check, so they need a successful open()
 * first. A failed finish() or build_sections() drops the context through dropped(). After that,
 * write_link_names and write_bookmark_names report STATUS_GENERIC. build_sections() leaves the
 * writer input in built_, and one assemble() consumes it.
 */
#include "conv/out/steps.h"

#include "conv/bookmarks.h"
#include "conv/html_page.h"
#include "conv/link_names.h"
#include "conv/plain.h"
#include "conv/out/images.h"
#include "conv/out/pages.h"
#include "conv/out/sections.h"
#include "conv/out/timing.h"
#include "conv/out/urls.h"
#include "winpath/windows_form.h"
#include "zuvu/zuvu.h"

#include <algorithm>

namespace conv::out {

// Keeps only the writer input from the built sections. The sections' warning and image depths go
// back to the caller, while the input waits for assemble().
struct ConverterRun::Built {
    zuvu::WriterInput input;
};

ConverterRun::ConverterRun() = default;
ConverterRun::~ConverterRun() = default;

// Passes the result through unchanged. On a failure it resets context_ first, so context() returns
// null from then on.
template <class T>
Result<T> ConverterRun::dropped(Result<T> r) {
    if (!r) context_.reset();
    return r;
}

// Replaces any earlier context and discards any sections built for it, then copies the settings
// into the new Converter.
Result<void> ConverterRun::open(const ConversionSettings& settings) {
    context_ = open_context(settings);
    built_.reset();
    css::builder::Converter& c = context_->converter;
    // Only the low four link bits come from the settings; the Converter's other link bits stay as
    // open_context left them.
    c.link_flags = (c.link_flags & ~0xFu) | (settings.link_flags & 0xFu);
    // Set bits are added before clear bits are removed, so a bit named in both ends up cleared:
    // word 0101 with set 0010 and clear 0100 gives 0011.
    c.image_word = (c.image_word | settings.image_options_set) & ~settings.image_options_clear;
    c.max_image_width = settings.max_image_width;
    c.max_image_height = settings.max_image_height;
    // Every open starts with charset 0 and the first-page flag raised in flags_a. The page
    // converters report whatever charset the Converter holds after they run.
    c.charset = 0;
    c.flags_a |= css::builder::kFirstPageChoosesCharset;
    return {};
}

Result<void> ConverterRun::list_message(std::uint32_t message, std::string_view pattern) {
    const std::int32_t status = context_->converter.list_message(message, pattern);
    // A nonzero Converter status becomes a Failure with the same bits; a negative value keeps its
    // two's-complement pattern.
    if (status != 0) return Failure::status(static_cast<std::uint32_t>(status));
    return {};
}

Result<void> ConverterRun::add_external_document(const ExternalDocument& document) {
    auto& registry = context_->converter.externals;
    // The registry is created only by the first document. A run without external documents leaves
    // it empty, and write_link_names() then passes nullptr.
    if (!registry) registry.emplace();
    registry->add_document({document.name, document.prefix, document.third, document.options});
    return {};
}

std::uint32_t ConverterRun::add_source(std::string_view url) {
    css::builder::Converter& c = context_->converter;
    css::builder::NameEntry entry;
    // The new name is tagged with the Converter's current source number. When add_name gives no
    // index, the caller gets kNoName.
    entry.source = c.source_number;
    return c.add_name(url, entry).index.value_or(kNoName);
}

// Returns the first name at or after `from` that has no page and is not excluded. For example,
// with entry 3 holding a page and entry 4 excluded, from = 3 gives entry 5.
std::optional<PageEntry> ConverterRun::page_from(std::uint32_t from) {
    const css::builder::Converter& c = context_->converter;
    // Only names that are both counted by names_added and present in names are scanned.
    const std::size_t count = std::min<std::size_t>(c.names_added, c.names.size());
    for (std::size_t i = from; i < count; ++i) {
        const css::builder::NameEntry& e = c.names[i];
        if (e.page != css::builder::kNone || (e.flags & css::builder::bits(css::builder::NameFlag::Excluded))) continue;
        return PageEntry{c.name_spellings[i], static_cast<std::uint32_t>(i), e.depth, e.source};
    }
    return std::nullopt;
}

Result<std::uint32_t> ConverterRun::convert_html_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                                      HtmlPageContext& context) {
    // Each page widens what the conversion may hold.
    context_->converter.budget().add_input(bytes.size());
    css::builder::Converter& converter = context_->converter;
    // Links into a registered external document become its links, not this document's pages.
    const link::ExternalPrefixes externals = [&converter](std::string_view url) -> std::optional<link::ExternalMatch> {
        if (!converter.externals) return std::nullopt;
        const auto match = converter.externals->match_prefix(url);
        if (!match) return std::nullopt;
        return link::ExternalMatch{match->position, match->document};
    };
    // The input points at the local `externals`, which lives until this method returns, so both
    // the prepare call and the walk see it.
    const conv::HtmlPageInput input{bytes, page.url, page.source, &externals};
    // The HtmlPage timer closes with this lambda, so the walk below is counted only under
    // HtmlWalk.
    auto prepared = [&] {
        const StageTimer timer(stage::HtmlPage);
        return conv::prepare_html_page(converter, context_->styles, context_->html, context, input);
    }();
    // A failed preparation returns before the walk; the page's size already added to the budget
    // stays.
    if (!prepared) return prepared.error();
    const StageTimer timer(stage::HtmlWalk);
    auto done = conv::walk_prepared_page(context_->text, converter, context_->styles, context_->html, *prepared, input);
    if (!done) return done.error();
    // The result is the Converter's charset after the walk, which the walk may have changed.
    return context_->converter.charset;
}

Result<std::uint32_t> ConverterRun::convert_plain_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                                       std::uint32_t charset) {
    // Like an HTML page, a text page adds its size to the budget before it is read.
    context_->converter.budget().add_input(bytes.size());
    return plain::convert_plain_page(*context_, bytes, page, charset);
}

void ConverterRun::set_document_charset(std::uint32_t charset) { context_->converter.charset = charset; }

Result<void> ConverterRun::load_images(std::uint32_t link_flags, std::uint32_t link_limit) {
    return conv::out::load_images(context_->converter, context_->pictures, link_flags, link_limit);
}

Result<void> ConverterRun::convert_bookmarks(std::string_view path, std::uint32_t charset) {
    // The path is put in Windows form first because path_to_file_url builds from that form. A path
    // that is not UTF-8 or is too long fails here.
    auto url = path_to_file_url(winpath::to_windows_form(path));
    if (!url) return url.error();
    // Read through the pages' one road: a FIFO, a folder or a missing file give no content, at once.
    auto bytes = fetch_page(*url);
    if (!bytes) return bytes.error();
    // No content counts as success, with nothing recorded.
    if (!*bytes) return {};
    return bookmarks::record_bookmarks(context_->converter, *url, **bytes, charset);
}

Result<void> ConverterRun::finish(std::optional<std::string_view> unresolved_title) {
    return dropped<void>(context_->converter.finish(unresolved_title));
}

Result<BuiltSections> ConverterRun::build_sections(std::uint32_t table_options, std::uint32_t image_options) {
    auto sections = conv::out::build_sections(context_->converter, table_options, image_options, &context_->pictures);
    if (!sections) return dropped<BuiltSections>(sections.error());
    // Success replaces any earlier built_. Only the writer input is kept; the warning and image
    // depths go to the caller.
    built_ = std::make_unique<Built>(Built{std::move(sections->input)});
    return BuiltSections{std::move(sections->warning), sections->image_depths};
}

Result<std::vector<Bytes>> ConverterRun::write_link_names() {
    // Only this step and write_bookmark_names check the context, so after a dropped context they
    // report STATUS_GENERIC.
    if (!context_) return Failure::status(css::builder::STATUS_GENERIC);
    const auto& registry = context_->converter.externals;
    if (!registry) return link_names::write_link_names(nullptr);
    const auto form = link_names::from_registry(*registry);
    return link_names::write_link_names(&form);
}

Result<std::vector<Bytes>> ConverterRun::assemble(std::uint32_t charset, const docdate::DocDate& date,
                                                  std::vector<Bytes> link_names) {
    // Needs a successful build_sections() since the last assembly.
    if (!built_) return Failure::status(css::builder::STATUS_GENERIC);
    zuvu::AssemblyOptions options;
    options.charset = charset;
    // Selector 2 goes with plain::kUtf8 and 0 with every other charset.
    options.selector = charset == plain::kUtf8 ? 2 : 0;
    auto assembled = zuvu::assemble(built_->input, options, docdate::pack(date), std::move(link_names), {});
    // built_ is released before the result is checked, so each build serves exactly one assemble()
    // whether or not it succeeds. A second call gets STATUS_GENERIC.
    built_.reset();
    if (!assembled) return assembled.error();
    return std::move(assembled->records);
}

Result<std::optional<Bytes>> ConverterRun::write_bookmark_names() {
    if (!context_) return Failure::status(css::builder::STATUS_GENERIC);
    return css::builder::write_bookmark_names(context_->converter);
}

}  // namespace conv::out
