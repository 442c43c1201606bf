// TextJob -> Galley. Steps, in order: characters and their sections; paragraphs at '\n';
// per character a face (or a rasteriser's answer); shaping of runs; pen positions with leading
// spaces; wrapping; row limit and elision; justification and alignment; row heights and
// baselines; row meshes; bounds. Everything runs under the Fonts lock.
#include "text/fonts_impl.h"

#include "sys/utf8.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace text {

struct Char {
    char32_t c;
    std::uint32_t byte;
    std::uint32_t section;
    bool section_start;  // first character laid out in its section: takes the leading space
};

// A glyph while it is being placed; x in paragraph coordinates.
struct PGlyph {
    char32_t chr;
    std::uint32_t section;
    float x = 0, adv = 0;
    gfx::Vec2 offset;  // from the shaper (marks), points; moves the quad, not the pen
    GlyphKey key;
    bool ink = true;   // false: no quad (controls, hook answers without pixels)
    float ascent = 0, font_height = 0, line_height = 0;
    float y_tweak = 0, underline = 0;  // points
};

struct RowSpan {
    std::size_t begin, end;  // into the paragraph's glyphs
    std::size_t paragraph;
    float shift;             // paragraph x of the row's x = 0
    bool ends_with_newline, paragraph_last;
};

struct Paragraph {
    std::vector<PGlyph> glyphs;
    std::uint32_t empty_section;  // format of an empty row
    bool ends_with_newline;
};

namespace {

// [SECTION] Helpers

// Decodes UTF-8 with the program's codec: each maximal ill-formed subpart is one U+FFFD.
void decode(const std::string& s, std::vector<Char>& out) {
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const sys::utf8::Decoded d = sys::utf8::decode_at(s, i);
        out.push_back({d.c, static_cast<std::uint32_t>(i), 0, false});
        i += d.size;
    }
}

// Byte offset of the character that holds byte b (the text's end past the last one).
std::size_t char_boundary(const std::vector<Char>& chars, std::size_t text_size, std::size_t b) {
    if (b >= text_size) return text_size;
    auto after = std::upper_bound(chars.begin(), chars.end(), b,
                                  [](std::size_t v, const Char& c) { return v < c.byte; });
    return after == chars.begin() ? 0 : std::prev(after)->byte;
}

bool is_space(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }
bool is_control(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }
bool is_ideographic(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}
bool is_mark(char32_t c) {
    if (c < 0x300) return false;
    auto cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

// Round half away from zero without a library call on the common range.
inline float round_half_away(float v) {
    double d = v;
    if (d > -2.0e9 && d < 2.0e9) return static_cast<float>(static_cast<long long>(d + (d >= 0 ? 0.5 : -0.5)));
    return std::round(v);
}

// Format characters and variation selectors: invisible and zero-width when no font draws them.
bool is_invisible(char32_t c) {
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), c) == HB_UNICODE_GENERAL_CATEGORY_FORMAT;
}

float sane_size(float s) { return std::isfinite(s) && s > 0 ? std::min(s, 1.0e7f) : 0.0f; }

std::uint32_t to_64(float px) {
    double v = std::round(static_cast<double>(px) * 64.0);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}




struct LineBox {
    float ascent, line_height;
};

}  // namespace

// Face or rasteriser answer picked for a character.
struct Pick {
    Face* face;
    std::uint32_t glyph;  // nominal glyph when not shaped
    std::uint32_t hook;   // answer id
    enum Kind : std::uint32_t { Shape, Single, Control, Tab, Hook } kind;
};

// Buffers of one layout, kept between layouts so a paragraph costs no large allocations.
struct LayoutScratch {
    std::vector<Char> chars;
    std::vector<Paragraph> paragraphs;
    std::vector<Pick> picks;
    std::vector<hb_codepoint_t> codepoints;
    std::vector<std::uint32_t> count, first;
    std::vector<RowSpan> spans;
};

void ScratchDeleter::operator()(LayoutScratch* s) const { delete s; }

// [SECTION] Layout

// Debug builds check the one-glyph-per-character rule after every layout.
void debug_check(const Galley& g, const std::vector<Char>& chars, bool has_overflow);

namespace {

// One layout: the job, the state of the fonts it reads and fills, and its steps in
// order (see the top of the file). Runs under the Fonts lock.
class Layout {
public:
    Layout(Fonts::Impl& fonts, std::shared_ptr<TextJob> job);
    GalleyPtr run();

private:
    float round_px(float v) const {
        float r = round_half_away(v * ppp_);
        return exact_inverse_ ? r * inv_ppp_ : r / ppp_;
    }
    LineBox line_box(std::uint32_t s) const;

