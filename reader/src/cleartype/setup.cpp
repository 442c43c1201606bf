/*
 * Builds the fonts on the UI thread and then turns GDI-drawn ClearType text on or off for them.
 * install_fonts runs discovery, hands the definitions and per-face metrics on, then calls install.
 * install checks the environment switch and each face file, shares discovery's file bytes with
 * GDI, and makes a GdiState that checks all 16 faces under their family names, adding a file
 * privately and checking again when the first check fails. After a self-test it either publishes a
 * new ClearTypeShared with its provider and rasteriser, or swaps the new state into the one
 * already published; every early exit goes through turned_off.
 */
#include "cleartype/setup.h"

#include "cleartype/runs.h"
#include "cleartype/strings.h"
#include "sys/log.h"
#include "sys/sys.h"
#include "sys/unicode.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cleartype {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "cleartype: ";

// QUORVIN_CLEARTYPE=off in any case, white space around it allowed; a value that is not valid UTF-8 counts
// as any other value.
bool switched_off(const sys::EnvReader& env) {
    // An injected reader is used when given, so the value can be chosen without touching the
    // process environment.
    const auto value = env ? env("QUORVIN_CLEARTYPE") : sys::env("QUORVIN_CLEARTYPE");
    if (!value) return false;
    std::u32string chars;
    const auto* s = reinterpret_cast<const std::uint8_t*>(value->data());
    for (std::size_t i = 0, n = value->size(); i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // U8_NEXT gives a negative code point for an ill-formed sequence, and the whole value then
        // counts as not "off".
        if (c < 0) return false;
        chars.push_back(static_cast<char32_t>(c));
    }
    auto first = std::find_if_not(chars.begin(), chars.end(), sys::is_white_space);
    // The reverse search stops at `first`, so a value of only white space gives last == first, a
    // length of 0, never a crossed range.
    auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), sys::is_white_space).base();
    // Only three code points can spell "off": " OFF\t" trims to "OFF", length 3, and goes on to
    // the comparison.
    if (last - first != 3) return false;
    const char32_t* off = U"off";
    // OR-ing 0x20 maps 'O' and 'F' onto 'o' and 'f', so "Off" and "oFF" match as well.
    return std::equal(first, last, off, [](char32_t c, char32_t o) { return c < 0x80 && (c | 0x20) == o; });
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return fs::is_regular_file(path, ec);
}

bool listed(const std::vector<fs::path>& files, const fs::path& path) {
    // Native strings are compared exactly, so one file spelt with other case or separators counts
    // as a different entry.
    return std::any_of(files.begin(), files.end(), [&](const fs::path& f) { return f.native() == path.native(); });
}

// The key of the discovered faces alone; install marks ClearType on itself after building it.
layout::LayoutKey key_of(const layout::SystemFonts& fonts) {
    layout::LayoutKey key;
    for (std::size_t i = 0; i < FACE_COUNT; ++i) key.found[i] = fonts.faces[i].found;
    key.families = fonts.families;
    return key;
}

// ClearType off: the reason goes to the log without its "cleartype: " prefixes.
layout::LayoutKey turned_off(const layout::SystemFonts& fonts, std::string_view reason) {
    while (reason.starts_with(PREFIX)) reason.remove_prefix(PREFIX.size());
    // "cleartype: no font file" is logged as "cleartype: off (no font file)".
    sys::log("cleartype: off (" + std::string(reason) + ")");
    return key_of(fonts);
}

// GDI draws an "A" on white in at least one slot: the first that measures and inks it passes.
bool self_test(GdiState& state) {
    // Only style 0 of each slot is tried, at 16 pixels.
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        const Measured m = measure_run(state, slot, 0, 16, "A");
        // A slot whose face GDI refused cannot be measured, so it is skipped here.
        if (!m.ok || m.width <= 0) continue;
        const auto drawn = draw_run(state, slot, 0, 16, "A", gfx::Color32::BLACK, gfx::Color32::WHITE);
        // On a white surface any channel below 255 is ink; an all-white bitmap means GDI drew
        // nothing.
        if (drawn && std::any_of(drawn->pixels.begin(), drawn->pixels.end(), [](std::uint8_t v) { return v != 255; }))
            return true;
    }
    return false;
}

}  // namespace

