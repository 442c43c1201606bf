// Whether fontconfig lists an installed outline face that has a character: what GDI's fallback
// can draw it from.
#pragma once

#include <fontconfig/fontconfig.h>

namespace fixtures {

inline bool an_outline_face_has(char32_t c) {
    FcPattern* p = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, c);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    FcPatternAddBool(p, FC_OUTLINE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, p, os);
    const bool any = set != nullptr && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcCharSetDestroy(cs);
    FcPatternDestroy(p);
    return any;
}

}  // namespace fixtures
