// Decoded pictures: one grey plane or three colour planes of one-byte or
// signed 16-bit samples, their bounded sample access, and the Floyd-Steinberg
// step the bitmap encoder dithers with.
//
// Every picture buffer is charged to a PictureBudget before it exists and is
// allocated zeroed and untouched (calloc, or a mapping of its own when large),
// so a few bytes declaring a huge picture reserve address space, not memory,
// and a picture past the budget is left out with STATUS_TOO_LARGE instead of
// ending the process.
#pragma once

#include "conv/failure.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace conv::pix {

inline constexpr std::uint32_t STATUS_TOO_LARGE = 0x84010001u;   // a side above kMaxSide, or past the budget
inline constexpr std::uint32_t STATUS_NO_PLANE = 0x84010002u;    // a plane index past the planes
inline constexpr std::uint32_t STATUS_OUTSIDE = 0x84010003u;     // a position past the picture
inline constexpr std::uint32_t STATUS_NOT_COLOUR = 0x84010004u;  // a colour row of a grey picture
inline constexpr std::uint32_t STATUS_UNUSABLE = 0x84020004u;    // image data a reader cannot use

inline constexpr std::uint32_t kMaxSide = 16000;

// Bits of PixelPlanes::flags().
namespace plane_flag {
inline constexpr std::uint32_t Colour = 1;  // three planes: red, green, blue
inline constexpr std::uint32_t Wide = 2;    // signed 16-bit samples, little-endian
}  // namespace plane_flag

// Bits of PixelPlanes::image_flags.
namespace image_flag {
inline constexpr std::uint32_t Transparent = 4;  // PixelPlanes::transparent is valid
inline constexpr std::uint32_t Lossy = 8;        // decoded from a JPEG file
}  // namespace image_flag

// What one conversion lets its pictures hold at once, counted in declared bytes.
// Fuzzing runs under a tighter memory limit.
#ifdef QR_FUZZ_BUILD
inline constexpr std::uint64_t kPictureBudget = std::uint64_t{256} << 20;
#else
inline constexpr std::uint64_t kPictureBudget = std::uint64_t{1} << 30;
#endif

// The picture bytes one conversion holds. Buffers charge it when made and give
// their bytes back when dropped, so it must outlive every picture made against
// it. Safe to share between threads.
class PictureBudget {
public:
    explicit PictureBudget(std::uint64_t limit = kPictureBudget) : limit_(limit) {}
    PictureBudget(const PictureBudget&) = delete;
    PictureBudget& operator=(const PictureBudget&) = delete;

    // False, charging nothing, when the bytes would pass the limit.
    bool take(std::uint64_t bytes);
    void give_back(std::uint64_t bytes);

    std::uint64_t limit() const { return limit_; }
    std::uint64_t in_use() const { return used_.load(std::memory_order_relaxed); }
    std::uint64_t peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<std::uint64_t> peak_{0};
};

// A zeroed byte buffer charged to a budget; move-only.
class PictureBuffer {
public:
    PictureBuffer() = default;
    // STATUS_TOO_LARGE when the budget refuses the bytes or the allocation fails.
    static Result<PictureBuffer> allocate(PictureBudget& budget, std::size_t bytes);

    PictureBuffer(PictureBuffer&& other) noexcept { swap(other); }
    PictureBuffer& operator=(PictureBuffer&& other) noexcept {
        PictureBuffer gone(std::move(*this));
        swap(other);
        return *this;
    }
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;
    ~PictureBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    PictureBudget* budget() const { return budget_; }

private:
    void swap(PictureBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(budget_, other.budget_);
        std::swap(mapped_, other.mapped_);
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    PictureBudget* budget_ = nullptr;
    std::size_t mapped_ = 0;  // the length of its own mapping, 0 when it came from calloc
};

// A read sample or row length, or the status that prevented it.
struct Read {
    std::uint32_t status = 0;  // 0 on success
    std::int32_t value = 0;
    bool ok() const { return status == 0; }
};

// A decoded picture. Positions are addressed linearly (x + y × stride) and
// bounded by the sample count only, so an x one past the last column reaches
// the next row where stride equals width. Move-only: duplicate() copies.
class PixelPlanes {
public:
    // Samples per row and rows the picture shows. Creation sets them to the
    // planes' size; a reader or the placement may lower them afterwards.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t image_flags = 0;
    std::array<std::uint8_t, 3> transparent{};  // red, green, blue; valid with image_flag::Transparent

