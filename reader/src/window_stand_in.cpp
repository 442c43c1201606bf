#include "window_stand_in.h"

#include "read/doc.h"
#include "sys/sys.h"

#include <cstdio>
#include <fmt/format.h>

namespace main_ {

namespace {

constexpr std::uint64_t kMaxDocument = std::uint64_t{4} << 30;

std::string read_failure_text(const sys::ReadFailure& failure) {
    switch (failure.kind) {
        case sys::ReadError::Open:
        case sys::ReadError::Io:
            return sys::error_text(failure.error_number);
        case sys::ReadError::NotRegular:
            return "not a regular file";
        case sys::ReadError::TooLarge:
            return "larger than 4 GiB";
    }
    return "unknown error";
}

}  // namespace

DocumentSummary describe_document(const std::filesystem::path& path) {
    const std::string shown = displayed(path.native());
    auto r = sys::read_file(path.native(), kMaxDocument);
    if (!r.ok()) return {false, fmt::format("cannot read {}: {}", shown, read_failure_text(*r.failure))};
    auto opened = qr::read::doc::classify_document(std::move(r.bytes));
    if (!opened) return {false, fmt::format("{}: {}", shown, opened.error().fmt())};
    const auto& d = **opened;
    return {true, fmt::format("{}: {} \"{}\", {} records, {} bytes of text", shown,
                              d.is_palmdoc() ? "PalmDoc text" : "vAzir document", d.name, d.record_count,
                              d.text_length)};
}

std::optional<LaunchError> run_window_stand_in(const StartOptions& options, const std::shared_ptr<ScreenshotOutcome>&,
                                               const std::shared_ptr<RunStatus>&, Renderer) {
    if (!options.document) {
        std::printf("no document given; the reading window is not built yet\n");
        return std::nullopt;
    }
    const DocumentSummary summary = describe_document(*options.document);
    if (summary.ok) {
        std::printf("%s; the reading window is not built yet\n", summary.text.c_str());
    } else {
        std::fprintf(stderr, "error: %s\n", summary.text.c_str());
    }
    return std::nullopt;
}

}  // namespace main_