bool check_face(GdiState& state, std::uint8_t slot, std::uint8_t style) {
    constexpr std::uint32_t SIZE = 16;
    const ::gdi::Font font = ::gdi::create_font_indirect(state.log_font(slot, style, SIZE));
    // No font was made, so there is nothing to delete.
    if (!font) return false;
    const ::gdi::Object previous = ::gdi::select_object(state.dc(), font);
    // The selection failed, so the font never reached the DC and can be deleted straight away.
    if (!previous) {
        ::gdi::delete_object(font);
        return false;
    }
    char16_t buffer[::gdi::LF_FACESIZE] = {};
    // `got` counts the characters copied, and is below 1 when the call fails.
    const int got = ::gdi::get_text_face(state.dc(), static_cast<int>(::gdi::LF_FACESIZE), buffer);
    ::gdi::TextMetrics tm;
    // The name and metrics are read while the font is selected; the previous object goes back
    // before the font is deleted or kept, because GDI does not delete an object still selected
    // into a DC.
    const bool measured = ::gdi::get_text_metrics(state.dc(), &tm);
    ::gdi::select_object(state.dc(), previous);
    // The name ends at the first NUL; a failed call gives an empty name.
    const std::u16string_view name(buffer, got < 1 ? 0 : std::find(buffer, buffer + ::gdi::LF_FACESIZE, u'\0') - buffer);
    const std::u16string wanted = to_utf16(state.families.names[slot]);
    // Case is folded for ASCII letters only, so "arial" matches "Arial" but other characters must
    // match exactly.
    const bool same = got >= 1 && name.size() == wanted.size() &&
                      std::equal(name.begin(), name.end(), wanted.begin(), [](char16_t a, char16_t b) {
                          auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
                          return lower(a) == lower(b);
                      });
    // A face that passes keeps its font, and so stays open for every later font of it: the
    // self-test and the first layout would otherwise read and parse the file again.
    if (same && measured)
        state.keep(slot, style, SIZE, GdiFont{font, tm.ascent, tm.descent});
    else
        ::gdi::delete_object(font);
    // A face whose name matches passes even when its metrics failed; it then keeps no font.
    return same;
}

std::string smoothing_report(const GdiState& state) {
    // The system setting is read again at each call.
    const ::gdi::FontSmoothing s = ::gdi::system_parameters_info_font_smoothing();
    // A smoothing type other than the two known ones is reported by its number.
    std::string how = !s.ok                                               ? "unknown"
                      : !s.on                                             ? "off"
                      : s.type == ::gdi::FE_FONTSMOOTHINGSTANDARD         ? "standard"
                      : s.type == ::gdi::FE_FONTSMOOTHINGCLEARTYPE        ? "ClearType"
                                                                          : "type " + std::to_string(s.type);
    // Counts the faces GDI draws under their name, from 0 to 16.
    const auto faces = std::count(state.face_ok.begin(), state.face_ok.end(), true);
    return "GDI, font smoothing " + how + ", " + std::to_string(faces) + " faces, " +
           std::to_string(state.added_files.size()) + " font files loaded privately";
}

std::vector<text::FaceEntry> provider_faces(const layout::SystemFonts& fonts, std::uint8_t slot, std::uint8_t style) {
    std::vector<text::FaceEntry> out;
    // Faces are indexed slot × 4 + style: slot 2 with style 3 is face 11.
    for (const std::string& name : fonts.faces[slot * 4u + style].fallback) {
        auto it = fonts.definitions.font_data.find(name);
        // A fallback name without font data is skipped; the rest keep their order.
        if (it == fonts.definitions.font_data.end()) continue;
        out.push_back(text::FaceEntry{name, it->second.bytes, it->second.index, it->second.tweak});
    }
    return out;
}

