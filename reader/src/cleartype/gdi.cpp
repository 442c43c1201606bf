/*
 * Builds the layout key from the discovered fonts, copying each face's found flag and the slot
 * families, and logs that ClearType is off.
 */
#include "cleartype/gdi.h"

#include "main/log.h"

namespace cleartype::gdi {

view::LayoutKey install(text::TextContext& /*ctx*/, const layout::SystemFonts& fonts) {
    view::LayoutKey key;
    for (std::size_t i = 0; i < layout::FACE_COUNT; ++i) key.found[i] = fonts.faces[i].found;
    key.families = fonts.families;
    main_::log("cleartype: off (GDI text is not drawn in this build)");
    return key;
}

}  // namespace cleartype::gdi
