// Any bytes as a text file's contents, handed to the driver as the job's own
// source contents (no file is read): the conversion ends in a document or a
// failure; a document is packed, opened by the reader, and each of its pages
// builds.
#include "conv/out/steps.h"
#include "crawl/container.h"
#include "read/doc.h"
#include "read/page.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "plain_text_fuzz: check failed at line %u\n", line);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    conv::out::ConversionJob job;
    const std::string path = "/fuzz/input.txt";
    job.sources.push_back(path);
    job.source_contents.push_back({path, conv::out::Bytes(data, data + size)});
    conv::out::ConverterRun steps;
    auto run = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
    if (!run) return 0;
    auto image = crawl::pack_database("input", run->records);
    check(image.ok());
    auto doc = qr::read::doc::classify_document(*image);
    check(doc.ok());
    const auto& starts = qr::read::page::page_starts(**doc);
    check(starts.ok());
    for (std::uint32_t i = 0; i < starts->size(); ++i) check(qr::read::page::build_page(*doc, i).ok());
    return 0;
}
