// The image texture cache on an injected clock: the per-frame decoding budget, eviction by age
// with entries painted in the frame kept, placeholders and their log lines, the textures handed to
// the toolkit; the box reduction against a brute-force average; and images of a crafted document.
#include "images/texture_cache.h"

#include "read/image.h"
#include "support/log_capture.h"
#include "support/picture_document.h"
#include "sys/clock.h"


#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using images::TextureCache;
using images::TextureEntry;
using qr::read::FormatError;
using qr::read::Result;
using qr::read::image::DecodedImage;

// Time moves only when a test says so.
class ManualClock final : public sys::ClockSource {
public:
    // Starts at five seconds, so a test that moves it back one second still leaves it positive.
    std::chrono::nanoseconds now{5'000'000'000};
    std::chrono::nanoseconds realtime() override { return now; }
    // Both clocks read the same field, so the cache sees only the time a test adds.
    std::chrono::nanoseconds monotonic() override { return now; }
};

// Hands out texture ids and remembers what it was given; a texture lives while its owner does.
class RecordingSink final : public images::TextureSink {
public:
    // One record per create call. owner is weak, so live can tell whether the cache still holds
    // the texture.
    struct Made {
        std::string name;
        gfx::ColorImage image;
        gfx::TextureOptions options;
        std::weak_ptr<const void> owner;
    };
    // Reported as max_texture_side. A test lowers it to force a reduction.
    std::uint32_t side = 16384;
    std::vector<Made> made;

    std::uint32_t max_texture_side() const override { return side; }
    // Ids run 1, 2, 3 in call order. The returned Texture holds the only strong owner, so dropping
    // it in the cache releases the texture.
    images::Texture create(const std::string& name, gfx::ColorImage image, gfx::TextureOptions options) override {
        auto owner = std::make_shared<int>(0);
        images::Texture t{{gfx::TextureId::Kind::User, made.size() + 1}, image.width, image.height, owner};
        made.push_back({name, std::move(image), options, owner});
        return t;
    }
    std::size_t live() const {
        std::size_t n = 0;
        // Counts textures whose owner still exists.
        for (const Made& m : made) n += !m.owner.expired();
        return n;
    }
};

// A picture whose pixels differ in every channel, alpha included, so rounding and alpha show.
DecodedImage picture(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    // Four bytes per pixel.
    img.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // Each byte comes from its index by a fixed multiply and shift, so neighbours differ and
        // every call gives the same picture.
        img.pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return img;
}

// Decodes pictures of `w` × `h`, each taking `cost` of the manual clock, and counts the calls.
struct Decoder {
    // Decoding costs time only through the manual clock. The cost map lets a test decide what each
    // image uses of the frame's budget.
    explicit Decoder(ManualClock& c) : clock(&c) {}
    ManualClock* clock;
    std::map<std::uint16_t, std::chrono::nanoseconds> cost;
    std::map<std::uint16_t, std::uint32_t> calls;
    // The default 1 × 1 picture takes 4 bytes.
    std::uint32_t w = 1, h = 1;