    PixelPlanes() = default;
    PixelPlanes(PixelPlanes&&) noexcept = default;
    PixelPlanes& operator=(PixelPlanes&&) noexcept = default;

    // Zeroed planes: three with plane_flag::Colour, else one; STATUS_TOO_LARGE for
    // a side above kMaxSide or planes the budget cannot hold. A side of 0 gives
    // empty planes.
    static Result<PixelPlanes> create(PictureBudget& budget, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t flags);
    // Same size, flags, samples, image flags and transparent colour, charged to
    // the source's budget; rows are packed so the copy's stride is its width.
    Result<PixelPlanes> duplicate() const;

    std::uint32_t flags() const { return flags_; }
    // The budget the planes are charged to; none for planes never made.
    PictureBudget* budget() const { return samples_.budget(); }
    std::uint32_t stride() const { return stride_; }
    std::uint32_t sample_count() const { return sample_count_; }
    std::uint32_t plane_count() const { return plane_count_; }
    std::uint32_t sample_bytes() const { return (flags_ & plane_flag::Wide) ? 2 : 1; }
    // The raw samples of plane k (sample_count() × sample_bytes() bytes); k < plane_count().
    std::uint8_t* plane(std::uint32_t k) { return samples_.data() + k * plane_bytes(); }
    const std::uint8_t* plane(std::uint32_t k) const { return samples_.data() + k * plane_bytes(); }

    // STATUS_NO_PLANE past the planes, STATUS_OUTSIDE past the sample count.
    Read sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y) const;
    // Plane 0; 0 past the sample count.
    std::int32_t grey_sample(std::uint32_t x, std::uint32_t y) const;
    // Plane 0, clamped to 0..255 (one-byte samples) or its low 16 bits; nothing past the sample count.
    void put_sample(std::uint32_t x, std::uint32_t y, std::int32_t value) { put_plane_sample(0, x, y, value); }
    // The same on plane k; nothing past the planes.
    void put_plane_sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y, std::int32_t value);
    // Red, green, blue triples into the three planes from (x, y), cut at the
    // width; nothing for a grey picture or a position past the width or height.
    void copy_row(std::uint32_t x, std::uint32_t y, std::uint32_t count, const std::uint8_t* triples);

private:
    std::uint64_t index(std::uint32_t x, std::uint32_t y) const { return x + std::uint64_t{y} * stride_; }
    std::int32_t load(std::uint32_t plane, std::uint64_t at) const;
    void store(std::uint32_t plane, std::uint64_t at, std::int32_t value);

    std::size_t plane_bytes() const { return std::size_t{sample_count_} * sample_bytes(); }

    // The planes one after another in one buffer: a large picture then comes
    // straight from the system, in large pages where it gives them.
    PictureBuffer samples_;
    std::uint32_t plane_count_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t stride_ = 0;
    std::uint32_t sample_count_ = 0;
};

// Splits count pixels of interleaved bytes into three one-byte planes: `step`
// bytes a pixel (3 or 4; a fourth byte is left out), the first three in the
// order red, green, blue, or blue, green, red when `reversed`.
void split_pixels(const std::uint8_t* from, std::size_t count, std::uint32_t step, bool reversed, std::uint8_t* red,
                  std::uint8_t* green, std::uint8_t* blue);

// Reads count pixels of row y from x as red, green, blue triples (the low byte
// of 16-bit samples); value = bytes written. STATUS_NOT_COLOUR for a grey
// picture, STATUS_OUTSIDE for x or y past the width or height.
Read read_row(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
              std::uint8_t* out);

// One Floyd-Steinberg step on plane 0 for the quantisation error at (x, y):
// 7, 3, 5 and 1 sixteenths to the neighbours not yet visited by the serpentine
// scan (odd rows left to right, even rows right to left).
void diffuse_error(PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::int32_t error);
// The same step on one plane; a share whose neighbour cannot be read is dropped.
void diffuse_error_in_plane(PixelPlanes& picture, std::uint32_t plane, std::uint32_t x, std::uint32_t y,
                            std::int32_t error);

}  // namespace conv::pix
