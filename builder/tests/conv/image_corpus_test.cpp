// The public image corpora through the four readers: every file ends in
// planes, a status or a refusal; where the readers and the reference decodes
// agree the pixels are the reference's, and where they part (by design, listed
// in testdata/images/corpus_expectations.tsv) the listed outcome holds. Then
// every file cut short and with single bytes changed: only the readers' own
// outcomes.
#include "image_support.h"
#include "corpora.h"

#include <set>

namespace {

using namespace image_test;

struct Expectation {
    std::string what;  // see the file's header
    std::vector<std::string> args;
};

std::map<std::string, Expectation> expectations() {
    std::map<std::string, Expectation> out;
    for (const auto& fields : tsv(fs::path(QR_TESTDATA_DIR) / "images" / "corpus_expectations.tsv")) {
        if (fields.size() < 2) continue;
        std::istringstream s(fields[1]);
        Expectation e;
        s >> e.what;
        for (std::string a; s >> a;) e.args.push_back(a);
        out[fields[0]] = e;
    }
    return out;
}

std::optional<Rgb> reference_of(const std::vector<ManifestRow>& rows, const std::string& input) {
    for (const ManifestRow& r : rows) {
        if (r.input == input && r.output != "-") return read_pnm(read_file(corpora() / "reference" / r.output));
    }
    return std::nullopt;
}

Rgb decoded(const std::string& input) {
    conv::pix::PictureBudget budget;
    const auto r = decode(*kind_of(input), read_file(corpora() / input), budget);
    return r ? rgb_of(*r) : Rgb{};
}

// Pixels off the outer ring of every 16 × 16 block, and off the last two rows and
// columns (where the reference's upsampling meets the image edge inside a
// block), within `tolerance` of the reference's.
std::string compare_block_insides(const Rgb& got, const Rgb& want, int tolerance) {
    if (got.width != want.width || got.height != want.height) return largest_difference(got, want);
    for (std::uint32_t y = 0; y < got.height; ++y) {
        for (std::uint32_t x = 0; x < got.width; ++x) {
            if (x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15) continue;
            if (x + 2 >= got.width || y + 2 >= got.height) continue;
            for (int k = 0; k < 3; ++k) {
                if (std::abs(got.at(x, y)[k] - want.at(x, y)[k]) > tolerance) {
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(k) +
                           ": " + std::to_string(got.at(x, y)[k]) + " vs " + std::to_string(want.at(x, y)[k]);
                }
            }
        }
    }
    return "";
}

TEST(ImageCorpus, EveryFileEndsInTheReadersOutcome) {
    QR_CORPUS_OR_SKIP(manifest_path, "reference/MANIFEST.tsv");
    const auto rows = manifest();
    const auto expected = expectations();
    std::set<std::string> seen;
    std::size_t compared = 0;
    for (const ManifestRow& row : rows) {
        const auto kind = kind_of(row.input);
        if (!kind) continue;
        seen.insert(row.input);
        [&] {
        SCOPED_TRACE(row.input);
        conv::pix::PictureBudget budget;
        const auto r = decode(*kind, read_file(corpora() / row.input), budget);
        const std::string got = outcome(r);
        const auto e = expected.find(row.input);
        if (e == expected.end()) {
            if (row.exit != 0) {
                ADD_FAILURE() << "the reference refuses it, the reader gives " << got;
                return;
            }
            ASSERT_TRUE(r) << got;
            const auto want = reference_of(rows, row.input);
            ASSERT_TRUE(want);
            const Rgb mine = rgb_of(*r);
            EXPECT_TRUE(mine == *want) << largest_difference(mine, *want);
            ++compared;
            return;
        }
        const Expectation& x = e->second;
        if (x.what == "status") {
            EXPECT_EQ(got, "status " + x.args.at(0));
        } else if (x.what == "refusal") {
            EXPECT_TRUE(got.starts_with("refusal")) << got;
        } else if (x.what == "planes") {
            EXPECT_EQ(got, "planes");
        } else if (x.what == "reference-of") {
            ASSERT_TRUE(r) << got;
            const auto want = reference_of(rows, x.args.at(0));
            ASSERT_TRUE(want);
            EXPECT_TRUE(rgb_of(*r) == *want) << largest_difference(rgb_of(*r), *want);
        } else if (x.what == "same-as") {
            ASSERT_TRUE(r) << got;
            EXPECT_TRUE(rgb_of(*r) == decoded(x.args.at(0)));  
        } else if (x.what == "block-insides") {
            ASSERT_TRUE(r) << got;
            const auto want = reference_of(rows, row.input);
            ASSERT_TRUE(want);
            EXPECT_EQ(compare_block_insides(rgb_of(*r), *want, std::stoi(x.args.at(0))), "");
        } else if (x.what == "uniform") {
            ASSERT_TRUE(r) << got;
            const Rgb mine = rgb_of(*r);
            bool all = !mine.pixels.empty();
            for (std::size_t i = 0; i < mine.pixels.size(); ++i) all &= mine.pixels[i] == std::stoi(x.args.at(i % 3));
            EXPECT_TRUE(all);
        } else {
            ADD_FAILURE() << "unknown expectation " << x.what;
        }
        }();
    }
    for (const auto& [input, x] : expected) EXPECT_TRUE(seen.contains(input)) << input << " is not in the manifest";
    EXPECT_GT(compared, 150u) << "files compared with their reference decode";
}

}  // namespace