    images::ImageDecoder fn() {
        // The closure captures this, so the Decoder must outlive the function it returns.
        return [this](std::uint16_t r) -> Result<DecodedImage> {
            ++calls[r];
            if (const auto it = cost.find(r); it != cost.end()) clock->now += it->second;
            return picture(w, h);
        };
    }
};

// Sums the entry sizes for ids below the bound, so a test can compare total_bytes with the entries
// actually held.
std::uint64_t sum_of_bytes(const TextureCache& cache, std::uint16_t ids) {
    std::uint64_t total = 0;
    for (std::uint32_t r = 0; r < ids; ++r)
        if (const TextureEntry* e = cache.find(static_cast<std::uint16_t>(r))) total += e->bytes;
    return total;
}

TEST(TextureCache, DecodesWhileTheFrameBudgetLasts) {
    struct Case {
        const char* what;
        std::vector<std::chrono::nanoseconds> costs;  // of images 0, 1, ... asked in order
        const char* shown;                            // D decoded, W waits
    };
    // With a 12 ms budget, 5 ms costs leave 10 ms after two decodes, so a third starts and takes
    // the total to 15 ms. The fourth waits. 6 ms plus 5999999 ns is just under 12 ms, so one more
    // runs. A cost of −1000 ms counts as zero, and then 11 ms plus 1 ms reaches 12 ms.
    const Case cases[] = {
        {"three attempts start inside 12 ms", {5ms, 5ms, 5ms, 5ms}, "DDDW"},
        {"the first always runs, however long", {50ms, 1ms}, "DW"},
        {"exactly 12 ms spent: no more", {6ms, 6ms, 1ms}, "DDW"},
        {"just under 12 ms: one more", {6ms, 5999999ns, 1ms, 1ms}, "DDDW"},
        {"a clock that goes back counts nothing", {-1000ms, 11ms, 1ms, 1ms}, "DDDW"},
        {"instant decodes never run out", {0ns, 0ns, 0ns, 0ns, 0ns}, "DDDDD"},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        sys::ScopedClock installed(clock);
        Decoder dec(clock);
        for (std::size_t i = 0; i < c.costs.size(); ++i) dec.cost[static_cast<std::uint16_t>(i)] = c.costs[i];
        RecordingSink sink;
        TextureCache cache;
        const auto decode = dec.fn();
        std::string shown;
        // Returns the entry, or nullptr while the image waits for a later frame.
        const auto show = [&](std::size_t i) { return cache.obtain(static_cast<std::uint16_t>(i), decode, sink); };
        for (std::size_t i = 0; i < c.costs.size(); ++i) shown += show(i) ? 'D' : 'W';
        EXPECT_EQ(shown, c.shown) << c.what;
        // A waiting image is not decoded, and is still waiting when asked again in the frame.
        const std::size_t decoded = std::count(shown.begin(), shown.end(), 'D');
        // Each D is one decoder call, and a waiting image never reaches the decoder.
        EXPECT_EQ(dec.calls.size(), decoded) << c.what;
        if (decoded < shown.size()) {
            // The budget stays spent for the rest of the frame, so asking again still waits.
            EXPECT_EQ(show(decoded), nullptr) << c.what;
        }

        // The next frame completes the rest without anything else happening.
        for (int frame = 0; frame < 8 && cache.size() < c.costs.size(); ++frame) {
            cache.begin_frame();
            // begin_frame resets the time spent decoding to zero.
            EXPECT_EQ(cache.decode_time(), 0ns);
            for (std::size_t i = 0; i < c.costs.size(); ++i) (void)show(i);
        }
        EXPECT_EQ(cache.size(), c.costs.size()) << c.what;
        // No image is decoded twice.
        for (const auto& [record, n] : dec.calls) EXPECT_EQ(n, 1u) << c.what << ": image " << record;
    }
}

TEST(TextureCache, CachedEntriesCostNoBudget) {
    ManualClock clock;
    sys::ScopedClock installed(clock);
    Decoder dec(clock);
    dec.cost[0] = 20ms;
    RecordingSink sink;
    TextureCache cache;
    const auto decode = dec.fn();
    // The first decode of a frame runs even though its 20 ms passes the budget.
    ASSERT_NE(cache.obtain(0, decode, sink), nullptr);
    EXPECT_EQ(cache.decode_time(), 20ms);
    cache.begin_frame();
    const TextureEntry* again = cache.obtain(0, decode, sink);
    ASSERT_NE(again, nullptr);
    // Taking a cached entry marks it as used in the current frame, which is what eviction by age
    // reads.
    EXPECT_EQ(again->last_used, cache.frame());
    EXPECT_EQ(cache.decode_time(), 0ns);
    EXPECT_EQ(dec.calls[0], 1u);
}

TEST(TextureCache, EvictsTheOldestButNeverWhatThisFrameShows) {
    ManualClock clock;
    sys::ScopedClock installed(clock);
    Decoder dec(clock);
    // 10 × 10 × 4 = 400 bytes, so two entries fit under 1000 bytes and three do not.
    dec.w = dec.h = 10;  // 400 bytes each
    RecordingSink sink;
    TextureCache cache;
    cache.max_bytes = 1000;
    const auto decode = dec.fn();
    const auto show = [&](std::uint16_t r) { ASSERT_NE(cache.obtain(r, decode, sink), nullptr) << r; };

    show(0);
    cache.begin_frame();
    show(1);
    cache.begin_frame();
    show(2);  // 1200 bytes would pass the limit: 0 is the oldest
    EXPECT_EQ(cache.find(0), nullptr);
    EXPECT_NE(cache.find(1), nullptr);
    cache.begin_frame();
    show(1);  // painted again: now 2 is the oldest
    show(3);
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_NE(cache.find(1), nullptr);
    // Images 1 and 3 remain, at 400 bytes each.
    EXPECT_EQ(cache.total_bytes(), 800u);
    EXPECT_EQ(cache.total_bytes(), sum_of_bytes(cache, 8));
    // Evicted textures are released.
    EXPECT_EQ(sink.live(), 2u);

    // Painted in this frame, both stay: the limit gives way.
    show(4);
    // Images 1, 3 and 4 were all painted this frame, so none can go.
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.total_bytes(), 1200u);
    EXPECT_EQ(cache.total_bytes(), sum_of_bytes(cache, 8));
}

