/*
 * Implements the storage and access declared in pix.h. An atomic budget is charged before any
 * buffer exists, and the buffer's destructor gives the bytes back. Buffers come zeroed, from
 * calloc or, from 4 MiB up, from a mapping of their own, and PixelPlanes lays its planes end to
 * end in one such buffer. Samples are reached through a linear index checked only against the
 * sample count, with load and store handling the one-byte and little-endian signed 16-bit forms.
 * split_pixels deinterleaves pixel bytes with AVX2 and SSSE3 shuffles where the CPU has them and
 * finishes with a scalar loop, and the dithering step feeds its shares through the same bounded
 * accessors.
 */
#include "conv/pix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace conv::pix {

namespace {
// 2 MiB, the length mapped buffers are rounded up to, so a request of 5 MiB maps 6 MiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Requests of 4 MiB or more get their own mapping; smaller ones come from calloc.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;
}  // namespace

bool PictureBudget::take(std::uint64_t bytes) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        // The test is written as used > limit - bytes so that used + bytes can never wrap. With
        // limit 100, used 60 and bytes 50, it sees 60 > 50 and refuses. A failed exchange reloads
        // used, and the test runs again on the new value.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    // The value this call's exchange produced; the peak is raised to it unless another thread has
    // already raised it higher.
    const std::uint64_t now = used + bytes;
    std::uint64_t peak = peak_.load(std::memory_order_relaxed);
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

// Only correct for bytes that an earlier successful take charged; the destructor passes exactly
// the size it was charged.
void PictureBudget::give_back(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

Result<PictureBuffer> PictureBuffer::allocate(PictureBudget& budget, std::size_t bytes) {
    // The charge comes first, so a refused size never allocates anything.
    if (!budget.take(bytes)) return Failure::status(STATUS_TOO_LARGE);
    PictureBuffer b;
    b.budget_ = &budget;
    b.size_ = bytes;
    // From here on b holds the charge, so every early return below frees nothing but still gives
    // the bytes back through b's destructor. A size of 0 is charged 0 and keeps a null data
    // pointer.
    if (bytes == 0) return b;
    if (bytes >= kMappedFrom) {
        // A mapping of its own, zero until touched. Huge pages cut the faults
        // of first touches, which otherwise cost a big picture a third of its decoding.
        const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return Failure::status(STATUS_TOO_LARGE);  // b gives the bytes back
        madvise(p, length, MADV_HUGEPAGE);  // a hint: refused, the pages are only smaller
        b.data_ = static_cast<std::uint8_t*>(p);
        b.mapped_ = length;
        return b;
    }
    // calloc zeroes the bytes, so new planes read as 0 just as mapped ones do.
    b.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (b.data_ == nullptr) return Failure::status(STATUS_TOO_LARGE);
    return b;
}

// A moved-from buffer has swapped in the default members: null data, no mapping and no budget, so
// it releases and gives back nothing.
PictureBuffer::~PictureBuffer() {
    if (mapped_ != 0) munmap(data_, mapped_);
    else std::free(data_);
    if (budget_ != nullptr) budget_->give_back(size_);
}

Result<PixelPlanes> PixelPlanes::create(PictureBudget& budget, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t flags) {
    // With both sides at most 16000, width × height is at most 256,000,000, which fits the 32-bit
    // sample count.
    if (width > kMaxSide || height > kMaxSide) return Failure::status(STATUS_TOO_LARGE);
    PixelPlanes p;
    // Only the Colour and Wide bits are kept; any other bit passed in is dropped.
    p.flags_ = flags & (plane_flag::Colour | plane_flag::Wide);
    p.plane_count_ = (flags & plane_flag::Colour) ? 3 : 1;
    p.width = width;
    p.height = height;
    p.stride_ = width;
    p.sample_count_ = width * height;
    // One buffer holds every plane. A 100 × 50 colour picture with Wide set takes 5000 × 2 × 3 =
    // 30000 bytes.
    auto b = PictureBuffer::allocate(budget, p.plane_bytes() * p.plane_count_);
    if (!b) return b.error();
    p.samples_ = std::move(*b);
    return p;
}

// create hands the copy zeroed planes sized for the current width and height, which may be smaller
// than the source's planes.
Result<PixelPlanes> PixelPlanes::duplicate() const {
    PictureBudget* budget = samples_.budget();
    // Planes that were never created have no budget to charge, so an empty PixelPlanes stands for
    // their copy.
    if (budget == nullptr) return PixelPlanes{};  // nothing was ever made
    auto made = create(*budget, width, height, flags_);
    if (!made) return made;
    PixelPlanes& copy = *made;
    const std::size_t bytes = sample_bytes();
    for (std::uint32_t k = 0; k < plane_count_; ++k) {
        const std::uint8_t* from = plane(k);
        std::uint8_t* to = copy.plane(k);
        // The rows are contiguous, so one copy suffices, capped at the smaller plane because the
        // copy may have been created smaller.
        if (stride_ == width) {
            std::memcpy(to, from, std::min(plane_bytes(), copy.plane_bytes()));
            continue;
        }
        // The width was lowered below the stride: each visible row is copied from its strided
        // position and packed at y × row in the copy.
        const std::size_t row = std::size_t{width} * bytes;
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t at = index(0, y) * bytes;
            // A row that would read past the source plane ends the copy for this plane; the rows
            // not reached stay zero.
            if (at + row > plane_bytes()) break;
            std::memcpy(to + std::size_t{y} * row, from + at, row);
        }
    }
    copy.image_flags = image_flags;
    copy.transparent = transparent;
    return made;
}