    void assign_sections();
    void build_paragraphs();
    void pick_faces(Paragraph& p, std::size_t first, std::size_t n);
    void shape_runs(Paragraph& p, std::size_t first, std::size_t n);
    void place_pen(Paragraph& p, std::size_t first, std::size_t n) const;
    void wrap();
    void elide(Galley& out);
    Row make_row(std::size_t ri, bool elided, float& widest) const;
    void justify(Row& row, const RowSpan& sp, bool last_elided_row, float& right) const;
    void set_heights_and_baselines(Row& row, const RowSpan& sp, std::size_t ri) const;
    void tessellate(Row& row, std::size_t ri);
    void round_block(Galley& out, float widest) const;

    // The placed glyph behind glyph k of row ri: the paragraph's, or the overflow character.
    const PGlyph& source(std::size_t ri, std::size_t k) const {
        const RowSpan& sp = scr_.spans[ri];
        if (sp.begin + k < sp.end) return scr_.paragraphs[sp.paragraph].glyphs[sp.begin + k];
        return *overflow_;
    }

    Fonts::Impl& f_;
    std::shared_ptr<TextJob> job_;
    const std::vector<TextSection>& sections_;
    const float ppp_;
    bool exact_inverse_ = false;  // a power-of-two scale divides exactly by multiplying
    float inv_ppp_ = 1.0f;
    LayoutScratch& scr_;
    std::size_t paragraph_count_ = 0;  // scr_.paragraphs[0, paragraph_count_) are this job's
    std::vector<const std::vector<Face*>*> chains_;  // faces per section, looked up once
    std::vector<float> sizes_;
    float max_width_ = INFINITY;
    bool wraps_ = false;
    float wrap_at_ = INFINITY;
    std::size_t max_rows_ = 1;
    std::optional<PGlyph> overflow_;

