// The public image corpora through the four readers: every file ends in
// planes, a status or a refusal; where the readers and the reference decodes
// agree the pixels are the reference's, and where they part (by design, listed
// in testdata/images/corpus_expectations.tsv) the listed outcome holds. Then
// every file cut short and with single bytes changed: only the readers' own
// outcomes, and no picture bytes left charged to the budget.
#include "image_support.h"
#include "corpora.h"

#include <set>

namespace {

using namespace image_test;

// One line of corpus_expectations.tsv: `what` is the first word of its second field and `args` are
// the remaining whitespace-separated words.
struct Expectation {
    std::string what;  // see the file's header
    std::vector<std::string> args;
};

// Keys each expectation by the line's first field, the input path. Lines with fewer than two
// fields are skipped. A later line for the same input replaces an earlier one.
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

// The first manifest row for `input` whose output is not "-" supplies the reference decode, read
// as PNM. If there is no such row, the result is nullopt.
std::optional<Rgb> reference_of(const std::vector<ManifestRow>& rows, const std::string& input) {
    for (const ManifestRow& r : rows) {
        if (r.input == input && r.output != "-") return read_pnm(read_file(corpora() / "reference" / r.output));
    }
    return std::nullopt;
}

// Decodes another corpus file with its own budget and gives an empty Rgb on failure. kind_of must
// recognise the name, because its result is dereferenced unchecked.
Rgb decoded(const std::string& input) {
    conv::pix::PictureBudget budget;
    const auto r = decode(*kind_of(input), read_file(corpora() / input), budget);
    return r ? rgb_of(*r) : Rgb{};
}

// Pixels off the outer ring of every 16 × 16 block, and off the last two rows and
// columns (where the reference's upsampling meets the image edge inside a
// block), within `tolerance` of the reference's.
std::string compare_block_insides(const Rgb& got, const Rgb& want, int tolerance) {
    // When the sizes differ, no pixel is compared; the report comes from largest_difference
    // instead.
    if (got.width != want.width || got.height != want.height) return largest_difference(got, want);
    for (std::uint32_t y = 0; y < got.height; ++y) {
        for (std::uint32_t x = 0; x < got.width; ++x) {
            // The outer ring is x or y at 0 or 15 modulo 16. For example, x = 16 and x = 31 are
            // skipped and x = 17 to 30 are compared.
            if (x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15) continue;
            // Also skips the last two columns and rows. For width 100, x = 98 and 99 are skipped.
            if (x + 2 >= got.width || y + 2 >= got.height) continue;
            for (int k = 0; k < 3; ++k) {
                // The first sample past the tolerance ends the search and reports its position and
                // both values. An empty string means every compared sample was close enough.
                if (std::abs(got.at(x, y)[k] - want.at(x, y)[k]) > tolerance) {
                    std::ostringstream s;
                    s << "(" << x << ", " << y << ") sample " << k << ": " << int(got.at(x, y)[k]) << " vs "
                      << int(want.at(x, y)[k]);
                    return s.str();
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
    // Rows whose input has no recognised kind are skipped and do not count as seen.
    for (const ManifestRow& row : rows) {
        const auto kind = kind_of(row.input);
        if (!kind) continue;
        seen.insert(row.input);
        // The lambda is invoked at once, so a failing ASSERT returns from this row only and the
        // loop goes on to the next file.
        [&] {
        SCOPED_TRACE(row.input);
        conv::pix::PictureBudget budget;
        const auto r = decode(*kind, read_file(corpora() / row.input), budget);
        const std::string got = outcome(r);
        const auto e = expected.find(row.input);
        if (e == expected.end()) {
            // A file that is not listed must match the reference. A reference refusal that the
            // file does not list is therefore a failure.
            if (row.exit != 0) {
                ADD_FAILURE() << "the reference refuses it, the reader gives " << got;
                return;
            }
            ASSERT_TRUE(r) << got;
            const auto want = reference_of(rows, row.input);
            ASSERT_TRUE(want);
            const Rgb mine = rgb_of(*r);
            EXPECT_TRUE(mine == *want) << largest_difference(mine, *want);
            // Counts only unlisted files that matched their reference exactly; the total must pass
            // 150 below.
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
            // Compares with this reader's own decode of the named file. A failing decode there
            // gives an empty Rgb.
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
            // The three arguments repeat over the interleaved samples: sample i is checked against
            // args[i % 3]. An empty picture fails, because `all` starts false.
            for (std::size_t i = 0; i < mine.pixels.size(); ++i) all &= mine.pixels[i] == std::stoi(x.args.at(i % 3));
            EXPECT_TRUE(all);
        } else {
            ADD_FAILURE() << "unknown expectation " << x.what;
        }
        }();
    }
    // Every listed input must appear among the recognised manifest rows, so a line for a file the
    // manifest lacks fails here.
    for (const auto& [input, x] : expected) EXPECT_TRUE(seen.contains(input)) << input << " is not in the manifest";
    EXPECT_GT(compared, 150u) << "files compared with their reference decode";
}

// What each reader may answer besides planes.
struct Outcomes {
    // Status codes the reader may return, the label its refusals must carry, and the openings
    // their texts may start with.
    std::set<std::uint32_t> statuses;
    std::string label;
    std::vector<std::string> refusals;  // opening words
};

const Outcomes& outcomes_of(Kind kind) {
    // Built once, on first use, and shared by every call.
    static const std::map<Kind, Outcomes> all = {
        {Kind::Bmp, {{0x84020004, 0x84010001, 0x80000000}, "bmp input", {"a BMP whose bfOffBits is one byte below its size"}}},
        {Kind::Gif,
         {{0x84020004, 0x84010001, 0x80000000},
          "gif input",
          {"a short read of the image descriptor", "a short read of the local colour table",
           "neither a global nor a local colour table", "a string of more than 0x1000 bytes"}}},
        {Kind::Png,
         {{0x84020004, 0x84010001, 0x84010003, 0x84010004},
          "png input",
          {"type 3: tRNS before PLTE", "type 3: PLTE after tRNS with more entries than the alpha filled",
           "32000 chunks before IDAT", "palette: the DLL unfilters", "grey in 1, 2 or 4 bits", "the PNG decoder refused"}}},
        {Kind::Jpeg,
         {{0x84020004, 0x84010001},
          "jpeg input",
          {"a Huffman table past its 256 nodes", "no SOS:", "a scan of Ns >= 2 components out of Nf",
           "a second SOF past the planes"}}},
    };
    // at throws for a kind with no entry.
    return all.at(kind);
}

// "" when the result is one the reader may give, with planes that hold together.
std::string check(Kind kind, const conv::Result<conv::pix::PixelPlanes>& r) {
    if (r) {
        const auto& p = *r;
        if (p.plane_count() != 3) return "planes: " + std::to_string(p.plane_count());
        // Width must fit in a row, the samples must be whole rows, and the rows must cover the
        // height. For example, stride 32 with 640 samples allows at most 20 rows, so height 21
        // fails. std::max with 1 keeps a zero stride from dividing by zero.
        if (p.width > p.stride() || p.sample_count() % std::max(p.stride(), 1u) != 0 ||
            (p.stride() > 0 && p.height > p.sample_count() / p.stride())) {
            return "planes of an impossible shape";
        }
        return "";
    }
    const Outcomes& o = outcomes_of(kind);
    // A status passes only when it is in the reader's set; any other outcome is returned as the
    // failure text.
    if (r.error().is_status()) return o.statuses.contains(r.error().status_code()) ? "" : outcome(r);
    const auto& refusal = r.error().refusal();
    // A refusal passes only with the reader's own label and a text that starts with one of the
    // listed openings.
    if (refusal.label != o.label) return outcome(r);
    for (const std::string& opening : o.refusals) {
        if (refusal.text.starts_with(opening)) return "";
    }
    return outcome(r);
}

TEST(ImageCorpus, DamagedFilesEndInTheReadersOwnOutcomes) {
    QR_CORPUS_OR_SKIP(manifest_path, "reference/MANIFEST.tsv");
    std::size_t variants = 0;
    for (const ManifestRow& row : manifest()) {
        const auto kind = kind_of(row.input);
        if (!kind) continue;
        const Bytes whole = read_file(corpora() / row.input);
        const std::size_t n = whole.size();
        auto try_one = [&](const Bytes& b, const std::string& what) {
            conv::pix::PictureBudget budget;
            const std::string wrong = check(*kind, decode(*kind, b, budget));
            ++variants;
            EXPECT_EQ(wrong, "") << row.input << " " << what;
            // The decode result is a temporary destroyed at the end of the check call above.
            // Anything still in use here has outlived the result.
            EXPECT_EQ(budget.in_use(), 0u) << row.input << " " << what << ": picture bytes left charged";
        };
        // Cut at ten lengths and just before the end.
        for (std::size_t k = 0; k < 10; ++k) try_one(Bytes(whole.begin(), whole.begin() + n * k / 10), "cut at " + std::to_string(n * k / 10));
        // Cuts at n − 1 and n − 2 bytes. back <= n keeps end() − back within the file for one-byte
        // files.
        for (std::size_t back = 1; back <= 2 && back <= n; ++back) try_one(Bytes(whole.begin(), whole.end() - back), "cut " + std::to_string(back) + " short");
        // One byte changed at spread positions, three ways.
        for (std::size_t k = 0; k < 8 && n > 0; ++k) {
            // Spreads eight positions over the file. For n = 100 and k = 3: 1500 / 8 = 187, plus
            // 39 gives 226, and 226 % 100 = 26.
            const std::size_t at = (n * k * 5 / 8 + k * 13) % n;
            for (const auto change : {0x5A, 0x00, 0xFF}) {
                Bytes b = whole;
                // XOR with 0x5A always changes the byte. Setting 0x00 or 0xFF outright leaves it
                // unchanged when it already held that value.
                b[at] = change == 0x5A ? static_cast<std::uint8_t>(b[at] ^ 0x5A) : static_cast<std::uint8_t>(change);
                try_one(b, "byte " + std::to_string(at) + " set from " + std::to_string(whole[at]) + " to " + std::to_string(b[at]));
            }
        }
    }
    // Each file gives at most 36 variants: ten cuts, two short cuts and 24 changed bytes.
    EXPECT_GT(variants, 10000u);
}

}  // namespace