TEST(TextureCache, MoreThanTheEntryLimitVisibleStaysUntilScrolledAway) {
    ManualClock clock;
    sys::ScopedClock installed(clock);
    Decoder dec(clock);
    RecordingSink sink;
    TextureCache cache;
    const auto decode = dec.fn();
    // All 300 are painted in one frame, so none can be evicted. The entry limit gives way, as the
    // size check shows.
    for (std::uint16_t r = 0; r < 300; ++r) ASSERT_NE(cache.obtain(r, decode, sink), nullptr);
    EXPECT_EQ(cache.size(), 300u);

    // Next frame only 0..9 and 200..209 are painted; 100..149 were painted a frame later than the rest.
    cache.begin_frame();
    for (std::uint16_t r = 100; r < 150; ++r) (void)cache.obtain(r, decode, sink);
    cache.begin_frame();
    for (std::uint16_t r = 0; r < 10; ++r) (void)cache.obtain(r, decode, sink);
    for (std::uint16_t r = 200; r < 210; ++r) (void)cache.obtain(r, decode, sink);
    // Adding image 300 makes 301 entries against a limit of 256. Forty-five must go, and they come
    // from those last painted in the first frame.
    ASSERT_NE(cache.obtain(300, decode, sink), nullptr);
    EXPECT_EQ(cache.size(), 256u);
    std::size_t younger = 0;
    for (std::uint16_t r = 0; r <= 300; ++r) {
        const bool painted_now = r < 10 || (r >= 200 && r < 210) || r == 300;
        if (painted_now) {
            EXPECT_NE(cache.find(r), nullptr) << r;
        }
        younger += r >= 100 && r < 150 && cache.find(r) != nullptr;
    }
    // 45 went, all from the oldest frame.
    EXPECT_EQ(younger, 50u);
    EXPECT_EQ(sink.live(), 256u);
    // Every picture is 1 × 1, at 4 bytes each.
    EXPECT_EQ(cache.total_bytes(), 256u * 4);
}

