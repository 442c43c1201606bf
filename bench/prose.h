// Page text for the layout benchmarks: words of mixed lengths with a few accented ones, drawn
// from a seed, cut to a byte count on a character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench_support {

inline std::string prose(std::size_t bytes, std::uint32_t seed) {
    static const char* words[] = {"The",   "reader",   "cuts",   "long",  "paragraphs", "into",     "slices",
                                  "after", "white",    "space;", "each",  "slice",      "is",       "laid",
                                  "out",   "on",       "its",    "own,",  "cached",     "and",      "painted",
                                  "one",   "by",       "one.",   "\xc3\x89t\xc3\xa9", "d\xc3\xa9j\xc3\xa0",
                                  "vu",    "chapter",  "(long)", "text"};
    std::string s;
    std::uint32_t x = seed;
    while (s.size() < bytes) {
        x = x * 1664525u + 1013904223u;
        s += words[(x >> 8) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    s.resize(bytes);
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
    return s;
}

}  // namespace bench_support
