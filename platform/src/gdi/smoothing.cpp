// The font-smoothing query, and the raster mode it selects.

#include "gdi/internal.h"

#include <fontconfig/fontconfig.h>

namespace gdi {

namespace {

// The answer returned to callers, plus whether the subpixel order is blue first, which only
// raster_mode reads.
struct Smoothing {
    FontSmoothing answer;
    bool bgr = false;
};

// When set by testing::set_smoothing, this overrides fontconfig in current(); set_smoothing always
// stores bgr as false.
std::optional<Smoothing>& fixed() {
    static std::optional<Smoothing> s;
    return s;
}

// Turns what fontconfig states into the answer: an antialias stated false gives smoothing off,
// standard type. Anything else gives smoothing on, standard type only for FC_RGBA_NONE and
// ClearType otherwise. For example, antialias unstated with FC_RGBA_VBGR gives on, ClearType and
// bgr true.
Smoothing from_facts(std::optional<bool> antialias, std::optional<int> rgba) {
    Smoothing s;
    s.answer.ok = true;
    if (antialias && !*antialias) {
        s.answer.on = false;
        s.answer.type = FE_FONTSMOOTHINGSTANDARD;
        return s;
    }
    s.answer.on = true;
    // Nothing stated is Debian's default: answer ClearType, as Windows does out of the box.
    s.answer.type = rgba && *rgba == FC_RGBA_NONE ? FE_FONTSMOOTHINGSTANDARD : FE_FONTSMOOTHINGCLEARTYPE;
    s.bgr = rgba && (*rgba == FC_RGBA_BGR || *rgba == FC_RGBA_VBGR);
    return s;
}

// What fontconfig's default pattern says; asked once per process.
std::optional<Smoothing> ask_fontconfig() {
    // The lambda runs once per process, and its result is kept even when it is nullopt, so a
    // failed FcInit is never retried. The config's substitutions are applied before the defaults
    // so stated settings win.
    static std::optional<Smoothing> answer = []() -> std::optional<Smoothing> {
        if (FcInit() != FcTrue) return std::nullopt;
        FcPattern* p = FcPatternCreate();
        if (p == nullptr) return std::nullopt;
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        std::optional<bool> antialias;
        std::optional<int> rgba;
        FcBool aa = FcTrue;
        if (FcPatternGetBool(p, FC_ANTIALIAS, 0, &aa) == FcResultMatch) antialias = aa == FcTrue;
        int order = FC_RGBA_UNKNOWN;
        if (FcPatternGetInteger(p, FC_RGBA, 0, &order) == FcResultMatch) rgba = order;
        FcPatternDestroy(p);
        return from_facts(antialias, rgba);
    }();
    return answer;
}

std::optional<Smoothing> current() {
    if (fixed()) return fixed();
    return ask_fontconfig();
}

}  // namespace

namespace testing {

FontSmoothing smoothing_from(std::optional<bool> antialias, std::optional<int> rgba) {
    return from_facts(antialias, rgba).answer;
}

void set_smoothing(std::optional<FontSmoothing> smoothing) {
    // Takes the same mutex as system_parameters_info_font_smoothing, which reads fixed() under it.
    std::lock_guard lock(detail::mutex());
    if (smoothing)
        fixed() = Smoothing{*smoothing, false};
    else
        fixed().reset();
}

}  // namespace testing

namespace detail {

// No answer, or one that is not ok, gives Grey; smoothing off gives Mono; ClearType gives Lcd or
// LcdBgr by subpixel order; standard smoothing gives Grey.
RasterMode raster_mode() {
    auto s = current();
    if (!s || !s->answer.ok) return RasterMode::Grey;
    if (!s->answer.on) return RasterMode::Mono;
    if (s->answer.type == FE_FONTSMOOTHINGCLEARTYPE) return s->bgr ? RasterMode::LcdBgr : RasterMode::Lcd;
    return RasterMode::Grey;
}

}  // namespace detail

FontSmoothing system_parameters_info_font_smoothing() {
    // The failure seam returns a value-initialised FontSmoothing, as when no answer exists,
    // without taking the lock.
    if (testing::should_fail(testing::Call::SystemParametersInfo)) return FontSmoothing{};
    std::lock_guard lock(detail::mutex());
    auto s = current();
    return s ? s->answer : FontSmoothing{};
}

}  // namespace gdi
