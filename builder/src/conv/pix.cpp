#include "conv/pix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace conv::pix {

bool PictureBudget::take(std::uint64_t bytes) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    const std::uint64_t now = used + bytes;
    std::uint64_t peak = peak_.load(std::memory_order_relaxed);
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

void PictureBudget::give_back(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

Result<PictureBuffer> PictureBuffer::allocate(PictureBudget& budget, std::size_t bytes) {
    if (!budget.take(bytes)) return Failure::status(STATUS_TOO_LARGE);
    PictureBuffer b;
    b.budget_ = &budget;
    b.size_ = bytes;
    if (bytes == 0) return b;
    // calloc hands large blocks over as fresh pages: zero without being touched.
    b.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (b.data_ == nullptr) return Failure::status(STATUS_TOO_LARGE);  // b gives the bytes back
    return b;
}

PictureBuffer::~PictureBuffer() {
    std::free(data_);
    if (budget_ != nullptr) budget_->give_back(size_);
}

Result<PixelPlanes> PixelPlanes::create(PictureBudget& budget, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t flags) {
    if (width > kMaxSide || height > kMaxSide) return Failure::status(STATUS_TOO_LARGE);
    PixelPlanes p;
    p.flags_ = flags & (plane_flag::Colour | plane_flag::Wide);
    p.plane_count_ = (flags & plane_flag::Colour) ? 3 : 1;
    p.width = width;
    p.height = height;
    p.stride_ = width;
    p.sample_count_ = width * height;
    const std::uint64_t plane_bytes = std::uint64_t{p.sample_count_} * p.sample_bytes();
    // The whole picture first, so a refused one allocates nothing.
    if (!budget.take(plane_bytes * p.plane_count_)) return Failure::status(STATUS_TOO_LARGE);
    budget.give_back(plane_bytes * p.plane_count_);
    for (std::uint32_t k = 0; k < p.plane_count_; ++k) {
        auto b = PictureBuffer::allocate(budget, plane_bytes);
        if (!b) return b.error();
        p.planes_[k] = std::move(*b);
    }
    return p;
}

Result<PixelPlanes> PixelPlanes::duplicate() const {
    PictureBudget* budget = planes_[0].budget();
    if (budget == nullptr) return PixelPlanes{};  // nothing was ever made
    auto made = create(*budget, width, height, flags_);
    if (!made) return made;
    PixelPlanes& copy = *made;
    const std::size_t bytes = sample_bytes();
    for (std::uint32_t k = 0; k < plane_count_; ++k) {
        const std::uint8_t* from = planes_[k].data();
        std::uint8_t* to = copy.planes_[k].data();
        if (stride_ == width) {
            std::memcpy(to, from, std::min(planes_[k].size(), copy.planes_[k].size()));
            continue;
        }
        const std::size_t row = std::size_t{width} * bytes;
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t at = index(0, y) * bytes;
            if (at + row > planes_[k].size()) break;
            std::memcpy(to + std::size_t{y} * row, from + at, row);
        }
    }
    copy.image_flags = image_flags;
    copy.transparent = transparent;
    return made;
}

std::int32_t PixelPlanes::load(std::uint32_t plane, std::uint64_t at) const {
    const std::uint8_t* p = planes_[plane].data();
    if (flags_ & plane_flag::Wide) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * at] | p[2 * at + 1] << 8));
    }
    return p[at];
}

void PixelPlanes::store(std::uint32_t plane, std::uint64_t at, std::int32_t value) {
    std::uint8_t* p = planes_[plane].data();
    if (flags_ & plane_flag::Wide) {
        p[2 * at] = static_cast<std::uint8_t>(value);
        p[2 * at + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> 8);
        return;
    }
    p[at] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

Read PixelPlanes::sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y) const {
    if (plane >= plane_count_) return {STATUS_NO_PLANE, 0};
    const std::uint64_t at = index(x, y);
    if (at >= sample_count_) return {STATUS_OUTSIDE, 0};
    return {0, load(plane, at)};
}

