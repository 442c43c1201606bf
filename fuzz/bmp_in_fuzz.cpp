// Any bytes as a BMP file: a picture, a status or a refusal, within the budget.
#include "conv/bmp_in.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run(data, size, conv::bmp_in::decode, [](const conv::pix::PixelPlanes&) {});
    return 0;
}
