// Loading the picture of one image entry: its kind told by the first bytes,
// its reader run, and one rendition placed in the image store for every use
// still waiting for it, fitted to the size asked and the largest picture size.
//
// A status leaves the picture out and the conversion goes on; a refusal ends
// the conversion.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"
#include "css/builder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace conv::imgload {

inline constexpr std::uint32_t STATUS_NOT_LOADED = 0x80000000u;  // an ISX image, or no use left to place
inline constexpr std::uint32_t STATUS_STORE_FULL = 0x8007000Bu;

// Bit 0x20 of the Converter's image word: renditions fit the largest picture size.
inline constexpr std::uint32_t kFitToMaximum = 0x20;

inline constexpr std::string_view kLabelImageLoad = "image loader";
inline constexpr std::string_view kTextIndexPast =
    "an index past the image dictionary: the answer of its slot +0x18 is not read";
inline constexpr std::string_view kTextPalmBitmap = "a Palm bitmap (handler 5): its loader is not ported";
inline constexpr std::string_view kTextIsb = "an IS\\ image (handler 7): its loader is not ported";

using Signature = std::array<std::uint8_t, 16>;

bool is_bmp(const Signature& s);
bool is_gif(const Signature& s);
bool is_jpeg(const Signature& s);
bool is_png(const Signature& s);
bool is_palm_bitmap(const Signature& s);
bool is_isx(const Signature& s);
bool is_isb(const Signature& s);

// The handler whose signature test the file's first bytes pass first (1 BMP,
// 2 GIF, 3 JPEG, 4 PNG, 5 Palm bitmap, 6 ISX, 7 IS\); 0 for none. A shorter
// file is tested as if padded with zeros.
std::uint32_t handler_for(std::span<const std::uint8_t> bytes);

// Decodes the file of entry `number` and places it for the entry's pending
// uses. An excluded entry succeeds at once, its bytes unread.
Result<void> load_image(css::builder::Converter& converter, pix::PictureBudget& budget, std::uint32_t number,
                        std::span<const std::uint8_t> bytes);

// ---- placement ----

// The size one use's rendition takes.
struct Fit {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t scale = 0;  // the reduction × 256 the largest size caused, low 8 bits
    bool reduced = false;
};
// Fits a W × H picture to a use asking rw × rh (0: none) under the image word
// and the largest size (0: no limit); the refusal of a zero divisor.
Result<Fit> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t requested_width,
                     std::uint32_t requested_height, std::uint32_t image_word, std::uint32_t max_width,
                     std::uint32_t max_height);

// Area reduction of the first three planes to fw × fh in place, target pixels
// from the top left; the refusal of a zero total area.
Result<void> reduce_in_place(pix::PixelPlanes& planes, std::uint32_t fw, std::uint32_t fh);

// Places `planes` (the picture of entry `number`) for its pending uses, with
// the entry's chain head, uses and pending uses read before decoding. The
// decoded planes are only read: each rendition is made straight into the
// store, the transparent colour replaced and the reduction done on the way.
Result<void> place_image(css::builder::Converter& converter, std::uint32_t number, std::uint32_t chain_head,
                         std::uint32_t uses, std::uint32_t pending, const pix::PixelPlanes& planes);

// The use at a slot byte index (a multiple of kImageUseSlot inside the list);
// none for any other index.
std::optional<css::builder::ImageUse> read_slot(const std::vector<css::builder::ImageUse>& uses, std::uint32_t slot);
// Replaces the use at a slot byte index: 0, or 1 for an index that is not valid.
int copy_slot(std::vector<css::builder::ImageUse>& uses, std::uint32_t slot, const css::builder::ImageUse& use);

}  // namespace conv::imgload
