// Bytes as a text or HTML file's contents, handed to the driver as the job's own
// source contents (no file is read): the conversion ends in a document or a
// failure; a document is packed, opened by the reader, and each of its pages
// builds with its links inside the text and each table's cells inside the
// table. Shared by the fuzz targets and their seed tests, so it reports
// instead of asserting.
#pragma once

#include "conv/out/steps.h"
#include "crawl/container.h"
#include "css/builder.h"
#include "css/externals.h"
#include "read/doc.h"
#include "read/link_index.h"
#include "read/page.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace plaincheck {

struct Outcome {
    bool converted = false;  // a document came out (else the conversion failed as a value)
    std::uint32_t pages = 0;
    std::uint32_t tables = 0;  // table instances laid out on the pages, nested ones too
    std::vector<std::uint8_t> image;  // the packed document
};

// Every cell and caption of each table, and each table nested in a cell, lies
// inside the range that holds it.
inline void check_tables(const std::vector<qr::read::page::Element>& elements, std::uint32_t lo, std::uint32_t hi,
                         const std::string& where, Outcome& out, const std::function<void(const std::string&)>& fail) {
    for (const auto& e : elements) {
        if (!e.is_container() || !e.container) continue;
        const auto& t = e.container->table;
        const std::string at = where + ": table at " + std::to_string(t.start);
        ++out.tables;
        if (t.start > t.end || t.start < lo || t.end > hi) fail(at + " outside its cell or page");
        if (t.has_caption && (t.caption_start > t.caption_end || t.caption_start < t.start || t.caption_end > t.end))
            fail(at + ": caption outside the table");
        if (e.container->cells.size() != t.cells.size()) fail(at + ": cell elements unlike its cells");
        for (std::size_t i = 0; i < t.cells.size(); ++i) {
            const auto& c = t.cells[i];
            if (c.start > c.end || c.start < t.start || c.end > t.end) {
                fail(at + ": cell " + std::to_string(i) + " outside the table");
                continue;
            }
            if (i < e.container->cells.size())
                check_tables(e.container->cells[i], c.start, c.end, at + " cell " + std::to_string(i), out, fail);
        }
    }
}

// The settings of the external_links target: external documents of each prefix
// form, and links left without target sent to their sites' documents.
inline conv::out::ConversionSettings external_settings() {
    namespace x = css::externals;
    conv::out::ConversionSettings s;
    s.link_flags |= css::builder::kUnresolvedToExternal;
    s.external_documents = {
        {"other.vzr", "Other", "third", 0},
        {"more.vzr", "More/", "", x::kKeepsPrefix},
        {"whole.vzr", "http://w.example/", "", x::kMatchesWholeUrl},
        {"", "Nameless", "", 0},  // never matches
    };
    return s;
}

// `path` names the source, and so its kind: "/fuzz/input.html" converts an HTML page;
// its folder is where linked sheets and pictures are looked for.
inline Outcome run(std::span<const std::uint8_t> bytes, const std::function<void(const std::string&)>& fail,
                   const std::string& path = "/fuzz/input.txt", const conv::out::ConversionSettings& settings = {}) {
    conv::out::ConversionJob job;
    job.settings = settings;
    job.sources.push_back(path);
    job.source_contents.push_back({path, conv::out::Bytes(bytes.begin(), bytes.end())});
    conv::out::ConverterRun steps;
    auto run = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
    if (!run) return {};
    Outcome out{true, 0, 0, {}};
    auto image = crawl::pack_database("input", run->records);
    if (!image) {
        fail("packing: " + image.error());
        return out;
    }
    out.image = *image;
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
        // The reader leaves out a table whose cells fall outside it, as an anomaly.
        for (const auto& anomaly : page->anomalies) fail("page " + std::to_string(i) + ": " + anomaly.fmt());
        check_tables(page->elements, page->text_start, page->text_end, "page " + std::to_string(i), out, fail);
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
