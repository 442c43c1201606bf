/*
 * Tracks list nesting and item numbers during the DOM walk and writes each item's marker through
 * the Converter. list_start pushes the enclosing list's marker flags and counter onto list_stack,
 * and list_end pops them back, so the calls must pair for a parent list to resume its own
 * numbering after a nested one. item_start advances the counter and emits a bullet as a break
 * value, or the number as decimal, Roman or letter text followed by a period.
 */
#include "conv/lists.h"

#include "conv/decimal.h"
#include "conv/handler_call.h"
#include "conv/text.h"
#include "css/lex.h"
#include "dom/names.h"

#include <cstring>
#include <tuple>

namespace conv::lists {

namespace {

namespace cb = css::builder;
namespace vk = css::values::kind;
using css::values::SlotId;

enum class Marker { Bullet, Decimal, Roman, Letters };

struct MarkerKind {
    Marker marker = Marker::Bullet;
    std::uint32_t bullet = kBreakDisc;
    bool upper = false;
};

// Codes 4 and 5 both give decimal; any code not listed, including 0 and 1, falls back to a disc
// bullet.
MarkerKind marker_of(std::uint32_t type) {
    switch (type) {
    case 2: return {Marker::Bullet, kBreakCircle};
    case 3: return {Marker::Bullet, kBreakSquare};
    case 4:
    case 5: return {Marker::Decimal};
    case 6: return {Marker::Roman, 0, false};
    case 7: return {Marker::Roman, 0, true};
    case 9: return {Marker::Letters, 0, false};
    case 11: return {Marker::Letters, 0, true};
    default: return {Marker::Bullet, kBreakDisc};
    }
}

std::uint32_t kind_of(const css::values::ComputedStyle& s, SlotId slot) { return s.kinds[css::values::index(slot)]; }

// Takes the first four bytes in host byte order; a region shorter than four bytes reads as 0.
std::uint32_t code_of(const css::values::ComputedStyle& s, SlotId slot) {
    const auto r = s.region(css::values::index(slot));
    std::uint32_t v = 0;
    if (r.size() >= 4) std::memcpy(&v, r.data(), 4);
    return v;
}

// The last attribute `id` of the element that reads as a number.
std::optional<std::uint32_t> last_number(const dom::Element& element, dom::AttributeId id) {
    // A later matching attribute that parses overrides an earlier one, while one that fails to
    // parse leaves the earlier value in place.
    std::optional<std::uint32_t> found;
    for (const dom::DomAttribute& a : element.attributes)
        if (a.name.empty() && a.id == id)
            if (const auto n = css::lex::parse_integer(a.value)) found = n;
    return found;
}

Result<void> status(std::int32_t s) {
    if (s < 0) return from_converter_status(s);
    return {};
}

}  // namespace

std::string roman_text(std::uint32_t n, bool upper) {
    if (n == 0) return "0";
    if (n >= 4000) return upper ? "MMMM" : "mmmm";
    static constexpr std::string_view kLetters = "IVXLCDM";
    std::string out;
    // Digits run from thousands down, and place p uses kLetters at 2p, 2p+1 and 2p+2; the
    // thousands digit is at most 3 here, so its '?' letters are never written. Example: 1994 gives
    // M, CM, XC, IV.
    for (int place = 3; place >= 0; --place) {
        std::uint32_t p = 1;
        for (int i = 0; i < place; ++i) p *= 10;
        const std::uint32_t d = n / p % 10;
        const char one = kLetters[2 * place];
        const char five = place < 3 ? kLetters[2 * place + 1] : '?';
        const char ten = place < 3 ? kLetters[2 * place + 2] : '?';
        switch (d) {
        case 1: out += one; break;
        case 2: out.append(2, one); break;
        case 3: out.append(3, one); break;
        case 4: out += one, out += five; break;
        case 5: out += five; break;
        case 6: out += five, out += one; break;
        case 7: out += five, out.append(2, one); break;
        case 8: out += five, out.append(3, one); break;
        case 9: out += one, out += ten; break;
        default: break;
        }
    }
    if (!upper)
        for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string letters_text(std::uint32_t n, bool upper) {
    const char a = upper ? 'A' : 'a';
    if (n == 0) return std::string(1, a);
    std::string out;
    // There is no zero digit, hence the minus 1 at each step. Example: 28 gives 'b' from 27 % 26,
    // then v = 27 / 26 = 1 gives 'a', so "ab".
    for (std::uint64_t v = n; v > 0; v = (v - 1) / 26) out.insert(out.begin(), static_cast<char>(a + (v - 1) % 26));
    return out;
}

void list_start(dom::WalkState& state, const dom::Element& element) {
    state.list_stack.emplace_back(state.list_marker_flags, state.item_counter);
    ++state.list_depth;
    state.list_marker_flags = 0;
    state.item_counter = 0;
    // The counter is set one below start because item_start increments first: start="5" numbers
    // the first item 5, while start="0" leaves 0, so the first item gets 1.
    if (const auto n = last_number(element, dom::attr::start)) state.item_counter = *n == 0 ? 0 : *n - 1;
}

void list_end(dom::WalkState& state) {
    // Unmatched ends are ignored, so depth never underflows and the stack is never popped empty.
    if (state.list_depth == 0 || state.list_stack.empty()) return;
    --state.list_depth;
    std::tie(state.list_marker_flags, state.item_counter) = state.list_stack.back();
    state.list_stack.pop_back();
}

Result<void> item_start(dom::WalkState& state, cb::Converter& converter, const dom::Element& element,
                        const css::values::ComputedStyle& style) {
    ++state.item_counter;
    // A value attribute replaces the counter, and later items continue from it; value="0" becomes
    // 1.
    if (const auto n = last_number(element, dom::attr::value)) state.item_counter = *n == 0 ? 1 : *n;
    if (kind_of(style, SlotId::ListStyleImage) == vk::Address) return refuse(kLabelListItem, kTextListImage);
    if (kind_of(style, SlotId::ListStyleType) != vk::ListStyleType) return {};
    const MarkerKind m = marker_of(code_of(style, SlotId::ListStyleType));
    // Only a keyword whose code is 6 counts as outside; any other position writes the marker
    // inline.
    const bool outside = kind_of(style, SlotId::ListStylePosition) == vk::Keyword &&
                         code_of(style, SlotId::ListStylePosition) == 6;
    if (outside)
        if (auto r = status(converter.append_break(kBreakBeforeMarker)); !r) return r;
    if (m.marker == Marker::Bullet) {
        if (auto r = status(converter.append_break(m.bullet)); !r) return r;
    } else {
        const std::uint32_t n = state.item_counter;
        std::string text = m.marker == Marker::Decimal ? decimal_text(n)
                           : m.marker == Marker::Roman ? roman_text(n, m.upper)
                                                       : letters_text(n, m.upper);
        text += '.';
        const auto bytes = cb::Converter::encode_text(converter.charset, text);
        if (!bytes) return from_converter_status(-1);
        converter.append_text(*bytes);
    }
    if (outside) {
        // After an outside marker the walk resumes as if after a line feed; inline, previous_char
        // is cleared and a single space follows the marker.
        state.previous_char = 0x0A;
        return status(converter.append_newline(kBreakAfterMarker));
    }
    state.previous_char = 0;
    return text::byte_text(state, converter, " ");
}

}  // namespace conv::lists
