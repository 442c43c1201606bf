// The conversion driver: one job in, the records of one document and its
// warnings out, or the first failure with the page it arose on.
//
// The driver owns the order of a conversion: the checks of the job, the
// set-up, the page loop and the closing steps. What the converter's state
// does at each step sits behind ConverterSteps, so the order can be tested on
// its own.
#pragma once

#include "conv/failure.h"
#include "conv/page_context.h"
#include "docdate/docdate.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace conv::out {

using Bytes = std::vector<std::uint8_t>;

// A document outside the conversion that links may point into.
struct ExternalDocument {
    std::string name;
    std::string prefix;
    std::string third;
    std::uint32_t options = 0;
};

// The settings of a conversion. The defaults are what every conversion of the
// reader uses.
struct ConversionSettings {
    std::uint32_t image_options_set = 0x866;
    std::uint32_t image_options_clear = 0x791;
    std::uint32_t max_image_width = 144;   // pixels
    std::uint32_t max_image_height = 144;  // pixels
    std::array<std::uint32_t, 4> table_options{};
    std::uint32_t tab_width = 8;
    std::uint32_t second_text_value = 10;
    std::uint32_t source_charset = 0;  // IANA MIBenum of every source; 0 declares none
    std::uint32_t export_flags = 8;
    std::uint32_t link_flags = 5;
    std::uint32_t link_limit = 1;
    std::uint8_t preformatted = 0x18;
    std::vector<ExternalDocument> external_documents;
    std::uint8_t bookmark_file = 0;
    std::optional<std::string> bookmark_path;
    std::uint8_t named_anchor_bookmarks = 0;

    // The image option word the converter and the section builder take.
    std::uint32_t image_word() const { return image_options_set & ~image_options_clear; }
};

// Bytes to convert in place of a source file's.
struct SourceContent {
    std::string path;
    Bytes bytes;
};

// The request of one conversion. Paths are native.
struct ConversionJob {
    std::vector<std::string> sources;
    ConversionSettings settings;
    std::uint32_t max_link_depth = 0;
    bool text_fallback = true;
    std::vector<std::string> exclude_patterns;
    std::vector<SourceContent> source_contents;
    std::uint8_t command_line_externals = 0;
    std::uint8_t export_all = 0;
};

// One entry of the page table, as the page loop sees it.
struct PageEntry {
    std::string url;
    std::uint32_t index = 0;
    std::uint32_t depth = 0;   // 0 for a source, one more than the linking page otherwise
    std::uint32_t source = 0;  // the source it was reached from
};

using conv::HtmlPageContext;

// What the section builder hands back beside the sections it keeps.
struct BuiltSections {
    std::optional<std::string> warning;  // a diagnostic text of kind "warning"
    std::uint8_t image_depths = 0;       // one bit per bit depth used by the pictures (1, 2, 4, 8, 16)
};

// Converter::list_message numbers.
namespace list_message {
inline constexpr std::uint32_t AppendExclude = 0x502002F;
inline constexpr std::uint32_t AppendException = 0x5020030;
inline constexpr std::uint32_t ClearExclude = 0x502003A;
inline constexpr std::uint32_t ClearExceptions = 0x502003B;
}  // namespace list_message

// The converter's state as the driver drives it, one object per conversion.
// Every call may fail; the driver stops at the first failure and drops the object.
class ConverterSteps {
public:
    virtual ~ConverterSteps() = default;

    // Set-up: the converter made from the settings, the settings' low four link
    // flags in its own, its image word and largest image size taken, the
    // document character set none yet.
    virtual Result<void> open(const ConversionSettings& settings) = 0;
    // The link-pattern lists (list_message numbers); other numbers fail with 0xFFFFFFFF.
    virtual Result<void> list_message(std::uint32_t message, std::string_view pattern) = 0;
    virtual Result<void> add_external_document(const ExternalDocument& document) = 0;
    // Registers a source's URL at link depth 0; the index it stands under. Never fails.
    virtual std::uint32_t add_source(std::string_view url) = 0;
    // The first page at `from` or after it still to convert and not excluded.
    virtual std::optional<PageEntry> page_from(std::uint32_t from) = 0;

    // The page converters; each gives the page's character set (0 for none).
    virtual Result<std::uint32_t> convert_html_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                                    HtmlPageContext& context) = 0;
    virtual Result<std::uint32_t> convert_plain_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                                     std::uint32_t charset) = 0;
    virtual void set_document_charset(std::uint32_t charset) = 0;

    // Closing steps.
    virtual Result<void> load_images(std::uint32_t link_flags, std::uint32_t link_limit) = 0;
    virtual Result<void> convert_bookmarks(std::string_view path, std::uint32_t charset) = 0;
    // `unresolved_title` names the page of links without target, when there is to be one.
    virtual Result<void> finish(std::optional<std::string_view> unresolved_title) = 0;
    virtual Result<BuiltSections> build_sections(std::uint32_t table_options, std::uint32_t image_options) = 0;
    virtual Result<std::vector<Bytes>> write_link_names() = 0;
    // The document's records: record 0 first, the closing record 00 08 last.
    virtual Result<std::vector<Bytes>> assemble(std::uint32_t charset, const docdate::DocDate& date,
                                                std::vector<Bytes> link_names) = 0;
    virtual Result<std::optional<Bytes>> write_bookmark_names() = 0;
};

// The first page from `from` on: nothing when none is left; 0xFFFFFFFF for a
// URL of kMaxFileUrl bytes or more.
Result<std::optional<PageEntry>> next_page(ConverterSteps& steps, std::uint32_t from);

// Whether the page loop passes a page over: one deeper than the job follows links.
bool skip_page(const PageEntry& page, const ConversionJob& job);

// Record 0's encoding flag and character-set number for a document character set.
std::pair<std::uint16_t, std::uint16_t> charset_code_page(std::uint32_t charset);

struct ConversionOutput {
    std::vector<Bytes> records;
    std::vector<std::string> warnings;  // diagnostic texts, in the order they arose
};

struct ConversionFailure {
    Failure failure;
    std::optional<std::string> file;  // the page being converted, as UTF-8
};

using ConversionResult = vazir::Result<ConversionOutput, ConversionFailure>;

ConversionResult run_conversion(const ConversionJob& job, const docdate::DocDate& date, ConverterSteps& steps);

}  // namespace conv::out
