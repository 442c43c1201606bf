#include "conv/out/images.h"

#include "conv/imgload.h"
#include "conv/out/pages.h"

#include <string>

namespace conv::out {

Result<void> load_images(css::builder::Converter& c, pix::PictureBudget& budget, std::uint32_t, std::uint32_t) {
    // Every conversion follows its links (flag bit 0, a limit of 1): each entry is fetched as it stands.
    for (std::uint32_t n = 0;; ++n) {
        // Pages may still add entries while the list is read, so its length is read each time.
        while (n < c.image_entries.size() &&
               (c.image_entries[n].pending == 0 || (c.image_entries[n].excluded & 1) != 0))
            ++n;
        if (n >= c.image_entries.size()) return {};
        const std::string url = c.image_entries[n].url;
        if (url.size() >= kMaxImageUrl) return refuse(kLabelImageStep, kTextImageUrlTooLong);
        c.source_number = n;
        auto fetched = fetch_page(url);
        if (!fetched) return fetched.error();
        if (!*fetched) continue;  // no file: the entry keeps its uses
        auto loaded = imgload::load_image(c, budget, n, **fetched);
        if (!loaded && loaded.error().is_refusal()) return loaded.error();
    }
}

}  // namespace conv::out