    // Row meshes.
    bool any_background_ = false, any_line_ = false;
    gfx::Rect white_uv_;
    // Small direct-mapped cache in front of the glyph map: a paragraph repeats few glyphs.
    struct Recent {
        GlyphKey key;
        const AtlasGlyph* glyph = nullptr;
    };
    std::vector<Recent> recent_ = std::vector<Recent>(256);
    bool full_ = false;  // the atlas filled up while drawing
};

LayoutScratch& scratch_of(Fonts::Impl& fonts) {
    if (!fonts.scratch) fonts.scratch.reset(new LayoutScratch);
    return *fonts.scratch;
}

std::shared_ptr<TextJob> with_a_section(std::shared_ptr<TextJob> job) {
    if (job->sections.empty()) {
        TextSection s;
        s.byte_range = {0, job->text.size()};
        job->sections.push_back(s);
    }
    return job;
}

Layout::Layout(Fonts::Impl& fonts, std::shared_ptr<TextJob> job)
    : f_(fonts), job_(with_a_section(std::move(job))), sections_(job_->sections), ppp_(fonts.ppp),
      scr_(scratch_of(fonts)) {
    int exponent = 0;
    exact_inverse_ = std::frexp(ppp_, &exponent) == 0.5f;
    inv_ppp_ = 1.0f / ppp_;
}

LineBox Layout::line_box(std::uint32_t s) const {
    const auto& chain = *chains_[s];
    const auto& f = sections_[s].format;
    float size = sizes_[s];
    float asc = size * 0.8f, rh = size;
    if (!chain.empty()) {
        float sz = size * chain.front()->tweak().scale;
        asc = chain.front()->ascent(sz);
        rh = chain.front()->row_height(sz);
    }
    return {asc, f.line_height ? *f.line_height : rh};
}

// Characters and their sections. Text outside every section takes the previous section's
// format (the first section's before the first one).
void Layout::assign_sections() {
    std::vector<Char>& chars = scr_.chars;
    chars.clear();
    decode(job_->text, chars);
    std::vector<std::size_t> starts(sections_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s)
        starts[s] = char_boundary(chars, job_->text.size(), sections_[s].byte_range.start);
    std::size_t cur = 0, started = SIZE_MAX;
    for (auto& ch : chars) {
        while (cur + 1 < sections_.size() && starts[cur + 1] <= ch.byte) ++cur;
        ch.section = static_cast<std::uint32_t>(cur);
        // Text before the first section has no leading space; the section's first own character does.
        ch.section_start = started != cur && ch.byte >= starts[cur];
        if (ch.section_start) started = cur;
    }

    chains_.resize(sections_.size());
    sizes_.resize(sections_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        chains_[s] = &f_.faces_of(sections_[s].format.font_id.family);
        sizes_[s] = sane_size(sections_[s].format.font_id.size);
    }
}

// Paragraphs at each newline: a face or rasteriser answer per character, runs of one
// section and face shaped, then the pen positions.
void Layout::build_paragraphs() {
    const std::vector<Char>& chars = scr_.chars;
    std::vector<Paragraph>& paragraphs = scr_.paragraphs;
    std::size_t i = 0;
    std::uint32_t last_newline_section = 0;
    while (true) {
        if (paragraph_count_ == paragraphs.size()) paragraphs.emplace_back();
        Paragraph& p = paragraphs[paragraph_count_++];
        std::size_t end = i;
        while (end < chars.size() && !(job_->break_on_newline && chars[end].c == U'\n')) ++end;
        p.ends_with_newline = end < chars.size();
        p.empty_section = p.ends_with_newline ? chars[end].section : last_newline_section;
        if (p.ends_with_newline) last_newline_section = chars[end].section;

        const std::size_t n = end - i;
        pick_faces(p, i, n);
        shape_runs(p, i, n);
        place_pen(p, i, n);
        if (end >= chars.size()) break;
        i = end + 1;
    }
}

void Layout::pick_faces(Paragraph& p, std::size_t i, std::size_t n) {
    const std::vector<Char>& chars = scr_.chars;
    std::vector<Pick>& picks = scr_.picks;
    picks.assign(n, Pick{});
    p.glyphs.assign(n, PGlyph{});
    Face* metrics_face = nullptr;  // metrics below hold for this face and section
    std::uint32_t metrics_section = 0;
    PGlyph metrics{};
    std::vector<HookTable*> tables;  // rasteriser answers of hook_section
    std::uint32_t hook_section = UINT32_MAX;
    for (std::size_t k = 0; k < n; ++k) {
        const Char& ch = chars[i + k];
        const auto& chain = *chains_[ch.section];
        Face* first = chain.empty() ? nullptr : chain.front();
        Pick& pick = picks[k];
        pick = Pick{first, 0, 0, Pick::Single};
        if (is_control(ch.c)) {
            pick.kind = Pick::Control;
        } else if (ch.c == U'\t') {
            pick.kind = Pick::Tab;
            if (first) pick.glyph = first->space_glyph();
        } else {
            Face* face = nullptr;
            for (Face* f : chain) {
                if (f->glyph_for(ch.c) != 0) { face = f; break; }
            }
            if (!face) face = f_.provider_fallback(ch.c);
            if (face) {
                pick.face = face;
                pick.kind = Pick::Shape;
            } else if (is_invisible(ch.c)) {
                pick.kind = Pick::Control;  // zero-width format characters never show a box
            } else if (first) {
                pick.glyph = first->replacement_glyph();
            }
            if (!f_.rasterizers.empty()) {
                const auto& fmt = sections_[ch.section].format;
                if (hook_section != ch.section || k == 0) {
                    tables = f_.hook_tables(fmt.font_id.family, sizes_[ch.section] * ppp_);
                    hook_section = ch.section;
                }
                pick.hook = f_.hook_glyph(tables, fmt.font_id.family, sizes_[ch.section] * ppp_, ch.c);
                if (pick.hook) pick.kind = Pick::Hook;
            }
        }
        PGlyph& g = p.glyphs[k];
        float size = sizes_[ch.section] * (pick.face ? pick.face->tweak().scale : 1.0f);
        if (pick.face) {
            // Metrics depend on section and face only: reuse the previous glyph's.
            if (metrics_face != pick.face || metrics_section != ch.section) {
                metrics = PGlyph{};
                metrics.ascent = pick.face->ascent(size);
                metrics.font_height = metrics.ascent + pick.face->descent(size);
                metrics.underline = pick.face->underline_offset(size);
                metrics.y_tweak = pick.face->tweak().y_offset + pick.face->tweak().y_offset_factor * size;
                const auto& f = sections_[ch.section].format;
                metrics.line_height = f.line_height ? *f.line_height : pick.face->row_height(size);
                metrics.key = {pick.face->id(), 0, to_64(size * ppp_), false};
                metrics_face = pick.face;
                metrics_section = ch.section;
            }
            // Field by field: a whole-struct copy from the stack stalls on store forwarding.
            g.ascent = metrics.ascent;
            g.font_height = metrics.font_height;
            g.underline = metrics.underline;
            g.y_tweak = metrics.y_tweak;
            g.line_height = metrics.line_height;
            g.key.face = metrics.key.face;
            g.key.size_64 = metrics.key.size_64;
            g.key.hook = false;
            g.key.glyph = pick.glyph;
            float scale = pick.face->units_to_pt(size);
            if (pick.kind == Pick::Single) g.adv = static_cast<float>(pick.face->advance_units(pick.glyph)) * scale;
            if (pick.kind == Pick::Tab) g.adv = 4.0f * static_cast<float>(pick.face->advance_units(pick.glyph)) * scale;
        } else {
            metrics_face = nullptr;
            LineBox lb = line_box(ch.section);
            g.ascent = lb.ascent;
            g.font_height = size;
            g.line_height = lb.line_height;
            g.ink = false;
        }
        g.chr = ch.c;
        g.section = ch.section;
        if (pick.kind == Pick::Control) g.ink = false;
        if (pick.kind == Pick::Hook) {
            metrics_face = nullptr;
            const GlyphAnswer& a = f_.answers.at(pick.hook);
            g.adv = a.advance_px / ppp_;
            g.key = {pick.hook, 0, 0, true};
            g.y_tweak = 0;
            g.ink = a.width > 0 && a.height > 0;
        }
    }
}

void Layout::shape_runs(Paragraph& p, std::size_t i, std::size_t n) {
    const std::vector<Char>& chars = scr_.chars;
    const std::vector<Pick>& picks = scr_.picks;
    std::vector<hb_codepoint_t>& codepoints = scr_.codepoints;
    hb_buffer_t* buffer = f_.buffer;
    for (std::size_t k = 0; k < n;) {
        if (picks[k].kind != Pick::Shape) { ++k; continue; }
        std::size_t e = k + 1;
        while (e < n && picks[e].kind == Pick::Shape && picks[e].face == picks[k].face &&
               chars[i + e].section == chars[i + k].section)
            ++e;
        Face* face = picks[k].face;
        float size = sizes_[chars[i + k].section] * face->tweak().scale;
        float scale = face->units_to_pt(size);
        hb_buffer_clear_contents(buffer);
        hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
        codepoints.clear();
        for (std::size_t r = k; r < e; ++r) codepoints.push_back(chars[i + r].c);
        // Clusters are indices into the run.
        hb_buffer_add_codepoints(buffer, codepoints.data(), static_cast<int>(codepoints.size()), 0,
                                 static_cast<int>(codepoints.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
        hb_shape(face->hb_font(), buffer, f_.features.data(), static_cast<unsigned>(f_.features.size()));
        unsigned len = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &len);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &len);
        std::size_t m = e - k;
        // Usual case: glyph i is character i.
        bool direct = len == m;
        for (unsigned gi = 0; direct && gi < len; ++gi) direct = info[gi].cluster == gi;
        if (direct) {
            for (unsigned gi = 0; gi < len; ++gi) {
                PGlyph& g = p.glyphs[k + gi];
                g.key.glyph = info[gi].codepoint;
                g.adv = static_cast<float>(pos[gi].x_advance) * scale;
                if (pos[gi].x_offset != 0 || pos[gi].y_offset != 0)
                    g.offset = {static_cast<float>(pos[gi].x_offset) * scale, -static_cast<float>(pos[gi].y_offset) * scale};
            }
            k = e;
            continue;
        }
        // Otherwise a cluster of one character and one glyph keeps the shaper's glyph;
        // any other cluster falls back to nominal glyphs and advances (one glyph per character).
        std::vector<std::uint32_t>& count = scr_.count;
        std::vector<std::uint32_t>& first = scr_.first;
        count.assign(m, 0);
        first.assign(m, 0);
        for (unsigned gi = 0; gi < len; ++gi) {
            std::uint32_t cl = info[gi].cluster;
            if (cl >= m) continue;
            if (count[cl]++ == 0) first[cl] = gi;
        }
        for (std::size_t r = 0; r < m;) {
            std::size_t span = 1;
            while (r + span < m && count[r + span] == 0) ++span;
            bool keep = count[r] == 1 && span == 1;
            for (std::size_t q = r; q < r + span; ++q) {
                PGlyph& g = p.glyphs[k + q];
                if (keep) {
                    const auto& gp = pos[first[r]];
                    g.key.glyph = info[first[r]].codepoint;
                    g.adv = static_cast<float>(gp.x_advance) * scale;
                    g.offset = {static_cast<float>(gp.x_offset) * scale, -static_cast<float>(gp.y_offset) * scale};
                } else {
                    g.key.glyph = face->glyph_for(chars[i + k + q].c);
                    g.adv = static_cast<float>(face->advance_units(g.key.glyph)) * scale;
                }
            }
            r += span;
        }
        k = e;
    }
}

void Layout::place_pen(Paragraph& p, std::size_t i, std::size_t n) const {
    const std::vector<Char>& chars = scr_.chars;
    float pen = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Char& ch = chars[i + k];
        const auto& sec = sections_[ch.section];
        if (ch.section_start && std::isfinite(sec.leading_space)) pen += sec.leading_space;
        PGlyph& g = p.glyphs[k];
        g.x = pen;
        if (std::isfinite(sec.format.extra_letter_spacing)) g.adv += sec.format.extra_letter_spacing;
        pen += g.adv;
    }
}

