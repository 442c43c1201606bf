#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/metrics.h"
#include "layout/variants.h"

#include "support/sfnt_writer.h"
#include "support/windows_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What a reader sees of one face.
struct Seen {
    layout::LineMetrics metrics;
    std::int32_t shift;
    float line_height;
    bool operator==(const Seen&) const = default;
};

Seen read_face(std::size_t face, const layout::PageStyle& style) {
    const auto slot = static_cast<std::uint8_t>(face / 4);
    const bool bold = face & 1, italic = face & 2;
    qr::read::props::TextStyle t;
    t.font_family = slot == layout::SLOT_SANS ? 0 : slot == layout::SLOT_MONO ? 1 : slot == layout::SLOT_SERIF ? 2 : 3;
    t.bold = bold;
    t.italic = italic;
    t.font_size = 12;  // 16 px
    return {layout::line_metrics(slot, bold, italic, 16), layout::baseline_shift(slot, bold, italic, 16),
            layout::font_variant(t, std::nullopt, std::nullopt, false, style).line_height_px};
}

// Installs run on one thread while four others read metrics, baselines and variants: every read
// sees the faces of one whole install. Run under ThreadSanitizer too.
TEST(FontRegistryThreads, ReadersSeeOneWholeInstall) {
    fixtures::WindowsFolder a, b;
    // Folder A: faces with VDMX heights; folder B: plain scaled metrics and a leading.
    const auto vdmx = sfnt::vdmx({{1, 1, 1}}, {{{16, 21, -6}}}, {0});
    const char* files[] = {"verdana.ttf", "verdanab.ttf", "verdanai.ttf", "times.ttf", "cour.ttf", "courbi.ttf"};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto n = static_cast<std::int16_t>(i * 10);
        a.write(files[i], sfnt::font(sfnt::tables(sfnt::head(2048), sfnt::hhea(1800 + n, -400, 0),
                                                                   sfnt::os2({0, 0, 0, 0, 1900, 500}), {vdmx})));
        b.write(files[i], sfnt::font(sfnt::tables(sfnt::head(1000), sfnt::hhea(700 - n, -300, 200),
                                                                   sfnt::os2({0, 0, 0, 0, 800, 250}))));
    }
    const sys::EnvReader env[2] = {a.env, b.env};

    auto ctx = text::TextContext::headless();
    layout::PageStyle style;
    style.layout_key.cleartype_on = true;  // font_variant takes VARIANT_REGISTRY's lock too
    style.layout_key.found.fill(true);
    std::array<std::array<Seen, layout::FACE_COUNT>, 2> expected;
    for (int k = 0; k < 2; ++k) {
        cleartype::install_fonts(ctx, config::FontFaces{}, env[k]);
        for (std::size_t f = 0; f < layout::FACE_COUNT; ++f) expected[k][f] = read_face(f, style);
    }
    ASSERT_NE(expected[0][0], expected[1][0]) << "the two installs must be told apart";

    constexpr int READERS = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> reading{0};
    std::atomic<long> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r)
        readers.emplace_back([&, r] {
            std::size_t f = static_cast<std::size_t>(r);
            for (bool first = true; !stop.load(); f = (f + 1) % layout::FACE_COUNT, first = false) {
                // Each call reads under its own lock: each value on its own comes from one install.
                const Seen s = read_face(f, style);
                const Seen &x = expected[0][f], &y = expected[1][f];
                if ((s.metrics != x.metrics && s.metrics != y.metrics) || (s.shift != x.shift && s.shift != y.shift) ||
                    (s.line_height != x.line_height && s.line_height != y.line_height))
                    torn.fetch_add(1);
                if (first) reading.fetch_add(1);
            }
        });
    // The installs start once every reader reads, however slowly the threads come up.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (reading.load() < READERS && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    const int started = reading.load();
    for (int i = 0; i < 40; ++i) cleartype::install_fonts(ctx, config::FontFaces{}, env[i % 2]);
    stop = true;
    for (auto& t : readers) t.join();
    layout::FONT_REGISTRY.replace({});
    EXPECT_EQ(started, READERS) << "readers that never read";
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
