// JPEG files: Huffman-coded sequential and progressive frames of 8-bit samples
// with one to three components, the accurate integer inverse DCT, chroma
// upsampled inside each block and YCbCr turned into RGB in double precision.
// Damaged scan data never fails a decode: what was decoded is kept.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace conv::jpeg_in {

inline constexpr const char* kRefusalLabel = "jpeg input";

// Three planes of the image's width and height whose stride and rows are
// rounded up to multiples of 8, with image_flag::Lossy; a grey image has three
// equal planes. Or pix::STATUS_UNUSABLE when the data does not start as a JPEG
// file or its markers fail before any scan, pix::STATUS_TOO_LARGE, or the
// refusal of a Huffman table past 256 nodes, an end of image before any scan,
// a sequential scan of some but not all components holding two or more, or a
// progressive frame header between scans that passes the first one's planes.
Result<pix::PixelPlanes> decode(std::span<const std::uint8_t> data, pix::PictureBudget& budget);

// The functions below are the decoder's own, exposed so tests can hold their fast
// forms to the plain ones.
namespace detail {

// The accurate integer inverse DCT of one block: coefficients and quantisation
// values in natural order, 8 × 8 clamped samples written at out with the given
// row stride. The vector form is used when the processor has it.
void idct(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);
void idct_plain(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);
bool idct_has_vector_form();

// Y, Cb, Cr of one pixel as red, green, blue, as the double-precision formulas
// give them, and the table form the decoder uses.
void ycc_to_rgb_plain(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t rgb[3]);
// Converts count pixels in place: y, cb, cr become red, green, blue.
void ycc_to_rgb(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::size_t count);

}  // namespace detail

}  // namespace conv::jpeg_in
