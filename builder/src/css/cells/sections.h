// The section building: once the last page is converted and the final flush
// has run, everything the Converter collected (text, style runs, blocks,
// tables, pictures, links, pages) becomes the writer's input, in the order
// the record writer needs it. Every case it does not handle is refused before
// anything reaches the writer.
#pragma once

#include "css/builder.h"
#include "css/cells/order_kinds.h"
#include "store/store.h"
#include "zuvu/zuvu.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace css::cells {

// Bits of the table option word.
inline constexpr std::uint32_t kTablesNotLaidOut = 0x1;
inline constexpr std::uint32_t kUseMinimumDepth = 0x2;
inline constexpr std::uint32_t kUseMaximumBottomReach = 0x4;
inline constexpr std::uint32_t kUnfoldFullPageTables = 0x8;

// Fields of the image option word.
inline constexpr std::uint32_t kImageDepthMask = 0xF80;  // one bit per depth, 1 to 16
inline constexpr std::uint32_t kLossyMask = 0x7000;
inline constexpr std::uint32_t kLossyAllowed = 0x1000;

// Past this many table instances the document is still written, with a warning.
inline constexpr std::uint64_t kWarnedInstances = 0x10000;

// Where section 7's records are found in the property directory.
inline constexpr std::uint8_t kPreItemKind = 10;

// One fixed label per step that refuses.
inline constexpr std::string_view kLabelOpenPage = "open page";
inline constexpr std::string_view kLabelTableOptions = "table options";
inline constexpr std::string_view kLabelImageOptions = "image options";
inline constexpr std::string_view kLabelImageStore = "image store";
inline constexpr std::string_view kLabelSharedPictures = "shared pictures";
inline constexpr std::string_view kLabelKinds = "kind tables";
inline constexpr std::string_view kLabelInstances = "instance table";
inline constexpr std::string_view kLabelPreItems = "pre items";
inline constexpr std::string_view kLabelGroups = "paragraph groups";
inline constexpr std::string_view kLabelPageClasses = "page classes";

// ---- the stored pictures ----

inline constexpr std::uint32_t kMaxPictureSide = 16000;
inline constexpr std::uint32_t kStatusPictureHeader = 0x84010005u;  // the header's first word is not 0
inline constexpr std::uint32_t kStatusPictureSize = 0x84010001u;    // wider or taller than kMaxPictureSide
inline constexpr std::uint32_t kStatusPicturePlanes = 0x84010006u;  // neither 1 nor 3 planes
inline constexpr std::uint32_t kStatusPictureShort = 0x84010007u;   // a size field too small for the samples
inline constexpr std::uint32_t kStatusStoreEnd = 0x80000000u;       // the store ends before the last picture
inline constexpr std::uint32_t kPictureLossyFlag = 0x8;             // in a picture's image flags

// One picture of the image store, its samples still in the store.
struct StoredPicture {
    std::uint32_t offset = 0;  // in the store: the picture's key in the image table
    std::uint8_t scale = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;
    std::uint32_t transparent = 0;  // red << 16 | green << 8 | blue
    std::vector<std::span<const std::uint8_t>> planes;  // one grey plane or three colour planes
};

// Walks the image store (`used` bytes of `store`, `count` pictures) under the
// image option word: one depth bit, a lossy level of 0 or kLossyAllowed and
// no lossy picture under that level; each picture's head and header checked.
store::Result<std::vector<StoredPicture>> stored_pictures(std::span<const std::uint8_t> store, std::uint32_t used,
                                                          std::uint32_t count, std::uint32_t image_options);

// The records the picture encoder made of the stored pictures.
struct PictureRecords {
    zuvu::ImageRecords records;
    std::vector<builder::ImageTableEntry> entries;  // one per picture, in store order
    std::uint8_t depths = 0;                         // the depths used, as bits 1 to 16
};

// The steps of the section building that the converter's upper layer owns
// (pages, links and section 4 are read there with the conversion's URLs);
// they run at their place in the order.
struct OuterSteps {
    // The bitmap records of the stored pictures, the first numbered `first`.
    std::function<store::Result<PictureRecords>(std::span<const StoredPicture>, std::uint32_t image_options,
                                                std::uint16_t first)>
        pictures;
    std::function<store::Result<std::vector<zuvu::Section4Entry>>(
        const builder::Converter&, std::span<const builder::ImageTableEntry>)>
        section4;
    // Section 5's rows (start, length, target), starts growing.
    std::function<store::Result<std::vector<zuvu::Triple>>(const builder::Converter&)> links;
    std::function<store::Result<std::vector<zuvu::PageEntry>>(const builder::Converter&, std::uint32_t text_length)>
        pages;
    // The page classes by the string pool's rank; checked against order_kinds.
    std::function<PageTables(std::span<const zuvu::PageEntry>)> page_tables;
    // The warning of a document with more than kWarnedInstances table
    // instances; `position` is the text start of the first one past it.
    std::function<std::optional<std::string>(const builder::Converter&, std::uint64_t instances,
                                             std::uint32_t position)>
        table_warning;
};

struct Sections {
    zuvu::WriterInput input;
    std::optional<std::string> warning;  // a diagnostic text of kind "warning"
    std::uint8_t image_depths = 0;       // one bit per bit depth the pictures use
};

// Builds the writer's input from `converter`. On success the page text has
// been moved into the input; on a failure the converter is left as it was.
store::Result<Sections> build_sections(builder::Converter& converter, std::uint32_t table_options,
                                       std::uint32_t image_options, const OuterSteps& steps);

// The number the first picture record takes: after record 0 and the text
// records of at most 32768 bytes each.
std::uint32_t first_image_record(std::uint32_t text_length);

// The depth bits of an image option word, refused unless exactly one is set.
store::Result<std::uint32_t> image_depth(std::uint32_t image_options);

// A use of a picture as the shared-picture check reads it.
struct PictureUse {
    std::uint8_t marks = 0;               // bit 0: a larger size was asked of a picture kept as it was
    std::uint32_t store_offset = builder::kNone;
};

// Refuses a use that asks a picture to grow: found among `keys` (ascending),
// it would share a larger record; not found, kStatusStoreEnd.
store::Result<void> check_shared_pictures(std::span<const PictureUse> uses, std::span<const std::uint32_t> keys);

}  // namespace css::cells
