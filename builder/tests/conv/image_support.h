// Shared by the image reader tests: one decode call for every reader, outcomes
// as text, decoded pictures as RGB rows, netpbm files read and written, the
// corpus manifest, and the Debian tools run at test time.
#pragma once

#include "conv/bmp_in.h"
#include "conv/gif_in.h"
#include "conv/jpeg_in.h"
#include "conv/pix.h"
#include "conv/png_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace image_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

enum class Kind { Bmp, Gif, Jpeg, Png };

inline std::optional<Kind> kind_of(const fs::path& p) {
    const std::string e = p.extension().string();
    if (e == ".bmp") return Kind::Bmp;
    if (e == ".gif") return Kind::Gif;
    if (e == ".jpg" || e == ".jpeg") return Kind::Jpeg;
    if (e == ".png") return Kind::Png;
    return std::nullopt;
}

inline conv::Result<conv::pix::PixelPlanes> decode(Kind kind, const Bytes& bytes, conv::pix::PictureBudget& budget) {
    switch (kind) {
        case Kind::Bmp: return conv::bmp_in::decode(bytes, budget);
        case Kind::Gif: return conv::gif_in::decode(bytes, budget);
        case Kind::Jpeg: return conv::jpeg_in::decode(bytes, budget);
        case Kind::Png: break;
    }
    return conv::png_in::decode(bytes, budget);
}

inline std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// "planes", "status 84020004", or "refusal <label>: <text>".
inline std::string outcome(const conv::Result<conv::pix::PixelPlanes>& r) {
    if (r) return "planes";
    if (r.error().is_status()) return "status " + hex(r.error().status_code());
    return "refusal " + r.error().refusal().label + ": " + r.error().refusal().text;
}

// A result's outcome against the expected one: a refusal by its opening words, anything else exactly.
inline void expect_outcome(const std::string& got, const std::string& expected, const std::string& what) {
    if (expected.starts_with("refusal")) {
        EXPECT_TRUE(got.starts_with(expected)) << what << ": " << got;
    } else {
        EXPECT_EQ(got, expected) << what;
    }
}

// A picture as width × height red, green, blue triples.
struct Rgb {
    std::uint32_t width = 0, height = 0;
    Bytes pixels;
    bool operator==(const Rgb&) const = default;
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[3 * (std::size_t{y} * width + x)]; }
};

inline Rgb rgb_of(const conv::pix::PixelPlanes& p) {
    Rgb out{p.width, p.height, Bytes(3 * std::size_t{p.width} * p.height)};
    for (std::uint32_t y = 0; y < p.height; ++y) {
        conv::pix::read_row(p, 0, y, p.width, out.pixels.data() + 3 * std::size_t{y} * p.width);
    }
    return out;
}

inline Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A P5 or P6 file of maxval 255 (P5 grey as three equal samples).
inline std::optional<Rgb> read_pnm(const Bytes& b) {
    std::size_t at = 0;
    auto token = [&]() -> std::string {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at])) t.push_back(static_cast<char>(b[at++]));
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return std::nullopt;
    Rgb out;
    out.width = static_cast<std::uint32_t>(std::stoul(token()));
    out.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (token() != "255") return std::nullopt;
    ++at;  // the one white-space byte before the samples
    const std::size_t n = std::size_t{out.width} * out.height;
    const std::size_t samples = magic == "P6" ? 3 * n : n;
    if (b.size() - at < samples) return std::nullopt;
    out.pixels.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) out.pixels[3 * i + k] = magic == "P6" ? b[at + 3 * i + k] : b[at + i];
    }
    return out;
}

inline Bytes ppm_of(const Rgb& p) {
    std::ostringstream s;
    s << "P6\n" << p.width << " " << p.height << "\n255\n";
    const std::string head = s.str();
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
}

// The largest difference of any sample, and where the first one of that size lies.
inline std::string largest_difference(const Rgb& a, const Rgb& b) {
    std::ostringstream s;
    if (a.width != b.width || a.height != b.height) {
        s << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
        return s.str();
    }
    int most = 0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        if (d > most) {
            most = d;
            where = i / 3;
        }
    }
    s << "largest difference " << most << " at (" << where % a.width << ", " << where / a.width << ")";
    return s.str();
}

// ---- the corpora -------------------------------------------------------------

inline fs::path corpora() { return fs::path(QR_CORPORA_DIR); }

struct ManifestRow {
    std::string input;   // relative to the corpora
    int exit = 0;        // of the reference tool
    std::string output;  // relative to corpora()/reference, "-" when refused
};

inline std::vector<ManifestRow> manifest() {
    std::vector<ManifestRow> rows;
    std::ifstream f(corpora() / "reference" / "MANIFEST.tsv");
    std::string line;
    std::getline(f, line);  // the column names
    while (std::getline(f, line)) {
        std::istringstream s(line);
        ManifestRow r;
        std::string command, exit, md5;
        std::getline(s, r.input, '\t');
        std::getline(s, command, '\t');
        std::getline(s, exit, '\t');
        std::getline(s, r.output, '\t');
        r.exit = std::atoi(exit.c_str());
        rows.push_back(r);
    }
    return rows;
}

// Lines of a tab-separated test data file, without comments and blank lines.
inline std::vector<std::vector<std::string>> tsv(const fs::path& p) {
    std::vector<std::vector<std::string>> out;
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t')) fields.push_back(field);
        out.push_back(fields);
    }
    return out;
}

// ---- Debian tools at test time -------------------------------------------------

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; true on exit status 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace image_test
