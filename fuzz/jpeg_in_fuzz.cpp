// Any bytes as a JPEG file: a picture, a status or a refusal, within the budget;
// a picture is marked as decoded from a lossy source.
#include "conv/jpeg_in.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run(data, size, conv::jpeg_in::decode, [](const conv::pix::PixelPlanes& p) {
        if (!(p.image_flags & conv::pix::image_flag::Lossy)) image_fuzz::fail("no lossy mark");
        if (p.stride() % 8 != 0) image_fuzz::fail("a stride not a multiple of 8");
    });
    return 0;
}
