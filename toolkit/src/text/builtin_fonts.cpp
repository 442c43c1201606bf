// The built-in faces, embedded at build time from the files the build found (see
// toolkit/CMakeLists.txt), so the program needs no font file at run time.
#include "text/fonts.h"

#include <cstdint>
#include <vector>

#ifndef QR_FONT_DEJAVU_SANS
#error "QR_FONT_DEJAVU_SANS must name DejaVuSans.ttf (set by toolkit/CMakeLists.txt)"
#endif

// Places a file's bytes in read-only data under sym, with sym_end marking the byte just past the
// end, and declares both as C arrays. Hidden visibility keeps the symbols inside this binary. path
// is pasted into .incbin by string-literal concatenation, so it must expand to a string literal.
#define QR_EMBED(sym, path)                                                        \
    __asm__(".pushsection .rodata\n"                                               \
            ".global " #sym "\n.hidden " #sym "\n.balign 16\n" #sym ":\n"          \
            ".incbin \"" path "\"\n"                                               \
            ".global " #sym "_end\n.hidden " #sym "_end\n" #sym "_end:\n"          \
            ".popsection\n");                                                      \
    extern "C" const unsigned char sym[];                                          \
    extern "C" const unsigned char sym##_end[];

QR_EMBED(qr_font_dejavu_sans, QR_FONT_DEJAVU_SANS)
QR_EMBED(qr_font_dejavu_sans_bold, QR_FONT_DEJAVU_SANS_BOLD)
QR_EMBED(qr_font_dejavu_sans_mono, QR_FONT_DEJAVU_SANS_MONO)

namespace text {

namespace {
// Copies the embedded bytes into a shared vector; the end symbol bounds the copy, so no size has
// to be stored separately.
std::shared_ptr<const std::vector<std::uint8_t>> embedded(const unsigned char* begin, const unsigned char* end) {
    return std::make_shared<const std::vector<std::uint8_t>>(begin, end);
}
}  // namespace

FontDefinitions FontDefinitions::builtin() {
    // One copy of the bytes per process; definitions share it.
    static const auto sans = embedded(qr_font_dejavu_sans, qr_font_dejavu_sans_end);
    // Static locals are initialised once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static const auto bold = embedded(qr_font_dejavu_sans_bold, qr_font_dejavu_sans_bold_end);
    static const auto mono = embedded(qr_font_dejavu_sans_mono, qr_font_dejavu_sans_mono_end);
    FontDefinitions d;
    d.font_data["dejavu-sans"] = FontData{sans, 0, {}};
    d.font_data["dejavu-sans-bold"] = FontData{bold, 0, {}};
    d.font_data["dejavu-sans-mono"] = FontData{mono, 0, {}};
    // Each family lists a second face as fallback: chains are searched in order, so a character
    // missing from the first face is taken from the other.
    d.families[FontFamily::proportional()] = {"dejavu-sans", "dejavu-sans-mono"};
    d.families[FontFamily::monospace()] = {"dejavu-sans-mono", "dejavu-sans"};
    return d;
}

bool FontData::operator==(const FontData& o) const {
    // Bytes match when both refer to the same buffer, including both null, or when both are
    // non-null with equal contents. One null and one non-null never match.
    bool same_bytes = bytes == o.bytes || (bytes && o.bytes && *bytes == *o.bytes);
    return same_bytes && index == o.index && tweak == o.tweak;
}

}  // namespace text