std::shared_ptr<ClearTypeShared> shared_state(const text::TextContext& ctx) {
    // Only the set-up publishes measures, and always a ClearTypeShared.
    return std::dynamic_pointer_cast<ClearTypeShared>(layout::variant_measure(ctx));
}

layout::LayoutKey install(text::TextContext& ctx, const layout::SystemFonts& fonts, const sys::EnvReader& env) {
    // The switch is read before any file or GDI work, so switching off makes no GDI state.
    if (switched_off(env)) return turned_off(fonts, "QUORVIN_CLEARTYPE=off");

    for (std::size_t i = 0; i < FACE_COUNT; ++i) {
        const auto& path = fonts.faces[i].path;
        // A file two slots share is looked at once.
        auto same = [&](const layout::DiscoveredFace& f) { return f.path && f.path->native() == path->native(); };
        // Faces without a path, and paths an earlier face already had, are passed over: regular
        // and bold sharing one file check it once, at the first.
        if (!path || std::any_of(fonts.faces.begin(), fonts.faces.begin() + i, same)) continue;
        // One missing file turns ClearType off as a whole, whatever the other faces are.
        if (!is_file(*path)) return turned_off(fonts, "cleartype: no font file " + path->string());
    }

    // Discovery read each face's file whole for the toolkit: GDI makes its faces from the same bytes rather
    // than mapping every file again.
    for (const auto& face : fonts.faces) {
        if (!face.path) continue;
        // Only bytes discovery stored under "system:" plus the path are shared; a face with no
        // such entry shares nothing.
        auto it = fonts.definitions.font_data.find("system:" + face.path->string());
        if (it != fonts.definitions.font_data.end()) ::gdi::share_font_file(*face.path, it->second.bytes);
    }

    const ::gdi::Dc dc = ::gdi::create_compatible_dc();
    if (!dc) return turned_off(fonts, "cleartype: CreateCompatibleDC failed");
    // From here the state owns the DC; an early return destroys it, deleting the DC and removing
    // every file it added so far.
    auto state = std::make_unique<GdiState>(dc, fonts.families);

    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        for (std::uint8_t style = 0; style < 4; ++style) {
            const std::size_t face = slot * 4u + style;
            const auto& path = fonts.faces[face].path;
            if (!path) continue;
            // GDI is first asked with what it already has; only a failed check adds the file
            // privately.
            if (check_face(*state, slot, style)) {
                state->face_ok[face] = true;
                continue;
            }
            std::string message;
            bool loaded = true;
            // A file is added at most once per state even when faces share it, and added_files is
            // what the destructor removes.
            if (!listed(state->added_files, *path)) {
                if (::gdi::add_font_resource_ex(*path, ::gdi::FR_PRIVATE) == 0) {
                    message = "cleartype: GDI cannot load " + path->string();
                    loaded = false;
                } else {
                    state->added_files.push_back(*path);
                }
            }
            if (loaded) {
                if (check_face(*state, slot, style)) {
                    state->face_ok[face] = true;
                    continue;
                }
                // The file loaded but GDI still names another face, so it does not hold that
                // family.
                message = "cleartype: " + path->string() + " is not " + fonts.families.names[slot];
            }
            // A default family GDI cannot draw turns ClearType off entirely; a family the user
            // chose only loses this face to the toolkit.
            if (fonts.families.names[slot] == DEFAULT_SLOT_FAMILIES[slot]) return turned_off(fonts, message);
            sys::log(message + ": slot " + std::to_string(slot) + " face " + std::to_string(style) + " drawn by " +
                     text::TOOLKIT_NAME + ", without ClearType");
        }
    }
    // Every face was either without a path or refused.
    if (std::none_of(state->face_ok.begin(), state->face_ok.end(), [](bool ok) { return ok; }))
        return turned_off(fonts, "cleartype: no font file");
    if (!self_test(*state)) return turned_off(fonts, "self-test: GDI draws no \"A\"");

    // Lists are built for all 16 faces, refused ones included, since the provider answers for
    // every variant family.
    GdiFaceProvider::Lists lists;
    for (std::uint8_t slot = 0; slot < 4; ++slot)
        for (std::uint8_t style = 0; style < 4; ++style) lists[slot * 4u + style] = provider_faces(fonts, slot, style);

    layout::LayoutKey key = key_of(fonts);
    key.cleartype_on = true;
    // A face is toolkit-drawn when it was found but GDI refused it; a face not found is neither.
    for (std::size_t i = 0; i < FACE_COUNT; ++i) key.toolkit_drawn[i] = key.found[i] && !state->face_ok[i];

    std::string status;
    // A state already published in this context means this is a later set-up, whose state is
    // swapped in rather than registered again.
    std::shared_ptr<ClearTypeShared> published = shared_state(ctx);
    if (!published) {
        // The report is taken before the state moves into the shared object.
        status = smoothing_report(*state);
        auto provider = std::make_shared<GdiFaceProvider>(std::move(lists));
        auto shared = std::make_shared<ClearTypeShared>(provider, std::move(state));
        ctx.data->insert<layout::VariantMeasure>(layout::VARIANT_MEASURE_ID, shared);
        ctx.fonts->register_font_provider(provider);
        ctx.fonts->register_glyph_rasterizer(std::string(RASTERIZER_NAME), std::make_shared<GdiRasterizer>(shared));
    } else {
        // The provider's lock is let go before the state's is taken: the two are never held together.
        published->provider->replace(std::move(lists));
        // Taken only after replace has returned, so the provider's lock and this one are never
        // held together.
        std::lock_guard lock(published->mutex);
        std::unique_ptr<GdiState>& old = published->state;
        // Files the new state added too stay with the old one, which removes its share; the others move over,
        // so that a file stays loaded while a state lists it.
        auto moved = std::stable_partition(old->added_files.begin(), old->added_files.end(),
                                           [&](const fs::path& f) { return listed(state->added_files, f); });
        // Old {a, b} and new {b}: b is listed, so it stays before `moved`; a is moved, leaving new
        // {b, a} and old {b}, and b is removed once by the old state while the new state's own add
        // keeps it loaded.
        state->added_files.insert(state->added_files.end(), moved, old->added_files.end());
        old->added_files.erase(moved, old->added_files.end());
        status = smoothing_report(*state);
        // The assignment destroys the old state under the lock, deleting its fonts and DC and
        // removing the files it kept.
        old = std::move(state);
    }
    sys::log("cleartype: on, " + status);
    return key;
}