TEST(TextureCache, PlaceholderMessages) {
    struct Case {
        const char* what;
        Result<DecodedImage> decoded;
        std::string message;
        bool logged;
    };
    DecodedImage zero;
    DecodedImage no_pixels;
    no_pixels.width = 3;
    no_pixels.height = 2;
    DecodedImage zero_width = picture(1, 1);
    zero_width.width = 0;
    DecodedImage short_by_one = picture(3, 2);
    short_by_one.pixels.pop_back();
    DecodedImage unrepresentable = picture(2, 2);
    // The largest 32-bit width and height, with only the 16 bytes of a 2 × 2 picture behind them.
    unrepresentable.width = unrepresentable.height = 0xFFFFFFFF;
    const Case cases[] = {
        {"0 × 0", zero, "image vide", false},
        {"no pixel bytes", no_pixels, "image vide", false},
        {"zero width with bytes", zero_width, "image vide", false},
        {"one byte short", short_by_one, "image incomplète", false},
        {"size not representable", unrepresentable, "image incomplète", false},
        {"decoding error", FormatError::damaged("image id past the image table"),
         "damaged file: image id past the image table", true},
    };
    for (const Case& c : cases) {
        fixtures::LogCapture log;
        RecordingSink sink;
        TextureCache cache;
        const images::ImageDecoder decode = [&](std::uint16_t) { return c.decoded; };
        // A placeholder is still an entry: non-null, holding its message, counting 0 bytes and
        // creating no texture.
        const TextureEntry* e = cache.obtain(7, decode, sink);
        ASSERT_NE(e, nullptr) << c.what;
        const auto* text = std::get_if<std::string>(&e->content);
        ASSERT_NE(text, nullptr) << c.what;
        EXPECT_EQ(*text, c.message) << c.what;
        EXPECT_EQ(e->bytes, 0u) << c.what;
        EXPECT_TRUE(sink.made.empty()) << c.what;
        const std::vector<std::string> want =
            c.logged ? std::vector<std::string>{"image 7: " + c.message} : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), want) << c.what;
    }
}

TEST(TextureCache, ADecodingErrorIsLoggedOncePerAttempt) {
    fixtures::LogCapture log;
    RecordingSink sink;
    TextureCache cache;
    // One entry at most, so obtaining another image in a later frame evicts the cached failure.
    cache.max_entries = 1;
    int attempts = 0;
    const images::ImageDecoder decode = [&](std::uint16_t r) -> Result<DecodedImage> {
        ++attempts;
        if (r == 1) return FormatError::unsupported("Palm bitmap version other than 2");
        return picture(1, 1);
    };
    // The failure is cached as a placeholder, so six requests over three frames cost one attempt
    // and one log line.
    for (int frame = 0; frame < 3; ++frame) {
        (void)cache.obtain(1, decode, sink);
        (void)cache.obtain(1, decode, sink);
        cache.begin_frame();
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(log.lines().size(), 1u);
    (void)cache.obtain(2, decode, sink);  // evicts the message
    cache.begin_frame();
    (void)cache.obtain(1, decode, sink);  // so it is decoded again
    EXPECT_EQ(attempts, 3);
    const std::string line = "image 1: unsupported document format: Palm bitmap version other than 2";
    // Each attempt logs its error once.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
}

TEST(TextureCache, TexturesAreNamedSampledAndOpaque) {
    ManualClock clock;  // two decodes in one frame, whatever the machine's speed
    sys::ScopedClock installed(clock);
    RecordingSink sink;
    // A side of 4 forces the 10 × 3 picture to shrink.
    sink.side = 4;
    TextureCache cache;
    const images::ImageDecoder decode = [](std::uint16_t r) -> Result<DecodedImage> {
        return r == 9 ? picture(10, 3) : picture(3, 3);
    };
    const TextureEntry* reduced = cache.obtain(9, decode, sink);
    ASSERT_NE(reduced, nullptr);
    ASSERT_EQ(sink.made.size(), 1u);
    const RecordingSink::Made& m = sink.made[0];
    // The texture's name ends in its record number.
    EXPECT_EQ(m.name, "quorvin-image-9");
    EXPECT_EQ(m.options.magnification, gfx::TextureFilter::Nearest);
    EXPECT_EQ(m.options.minification, gfx::TextureFilter::Linear);
    EXPECT_EQ(m.options.wrap, gfx::TextureWrap::ClampToEdge);
    // Factor 2 would give 5 columns, more than 4, so factor 3 gives ceil(10/3) = 4 by ceil(3/3) =
    // 1. That is 16 bytes.
    EXPECT_EQ(m.image.width, 4u);  // factor 3
    EXPECT_EQ(m.image.height, 1u);
    EXPECT_EQ(reduced->bytes, 16u);
    const auto* tex = std::get_if<images::Texture>(&reduced->content);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width, 4u);

    // A 3 × 3 picture fits within side 4, so it is kept at full size, 36 bytes.
    const TextureEntry* kept = cache.obtain(65535, decode, sink);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(sink.made[1].name, "quorvin-image-65535");
    const DecodedImage source = picture(3, 3);
    std::vector<std::uint8_t> want = source.pixels;
    // The texture is made opaque: every alpha byte becomes 255 and the colour bytes stay.
    for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(sink.made[1].image.rgba, want);
    EXPECT_EQ(kept->bytes, 36u);
    // 16 + 36 bytes.
    EXPECT_EQ(cache.total_bytes(), 52u);
}