// at is a sample index, not a byte offset: wide planes read bytes 2·at and 2·at+1.
std::int32_t PixelPlanes::load(std::uint32_t plane, std::uint64_t at) const {
    const std::uint8_t* p = this->plane(plane);
    if (flags_ & plane_flag::Wide) {
        // The two bytes are joined little-endian, then reinterpreted as signed, so the bytes FF FF
        // load as -1.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * at] | p[2 * at + 1] << 8));
    }
    return p[at];
}

void PixelPlanes::store(std::uint32_t plane, std::uint64_t at, std::int32_t value) {
    std::uint8_t* p = this->plane(plane);
    if (flags_ & plane_flag::Wide) {
        p[2 * at] = static_cast<std::uint8_t>(value);
        p[2 * at + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> 8);
        return;
    }
    // One-byte samples saturate, so -5 stores 0 and 300 stores 255. The wide branch above keeps
    // only the low 16 bits, so 70000 stores the bytes of 4464.
    p[at] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

Read PixelPlanes::sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y) const {
    if (plane >= plane_count_) return {STATUS_NO_PLANE, 0};
    const std::uint64_t at = index(x, y);
    // The check is on the linear index only, so an x past the width is accepted while the index
    // stays inside the planes.
    if (at >= sample_count_) return {STATUS_OUTSIDE, 0};
    return {0, load(plane, at)};
}

std::int32_t PixelPlanes::grey_sample(std::uint32_t x, std::uint32_t y) const {
    const std::uint64_t at = index(x, y);
    // plane_count_ is 0 for planes never created; in that case, and past the sample count, the
    // read yields 0 rather than a status.
    if (plane_count_ == 0 || at >= sample_count_) return 0;
    return load(0, at);
}

void PixelPlanes::put_plane_sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y, std::int32_t value) {
    const std::uint64_t at = index(x, y);
    if (plane >= plane_count_ || at >= sample_count_) return;
    store(plane, at, value);
}

// Requires at least three planes, so any grey picture is ignored.
void PixelPlanes::copy_row(std::uint32_t x, std::uint32_t y, std::uint32_t count, const std::uint8_t* triples) {
    if (plane_count_ < 3 || x >= width || y >= height) return;
    // The width is first subtracted here, so count is trimmed to the pixels left in the row. The
    // check above ensures x < width, so width - x cannot wrap.
    count = std::min(count, width - x);
    const std::uint64_t at = index(x, y);
    if (at >= sample_count_) return;
    // A second cut keeps the row inside the planes when a lowered height or width leaves fewer
    // samples than the row asks for.
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sample_count_ - at));
    if (!(flags_ & plane_flag::Wide)) {
        std::uint8_t* r = plane(0) + at;
        std::uint8_t* g = plane(1) + at;
        std::uint8_t* b = plane(2) + at;
        for (std::uint32_t i = 0; i < count; ++i) {
            r[i] = triples[3 * i];
            g[i] = triples[3 * i + 1];
            b[i] = triples[3 * i + 2];
        }
        return;
    }
    // Wide planes go through store, which writes the byte value as a non-negative 16-bit sample.
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) store(k, at + i, triples[3 * i + k]);
    }
}

