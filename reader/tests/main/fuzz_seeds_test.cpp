// The committed seeds of the reader's fuzz targets reach what they are meant for:
// the command lines parse to the answer their name says, each font and ClearType
// seed reaches the reading it was made for, and the settings and registry seeds
// load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cleartype/runs.h"
#include "cleartype/setup.h"
#include "config/settings_file.h"
#include "layout/font_file.h"
#include "layout/fonts.h"
#include "layout/variants.h"
#include "main/options.h"
#include "registry/store.h"
#include "support/cleartype_fixtures.h"
#include "sys/utf8.h"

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

// Bytes to the text the parsers take, as the targets pass them.
std::string_view text_of(const std::vector<std::uint8_t>& b) {
    return sys::utf8::as_text(std::span(b.data(), b.size()));
}

// One ClearType seed as the target reads it: a selector byte, the size as a float, then a family name and
// its text after a NUL (selector bit 0), or six colour bytes and the text of a variant family the selector
// picks the face and own size of.
struct ClearTypeInput {
    std::string family;
    std::string text;
    float px = 0;
};

std::optional<ClearTypeInput> cleartype_input(const std::vector<std::uint8_t>& b) {
    if (b.size() < 5) return std::nullopt;
    ClearTypeInput in;
    std::memcpy(&in.px, b.data() + 1, 4);
    const std::string_view rest = text_of(b).substr(5);
    if (b[0] & 1) {
        const std::size_t nul = rest.find('\0');
        in.family = rest.substr(0, nul);
        if (nul != std::string_view::npos) in.text = rest.substr(nul + 1);
        return in;
    }
    if (rest.size() < 6) return std::nullopt;
    static constexpr std::uint32_t OWN_SIZES[] = {16, 0, 401, 65535};
    const std::uint32_t own = (b[0] & 0x60) == 0 && std::isfinite(in.px) && std::fabs(in.px) < 1e6f
                                  ? static_cast<std::uint32_t>(std::lround(std::fabs(in.px)))
                                  : OWN_SIZES[(b[0] >> 5) & 3];
    auto colour = [&](std::size_t at) { return gfx::Color32::from_rgb(b[5 + at], b[6 + at], b[7 + at]); };
    const std::string slot(layout::SLOT_FAMILY_NAMES[(b[0] >> 1) & 15]);
    in.family = fixtures::variant(slot, colour(0), colour(3), own).name_view();
    in.text = rest.substr(6);
    return in;
}

// Each ClearType seed has the shape its name says, and rasterize and fit_text answer it as that shape
// asks: drawn or not, and how many characters fit_text places (none: it refuses).
TEST(FuzzSeeds, ClearTypeSeedsReachTheAnswerTheirShapeAsksFor) {
    struct Expected {
        std::function<bool(const ClearTypeInput&)> shape;
        bool drawn;
        std::optional<std::size_t> placed;
    };
    const auto variant = [](const ClearTypeInput& in) { return in.family.find("#ct#") != std::string::npos; };
    const std::map<std::string, Expected> expected = {
        {"variant_a.bin", {[&](const auto& in) { return variant(in) && in.text == "A"; }, true, 1}},
        {"rtl.bin", {[&](const auto& in) { return variant(in) && in.text == "\u05E9\u05DC\u05D5\u05DD"; }, true, 4}},
        // A supplementary character is one place; the size is no whole pixel.
        {"variant_fraction.bin",
         {[&](const auto& in) {
              return variant(in) && in.px != std::floor(in.px) && in.text.find("\U0001D400") != std::string::npos;
          },
          true, 7}},
        // A variant named in the input, over text that is not UTF-8 (each bad byte one place).
        {"named.bin", {[&](const auto& in) { return in.family == "quorvin-mono#ct#000000#ffffff#16"; }, true, 6}},
        // Longer than one drawn run, short enough to measure.
        {"long_run.bin",
         {[&](const auto& in) { return variant(in) && in.text.size() > cleartype::MAX_RUN_UNITS; }, false, 33}},
        {"control.bin",
         {[&](const auto& in) { return variant(in) && in.text.find('\t') != std::string::npos; }, false, {}}},
        {"nan.bin", {[&](const auto& in) { return variant(in) && std::isnan(in.px); }, false, {}}},
        {"variant_zero.bin", {[&](const auto& in) { return variant(in) && in.family.ends_with("#0"); }, false, {}}},
        {"not_variant.bin", {[&](const auto& in) { return !variant(in) && !in.text.empty(); }, false, {}}},
    };

    // The fonts of a user without settings, as the target sets them up.
    fixtures::GdiSettings settings(fixtures::GdiSettings::Installed::ProgramFolder);
    const sys::EnvReader no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    auto ctx = text::TextContext::headless();
    ASSERT_TRUE(cleartype::install_fonts(ctx, config::FontFaces{}, no_env).cleartype_on);
    const auto shared = cleartype::shared_state(ctx);
    ASSERT_NE(shared, nullptr);

    const auto seeds = seeds_of("cleartype");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "say what the seed is for";
        const auto in = cleartype_input(bytes);
        ASSERT_TRUE(in) << "too short for the target";
        EXPECT_TRUE(it->second.shape(*in)) << in->family << " px " << in->px;
        const text::FontFamily family = text::FontFamily::named(in->family);
        EXPECT_EQ(cleartype::rasterize(*shared, text::GlyphRequest{in->text, family, in->px}).has_value(),
                  it->second.drawn);
        const auto placed = cleartype::fit_text(*shared, family, in->px, in->text);
        EXPECT_EQ(placed ? std::optional(placed->size()) : std::nullopt, it->second.placed);
    }
}

