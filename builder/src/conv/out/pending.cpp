#include "conv/out/pending.h"

#include <algorithm>

namespace conv::out {

namespace {

Failure not_built() { return refuse(kNotBuiltLabel, kNotBuiltText); }

}  // namespace

Result<void> PendingConverter::open(const ConversionSettings&) { return {}; }

Result<void> PendingConverter::list_message(std::uint32_t message, std::string_view pattern) {
    switch (message) {
    case list_message::AppendExclude: exclude_.emplace_back(pattern); return {};
    case list_message::AppendException: exceptions_.emplace_back(pattern); return {};
    case list_message::ClearExclude: exclude_.clear(); return {};
    case list_message::ClearExceptions: exceptions_.clear(); return {};
    default: return Failure::status(0xFFFFFFFFu);
    }
}

Result<void> PendingConverter::add_external_document(const ExternalDocument& document) {
    externals_.push_back(document);
    return {};
}

std::uint32_t PendingConverter::add_source(std::string_view url) {
    const auto found = std::find(pages_.begin(), pages_.end(), url);
    if (found != pages_.end()) return static_cast<std::uint32_t>(found - pages_.begin());
    pages_.emplace_back(url);
    return static_cast<std::uint32_t>(pages_.size() - 1);
}

std::optional<PageEntry> PendingConverter::page_from(std::uint32_t from) {
    if (from >= pages_.size()) return std::nullopt;
    return PageEntry{pages_[from], from, 0, from};
}

Result<std::uint32_t> PendingConverter::convert_html_page(std::span<const std::uint8_t>, const PageEntry&,
                                                          HtmlPageContext&) {
    return not_built();
}

Result<std::uint32_t> PendingConverter::convert_plain_page(std::span<const std::uint8_t>, const PageEntry&,
                                                           std::uint32_t) {
    return not_built();
}

void PendingConverter::set_document_charset(std::uint32_t) {}

Result<void> PendingConverter::load_images(std::uint32_t, std::uint32_t) { return not_built(); }

Result<void> PendingConverter::convert_bookmarks(std::string_view, std::uint32_t) { return not_built(); }

Result<void> PendingConverter::finish(std::optional<std::string_view>) { return not_built(); }

Result<BuiltSections> PendingConverter::build_sections(std::uint32_t, std::uint32_t) { return not_built(); }

Result<std::vector<Bytes>> PendingConverter::write_link_names() { return not_built(); }

Result<std::vector<Bytes>> PendingConverter::assemble(std::uint32_t, const docdate::DocDate&, std::vector<Bytes>) {
    return not_built();
}

Result<std::optional<Bytes>> PendingConverter::write_bookmark_names() { return not_built(); }

}  // namespace conv::out
