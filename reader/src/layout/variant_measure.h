// GDI's own measures of text in ClearType variant families. Page layout asks for them so that
// lines break and glyphs sit where GDI will draw them; the ClearType set-up hangs them on the
// toolkit's context, and page layout does without them while it finds none there.
#pragma once

#include "layout/variants.h"
#include "text/fonts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace layout {

// Where the script layer places one character, in pixels from the start of the measured text.
struct CharEdges {
    double left = 0, right = 0;
};

class VariantMeasure {
public:
    virtual ~VariantMeasure() = default;

    // The right edge of each character of `text`, in pixels from its start, as GDI measures the
    // variant's face; none when the family is no variant, the size is out of range, the text is
    // empty, holds a control character or is longer than 8192 UTF-16 units, or GDI cannot measure it.
    virtual std::optional<std::vector<float>> fit_text(const text::FontFamily& family, float size,
                                                       std::string_view text) = 0;

    // The edges of each character of `text` in the variant's face at `px` pixels, times `scale`, as
    // the script layer places them; none for a control character, more than MAX_RTL_GROUP_UNITS
    // UTF-16 units, or a step that fails.
    virtual std::optional<std::vector<CharEdges>> script_edges(const CleartypeVariant& variant, std::uint32_t px,
                                                               double scale, std::string_view text) = 0;
};

// The toolkit context data's identifier of the measures: 64-bit FNV-1a of its name.
inline constexpr std::uint64_t VARIANT_MEASURE_ID = [] {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : std::string_view("quorvin_reader::cleartype")) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}();

// The measures published in `ctx`; null while ClearType text was never set up there.
inline std::shared_ptr<VariantMeasure> variant_measure(const text::TextContext& ctx) {
    return ctx.data ? ctx.data->get<VariantMeasure>(VARIANT_MEASURE_ID) : nullptr;
}

}  // namespace layout