// Settings seeds: the whole format, and a file of lines the parser must skip one by one.
TEST(FuzzSeeds, SettingsSeedsParseToWhatTheyAreNamedFor) {
    const std::map<std::string, std::function<void(const config::Settings&)>> expected = {
        {"full", [](const config::Settings& s) {
             EXPECT_TRUE(s.dark);
             ASSERT_EQ(s.documents.size(), 2u);
             EXPECT_EQ(s.documents[0].bookmarks.size(), 3u);
             EXPECT_EQ(s.documents[0].last, 99u);
             EXPECT_EQ(s.documents[1].bookmarks.size(), 1u);
             EXPECT_EQ(s.recent.size(), 2u);  // the third names the first again
         }},
        // Behind a byte-order mark and a header version written "+01": bad lines are dropped, good ones kept.
        {"recovery", [](const config::Settings& s) {
             EXPECT_TRUE(s.documents.empty());  // an entry without a path, its bookmark with it
             EXPECT_EQ(s.panel_width, 250u);
             EXPECT_EQ(s.recent.size(), 1u);
         }},
    };
    const auto seeds = seeds_of("settings");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "say what the seed is for";
        const auto settings = config::parse(text_of(bytes));
        ASSERT_TRUE(settings) << "refused at its header";
        it->second(*settings);
    }
}

// The registry seed: an association's keys, one line in another case naming a key already made, and a value
// whose hexadecimal is cut short (skipped).
TEST(FuzzSeeds, RegistrySeedLoadsAsAStore) {
    const auto seeds = seeds_of("registry");
    ASSERT_EQ(seeds.size(), 1u);
    const auto& [name, bytes] = *seeds.begin();
    EXPECT_EQ(name, "association");
    auto store = reg::store::parse(text_of(bytes));
    ASSERT_TRUE(store) << "refused at its header";
    const reg::store::Key* progid = store->find("Software\\Classes\\Quorvin.Reader.pdb");
    ASSERT_NE(progid, nullptr);
    EXPECT_EQ(progid->values.size(), 2u);
    const reg::store::Key* command = store->find("Software\\Classes\\Quorvin.Reader.pdb\\shell\\open\\command");
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->values.size(), 1u);
    EXPECT_EQ(command->values[0].data.size(), 2u);
    const reg::store::Key* with = store->find("Software\\Classes\\.pdb\\OpenWithProgids");
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(with->values.size(), 1u);
    EXPECT_TRUE(with->values[0].data.empty());
}

}  // namespace