layout::LayoutKey install_fonts(text::TextContext& ctx, const config::FontFaces& faces, const sys::EnvReader& env) {
    // Discovery reads the environment through the same reader as install.
    layout::SystemFonts fonts = layout::discover_fonts(faces, env);
    ctx.fonts->set_definitions(fonts.definitions);

    layout::FontRegistry::Faces metrics;
    for (std::size_t i = 0; i < FACE_COUNT; ++i) metrics[i] = fonts.faces[i].metrics;
    // The registry gets each face's metrics whether ClearType comes on or not.
    layout::FONT_REGISTRY.replace(std::move(metrics));

    layout::LayoutKey status = install(ctx, fonts, env);

    std::string names;
    // Family names are joined with ", ".
    for (const auto& n : status.families.names) names += (names.empty() ? "" : ", ") + n;
    sys::log("fonts: " + names);
    std::string missing;
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
        if (!status.found[i]) missing += (missing.empty() ? "" : ", ") + std::string(layout::SLOT_FAMILY_NAMES[i]);
    if (missing.empty())
        sys::log("fonts: all 16 faces found");
    else
        sys::log("fonts: missing " + missing + " (fallback: the slot's regular face or " + text::TOOLKIT_NAME +
                 "'s, bold and italic simulated)");
    return status;
}

}  // namespace cleartype