// The average of each box, written the plain way.
gfx::ColorImage brute_force(const DecodedImage& img, std::uint32_t f) {
    gfx::ColorImage out;
    // Rounds up, so the boxes on the right and bottom edges may be partial, with a smaller n.
    out.width = (img.width + f - 1) / f;
    out.height = (img.height + f - 1) / f;
    for (std::uint32_t j = 0; j < out.height; ++j) {
        for (std::uint32_t i = 0; i < out.width; ++i) {
            std::uint64_t sum[3] = {0, 0, 0}, n = 0;
            for (std::uint32_t y = j * f; y < std::min((j + 1) * f, img.height); ++y) {
                for (std::uint32_t x = i * f; x < std::min((i + 1) * f, img.width); ++x) {
                    for (int k = 0; k < 3; ++k) sum[k] += img.pixels[(std::size_t{y} * img.width + x) * 4 + k];
                    ++n;
                }
            }
            // Rounds half up. A box holding 1 and 2 gives (3 + 1) / 2 = 2. Source alpha is
            // ignored.
            for (int k = 0; k < 3; ++k) out.rgba.push_back(static_cast<std::uint8_t>((sum[k] + n / 2) / n));
            out.rgba.push_back(255);
        }
    }
    return out;
}

// Pixel by pixel, so that a difference names its place.
::testing::AssertionResult same_pixels(const gfx::ColorImage& got, const gfx::ColorImage& want) {
    if (got.width != want.width || got.height != want.height || got.rgba.size() != want.rgba.size())
        return ::testing::AssertionFailure() << got.width << "×" << got.height << ", not " << want.width << "×"
                                             << want.height;
    for (std::size_t p = 0; p < want.rgba.size(); p += 4)
        if (!std::equal(want.rgba.begin() + p, want.rgba.begin() + p + 4, got.rgba.begin() + p))
            return ::testing::AssertionFailure() << "pixel " << p / 4 % got.width << ", " << p / 4 / got.width;
    return ::testing::AssertionSuccess();
}

TEST(TextureImage, ReducesByTheSmallestFactorThatFits) {
    struct Case {
        std::uint32_t w, h, side;
        std::uint32_t factor, out_w, out_h;
    };
    // The smallest factor is wanted whose rounded-up size fits the side. 20000 at side 8192 needs
    // 3, because factor 2 gives 10000. 9 at side 2 needs 5, because factor 4 gives 3. A side of 0
    // treated as 1 makes 5 × 3 need 5.
    const Case cases[] = {
        {20000, 100, 8192, 3, 6667, 34},
        {300, 300, 300, 1, 300, 300},  // exactly the side: kept
        {301, 7, 300, 2, 151, 4},
        {7, 301, 300, 2, 4, 151},
        {7, 2, 3, 3, 3, 1},
        {5, 3, 0, 5, 1, 1},  // a side of 0 counts as 1
        {1, 1, 1, 1, 1, 1},
        {9, 9, 2, 5, 2, 2},
    };
    for (const Case& c : cases) {
        const DecodedImage img = picture(c.w, c.h);
        const gfx::ColorImage got = images::texture_image(img, c.side);
        const gfx::ColorImage want = brute_force(img, c.factor);
        ASSERT_EQ(got.width, c.out_w) << c.w << "×" << c.h << " at " << c.side;
        ASSERT_EQ(got.height, c.out_h) << c.w << "×" << c.h << " at " << c.side;
        EXPECT_TRUE(same_pixels(got, want)) << c.w << "×" << c.h << " at " << c.side;
    }
}