// The caller's out needs 3 × count bytes.
Read read_row(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
              std::uint8_t* out) {
    if (picture.plane_count() < 3) return {STATUS_NOT_COLOUR, 0};
    if (x >= picture.width || y >= picture.height) return {STATUS_OUTSIDE, 0};
    // Pixels past the width are dropped: with width 10, x 8 and count 5, two pixels are read and
    // value is 6.
    count = std::min(count, picture.width - x);
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Read s = picture.sample(k, x + i, y);
            // A sample past the planes ends the row early, but still with status 0; value then
            // counts only the bytes written so far.
            if (!s.ok()) return {0, static_cast<std::int32_t>(written)};
            out[written++] = static_cast<std::uint8_t>(s.value);
        }
    }
    return {0, static_cast<std::int32_t>(written)};
}

namespace {

#if defined(__x86_64__)
#define QR_SSSE3 __attribute__((target("ssse3")))

// Each mask selects bytes of one source register and leaves zero elsewhere, so ORing the three
// shuffles merges them into one output.
QR_SSSE3 inline __m128i gather3(__m128i a, __m128i b, __m128i d, __m128i x, __m128i y, __m128i z) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, x), _mm_shuffle_epi8(b, y)), _mm_shuffle_epi8(d, z));
}

// Sixteen pixels at a time: each channel gathered from the three or four loads by byte shuffles.
QR_SSSE3 std::size_t split_ssse3(const std::uint8_t* from, std::size_t count, std::uint32_t step, std::uint8_t* c0,
                                 std::uint8_t* c1, std::uint8_t* c2) {
    // Returns how many pixels it handled, always a multiple of 16; the caller converts the
    // remainder.
    std::size_t i = 0;
    if (step == 3) {
        const __m128i a0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
        const __m128i d0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
        const __m128i a1 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
        const __m128i d1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
        const __m128i a2 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
        const __m128i d2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
        // Each block of 16 pixels reads exactly its own 48 bytes, so no load reaches past the last
        // whole block.
        for (; i + 16 <= count; i += 16) {
            const std::uint8_t* p = from + 3 * i;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), gather3(a, b, d, a0, b0, d0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), gather3(a, b, d, a1, b1, d1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i), gather3(a, b, d, a2, b2, d2));
        }
        return i;
    }
    // Four bytes a pixel: byte k of each pixel, four pixels per load, into place.
    const __m128i pick[3] = {_mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                             _mm_setr_epi8(1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                             _mm_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
    // The fourth byte of each pixel is never picked, so it is left out.
    std::uint8_t* out[3] = {c0, c1, c2};
    // Each of the four loads covers four pixels. The shuffle puts the chosen channel in the low
    // four bytes, and the two unpack steps line up pixels 0..15 in order.
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* p = from + 4 * i;
        __m128i q[4];
        for (int j = 0; j < 4; ++j) q[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        for (int k = 0; k < 3; ++k) {
            const __m128i lo = _mm_unpacklo_epi32(_mm_shuffle_epi8(q[0], pick[k]), _mm_shuffle_epi8(q[1], pick[k]));
            const __m128i hi = _mm_unpacklo_epi32(_mm_shuffle_epi8(q[2], pick[k]), _mm_shuffle_epi8(q[3], pick[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i), _mm_unpacklo_epi64(lo, hi));
        }
    }
    return i;
}

#define QR_AVX2 __attribute__((target("avx2")))

// The same merge as gather3, applied to both 128-bit lanes at once.
QR_AVX2 inline __m256i gather3x2(__m256i a, __m256i b, __m256i d, __m256i x, __m256i y, __m256i z) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, x), _mm256_shuffle_epi8(b, y)),
                           _mm256_shuffle_epi8(d, z));
}

// The AVX2 byte shuffle works within each 128-bit lane, so the SSSE3 masks are repeated in both
// halves.
QR_AVX2 inline __m256i both(__m128i m) { return _mm256_broadcastsi128_si256(m); }

// Three bytes a pixel, 32 at a time: the low lanes take pixels 0..15, the high lanes 16..31.
QR_AVX2 std::size_t split3_avx2(const std::uint8_t* from, std::size_t count, std::uint8_t* c0, std::uint8_t* c1,
                                std::uint8_t* c2) {
    const __m256i a0 = both(_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i b0 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1));
    const __m256i d0 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
    const __m256i a1 = both(_mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i b1 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1));
    const __m256i d1 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
    const __m256i a2 = both(_mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i b2 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1));
    const __m256i d2 = both(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
    // Handles multiples of 32 pixels and returns the count, leaving the tail to the SSSE3 and
    // scalar steps.
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const std::uint8_t* p = from + 3 * i;
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i l2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
        // Bytes 0..15 | 48..63, 16..31 | 64..79, 32..47 | 80..95.
        const __m256i a = _mm256_permute2x128_si256(l0, l1, 0x30), b = _mm256_permute2x128_si256(l0, l2, 0x21),
                      d = _mm256_permute2x128_si256(l1, l2, 0x30);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c0 + i), gather3x2(a, b, d, a0, b0, d0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1 + i), gather3x2(a, b, d, a1, b1, d1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c2 + i), gather3x2(a, b, d, a2, b2, d2));
    }
    return i;
}