void Layout::wrap() {
    const std::vector<Paragraph>& paragraphs = scr_.paragraphs;
    max_width_ = std::isnan(job_->wrap.max_width) ? INFINITY : job_->wrap.max_width;
    wraps_ = std::isfinite(max_width_);
    wrap_at_ = job_->round_output_size ? max_width_ + 0.5f : max_width_;
    std::vector<RowSpan>& spans = scr_.spans;
    spans.clear();
    max_rows_ = std::max<std::uint32_t>(job_->wrap.max_rows, 1);
    // Rows past the limit plus one are never looked at: a one-row label of a long text stops early.
    for (std::size_t pi = 0; pi < paragraph_count_ && spans.size() <= max_rows_; ++pi) {
        const auto& g = paragraphs[pi].glyphs;
        std::size_t start = 0, opp = 0;
        float shift = 0;
        for (std::size_t i = 0; wraps_ && i < g.size() && spans.size() <= max_rows_; ++i) {
            bool can_break = i > start && !is_mark(g[i].chr);
            if (can_break && (job_->wrap.break_anywhere || is_space(g[i - 1].chr) || is_ideographic(g[i].chr) ||
                              is_ideographic(g[i - 1].chr)))
                opp = i;
            if (i == start || is_space(g[i].chr) || g[i].x + g[i].adv - shift <= wrap_at_) continue;
            std::size_t b;
            if (!job_->wrap.break_anywhere && opp > start) {
                b = opp;
            } else {  // cut after the last glyph that fits, keeping marks with their base
                b = i;
                while (b > start + 1 && is_mark(g[b].chr)) --b;
                if (b == start) b = start + 1;
            }
            spans.push_back({start, b, pi, shift, false, false});
            start = b;
            shift = g[b].x;
            opp = start;
            i = b;  // b's glyph starts the new row and always fits there
        }
        spans.push_back({start, g.size(), pi, shift, paragraphs[pi].ends_with_newline, true});
    }
}

