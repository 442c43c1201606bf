/*
 * Keeps a cache of GDI fonts per state, keyed by slot, style and size and hashed with random keys
 * drawn per state; makes every font from one LOGFONT recipe; tears a state down fonts first, then
 * files, then DC; and hands face lists to the toolkit under a reader-writer lock that replace
 * takes exclusively.
 */
#include "cleartype/state.h"

#include "cleartype/strings.h"
#include "layout/variants.h"

#include <random>

namespace cleartype {

namespace {

// Alternate xor-shifts and multiplications spread every input bit over the whole 64-bit result.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

std::size_t GdiState::KeyedHash::operator()(const FontKey& k) const {
    // Each field is folded in between mixing rounds together with k0 and k1, so one key lands in
    // different buckets in different states.
    return static_cast<std::size_t>(mix(mix(mix(k0 ^ k.slot) ^ k.style ^ k1) ^ k.size));
}

GdiState::GdiState(::gdi::Dc dc, config::FontFaces families_)
    : families(std::move(families_)), dc_(dc), font_cache_(0, [] {
          // Each 64-bit key joins two 32-bit draws; the map starts with no buckets.
          std::random_device seed;
          auto word = [&] { return std::uint64_t{seed()} << 32 | seed(); };
          return KeyedHash{word(), word()};
      }()) {
    ::gdi::set_bk_mode(dc_, ::gdi::TRANSPARENT);
    ::gdi::set_text_align(dc_, ::gdi::TA_BASELINE);
}

GdiState::~GdiState() {
    // Fonts go before the files that back them are removed, and the DC goes last.
    clear_fonts();
    for (const auto& path : added_files) ::gdi::remove_font_resource_ex(path, ::gdi::FR_PRIVATE);
    ::gdi::delete_dc(dc_);
}

void GdiState::clear_fonts() {
    for (const auto& [key, f] : font_cache_) ::gdi::delete_object(f.font);
    font_cache_.clear();
}

std::optional<GdiFont> GdiState::font(std::uint8_t slot, std::uint8_t style, std::uint32_t size) {
    // The range check comes before the face_ok index, which only holds 16 flags: slot 3 style 3 is
    // index 15.
    if (size == 0 || size > 400 || slot > 3 || style > 3 || !face_ok[slot * 4u + style]) return std::nullopt;
    const FontKey key{slot, style, size};
    if (auto it = font_cache_.find(key); it != font_cache_.end()) return it->second;
    // At 256 fonts the whole cache is dropped, not one entry, so a font handed out earlier is
    // deleted by a later miss.
    if (font_cache_.size() >= MAX_CACHED_FONTS) clear_fonts();

    const ::gdi::Font f = ::gdi::create_font_indirect(log_font(slot, style, size));
    if (!f) return std::nullopt;
    const ::gdi::Object previous = ::gdi::select_object(dc_, f);
    if (!previous) {
        ::gdi::delete_object(f);
        return std::nullopt;
    }
    ::gdi::TextMetrics tm;
    const bool measured = ::gdi::get_text_metrics(dc_, &tm);
    ::gdi::select_object(dc_, previous);
    // A font without metrics is not cached, so the next call tries to make it again.
    if (!measured) {
        ::gdi::delete_object(f);
        return std::nullopt;
    }
    const GdiFont out{f, tm.ascent, tm.descent};
    font_cache_.emplace(key, out);
    return out;
}

::gdi::LogFont GdiState::log_font(std::uint8_t slot, std::uint8_t style, std::uint32_t size) const {
    ::gdi::LogFont lf;
    // A negative height asks GDI for a character height of `size` pixels rather than a cell
    // height.
    lf.height = -static_cast<std::int32_t>(size);
    // Style bit 0 is bold and bit 1 italic, so style 3 is bold italic.
    lf.weight = (style & 1) != 0 ? ::gdi::FW_BOLD : ::gdi::FW_NORMAL;
    lf.italic = (style & 2) != 0 ? 1 : 0;
    lf.pitch_and_family = SLOT_PITCH_AND_FAMILY[slot];
    lf.face = face_name(families.names[slot]);
    return lf;
}

void GdiState::keep(std::uint8_t slot, std::uint8_t style, std::uint32_t size, GdiFont made) {
    if (font_cache_.size() >= MAX_CACHED_FONTS) clear_fonts();
    // On a duplicate key the cached font stays and `made` is deleted.
    if (!font_cache_.emplace(FontKey{slot, style, size}, made).second) ::gdi::delete_object(made.font);
}

std::vector<text::FaceEntry> GdiFaceProvider::faces_for(const text::FontFamily& family) {
    // Only named families can be variants; any other kind gets an empty list.
    if (family.kind != text::FontFamily::Kind::Name) return {};
    const auto v = layout::cleartype_variant(family.name_view());
    if (!v) return {};
    std::shared_lock lock(mutex_);
    // bold + 2 × italic gives the same style number as the bits log_font reads; the copy is made
    // under the shared lock.
    return lists_[v->slot * 4u + v->bold + 2u * v->italic];
}

void GdiFaceProvider::replace(Lists lists) {
    std::unique_lock lock(mutex_);
    lists_ = std::move(lists);
}

}  // namespace cleartype
