/*
 * Turns one file path into a Palm database image or a single error text. convert_path checks, in
 * order, that the file exists (with a case-insensitive fallback), makes the path absolute, names
 * it as a file URL, and refuses unconverted kinds and binary content. It then runs the conversion
 * under the Conversion stage timer and packs the records under the Packing timer. Each refusal
 * becomes a diagnostic of kind "error", and conversion_error maps converter failures to texts,
 * with both writer limits sharing the container's too-large text.
 */
#include "crawl/entry.h"

#include "conv/kind.h"
#include "conv/link.h"
#include "conv/out/diagnostic.h"
#include "conv/out/pages.h"
#include "conv/out/steps.h"
#include "conv/out/timing.h"
#include "conv/out/urls.h"
#include "crawl/container.h"
#include "crawl/date.h"
#include "crawl/lookup.h"
#include "sys/sys.h"
#include "sys/utf8.h"
#include "winpath/windows_form.h"
#include "winpath/winpath.h"
#include "zuvu/zuvu.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace crawl {

namespace {

namespace fs = std::filesystem;

using conv::out::Field;
using conv::out::format_diagnostic;

// 64 MiB; a larger source is refused as too large when read.
constexpr std::uint64_t kMaxSource = std::uint64_t{64} << 20;  // what the converter takes in

std::string cannot_convert(std::string_view file, std::string_view reason) {
    return format_diagnostic("error", "the file cannot be converted", {{"file", file}, {"reason", reason}});
}

// A refusal shows as its label and its text joined by ': '.
std::string refusal_reason(const conv::Failure& f) { return f.refusal().label + ": " + f.refusal().text; }

// The writer refuses a document that has outgrown the container before it
// compresses anything: the user gets the container's text for it.
bool is_writer_limit(const conv::Failure& f) {
    // Built once, these are the failures check_limits gives for one record over zuvu::kMaxRecords
    // and for a first argument of 2^32; any failure equal to either counts as a writer limit.
    static const conv::Failure records = zuvu::check_limits(0, zuvu::kMaxRecords + 1).error();
    static const conv::Failure text = zuvu::check_limits(std::uint64_t{1} << 32, 0).error();
    return f == records || f == text;
}

std::string conversion_error(const conv::out::ConversionFailure& failed) {
    const conv::Failure& f = failed.failure;
    // No record count is known here, so the text says "more than" kMaxRecords.
    if (is_writer_limit(f)) return too_large_text(std::nullopt);
    std::vector<Field> fields;
    if (failed.file) fields.push_back({"file", *failed.file});
    if (f.is_status()) {
        char code[9];
        // Status codes show as eight lower-case hex digits, so a code of 5 reads 0x00000005.
        std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(f.status_code()));
        return format_diagnostic(
            "error", std::string("the conversion of the file stopped with the DLL code 0x") + code, fields);
    }
    const std::string reason = refusal_reason(f);
    fields.push_back({"reason", reason});
    return format_diagnostic("error", "the file cannot be converted", fields);
}

bool has_dot_component(std::string_view path) {
    for (const std::string_view part : winpath::split(path).components)
        if (part == "." || part == "..") return true;
    return false;
}

// The folder is resolved as the system resolves it (symbolic links, "." and
// ".."); the file keeps its own name. An absolute path without "." or ".." is
// kept as it is: the page's own address must have none, as relative links
// resolved against it lose theirs.
std::string absolute_path(const std::string& path) {
    const fs::path p(path);
    std::error_code error;
    // Only a leading '/' counts as absolute. Canonicalising the folder needs the folder to exist,
    // and on failure the path is kept as given.
    if (path.starts_with('/')) {
        if (!has_dot_component(path)) return path;
        const fs::path folder = fs::canonical(p.parent_path(), error);
        return error ? path : (folder / p.filename()).string();
    }
    // A bare name resolves against '.'; if the folder cannot be canonicalised, the path is joined
    // to the current directory without canonicalising.
    const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), error);
    if (error) return (fs::current_path(error) / p).string();
    return (folder / p.filename()).string();
}

}  // namespace

