// Shared by the image reader fuzz targets: a picture's shape holds together,
// and everything it charged to the budget is given back when it is dropped.
#pragma once

#include "conv/pix.h"

#include <cstdio>
#include <cstdlib>

namespace image_fuzz {

inline void fail(const char* what) {
    std::fprintf(stderr, "image reader fault: %s\n", what);
    std::abort();
}

inline void check_planes(const conv::pix::PixelPlanes& p) {
    if (p.plane_count() != 3) fail("not three planes");
    if (p.width > p.stride()) fail("width past the stride");
    if (p.stride() != 0 && (p.sample_count() % p.stride() != 0 || p.height > p.sample_count() / p.stride())) {
        fail("height past the planes");
    }
    if (p.width > conv::pix::kMaxSide || p.height > conv::pix::kMaxSide) fail("a side past 16000");
}

// Decodes with a fresh budget, checks the result, and checks the budget is empty afterwards.
template <class Decode, class Check>
void run(const std::uint8_t* data, std::size_t size, Decode decode, Check check) {
    conv::pix::PictureBudget budget;
    {
        const auto r = decode(std::span<const std::uint8_t>(data, size), budget);
        if (r) {
            check_planes(*r);
            check(*r);
        }
        if (budget.peak() > budget.limit()) fail("past the budget");
    }
    if (budget.in_use() != 0) fail("picture bytes left charged");
}

}  // namespace image_fuzz
