// A crafted document of small pictures for the image tests: images 0..n-1 are 3 × 2 Palm bitmaps
// (palette indices 1..5, then the image's number), image n is an entry of no pixels, and every
// later number lies past the image table; and a picture that lets the page show through.
#pragma once

#include "read/doc.h"

#include "palm_bitmap.h"
#include "vazir.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fixtures {

// Images 0..n-1 are `pictures`, image n an entry of no pixels.
inline std::shared_ptr<const qr::read::doc::Document> bitmap_document(const std::vector<testsupport::PalmBitmap>& pictures) {
    using namespace testsupport;
    VazirDb db;
    ImageTableRecord table;
    for (const PalmBitmap& bm : pictures)
        table.entries.push_back({bm.width, bm.height, db.add(tile_record(bm.build()))});
    table.entries.push_back({0, 9, 60000});
    const std::uint16_t table_record = db.add(table.build());
    db.record0.property_directory = db.add(directory_record({{9, table_record, 1}}));
    auto opened = qr::read::doc::classify_document(db.build());
    return opened ? *opened : nullptr;
}

inline std::shared_ptr<const qr::read::doc::Document> picture_document(std::size_t n) {
    std::vector<testsupport::PalmBitmap> pictures(n);
    for (std::size_t i = 0; i < n; ++i) {
        pictures[i].width = 3;
        pictures[i].height = 2;
        pictures[i].values = {1, 2, 3, 4, 5, static_cast<std::uint32_t>(i)};
    }
    return bitmap_document(pictures);
}

// Image 0: 3 × 2 pixels whose first is transparent; image 1 an entry of no pixels.
inline std::shared_ptr<const qr::read::doc::Document> see_through_document() {
    testsupport::PalmBitmap bm;
    bm.width = 3;
    bm.height = 2;
    bm.values = {1, 2, 3, 4, 5, 6};
    bm.transparent_index = 1;
    return bitmap_document({bm});
}

}  // namespace fixtures