// Row limit: drop what follows, cut the last row until the overflow character fits.
void Layout::elide(Galley& out) {
    std::vector<RowSpan>& spans = scr_.spans;
    const std::vector<Paragraph>& paragraphs = scr_.paragraphs;
    if (spans.size() <= max_rows_) return;
    spans.resize(max_rows_);
    out.elided = true;
    RowSpan& last = spans.back();
    last.ends_with_newline = false;
    last.paragraph_last = false;
    const auto& g = paragraphs[last.paragraph].glyphs;
    if (!job_->wrap.overflow_character) return;
    char32_t oc = *job_->wrap.overflow_character;
    std::uint32_t section = last.end > last.begin ? g[last.end - 1].section
                            : last.end < g.size() ? g[last.end].section
                                                  : paragraphs[last.paragraph].empty_section;
    const auto& chain = *chains_[section];
    PGlyph o;
    o.chr = oc;
    o.section = section;
    Face* face = nullptr;
    for (Face* f : chain) {
        if (f->glyph_for(oc)) { face = f; break; }
    }
    if (!face && !chain.empty()) face = chain.front();
    float size = sizes_[section] * (face ? face->tweak().scale : 1.0f);
    LineBox lb = line_box(section);
    o.ascent = lb.ascent;
    o.line_height = lb.line_height;
    o.font_height = size;
    o.ink = face != nullptr;
    if (face) {
        std::uint32_t gid = face->glyph_for(oc);
        if (gid == 0) gid = face->replacement_glyph();
        o.adv = static_cast<float>(face->advance_units(gid)) * face->units_to_pt(size);
        o.ascent = face->ascent(size);
        o.font_height = o.ascent + face->descent(size);
        o.underline = face->underline_offset(size);
        o.key = {face->id(), gid, to_64(size * ppp_), false};
    }
    if (wraps_) {
        while (last.end > last.begin && g[last.end - 1].x + g[last.end - 1].adv - last.shift + o.adv > wrap_at_) --last.end;
    }
    o.x = last.end > last.begin ? g[last.end - 1].x + g[last.end - 1].adv - last.shift : 0.0f;
    overflow_ = o;
}

