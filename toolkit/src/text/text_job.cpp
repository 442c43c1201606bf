/*
 * Builds layout jobs from text sections and reduces a whole job to one hash value. append adds
 * each section's bytes to the shared text and records them as a byte range, so sections keep
 * append order and cover consecutive bytes. hash feeds every field, byte by byte, into a running
 * value that is xor-ed with each byte and then multiplied.
 */
#include "text/text_job.h"

#include <bit>
#include <cstring>

namespace text {

void TextJob::append(std::string_view s, float leading_space, TextFormat format) {
    // The range starts at the old text length; appending "ab" after "xyz" gives {3, 5}.
    std::size_t start = text.size();
    text.append(s);
    sections.push_back(TextSection{{start, text.size()}, leading_space, std::move(format)});
}

TextJob TextJob::simple(std::string_view s, FontId font, gfx::Color32 color, float wrap_width) {
    TextJob job;
    TextFormat f;
    f.font_id = std::move(font);
    f.color = color;
    job.append(s, 0, std::move(f));
    job.wrap.max_width = wrap_width;
    return job;
}

namespace {
struct Hasher {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    }
    void u64(std::uint64_t v) { bytes(&v, sizeof v); }
    // Floats are hashed by their bit pattern, not by their value.
    void f32(float v) { u64(std::bit_cast<std::uint32_t>(v)); }
    // Red lands in the low byte and alpha in bits 24 to 31.
    void color(gfx::Color32 c) { u64(static_cast<std::uint64_t>(c.r) | c.g << 8 | c.b << 16 | static_cast<std::uint64_t>(c.a) << 24); }
};
}  // namespace

std::size_t TextJob::hash() const {
    Hasher h;
    // Hashing the length before the bytes keeps the text from running into the section fields that
    // follow.
    h.u64(text.size());
    h.bytes(text.data(), text.size());
    for (const auto& s : sections) {
        h.u64(s.byte_range.start);
        h.u64(s.byte_range.end);
        h.f32(s.leading_space);
        const auto& f = s.format;
        h.f32(f.font_id.size);
        h.u64(static_cast<std::uint64_t>(f.font_id.family.kind));
        auto name = f.font_id.family.name_view();
        h.u64(name.size());
        h.bytes(name.data(), name.size());
        h.f32(f.extra_letter_spacing);
        // An absent line height hashes as -1.
        h.f32(f.line_height.value_or(-1.0f));
        h.color(f.color);
        h.color(f.background);
        h.f32(f.expand_bg);
        h.u64(f.italics);
        h.f32(f.underline.width);
        h.color(f.underline.color);
        h.f32(f.strikethrough.width);
        h.color(f.strikethrough.color);
        h.u64(static_cast<std::uint64_t>(f.valign));
    }
    h.f32(wrap.max_width);
    h.u64(wrap.max_rows);
    h.u64(wrap.break_anywhere);
    h.u64(wrap.overflow_character.value_or(0xFFFFFFFFu));
    h.f32(first_row_min_height);
    // The three flags fill bits 0, 1 and 2 of one word.
    h.u64(break_on_newline | justify << 1 | round_output_size << 2);
    h.u64(static_cast<std::uint64_t>(halign));
    return static_cast<std::size_t>(h.h);
}

}  // namespace text