std::int32_t PixelPlanes::grey_sample(std::uint32_t x, std::uint32_t y) const {
    const std::uint64_t at = index(x, y);
    if (plane_count_ == 0 || at >= sample_count_) return 0;
    return load(0, at);
}

void PixelPlanes::put_plane_sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y, std::int32_t value) {
    const std::uint64_t at = index(x, y);
    if (plane >= plane_count_ || at >= sample_count_) return;
    store(plane, at, value);
}

void PixelPlanes::copy_row(std::uint32_t x, std::uint32_t y, std::uint32_t count, const std::uint8_t* triples) {
    if (plane_count_ < 3 || x >= width || y >= height) return;
    count = std::min(count, width - x);
    const std::uint64_t at = index(x, y);
    if (at >= sample_count_) return;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sample_count_ - at));
    if (!(flags_ & plane_flag::Wide)) {
        std::uint8_t* r = planes_[0].data() + at;
        std::uint8_t* g = planes_[1].data() + at;
        std::uint8_t* b = planes_[2].data() + at;
        for (std::uint32_t i = 0; i < count; ++i) {
            r[i] = triples[3 * i];
            g[i] = triples[3 * i + 1];
            b[i] = triples[3 * i + 2];
        }
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) store(k, at + i, triples[3 * i + k]);
    }
}

Read read_row(const PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::uint32_t count,
              std::uint8_t* out) {
    if (picture.plane_count() < 3) return {STATUS_NOT_COLOUR, 0};
    if (x >= picture.width || y >= picture.height) return {STATUS_OUTSIDE, 0};
    count = std::min(count, picture.width - x);
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Read s = picture.sample(k, x + i, y);
            if (!s.ok()) return {0, static_cast<std::int32_t>(written)};
            out[written++] = static_cast<std::uint8_t>(s.value);
        }
    }
    return {0, static_cast<std::int32_t>(written)};
}

namespace {

// e × weight as a signed 16-bit value, divided by 16 toward zero.
std::int32_t share(std::int32_t error, std::uint32_t weight) {
    const auto product = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(error) * weight));
    return product / 16;
}

struct Target {
    std::int64_t dx, dy;
    std::uint32_t weight;
};

// The four neighbours of (x, y) and their weights; a neighbour left of column 0 is left out.
template <class Apply>
void for_each_share(std::uint32_t x, std::uint32_t y, std::int32_t error, Apply apply) {
    const bool odd = (y & 1) != 0;
    const Target targets[4] = {
        {odd ? 1 : -1, 0, 7},
        {odd ? -1 : 1, 1, 3},
        {0, 1, 5},
        {odd ? 1 : -1, 1, 1},
    };
    for (const Target& t : targets) {
        if (t.dx < 0 && x == 0) continue;
        const std::int64_t nx = std::int64_t{x} + t.dx, ny = std::int64_t{y} + t.dy;
        if (nx > 0xFFFFFFFF || ny > 0xFFFFFFFF) continue;
        apply(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny), share(error, t.weight));
    }
}

}  // namespace

void diffuse_error(PixelPlanes& picture, std::uint32_t x, std::uint32_t y, std::int32_t error) {
    for_each_share(x, y, error, [&](std::uint32_t nx, std::uint32_t ny, std::int32_t s) {
        const std::int32_t sum = picture.grey_sample(nx, ny) + s;
        picture.put_sample(nx, ny, sum);
    });
}

void diffuse_error_in_plane(PixelPlanes& picture, std::uint32_t plane, std::uint32_t x, std::uint32_t y,
                            std::int32_t error) {
    for_each_share(x, y, error, [&](std::uint32_t nx, std::uint32_t ny, std::int32_t s) {
        const Read r = picture.sample(plane, nx, ny);
        if (r.ok()) picture.put_plane_sample(plane, nx, ny, r.value + s);
    });
}

}  // namespace conv::pix
