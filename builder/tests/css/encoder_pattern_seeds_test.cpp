// The committed seeds of the link-pattern and text-encoder fuzz targets: as a
// set they reach every answer and every kind of text their targets exist for.
#include "css/builder.h"
#include "css/pcre.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace css::builder;
namespace pcre = css::pcre;

// Reads each file of the target's corpus directory into a map from file name to bytes, so seeds
// are visited in name order. A missing directory gives an empty map, which each test's
// ASSERT_FALSE turns into a failure rather than a silent pass.
std::map<std::string, std::string> seeds_of(const std::string& target) {
    std::map<std::string, std::string> out;
    const fs::path dir = fs::path(QR_FUZZ_CORPUS_DIR) / target;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    return out;
}

TEST(EncoderPatternSeeds, PatternSeedsReachEachAnswer) {
    const auto seeds = seeds_of("link_pattern");
    ASSERT_FALSE(seeds.empty());
    std::set<std::string> reached;
    for (const auto& [name, bytes] : seeds) {
        ASSERT_GE(bytes.size(), 1u) << name;
        // The first byte gives the pattern length, capped at the bytes that follow it. For
        // example, a first byte of 3 followed by "abcXY" gives pattern "abc" and url "XY". A first
        // byte of 200 with only 9 bytes after it gives a 9-byte pattern and an empty url.
        const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(bytes[0]), bytes.size() - 1);
        const std::string pattern = bytes.substr(1, length), url = bytes.substr(1 + length);
        pcre::Cache cache;
        const auto r = match_link_pattern(pattern, url, cache);
        // Match and no-match answers are labelled by the pattern's first character, with a space
        // for an empty pattern. The expected set therefore needs seeds with both 'W' and 'R'
        // patterns for each answer.
        const char kind = pattern.empty() ? ' ' : pattern[0];
        // Errors are labelled by their integer code. Any other answer is labelled by its low four
        // bits only.
        if (!r) reached.insert("error " + std::to_string(static_cast<int>(r.error())));
        else if (*r == kPatternMatch) reached.insert(std::string("match ") + kind);
        else if (*r == kPatternNoMatch) reached.insert(std::string("no ") + kind);
        else reached.insert(std::to_string(*r & 0xF));
        // The runaway seed compiles: its refusal is the matcher's bound.
        if (name == "re_runaway") {
            EXPECT_FALSE(r);
            // The pattern past its first four characters must compile caselessly, with a failure
            // field of Answer::Match. That puts the refusal on the matcher rather than on
            // compiling.
            EXPECT_EQ(pcre::compile(pattern.substr(4), pcre::Caseless).failure, pcre::Answer::Match);
        }
    }
    // The sets are compared for equality, so a seed reaching an unlisted answer fails the test
    // just as a missing answer does.
    const std::set<std::string> expected = {"match W", "match R", "no W", "no R", "1", "2", "3", "error -1", "error -2"};
    EXPECT_EQ(reached, expected);
}

TEST(EncoderPatternSeeds, TextSeedsReachEachKindOfText) {
    const auto seeds = seeds_of("text_codec");
    ASSERT_FALSE(seeds.empty());
    std::set<std::string> reached;
    for (const auto& [name, bytes] : seeds) {
        // Bytes are read as 16-bit units in host byte order. An odd final byte is left out of the
        // units and only counted as "odd length" below.
        std::vector<std::uint16_t> units(bytes.size() / 2);
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const std::uint16_t u = units[i];
            // The branches below are tried in order and the first that holds labels the unit.
            // Non-zero units below 0x80 get no label.
            const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            // A high surrogate followed by a low one counts as a pair. On its own turn the low
            // half has a high surrogate before it, so it is not lone, and the !low tests keep it
            // out of the last two labels.
            if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) reached.insert("pair");
            else if (high && i + 1 == units.size()) reached.insert("trailing high surrogate");
            else if (high || (low && (i == 0 || units[i - 1] < 0xD800 || units[i - 1] > 0xDBFF))) reached.insert("lone");
            else if (u == 0) reached.insert("nul");
            else if (u >= 0x80 && u < 0x100) reached.insert("latin-1");
            else if (u >= 0x100 && !low && *Converter::encode_wide_text(2252, std::span(&units[i], 1)) != std::vector<std::uint8_t>{'?'})
                reached.insert("best fit");
            else if (u >= 0x100 && !low) reached.insert("no byte");
        }
        // Any seed with an odd byte count reaches this label, whatever its units were.
        if (bytes.size() % 2) reached.insert("odd length");
    }
    const std::set<std::string> expected = {"pair", "trailing high surrogate", "lone", "nul", "latin-1",
                                            "best fit", "no byte", "odd length"};
    EXPECT_EQ(reached, expected);
}

}  // namespace
