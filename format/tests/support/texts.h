// Deterministic sample texts for the writer's tests and benchmarks: prose,
// HTML-like markup, CJK in UTF-8, UTF-16 and random bytes. The same seed
// always gives the same bytes. Header-only, so benchmarks can use it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class Rng {
public:
    // A xorshift generator. The +1 keeps seed 0 from starting at the all-zero state, which would
    // stay zero.
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }
    // Reduces with modulo, so n must be nonzero.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // Skewed towards small values, as word frequencies are.
    std::uint32_t skewed(std::uint32_t n) {
        // The smaller of two uniform draws: for n 4, values 0..3 come with chances 7/16, 5/16,
        // 3/16, 1/16.
        const std::uint32_t a = below(n), b = below(n);
        return a < b ? a : b;
    }

private:
    std::uint64_t s_;
};

// skewed() favours low indexes, so the common short words at the front appear most often.
inline constexpr std::array<std::string_view, 64> kWords = {
    "the",     "of",      "and",    "to",      "in",       "a",        "is",      "that",   "for",     "it",
    "as",      "was",     "with",   "be",      "by",       "on",       "not",     "he",     "this",    "are",
    "or",      "his",     "from",   "at",      "which",    "but",      "have",    "an",     "had",     "they",
    "you",     "were",    "their",  "one",     "all",      "we",       "can",     "her",    "has",     "there",
    "been",    "if",      "more",   "when",    "will",     "would",    "who",     "so",     "river",   "garden",
    "evening", "letters", "window", "morning", "mountain", "question", "harbour", "silent", "library", "distant",
    "journey", "orchard", "lantern", "quietly"};

inline void append(std::vector<std::uint8_t>& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
}

inline std::vector<std::uint8_t> prose(std::size_t size, std::uint64_t seed = 1) {
    Rng r(seed);
    std::vector<std::uint8_t> out;
    bool start = true;
    while (out.size() < size) {
        std::string_view w = kWords[r.skewed(kWords.size())];
        if (start) {
            // Words are lower-case ASCII, so the shift upper-cases the first letter of each
            // sentence.
            out.push_back(static_cast<std::uint8_t>(w[0] - 'a' + 'A'));
            append(out, w.substr(1));
            start = false;
        } else {
            append(out, w);
        }
        // Out of 100: 7 end a sentence, 2 end a paragraph, 5 add a comma, and the other 86 add a
        // space.
        const std::uint32_t k = r.below(100);
        if (k < 7) {
            append(out, ". ");
            start = true;
        } else if (k < 9) {
            append(out, ".\n\n");
            start = true;
        } else if (k < 14) {
            append(out, ", ");
        } else {
            out.push_back(' ');
        }
    }
    // Cuts the last word and separator to the exact size.
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> html(std::size_t size, std::uint64_t seed = 2) {
    Rng r(seed);
    static constexpr std::array<std::string_view, 6> kOpen = {
        "<p class=\"body\">", "<p>", "<div class=\"note\"><p>", "<h2 id=\"s", "<li>", "<blockquote><p>"};
    static constexpr std::array<std::string_view, 6> kClose = {"</p>\n", "</p>\n", "</p></div>\n", "</h2>\n",
                                                               "</li>\n", "</p></blockquote>\n"};
    std::vector<std::uint8_t> out;
    append(out, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample</title></head>\n<body>\n");
    std::uint64_t piece = seed;
    while (out.size() < size) {
        const std::uint32_t k = r.below(kOpen.size());
        append(out, kOpen[k]);
        // Entry 3 leaves an id attribute open, which a number and the closing quote finish.
        if (k == 3) {
            append(out, std::to_string(r.below(1000)));
            append(out, "\">");
        }
        // Each element's text comes from its own seed, one more than the last, so paragraphs
        // differ but repeat for the same seed.
        const auto words = prose(40 + r.below(300), ++piece);
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A space becomes a link one time in 40, or else a bold ampersand one time in 50. The
            // second draw happens only when the first misses. Newlines are dropped, so each
            // element stays on one line.
            if (words[i] == ' ' && r.below(40) == 0) {
                append(out, " <a href=\"chapter");
                append(out, std::to_string(r.below(30)));
                append(out, ".html#p");
                append(out, std::to_string(r.below(500)));
                append(out, "\">link</a> ");
            } else if (words[i] == ' ' && r.below(50) == 0) {
                append(out, " <b>&amp;</b> ");
            } else if (words[i] != '\n') {
                out.push_back(words[i]);
            }
        }
        append(out, kClose[k]);
    }
    out.resize(size);
    return out;
}

// Handles code points below 0x10000, which covers every code point these generators make.
inline void append_utf8(std::vector<std::uint8_t>& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | cp >> 6));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | cp >> 12));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// Code points of CJK text: ideographs with a skewed frequency, kana, punctuation.
inline std::vector<std::uint32_t> cjk_code_points(std::size_t count, std::uint64_t seed) {
    Rng r(seed);
    std::vector<std::uint32_t> cps;
    cps.reserve(count);
    while (cps.size() < count) {
        // Out of 100: 6 full stops, 6 commas, 18 hiragana, 1 newline and 69 ideographs from
        // U+4E00, with low code points favoured.
        const std::uint32_t k = r.below(100);
        if (k < 6) cps.push_back(0x3002);                 // full stop
        else if (k < 12) cps.push_back(0x3001);           // comma
        else if (k < 30) cps.push_back(0x3041 + r.skewed(83));  // hiragana
        else if (k < 31) cps.push_back('\n');
        else cps.push_back(0x4E00 + r.skewed(3000));
    }
    return cps;
}

inline std::vector<std::uint8_t> cjk_utf8(std::size_t size, std::uint64_t seed = 3) {
    std::vector<std::uint8_t> out;
    // Code points average about 2.98 bytes, so size/2 of them give about 1.5 times `size` before
    // the cut.
    for (std::uint32_t cp : cjk_code_points(size / 2, seed)) append_utf8(out, cp);
    out.resize(size);  // may cut a character: record boundaries do too
    return out;
}

// UTF-16 code units of mixed prose and CJK, in the given byte order.
inline std::vector<std::uint8_t> utf16(std::size_t size, bool big_endian, std::uint64_t seed = 4) {
    // Each prose byte becomes one code unit with a zero high byte. A CJK unit follows every
    // seventh one, from the first.
    const auto latin = prose(size / 4, seed);
    const auto cjk = cjk_code_points(size / 4, seed + 1);
    std::vector<std::uint8_t> out;
    auto unit = [&](std::uint32_t u) {
        const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        // Example: U+4E00 is written 4E 00 big-endian and 00 4E little-endian.
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    };
    for (std::size_t i = 0; out.size() < size; ++i) {
        unit(latin[i % latin.size()]);
        if (i % 7 == 0) unit(cjk[i % cjk.size()]);
    }
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint64_t seed = 5) {
    Rng r(seed);
    std::vector<std::uint8_t> out(size);
    // Each byte takes the top 8 bits of a draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(r.next() >> 56);
    return out;
}

}  // namespace testsupport
