/*
 * Runs one conversion job against ConverterSteps in a fixed order: job checks, then set-up of the
 * link-pattern lists, external documents and sources, then the page loop, then closing steps that
 * load images, build sections, write name records and assemble the document. The page loop walks
 * page indexes upward, converts each page by its detected kind and folds each page's character set
 * into one document character set. After assembly, bookmark names may replace the closing record,
 * and record 0 is patched. run_conversion turns a budget overflow into a failure that names the
 * page in progress.
 */
#include "conv/out/driver.h"

#include "conv/kind.h"
#include "conv/out/diagnostic.h"
#include "conv/out/pages.h"
#include "conv/out/timing.h"
#include "conv/out/urls.h"
#include "conv/plain.h"
#include "css/builder.h"
#include "sys/utf8.h"
#include "winpath/windows_form.h"
#include "winpath/winpath.h"

#include <algorithm>

namespace conv::out {

namespace {

constexpr std::uint32_t STATUS_GENERIC = 0xFFFFFFFFu;
constexpr std::uint32_t STATUS_OUTSIDE_BUFFER = 0x8007000Bu;

constexpr std::string_view kJobLabel = "conversion job";
constexpr std::string_view kUnresolvedTitle = "Unresolved links:\n";
constexpr std::uint8_t kClosingRecord[8] = {0x00, 0x08, 0, 0, 0, 0, 0, 0};

// The refusal of a job the converter cannot take, before anything is set up.
std::optional<Failure> check_job(const ConversionJob& job) {
    // These checks run before open, so a refused job makes no call on steps. For export, bit 0 of
    // export_flags refuses the job, and so does bit 0 of export_all when that bit of export_flags
    // is clear.
    const ConversionSettings& s = job.settings;
    if (s.bookmark_file && s.source_charset != 0)
        return refuse(kJobLabel,
                      "a <Bookmarks> file with a Source/CharSet: the parse with session +0x1b0 set is not ported");
    if (s.bookmark_file && !s.bookmark_path)
        return refuse(kJobLabel, "a <Bookmarks> document with UseFile and no Path: whether string 8 is NULL then "
                                 "(the named-anchor branch) is not read");
    if (s.named_anchor_bookmarks)
        return refuse(kJobLabel, "bookmarks made from named anchors: the converter does not make them");
    if (job.command_line_externals)
        return refuse(kJobLabel, "an external document of the command line: dEzadA.exe sends only the "
                                 "Specifications of the list (0x5020038), what it would send for this one is not "
                                 "established");
    // The name table and the export names are not made: any export is refused.
    if ((s.export_flags & 1) != 0 || (job.export_all & 1) != (s.export_flags & 1))
        return refuse(kJobLabel, "an export of names: the converter writes no name table or export names");
    if (job.sources.empty()) return refuse(kJobLabel, "a document without source");
    return std::nullopt;
}

bool has_high_byte(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Writes big-endian: v = 0x006A at 58 writes 0x00 then 0x6A. The caller must keep at + 1 in range.
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

Result<std::optional<PageEntry>> next_page(ConverterSteps& steps, std::uint32_t from) {
    auto page = steps.page_from(from);
    // A URL over the limit fails the whole conversion rather than skipping the page.
    if (page && page->url.size() >= kMaxFileUrl) return Failure::status(STATUS_GENERIC);
    return page;
}

// With the default max_link_depth of 0, only sources (depth 0) are converted, and every linked
// page is passed over.
bool skip_page(const PageEntry& page, const ConversionJob& job) { return page.depth > job.max_link_depth; }

std::pair<std::uint16_t, std::uint16_t> charset_code_page(std::uint32_t charset) {
    // Several charset numbers collapse to one code. An unlisted charset passes through with flag
    // 0, truncated to 16 bits. Example: 106 gives flag 8 and number 0x006A.
    switch (charset) {
    case 3: case 4: case 2252: return {0, 0x08CC};
    case 10: case 2253: return {0, 0x08CD};
    case 11: case 2255: return {0, 0x08CF};
    case 12: case 2254: return {0, 0x08CE};
    case 57: case 113: case 2025: return {0, 0x07E9};
    case 106: return {8, 0x006A};
    case 1015: return {16, 0x03F5};
    case 2026: case 2101: return {0, 0x07EA};
    default: return {0, static_cast<std::uint16_t>(charset)};
    }
}

namespace {

// `file` names the page being converted, for the failure.
ConversionResult convert(const ConversionJob& job, const docdate::DocDate& date, ConverterSteps& steps,
                         std::optional<std::string>& file) {
    // Every failure carries file as it stands at that moment, so failures in the page loop name
    // their page and failures in the closing steps name none.
    const auto failed = [&file](Failure f) { return ConversionFailure{std::move(f), file}; };
    const ConversionSettings& settings = job.settings;

    // Set-up.
    if (auto refused = check_job(job)) return failed(std::move(*refused));
    if (auto r = steps.open(settings); !r) return failed(r.error());
    if (auto r = steps.list_message(list_message::ClearExclude, {}); !r) return failed(r.error());
    for (const std::string& pattern : job.exclude_patterns) {
        // Each pattern is checked just before it is appended, so the patterns ahead of a refused
        // one have already been sent.
        if (has_high_byte(pattern))
            return failed(refuse("link patterns", "an Exclude pattern with a byte over 0x7f: the bytes dEzadA.exe "
                                                  "sends by 0x502002f are not established"));
        if (auto r = steps.list_message(list_message::AppendExclude, pattern); !r) return failed(r.error());
    }
    if (auto r = steps.list_message(list_message::ClearExceptions, {}); !r) return failed(r.error());
    for (const ExternalDocument& d : settings.external_documents)
        if (auto r = steps.add_external_document(d); !r) return failed(r.error());

    // Pages whose bytes the job brings: (page index, bytes).
    std::vector<std::pair<std::uint32_t, const Bytes*>> given;
    for (const std::string& source : job.sources) {
        // Each source path is put into Windows form and then into a file URL. Its content, if the
        // job supplies any, is the first SourceContent whose path matches component-wise,
        // remembered by page index.
        auto url = path_to_file_url(winpath::to_windows_form(source));
        if (!url) return failed(url.error());
        const std::uint32_t index = steps.add_source(*url);
        const auto content = std::find_if(job.source_contents.begin(), job.source_contents.end(),
                                          [&](const SourceContent& c) { return winpath::equal_components(c.path, source); });
        if (content != job.source_contents.end()) given.emplace_back(index, &content->bytes);
    }

    // The page loop.
    std::uint32_t document_charset = 0;
    std::vector<std::string> warnings;
    for (std::uint32_t index = 0;;) {
        auto next = next_page(steps, index);
        if (!next) return failed(next.error());
        if (!*next) break;
        const PageEntry page = std::move(**next);
        // The loop resumes after this page's own index rather than from + 1, because page_from may
        // return a page past from.
        index = page.index + 1;
        const auto path = page_path(page.url);
        // file is set before the depth check, so it names the latest page reached, whether or not
        // that page is skipped.
        file = sys::utf8::sanitize(path ? std::string_view(*path) : std::string_view(page.url));
        if (skip_page(page, job)) continue;

        std::optional<Bytes> fetched;
        std::span<const std::uint8_t> bytes;
        const auto pair = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == page.index; });
        // Bytes supplied by the job are used as they are, and no fetch happens for those pages.
        if (pair != given.end()) {
            bytes = *pair->second;
        } else {
            auto read = [&] {
                const StageTimer timer(stage::ReadPage);
                return fetch_page(page.url);
            }();
            if (!read) return failed(read.error());
            // A fetch that succeeds but yields no bytes skips the page without a warning.
            if (!*read) continue;
            fetched = std::move(**read);
            bytes = *fetched;
        }

        kind::ContentKind kind = page_kind(page.url, bytes, page.index);
        // An unknown kind becomes text only when text_fallback is on and the bytes look like text;
        // otherwise the page gets a warning and is skipped.
        if (kind.value == kind::ContentKind::Other && job.text_fallback && looks_like_text(bytes))
            kind = {kind::ContentKind::Text};
        Result<std::uint32_t> converted = std::uint32_t{0};
        switch (kind.value) {
        case kind::ContentKind::Html: {
            if (settings.source_charset != 0)
                return failed(refuse("HTML page", "an HTML page with a Source/CharSet: the page is read in its own "
                                                  "character set only"));
            HtmlPageContext context;
            converted = steps.convert_html_page(bytes, page, context);
            if (context.deferred_refusal) return failed(std::move(*context.deferred_refusal));
            break;
        }
        case kind::ContentKind::Text: {
            std::uint32_t charset = settings.source_charset;
            // Without a declared charset, the fallback picks UTF-8 only when the bytes pass
            // looks_utf8.
            if (charset == 0 && job.text_fallback && plain::looks_utf8(bytes)) charset = plain::kUtf8;
            converted = steps.convert_plain_page(bytes, page, charset);
            break;
        }
        case kind::ContentKind::Unconverted:
            return failed(refuse("page kinds", "a page whose content type a converter not ported accepts (conv::kind)"));
        case kind::ContentKind::Other:
            warnings.push_back(format_diagnostic("warning", "Unsupported content type: the source is not converted",
                                                 {{"url", page.url}}));
            continue;
        }
        if (!converted) return failed(converted.error());
        // set_document_charset runs only when normalize_charset reports a change, not once for
        // each page.
        if (const auto change = plain::normalize_charset(document_charset, *converted); change.changed) {
            document_charset = change.charset;
            steps.set_document_charset(document_charset);
        }
    }

    // Closing steps.
    file.reset();
    // file was cleared just above, so failures from here on name no page.
    if (auto r = steps.load_images(settings.link_flags, settings.link_limit); !r) return failed(r.error());
    if (settings.bookmark_file && settings.bookmark_path)
        if (auto r = steps.convert_bookmarks(*settings.bookmark_path, document_charset); !r) return failed(r.error());
    // Bit 2 of link_flags asks for a page that lists unresolved links; the default value 5 has
    // this bit set.
    const bool unresolved_page = (settings.link_flags & 4) != 0;
    if (auto r = steps.finish(unresolved_page ? std::optional(kUnresolvedTitle) : std::nullopt); !r)
        return failed(r.error());
    auto sections = steps.build_sections(settings.table_options[0], settings.image_word());
    if (!sections) return failed(sections.error());
    if (sections->warning) warnings.push_back(std::move(*sections->warning));

    auto link_names = [&] {
        const StageTimer timer(stage::NameRecords);
        return steps.write_link_names();
    }();
    if (!link_names) return failed(link_names.error());
    auto records = steps.assemble(document_charset, date, std::move(*link_names));
    if (!records) return failed(records.error());

    auto bookmarks = steps.write_bookmark_names();
    if (!bookmarks) return failed(bookmarks.error());
    if (*bookmarks) {
        // Bookmark names take the closing record's place, and that record must be exactly 00 08
        // followed by six zero bytes; anything else is refused.
        if (records->empty() || !std::ranges::equal(records->back(), kClosingRecord))
            return failed(refuse("bookmark names", "the last record is not the closing 00 08 record of +0x336"));
        records->back() = std::move(**bookmarks);
    }

    // Record 0 carries the character set and the picture depths.
    if (records->empty() || records->front().size() < 60) return failed(Failure::status(STATUS_OUTSIDE_BUFFER));
    Bytes& head = records->front();
    const auto [flag, number] = charset_code_page(document_charset);
    // Bytes 36–37 take the flag and bytes 58–59 the number, both big-endian; byte 52 is zeroed and
    // byte 53 takes the depth bits.
    put_be16(head, 36, flag);
    head[52] = 0;
    head[53] = sections->image_depths;
    put_be16(head, 58, number);
    return ConversionOutput{std::move(*records), std::move(warnings)};
}

}  // namespace

ConversionResult run_conversion(const ConversionJob& job, const docdate::DocDate& date, ConverterSteps& steps) {
    std::optional<std::string> file;
    // file is passed by reference, so a caught OutOfBudget still reports the page that was being
    // converted when it was thrown.
    try {
        return convert(job, date, steps, file);
    } catch (const css::builder::OutOfBudget&) {
        // What the pages made outgrew the conversion's budget.
        return ConversionFailure{Failure::status(css::builder::STATUS_OUT_OF_MEMORY), file};
    }
}

}  // namespace conv::out