// Every sum width the reduction switches between, at its limits: random pixels, and white ones
// where a narrower sum would overflow.
TEST(TextureImage, BoxReductionMatchesThePlainAverage) {
    struct Case {
        std::uint32_t w, h, factor;
        bool white;
    };
    // White pixels give a box its largest sum. 16 × 16 × 255 = 65280 fits in 16 bits, while 17 ×
    // 17 × 255 = 73695 does not. A 257 × 257 box sums to 16842495.
    const Case cases[] = {
        {1, 1, 2, false},     {3, 1, 2, false},    {17, 9, 2, false},    {33, 31, 3, false},
        {101, 7, 5, false},   {65, 65, 64, false}, {515, 260, 257, true}, {517, 259, 258, true},
        {600, 5, 257, false}, {4099, 3, 4096, true}, {4099, 3, 4097, true}, {8195, 2, 4097, false},
        // Four boxes at a time while a box's total stays within 16 bits, the rest one by one.
        {8, 2, 2, true},      {9, 3, 2, false},    {23, 5, 2, false},    {39, 40, 4, false},
        {67, 33, 16, true},   {64, 16, 16, true},  {70, 17, 17, true},   {53, 29, 7, false},
    };
    // A fixed seed for the generator below, so the random pictures repeat from run to run.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (const Case& c : cases) {
        DecodedImage img;
        img.width = c.w;
        img.height = c.h;
        // Filled with 255 first, so the white cases need nothing more.
        img.pixels.resize(std::size_t{c.w} * c.h * 4, 255);
        if (!c.white) {
            for (auto& byte : img.pixels) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                // The top byte of each step is kept.
                byte = static_cast<std::uint8_t>(seed >> 56);
            }
        }
        const gfx::ColorImage got = images::box_reduce(img.pixels, c.w, c.h, c.factor);
        const gfx::ColorImage want = brute_force(img, c.factor);
        EXPECT_TRUE(same_pixels(got, want)) << c.w << "×" << c.h << " by " << c.factor;
    }
}

TEST(TextureImage, ExtraBytesAfterThePixelsAreDropped) {
    DecodedImage img = picture(2, 1);
    // Four bytes of 7 follow the 8 bytes a 2 × 1 picture needs.
    img.pixels.resize(12, 7);
    const gfx::ColorImage got = images::texture_image(img, 8);
    // Only width × height × 4 bytes are taken, and alpha is still set to 255 at bytes 3 and 7.
    EXPECT_EQ(got.rgba.size(), 8u);
    EXPECT_EQ(got.rgba[3], 255);
    EXPECT_EQ(got.rgba[7], 255);
}

TEST(TextureCache, ImagesOfACraftedDocument) {
    const auto opened = fixtures::picture_document(1);
    ASSERT_NE(opened, nullptr);
    const qr::read::doc::Document& document = *opened;

    // Frozen: the decodes of one frame stay within its budget however slowly the machine runs.
    ManualClock clock;
    sys::ScopedClock installed(clock);
    fixtures::LogCapture log;
    RecordingSink sink;
    TextureCache cache;
    // This overload decodes straight from the document.
    const TextureEntry* picture_entry = cache.obtain(0, document, sink);
    ASSERT_NE(picture_entry, nullptr);
    ASSERT_TRUE(std::holds_alternative<images::Texture>(picture_entry->content));
    auto decoded = qr::read::image::decode_image(document, 0);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(sink.made.size(), 1u);
    // The texture bytes equal the decoded pixels, so this picture needs no reduction and no alpha
    // change.
    EXPECT_EQ(sink.made[0].image.rgba, decoded->pixels);
    // 24 bytes is six pixels.
    EXPECT_EQ(picture_entry->bytes, 24u);

    const TextureEntry* empty = cache.obtain(1, document, sink);
    ASSERT_NE(empty, nullptr);
    // An empty picture gives a placeholder and no log line.
    EXPECT_EQ(std::get<std::string>(empty->content), "image vide");
    const TextureEntry* missing = cache.obtain(2, document, sink);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(std::get<std::string>(missing->content), "damaged file: image id past the image table");
    // Only the decoding error for image 2 is logged.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"image 2: damaged file: image id past the image table"});
}

}  // namespace