// Justify: spread the free width over the spaces between the first and last ink.
void Layout::justify(Row& row, const RowSpan& sp, bool last_elided_row, float& right) const {
    std::size_t first_ink = 0, last_ink = row.glyphs.size();
    while (first_ink < row.glyphs.size() && is_space(row.glyphs[first_ink].chr)) ++first_ink;
    while (last_ink > first_ink && is_space(row.glyphs[last_ink - 1].chr)) --last_ink;
    right = last_ink > 0 ? row.glyphs[last_ink - 1].max_x() : 0.0f;
    if (!job_->justify || !wraps_ || sp.ends_with_newline || sp.paragraph_last || last_elided_row) return;
    std::size_t spaces = 0;
    for (std::size_t k = first_ink; k < last_ink; ++k) spaces += row.glyphs[k].chr == U' ';
    float extra = max_width_ - right;
    if (spaces == 0 || !(extra > 0)) return;
    float each = extra / static_cast<float>(spaces), moved = 0;
    for (std::size_t k = first_ink; k < row.glyphs.size(); ++k) {
        row.glyphs[k].pos.x += moved;
        if (k < last_ink && row.glyphs[k].chr == U' ') {
            row.glyphs[k].advance_width += each;
            moved += each;
        }
    }
    right = max_width_;
}

// Height: the tallest line box (the first row at least first_row_min_height); an empty
// row is as tall as its newline's format. Then each glyph's baseline.
void Layout::set_heights_and_baselines(Row& row, const RowSpan& sp, std::size_t ri) const {
    const std::vector<Paragraph>& paragraphs = scr_.paragraphs;
    float h = 0;
    if (row.glyphs.empty()) {
        std::uint32_t s = paragraphs[sp.paragraph].empty_section;
        if (sp.begin < paragraphs[sp.paragraph].glyphs.size()) s = paragraphs[sp.paragraph].glyphs[sp.begin].section;
        h = line_box(s).line_height;
    }
    for (const auto& gl : row.glyphs) h = std::max(h, gl.line_height);
    if (ri == 0) h = std::max(h, job_->first_row_min_height);
    h = std::max(0.0f, round_px(h));
    row.size.y = h;
    float last_ascent = NAN, last_line = NAN, last_y = 0;
    std::uint32_t last_section = UINT32_MAX;
    for (auto& gl : row.glyphs) {  // neighbours mostly share their baseline
        if (gl.section_index != last_section || gl.font_ascent != last_ascent || gl.line_height != last_line) {
            Align va = sections_[gl.section_index].format.valign;
            float f = va == Align::Min ? 0.0f : va == Align::Center ? 0.5f : 1.0f;
            last_y = round_px(gl.font_ascent + f * (h - gl.line_height));
            last_section = gl.section_index;
            last_ascent = gl.font_ascent;
            last_line = gl.line_height;
        }
        gl.pos.y = last_y;
    }
}

// A row's glyphs in galley x, justified and aligned, with its height and baselines.
Row Layout::make_row(std::size_t ri, bool elided, float& widest) const {
    const RowSpan& sp = scr_.spans[ri];
    const auto& pg = scr_.paragraphs[sp.paragraph].glyphs;
    Row row;
    row.ends_with_newline = sp.ends_with_newline;
    const bool last_row = ri + 1 == scr_.spans.size();
    const bool with_overflow = overflow_ && last_row;
    row.glyphs.resize(sp.end - sp.begin + (with_overflow ? 1 : 0));
    for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
        const bool is_overflow = sp.begin + k >= sp.end;
        const PGlyph& s = is_overflow ? *overflow_ : pg[sp.begin + k];
        Glyph& gl = row.glyphs[k];
        gl.chr = s.chr;
        gl.pos.x = is_overflow ? s.x : s.x - sp.shift;
        gl.advance_width = s.adv;
        gl.line_height = s.line_height;
        gl.font_ascent = s.ascent;
        gl.font_height = s.font_height;
        gl.section_index = s.section;
        gl.key = s.key;
    }
    float right = 0;
    justify(row, sp, elided && last_row, right);
    // Row box: x = 0 unless a hanging indent reaches left of it.
    float left = row.glyphs.empty() ? 0.0f : std::min(0.0f, row.glyphs.front().pos.x);
    float max_x = left;
    for (auto& gl : row.glyphs) {
        gl.pos.x -= left;
        max_x = std::max(max_x, gl.pos.x + gl.advance_width + left);
        widest = std::max(widest, gl.advance_width);
    }
    row.pos.x = left;
    if (job_->halign != Align::Left) {
        float k = job_->halign == Align::Center ? 0.5f : 1.0f;
        row.pos.x += round_px(wraps_ ? (max_width_ - right) * k : -right * k);
    }
    row.size.x = max_x - left;
    set_heights_and_baselines(row, sp, ri);
    return row;
}

