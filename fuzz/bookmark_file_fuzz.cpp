// Any bytes as a bookmark file beside a small page: the conversion ends in a
// refusal, a status, or a document whose stored bookmark names are at most 31
// bytes each, every one readable with its target inside the text.
#include "conv/out/steps.h"
#include "crawl/container.h"
#include "read/bookmarks.h"
#include "read/bytes.h"
#include "read/doc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bookmark_file_fuzz: %s\n", what.c_str());
    std::abort();
}

// One folder per process: the file is rewritten for each input.
const std::string& marks_path() {
    static const std::string path = [] {
        char folder[] = "/tmp/qr-marks-fuzz-XXXXXX";
        if (!::mkdtemp(folder)) fail("no temporary folder");
        return std::string(folder) + "/marks.html";
    }();
    return path;
}

constexpr char kPage[] = "<h1>Head</h1><p>words</p><h2 id=s>Second</h2><p>more</p><a name=n>n</a>";

// The stored names, split as the reader splits them.
void check_record(const qr::read::doc::Document& doc, std::size_t count) {
    const auto rec = doc.record(doc.bookmark_record);
    if (!rec) fail("bookmarks read without their record");
    const auto b = *rec;
    const std::size_t m = qr::read::u16_at(b, 6).value_or(0);
    if (b.size() < 8 + m) fail("bookmark record shorter than its names");
    std::size_t names = 0, run = 0;
    for (std::size_t i = 8; i < 8 + m; ++i) {
        if (b[i] != 0) {
            if (++run > 31) fail("a bookmark name over 31 bytes");
            continue;
        }
        ++names;
        run = 0;
    }
    if (run != 0) ++names;
    if (names != count) fail("bookmark names unlike their count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = marks_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) fail("cannot write the bookmark file");
    }
    conv::out::ConversionJob job;
    const std::string page = "/fuzz/page.html";
    job.sources.push_back(page);
    job.source_contents.push_back({page, conv::out::Bytes(kPage, kPage + std::strlen(kPage))});
    job.settings.bookmark_file = 1;
    job.settings.bookmark_path = path;
    job.settings.link_flags = 4;  // targets outside the conversion get the page of unresolved links
    conv::out::ConverterRun steps;
    auto run = conv::out::run_conversion(job, docdate::DocDate{2000, 1, 1, 0, 0, 0}, steps);
    if (!run) return 0;  // a refusal or a status
    auto image = crawl::pack_database("marks", run->records);
    if (!image) fail("packing: " + image.error());
    auto doc = qr::read::doc::classify_document(*image);
    if (!doc) fail("opening: " + doc.error().fmt());
    auto marks = qr::read::names::read_bookmarks(**doc);
    if (!marks) fail("bookmarks: " + marks.error().fmt());
    check_record(**doc, marks->size());
    for (const auto& mark : *marks)
        if (mark.has_position() && mark.offset > (*doc)->text_length) fail("a bookmark past the text");
    return 0;
}
