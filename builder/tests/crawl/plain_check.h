// Bytes as a text or HTML file's contents, handed to the driver as the job's own
// source contents (no file is read): the conversion ends in a document or a
// failure; a document is packed, opened by the reader, and each of its pages
// builds with its links inside the text. Shared by the fuzz targets and their
// seed tests, so it reports instead of asserting.
#pragma once

#include "conv/out/steps.h"
#include "crawl/container.h"
#include "read/doc.h"
#include "read/link_index.h"
#include "read/page.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace plaincheck {

struct Outcome {
    bool converted = false;  // a document came out (else the conversion failed as a value)
    std::uint32_t pages = 0;
};

// `path` names the source, and so its kind: "/fuzz/input.html" converts an HTML page.
inline Outcome run(std::span<const std::uint8_t> bytes, const std::function<void(const std::string&)>& fail,
                   const std::string& path = "/fuzz/input.txt") {
    conv::out::ConversionJob job;
    job.sources.push_back(path);
    job.source_contents.push_back({path, conv::out::Bytes(bytes.begin(), bytes.end())});
    conv::out::ConverterRun steps;
    auto run = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
    if (!run) return {};
    Outcome out{true, 0};
    auto image = crawl::pack_database("input", run->records);
    if (!image) {
        fail("packing: " + image.error());
        return out;
    }
    auto doc = qr::read::doc::classify_document(*image);
    if (!doc) {
        fail("opening: " + doc.error().fmt());
        return out;
    }
    const auto& starts = qr::read::page::page_starts(**doc);
    if (!starts) {
        fail("page starts: " + starts.error().fmt());
        return out;
    }
    for (std::uint32_t i = 0; i < starts->size(); ++i) {
        auto page = qr::read::page::build_page(*doc, i);
        if (!page) {
            fail("page " + std::to_string(i) + ": " + page.error().fmt());
            continue;
        }
        for (const auto& link : page->links)
            if (const auto* at = link.target.offset(); at && at->offset > (*doc)->text_length)
                fail("page " + std::to_string(i) + ": a link past the text");
    }
    const auto& index = qr::read::page::build_link_index(**doc);
    if (index.error) fail("link targets: " + index.error->fmt());
    out.pages = static_cast<std::uint32_t>(starts->size());
    return out;
}

}  // namespace plaincheck