// A row's mesh: section backgrounds, glyph quads, then the toolkit's underlines and strikethroughs.
void Layout::tessellate(Row& row, std::size_t ri) {
    gfx::Mesh& mesh = row.visuals.mesh;
    mesh = gfx::Mesh{};
    mesh.vertices.reserve(row.glyphs.size() * 4 + 8);
    mesh.indices.reserve(row.glyphs.size() * 6 + 12);
    // Section backgrounds, per run of glyphs of one section.
    for (std::size_t k = 0; any_background_ && k < row.glyphs.size();) {
        std::size_t e = k + 1;
        while (e < row.glyphs.size() && row.glyphs[e].section_index == row.glyphs[k].section_index) ++e;
        const auto& f = sections_[row.glyphs[k].section_index].format;
        if (!f.background.is_transparent()) {
            float top = INFINITY, bottom = -INFINITY;
            for (std::size_t q = k; q < e; ++q) {
                top = std::min(top, row.glyphs[q].pos.y - row.glyphs[q].font_ascent);
                bottom = std::max(bottom, row.glyphs[q].pos.y - row.glyphs[q].font_ascent + row.glyphs[q].line_height);
            }
            float ex = std::isfinite(f.expand_bg) ? f.expand_bg : 0.0f;
            gfx::Rect r{{row.glyphs[k].pos.x, top}, {row.glyphs[e - 1].max_x(), bottom}};
            mesh.add_rect_with_uv(r.expand(ex), white_uv_, f.background);
        }
        k = e;
    }
    row.visuals.glyph_vertex_begin = static_cast<std::uint32_t>(mesh.vertices.size());
    gfx::Rect bounds = gfx::Rect::nothing();
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) bounds.extend_with(mesh.vertices[v].pos);
    const TextFormat* fmt = nullptr;
    std::uint32_t fmt_section = UINT32_MAX;
    bool visible = false;
    for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
        Glyph& gl = row.glyphs[k];
        gl.first_vertex = static_cast<std::uint32_t>(mesh.vertices.size());
        if (gl.section_index != fmt_section) {
            fmt_section = gl.section_index;
            fmt = &sections_[fmt_section].format;
            visible = !fmt->color.is_transparent();
        }
        const TextFormat& f = *fmt;
        const PGlyph& s = source(ri, k);
        if (!s.ink || !visible) continue;
        Recent& slot = recent_[(gl.key.glyph ^ (gl.key.face * 31u) ^ (gl.key.size_64 >> 3)) & 255u];
        const AtlasGlyph* ag = slot.glyph;
        if (!ag || !(slot.key == gl.key)) {
            ag = f_.atlas_glyph(gl.key, full_);
            slot = {gl.key, ag};
        }
        if (!ag || !ag->has_image) continue;
        float left = round_px(gl.pos.x + s.offset.x + ag->left_pt);
        // Baseline and bearing are whole pixels already; with an exact scale their sum is too.
        float top = exact_inverse_ && s.offset.y == 0 && s.y_tweak == 0 ? gl.pos.y + ag->top_pt
                                                                        : round_px(gl.pos.y + s.offset.y + s.y_tweak + ag->top_pt);
        gfx::Rect r{{left, top}, {left + ag->width_pt, top + ag->height_pt}};
        gfx::Color32 c = gl.key.hook ? gfx::Color32::WHITE : f.color;
        std::size_t v0 = mesh.vertices.size();
        mesh.add_rect_with_uv(r, ag->uv, c);
        if (f.italics) {
            for (std::size_t v = v0; v < v0 + 4; ++v) mesh.vertices[v].pos.x += 0.25f * (gl.pos.y - mesh.vertices[v].pos.y);
            for (std::size_t v = v0; v < v0 + 4; ++v) bounds.extend_with(mesh.vertices[v].pos);
        } else {
            bounds = bounds.union_with(r);
        }
    }
    row.visuals.glyph_vertex_end = static_cast<std::uint32_t>(mesh.vertices.size());
    // Underline and strikethrough drawn by the toolkit (width > 0 only).
    for (std::size_t k = 0; any_line_ && k < row.glyphs.size();) {
        std::size_t e = k + 1;
        while (e < row.glyphs.size() && row.glyphs[e].section_index == row.glyphs[k].section_index) ++e;
        const auto& f = sections_[row.glyphs[k].section_index].format;
        float baseline = 0, ascent = 0, under = 0;
        for (std::size_t q = k; q < e; ++q) {
            baseline = std::max(baseline, row.glyphs[q].pos.y);
            ascent = std::max(ascent, row.glyphs[q].font_ascent);
            under = std::max(under, source(ri, q).underline);
        }
        auto line = [&](const gfx::Stroke& st, float yc) {
            if (!(st.width > 0) || !std::isfinite(st.width)) return;
            float t = round_px(yc - st.width * 0.5f);
            gfx::Rect r{{row.glyphs[k].pos.x, t}, {row.glyphs[e - 1].max_x(), t + st.width}};
            mesh.add_rect_with_uv(r, white_uv_, st.color);
            bounds = bounds.union_with(r);
        };
        line(f.underline, baseline + under);
        line(f.strikethrough, baseline - 0.3f * ascent);
        k = e;
    }
    row.visuals.mesh_bounds = bounds;
}

