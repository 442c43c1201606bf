// HTML parsing: a generated 20 MB page (nested inline elements, tables, character
// references) read into its tree, against libxml2's HTML parser building its tree
// from the same bytes; and the UTF-8 decoder of pages against iconv. Throughput is
// counted in bytes of input.
#include "dom/charset.h"
#include "dom/parse.h"
#include "html_parse_loop.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Generation stops once the page reaches 4 KiB short of this size. One block of the loop below is
// well under 4 KiB, so the page ends close to 20 MiB.
constexpr std::size_t kPageBytes = 20u << 20;

std::string generated_page() {
    // A fixed seed makes every run generate the same bytes, so the subject and the baseline parse
    // identical input from run to run.
    std::mt19937 rng(7);
    // n(hi) draws a uniform integer in [0, hi] as decimal text; n(999), for example, yields "0" to
    // "999". This varies ids, numbers and link targets so the page is not one string repeated.
    auto n = [&](int hi) { return std::to_string(std::uniform_int_distribution<int>(0, hi)(rng)); };
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Generated &amp; long</title>\n"
        "<style type=\"text/css\">p { margin: 0 }</style></head>\n<body>\n";
    // Each pass appends a heading, a paragraph of nested inline elements and character references,
    // a nested div, a table and a list.
    while (page.size() < kPageBytes - 4096) {
        page += "<h2 id=s" + n(99999) + ">Section " + n(999) + " &mdash; <em>caf&eacute;</em></h2>\n";
        page += "<p class=body>Some text with <b>bold <i>italic &amp; <u>underlined " + n(9999) +
                "</u></i></b>, &lt;markup&gt; written out, &#8220;quotes&#8221; and &#x2014; dashes.\n"
                "A line that goes on for a while so that text dominates, as in a real page " + n(99) + ".</p>\n";
        page += "<div><span><em>nested <strong>inline <code>deep " + n(999) +
                "</code></strong></em></span> tail</div>\n";
        page += "<table border=1 cellpadding=2><tr><th>Name<th>Value\n";
        // Four rows per table, each with a link and a right-aligned cell ending in two named
        // references.
        for (int r = 0; r < 4; ++r) {
            page += "<tr><td><a href=\"page" + n(999) + ".html#x\">item " + n(9999) + "</a></td><td align=right>" +
                    n(99999) + "&nbsp;&euro;</td></tr>\n";
        }
        page += "</table>\n<ul><li>one &hellip;<li>two <b>bold</b></ul>\n";
    }
    page += "</body></html>\n";
    return page;
}

// Built once on the first call and shared by both page benchmarks. Both take page() before their
// timed loops, so generation is never timed.
const std::string& page() {
    static const std::string p = generated_page();
    return p;
}

// The subject: each iteration parses the whole page into its tree and counts nodes, with
// throughput in input bytes.
void BM_ParsePage(benchmark::State& state) { html_parse_loop(state, page()); }
BENCHMARK(BM_ParsePage)->Name("html_parse/subject")->Unit(benchmark::kMillisecond);

void BM_Libxml2Parse(benchmark::State& state) {
    const std::string& p = page();
    for (auto _ : state) {
        // The encoding is given explicitly so libxml2 does not detect it. Error and warning output
        // is turned off and network access is refused, so only parsing and tree building are
        // timed.
        htmlDocPtr doc = htmlReadMemory(p.data(), static_cast<int>(p.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        // A null document means the parse failed; the run is skipped and the loop left at once.
        if (!doc) {
            state.SkipWithError("libxml2 failed");
            break;
        }
        // Each tree is freed inside the timed loop, as the subject's result is destroyed at the
        // end of each iteration.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_Libxml2Parse)->Name("html_parse/baseline")->Unit(benchmark::kMillisecond);

// Mostly ASCII with two-, three- and four-byte characters, as pages in UTF-8 are.
const std::string& utf8_text() {
    // Built once by an immediately invoked lambda, with a fixed seed so every run decodes the same
    // text.
    static const std::string text = [] {
        std::mt19937 rng(11);
        std::string t;
        const char* const pieces[] = {"caf\xC3\xA9 ", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "na\xC3\xAFve ",
                                      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
        // Generation stops at the first piece that takes the text past 8 MiB.
        while (t.size() < (8u << 20)) {
            // A run of 4 to 20 ASCII words, then one of the five multi-byte pieces chosen
            // uniformly, keeps the text mostly ASCII.
            const int words = std::uniform_int_distribution<int>(4, 20)(rng);
            for (int w = 0; w < words; ++w) t += "word" + std::to_string(w) + " ";
            t += pieces[std::uniform_int_distribution<int>(0, 4)(rng)];
        }
        return t;
    }();
    return text;
}

void BM_DecodeUtf16(benchmark::State& state) {
    const std::string& t = utf8_text();
    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    for (auto _ : state) {
        // Decodes the whole buffer in one call. Dereferencing the result keeps the output live so
        // the decode is not optimised away.
        auto r = dom::charset::decode_to_utf16(106, in);
        benchmark::DoNotOptimize(r->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_DecodeUtf16)->Name("utf16_decode/subject")->Unit(benchmark::kMillisecond);

void BM_IconvUtf16(benchmark::State& state) {
    const std::string& t = utf8_text();
    // The converter is opened once outside the timed loop and reset at the start of each
    // iteration.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // A fresh output as the subject's, but not zero-filled: iconv writes every byte it keeps.
        const std::size_t size = 2 * t.size();
        const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
        // iconv's interface takes a non-const char**, but it only advances the pointer over the
        // input.
        char* in = const_cast<char*>(t.data());
        std::size_t in_left = t.size();
        char* o = reinterpret_cast<char*>(out.get());
        std::size_t out_left = size;
        // A call with null input resets the conversion state, so each iteration starts as a fresh
        // conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv returns (size_t)-1 on an invalid or incomplete sequence, or when output space runs
        // out.
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(out.get());
        const std::size_t written = size - out_left;
        benchmark::DoNotOptimize(written);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_IconvUtf16)->Name("utf16_decode/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