std::string stem_of(std::string_view path) {
    // '/a/notes.txt' gives 'notes' and 'a.b.c' gives 'a.b', while '.profile', whose only dot is at
    // 0, stays whole.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string_view stem = name;
    if (name != "..") {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
    }
    return sys::utf8::sanitize(stem);
}

vazir::Result<std::vector<std::uint8_t>, std::string> read_source(const std::string& path) {
    auto read = sys::read_file(path, kMaxSource);
    if (read.ok()) return std::move(read.bytes);
    std::string why;
    // Open and I/O failures both report the system's text for their error number, and an oversize
    // file reports the text for EFBIG.
    switch (read.failure->kind) {
    case sys::ReadError::NotRegular: why = "not a regular file"; break;
    case sys::ReadError::TooLarge: why = sys::error_text(EFBIG); break;
    case sys::ReadError::Open:
    case sys::ReadError::Io: why = sys::error_text(read.failure->error_number); break;
    }
    return "cannot read it (" + why + ")";
}

ConvertResult convert_path(const std::string& path) {
    conv::out::ConverterRun steps;
    return convert_path(path, steps, {});
}

ConvertResult convert_path(const std::string& given, conv::out::ConverterSteps& steps, const sys::EnvReader& env) {
    const std::string shown = sys::utf8::sanitize(given);
    // The existence check uses the path as given, before absolute_path; messages show the
    // sanitized form, since the path need not be UTF-8.
    if (!file_exists(given)) return format_diagnostic("error", "file not found", {{"file", shown}});
    // Pages are named by file addresses, which have no relative form.
    const std::string path = absolute_path(given);

    // The file URL is built from the Windows form of the absolute path, and a path with no UTF-8
    // form gets no URL.
    const auto url = conv::out::path_to_file_url(winpath::to_windows_form(path));
    if (!url) return cannot_convert(shown, "a path the converter cannot name (not UTF-8)");
    if (const auto kind = conv::kind::kind_of(*url); kind.value == conv::kind::ContentKind::Unconverted)
        return cannot_convert(shown, "a type the converter does not convert (" +
                                         std::string(conv::kind::family_name(kind.family)) + ")");
    {
        // Read once to refuse what is plainly not text; the driver reads it again.
        const auto bytes = read_source(path);
        if (!bytes) return cannot_convert(shown, bytes.error());
        if (!conv::out::looks_like_text(*bytes))
            return cannot_convert(shown, "binary content (a NUL in its first 8 KiB, or a UTF-16 byte-order mark)");
    }
    const std::string name = stem_of(path);
    conv::out::ConversionJob job;
    job.sources.push_back(path);

    // The lambda scopes the Conversion timer so that it stops before the Packing timer starts. The
    // date is read inside it, and the one refused name is checked before any conversion work.
    auto converted = [&]() -> vazir::Result<conv::out::ConversionOutput, std::string> {
        const conv::out::StageTimer timer(conv::out::stage::Conversion);
        const docdate::DocDate date = document_date(env);
        if (name == "vAzir")
            return format_diagnostic(
                "error", "the file cannot be converted",
                {{"reason", "document name: the document name 'vAzir' (the legacy path adds a space, not read in the "
                            "DLL)"}});
        auto run = conv::out::run_conversion(job, date, steps);
        if (!run) return conversion_error(run.error());
        return std::move(*run);
    }();
    if (!converted) return converted.error();

    const conv::out::StageTimer timer(conv::out::stage::Packing);
    // An empty stem names the database 'Untitled'; the warnings reach the result only when packing
    // succeeds.
    auto image = pack_database(name.empty() ? "Untitled" : name, converted->records);
    if (!image) return image.error();
    return ConvertedDocument{std::move(*image), std::move(converted->warnings)};
}

}  // namespace crawl
