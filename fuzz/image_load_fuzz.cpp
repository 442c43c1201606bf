// Any bytes as the file of an image entry with a few uses: every reader, then
// the placement. A load ends in placed uses or in a status or refusal that
// placed nothing more; the store walks back whole, its pictures become records
// the reader decodes, and every picture byte is given back.
#include "conv/imgload.h"
#include "conv/out/sections.h"
#include "css/cells/sections.h"

#include "image_fuzz.h"
#include "read/palm.h"

#include <cstdint>
#include <span>

namespace {

namespace cb = css::builder;

void add_use(cb::Converter& c, std::uint32_t rw, std::uint32_t rh, std::uint32_t flags, std::uint8_t tint) {
    cb::ImageUse use;
    use.url = "file:///fuzz.img";
    use.flags = flags;
    use.requested_width = rw;
    use.requested_height = rh;
    use.colour = {tint, static_cast<std::uint8_t>(tint * 3), 7};
    const auto slot = static_cast<std::uint32_t>(c.image_uses.size()) * cb::kImageUseSlot;
    if (c.image_entries.empty()) {
        c.image_entries.push_back({use.url, slot, 1, 0, 1, 0});
    } else {
        use.next = c.image_entries[0].chain_head;
        c.image_entries[0].chain_head = slot;
        ++c.image_entries[0].uses;
        ++c.image_entries[0].pending;
    }
    c.image_uses.push_back(use);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first four bytes choose the uses: how many, their sizes and flags.
    const std::uint8_t* shape = data;
    const std::span<const std::uint8_t> file(data + 4, size - 4);
    conv::pix::PictureBudget budget;
    {
        cb::Converter c;
        c.image_word = 0x866;
        c.max_image_width = c.max_image_height = 144;
        const std::uint32_t uses = 1 + shape[0] % 4;
        for (std::uint32_t i = 0; i < uses; ++i)
            add_use(c, (shape[1] >> (2 * i) & 3) * 40, (shape[2] >> (2 * i) & 3) * 30, shape[3] >> i & 3,
                    static_cast<std::uint8_t>(shape[3] * (i + 1)));
        const auto loaded = conv::imgload::load_image(c, budget, 0, file);
        std::uint32_t placed = 0;
        for (const cb::ImageUse& u : c.image_uses) placed += u.store_offset != cb::kNone;
        if (loaded && (placed != uses || c.image_entries[0].pending != 0)) image_fuzz::fail("a use left unplaced");
        if (!loaded && c.image_entries[0].pending != uses) image_fuzz::fail("a failed load changed the entry");

        const auto stored = css::cells::stored_pictures(c.image_store.bytes, c.image_store.used, c.image_store.count, 0x866);
        if (!stored) image_fuzz::fail("the store does not walk back");
        for (const auto& p : *stored)
            if (p.width > 144 || p.height > 144) image_fuzz::fail("a rendition past 144 pixels");
        const auto records = conv::out::picture_records(*stored, 0x866, 1, budget);
        if (records) {
            for (const auto& r : records->records.records)
                if (!qr::read::palm::decode_tile(r)) image_fuzz::fail("a record the reader cannot decode");
        }
        if (budget.peak() > budget.limit()) image_fuzz::fail("past the budget");
    }
    if (budget.in_use() != 0) image_fuzz::fail("picture bytes left charged");
    return 0;
}
