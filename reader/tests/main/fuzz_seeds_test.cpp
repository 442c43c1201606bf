// The committed seeds of the reader's fuzz targets reach what they are meant for:
// the command lines parse to the answer their name says, and each font seed
// reaches the reading it was made for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "layout/font_file.h"
#include "layout/variants.h"
#include "main/options.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::uint8_t>> seeds_of(const std::string& target) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::directory_iterator(fs::path(QR_FUZZ_CORPUS_DIR) / target)) {
        std::ifstream f(e.path(), std::ios::binary);
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    return out;
}

// Arguments are split at NUL bytes, as the target splits them.
TEST(FuzzSeeds, CommandLinesParseToTheAnswerTheyAreNamedFor) {
    const auto seeds = seeds_of("args");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        std::vector<std::string> args(1);
        for (std::uint8_t b : bytes) {
            if (b == 0) {
                args.emplace_back();
            } else {
                args.back().push_back(static_cast<char>(b));
            }
        }
        const auto parsed = main_::parse_args(args);
        const bool meant_to_fail = name.starts_with("error");
        EXPECT_EQ(parsed.answer == main_::ParsedArgs::Answer::Error, meant_to_fail) << parsed.error;
    }
}

// The font target reads its bytes as a font file, a VDMX table and a variant name;
// each seed is meant for one of them, and some for the way one of them fails.
TEST(FuzzSeeds, FontSeedsReachThePathTheyAreMadeFor) {
    using Bytes = std::vector<std::uint8_t>;
    auto font_with_metrics = [](const Bytes& b) {
        const auto font = layout::check_font_file(b);
        return font && layout::read_face_metrics(b, *font);
    };
    auto variant = [](const Bytes& b) {
        return layout::cleartype_variant(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())).has_value();
    };
    const std::map<std::string, std::function<bool(const Bytes&)>> expected = {
        {"collection.ttc", font_with_metrics},
        {"otto.otf", font_with_metrics},
        {"plain.ttf", font_with_metrics},
        {"vdmx.ttf", font_with_metrics},
        // A usable font whose OS/2 table is too short for the metrics.
        {"short_os2.ttf", [&](const Bytes& b) { return layout::check_font_file(b) && !font_with_metrics(b); }},
        {"vdmx_table.bin", [](const Bytes& b) { return layout::vdmx_heights(b).has_value(); }},
        {"variant.txt", variant},
        {"variant_bad.txt", [&](const Bytes& b) { return !variant(b); }},
    };
    const auto seeds = seeds_of("fonts");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "say what the seed is for";
        EXPECT_TRUE(it->second(bytes));
    }
}

}  // namespace
