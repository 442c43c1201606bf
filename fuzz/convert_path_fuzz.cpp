// The converter's door (crawl::convert_path) on a file it finds on disk: the name
// as written or in another case, absolute or relative, of any kind by its
// extension, with SOURCE_DATE_EPOCH from the input. Input: an options byte, the
// epoch text up to a line feed, then the file's contents. Every call ends in a
// document the reader opens or in an error text.
//
// Options: bits 0-1 the extension (.txt, .html, .HTM, .png); bit 2 the path in
// upper case where the file is in lower case; bit 3 a path relative to the working
// folder; bit 4 no SOURCE_DATE_EPOCH at all.
#include "crawl/date.h"
#include "crawl/entry.h"
#include "conv/out/steps.h"
#include "read/doc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

void check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "convert_path_fuzz: check failed at line %u\n", line);
    std::abort();
}

constexpr const char* kExtensions[] = {".txt", ".html", ".HTM", ".png"};

// A folder of its own for the run, removed at exit. Its files are all there from
// the start: the converter's folder listings are never refreshed.
struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "convert-path-fuzz-XXXXXX").string();
        check(::mkdtemp(tmpl.data()) != nullptr);
        path = tmpl;
        fs::create_directory(path / "sub");
        for (const char* e : kExtensions) std::ofstream(path / "sub" / (std::string("page") + e));
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t line = rest.find('\n');
    const std::string epoch(rest.substr(0, line));
    const std::string_view contents = line == std::string_view::npos ? std::string_view{} : rest.substr(line + 1);

    const std::string name = std::string("page") + kExtensions[options & 3];
    const fs::path file = folder.path / "sub" / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        check(out.good());
    }
    fs::path given = folder.path / (options & 4 ? upper("sub/" + name) : "sub/" + name);
    if (options & 8) {
        std::error_code ec;
        if (fs::path relative = fs::relative(given, fs::current_path(), ec); !ec && !relative.empty()) given = relative;
    }

    const bool has_epoch = (options & 0x10) == 0;
    const sys::EnvReader env = [&](const char* var) -> std::optional<std::string> {
        if (std::string_view(var) == "SOURCE_DATE_EPOCH" && has_epoch) return epoch;
        return std::nullopt;
    };
    conv::out::ConverterRun steps;
    const crawl::ConvertResult r = crawl::convert_path(given.native(), steps, env);
    if (r) check(qr::read::doc::classify_document(r->image).ok());
    else check(!r.error().empty());

    // The epoch as read gives a date with its fields in their ranges.
    if (const auto seconds = crawl::parse_epoch(epoch)) {
        const docdate::DocDate d = crawl::utc_date(*seconds);
        check(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour < 24 && d.minute < 60 &&
              d.second < 60);
    }
    return 0;
}