bool has_avx2() {
    // The CPU is queried only once, on the first call; later calls return the cached result.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

// e × weight as a signed 16-bit value, divided by 16 toward zero.
std::int32_t share(std::int32_t error, std::uint32_t weight) {
    // The product is cut to 16 bits and read as signed before the division, which truncates toward
    // zero: an error of -20 at weight 7 gives -140 / 16 = -8.
    const auto product = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(error) * weight));
    return product / 16;
}

// One neighbour as an offset from the current pixel, with its weight out of 16.
struct Target {
    std::int64_t dx, dy;
    std::uint32_t weight;
};

// The four neighbours of (x, y) and their weights; a neighbour left of column 0 is left out.
template <class Apply>
void for_each_share(std::uint32_t x, std::uint32_t y, std::int32_t error, Apply apply) {
    // Odd rows push error to the right and even rows push it to the left, so the shares always
    // land on pixels not yet visited.
    const bool odd = (y & 1) != 0;
    const Target targets[4] = {
        {odd ? 1 : -1, 0, 7},
        {odd ? -1 : 1, 1, 3},
        {0, 1, 5},
        {odd ? 1 : -1, 1, 1},
    };
    for (const Target& t : targets) {
        // Neighbours to the left of column 0 are skipped, so at x = 0 on an even row the 7 and 1
        // shares are lost. Each share is also rounded on its own: an error of 10 sends 4 + 1 + 3 +
        // 0 = 8.
        if (t.dx < 0 && x == 0) continue;
        const std::int64_t nx = std::int64_t{x} + t.dx, ny = std::int64_t{y} + t.dy;
        // A neighbour whose coordinate would pass 32 bits is skipped instead of wrapping to 0.
        if (nx > 0xFFFFFFFF || ny > 0xFFFFFFFF) continue;
        apply(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny), share(error, t.weight));
    }
}

}  // namespace

// The channel outputs must each hold count bytes, and from must hold count × step bytes.
void split_pixels(const std::uint8_t* from, std::size_t count, std::uint32_t step, bool reversed, std::uint8_t* red,
                  std::uint8_t* green, std::uint8_t* blue) {
    // Swapping the first and third destinations covers blue-green-red input without a second set
    // of kernels.
    std::uint8_t* first = reversed ? blue : red;
    std::uint8_t* third = reversed ? red : blue;
    std::size_t i = 0;
#if defined(__x86_64__)
    // The AVX2 kernel handles only three-byte pixels; four-byte input goes straight to SSSE3.
    if (step == 3 && has_avx2()) i = split3_avx2(from, count, first, green, third);
    // Continues from the point AVX2 stopped, with its pointers offset by i. For three-byte input
    // this covers any 16..31 remaining pixels, and for four-byte input it covers the whole span.
    if (has_ssse3()) i += split_ssse3(from + step * i, count - i, step, first + i, green + i, third + i);
#endif
    // A scalar loop converts whatever the vector paths left, or the whole input on other CPUs.
    for (; i < count; ++i) {
        first[i] = from[step * i];
        green[i] = from[step * i + 1];
        third[i] = from[step * i + 2];
    }
}

// Each share is added through grey_sample and put_sample, so an out-of-range neighbour reads 0,
// ignores the write and drops that share. One-byte sums are clamped to 0..255.
void diffuse_error(PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::int32_t error) {
    for_each_share(x, y, error, [&](std::uint32_t nx, std::uint32_t ny, std::int32_t s) {
        const std::int32_t sum = picture.grey_sample(nx, ny) + s;
        picture.put_sample(nx, ny, sum);
    });
}

// The neighbour is read with sample, so an out-of-range neighbour or a bad plane index drops the
// share. Unlike diffuse_error, an unreadable neighbour is never treated as 0.
void diffuse_error_in_plane(PixelPlanes& picture, std::uint32_t plane, std::uint32_t x, std::uint32_t y,
                            std::int32_t error) {
    for_each_share(x, y, error, [&](std::uint32_t nx, std::uint32_t ny, std::int32_t s) {
        const Read r = picture.sample(plane, nx, ny);
        if (r.ok()) picture.put_plane_sample(plane, nx, ny, r.value + s);
    });
}

}  // namespace conv::pix
