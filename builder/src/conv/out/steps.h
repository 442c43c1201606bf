// The driver's steps carried out on the conversion's Converter: text pages
// convert, the final flush resolves the links, the section building and the
// writer make the records. HTML pages are refused with one clear line until
// their converter exists.
#pragma once

#include "conv/out/context.h"
#include "conv/out/driver.h"

#include <memory>
#include <vector>

namespace conv::out {

inline constexpr std::string_view kNotBuiltLabel = "page converters";
inline constexpr std::string_view kBookmarksNotBuiltText = "bookmark files are not read yet";

class ConverterRun final : public ConverterSteps {
public:
    ConverterRun();
    ~ConverterRun() override;

    Result<void> open(const ConversionSettings& settings) override;
    Result<void> list_message(std::uint32_t message, std::string_view pattern) override;
    Result<void> add_external_document(const ExternalDocument& document) override;
    std::uint32_t add_source(std::string_view url) override;
    std::optional<PageEntry> page_from(std::uint32_t from) override;
    Result<std::uint32_t> convert_html_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                            HtmlPageContext& context) override;
    Result<std::uint32_t> convert_plain_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                             std::uint32_t charset) override;
    void set_document_charset(std::uint32_t charset) override;
    Result<void> load_images(std::uint32_t link_flags, std::uint32_t link_limit) override;
    Result<void> convert_bookmarks(std::string_view path, std::uint32_t charset) override;
    Result<void> finish(std::optional<std::string_view> unresolved_title) override;
    Result<BuiltSections> build_sections(std::uint32_t table_options, std::uint32_t image_options) override;
    Result<std::vector<Bytes>> write_link_names() override;
    Result<std::vector<Bytes>> assemble(std::uint32_t charset, const docdate::DocDate& date,
                                        std::vector<Bytes> link_names) override;
    Result<std::optional<Bytes>> write_bookmark_names() override;

    // The conversion's state; none before open() and after a failed closing step.
    ConversionContext* context() { return context_.get(); }

private:
    struct Built;  // what the section building made, kept for the assembly

    // After a failure of the final flush or the section building nothing of the
    // Converter is read again: a later step could only return a partial document.
    template <class T>
    Result<T> dropped(Result<T> r);

    std::unique_ptr<ConversionContext> context_;
    std::unique_ptr<Built> built_;
};

}  // namespace conv::out
