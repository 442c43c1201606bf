// The HTML pages the first-paint benchmarks open, written once per run into a temporary folder:
// a 5 MB page with a linked style sheet (headings, paragraphs, links, preformatted blocks), and a
// book page of about 227 KB with twelve JPEG photos that the converter fits into 144 × 144.
#pragma once

#include "photo.h"
#include "prose.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

// The files of one page: the page first, then what it loads.
struct PageFiles {
    std::filesystem::path dir;
    std::vector<std::string> files;
    const std::string& page() const { return files.front(); }

    explicit PageFiles(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / ("qr-first-paint-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~PageFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;

    void add(const std::string& name, const std::string& bytes) {
        files.push_back((dir / name).string());
        std::ofstream(files.back(), std::ios::binary) << bytes;
    }
};

// Writes `rgb` as a baseline JPEG file of quality 85 at `path`.
inline void write_jpeg(const std::string& path, const bench_photo::Bytes& rgb, bench_photo::Size s) {
    const bench_photo::Bytes file = bench_photo::encode_jpeg(rgb, s);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) std::abort();
}

inline void write_html_5mb(PageFiles& out) {
    std::string page = "<html><head><title>Generated</title><link rel=stylesheet href=\"site.css\"></head><body>\n";
    std::uint32_t seed = 1;
    for (int section = 0; page.size() < (std::size_t{5} << 20) - 4096; ++section) {
        const std::string id = std::to_string(section);
        page += "<h2 id=s" + id + ">Section " + id + "</h2>\n";
        for (int p = 0; p < 4; ++p) {
            seed += 2;
            page += "<p class=" + std::string(p % 2 ? "note" : "body") + ">" + prose(300, seed) + " <a href=\"#s" +
                    std::to_string(section / 2) + "\">back</a> <b>" + prose(40, seed + 1) +
                    "</b> <a href=\"other" + std::to_string(section % 50) + ".html#x\">elsewhere</a>.</p>\n";
        }
        page += "<pre>for (int i = 0; i &lt; n; ++i)\n\tsum += value[i];\n  return sum;</pre>\n";
    }
    out.add("page.html", page + "</body></html>\n");
    out.add("site.css",
            "h2 { font-size: 14pt; color: #204080 } p.note { font-style: italic; margin-left: 2em }\n"
            "pre { font-family: monospace } a { text-decoration: none } b { color: rgb(120, 0, 0) }\n");
}

inline const PageFiles& html_5mb() {
    static PageFiles files("html");
    static const bool written = (write_html_5mb(files), true);
    (void)written;
    return files;
}

// Chapters of prose with a photo of about 1200 × 900 pixels (each a little wider than the last,
// so that no two files are the same) after every few paragraphs.
inline void write_book_page(PageFiles& out) {
    constexpr int PICTURES = 12;
    constexpr std::size_t PAGE_BYTES = 227u << 10;
    std::string page = "<html><head><title>A book</title></head><body>\n<h1>A book</h1>\n";
    std::uint32_t seed = 5;
    for (int chapter = 0; page.size() < PAGE_BYTES - 2048; ++chapter) {
        page += "<h2>Chapter " + std::to_string(chapter + 1) + "</h2>\n";
        if (chapter < PICTURES)
            page += "<p><img src=\"photo" + std::to_string(chapter) + ".jpg\" alt=\"Photo " +
                    std::to_string(chapter + 1) + "\"></p>\n";
        for (int p = 0; p < 12 && page.size() < PAGE_BYTES - 2048; ++p)
            page += "<p>" + prose(1200 + 40 * static_cast<std::size_t>(p), seed++) + "</p>\n";
    }
    out.add("book.html", page + "</body></html>\n");
    for (int i = 0; i < PICTURES; ++i) {
        const bench_photo::Size s{1200 + 8 * static_cast<std::uint32_t>(i), 900};
        out.files.push_back((out.dir / ("photo" + std::to_string(i) + ".jpg")).string());
        write_jpeg(out.files.back(), bench_photo::photo(s), s);
    }
}

inline const PageFiles& book_page() {
    static PageFiles files("book");
    static const bool written = (write_book_page(files), true);
    (void)written;
    return files;
}

}  // namespace bench_support