// With output rounding the block's size is whole points, no wider than the width
// (or its widest glyph).
void Layout::round_block(Galley& out, float widest) const {
    if (!out.job->round_output_size || !(out.rect.min.x <= out.rect.max.x)) return;
    gfx::Rect& r = out.rect;
    r.min = {std::round(r.min.x), std::round(r.min.y)};
    r.max = {std::round(r.max.x), std::round(r.max.y)};
    if (wraps_) {
        float limit = std::max(std::floor(r.min.x + max_width_), std::ceil(r.min.x + widest));
        r.max.x = std::min(r.max.x, limit);
    }
}

GalleyPtr Layout::run() {
    assign_sections();
    build_paragraphs();
    wrap();
    auto out = std::make_shared<Galley>();
    out->pixels_per_point = ppp_;
    elide(*out);

    for (const auto& sec : sections_) {
        any_background_ |= !sec.format.background.is_transparent();
        any_line_ |= sec.format.underline.width > 0 || sec.format.strikethrough.width > 0;
    }
    const gfx::Pos2 white = f_.atlas.white_uv();
    white_uv_ = gfx::Rect{white, white};

    float y = 0;
    float widest = 0;  // widest glyph: a row may exceed the width by one glyph
    out->rows.reserve(scr_.spans.size());
    for (std::size_t ri = 0; ri < scr_.spans.size(); ++ri) {
        Row row = make_row(ri, out->elided, widest);
        row.pos.y = y;
        y = round_px(y + row.size.y);
        out->rows.push_back(std::move(row));
    }

    // Meshes after all rows: allocating them between the rows' glyph arrays fragments the heap.
    for (std::size_t ri = 0; ri < out->rows.size(); ++ri) tessellate(out->rows[ri], ri);
    // An atlas that filled up is emptied and every row drawn again once.
    if (full_) {
        f_.forget_glyphs();
        recent_.assign(256, Recent{});
        full_ = false;
        for (std::size_t ri = 0; ri < out->rows.size(); ++ri) tessellate(out->rows[ri], ri);
    }

    out->atlas_generation = f_.atlas.generation();
    out->job = job_;
    out->recompute_galley_bounds();
    round_block(*out, widest);

    debug_check(*out, scr_.chars, overflow_.has_value());
    // A one-off huge text does not keep its buffers for the life of the fonts.
    if (scr_.chars.capacity() > (std::size_t{1} << 18)) f_.scratch.reset();
    return out;
}

}  // namespace

GalleyPtr Fonts::Impl::layout(std::shared_ptr<TextJob> job) { return Layout(*this, std::move(job)).run(); }

void debug_check(const Galley& g, const std::vector<Char>& chars, bool has_overflow) {
    (void)g, (void)chars, (void)has_overflow;
#ifndef NDEBUG
    {  // one glyph per character, in order
        std::size_t ci = 0;
        for (const auto& row : g.rows) {
            for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
                bool is_overflow = g.elided && &row == &g.rows.back() && k + 1 == row.glyphs.size() && has_overflow;
                if (is_overflow) continue;
                assert(ci < chars.size() && chars[ci].c == row.glyphs[k].chr && "layout broke the glyph-per-character rule");
                ++ci;
            }
            if (row.ends_with_newline) ++ci;
        }
    }
#endif
}

}  // namespace text
