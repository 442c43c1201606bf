// One paragraph element of a page: its style, enclosing blocks, list marker and
// runs, made in one forward pass over its bytes with cursors over sorted lists.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "read/image.h"
#include "read/mbcs.h"
#include "read/page_build.h"
#include "sys/unicode.h"

namespace qr::read::page {

namespace {

// At most this many enclosing blocks are kept for one paragraph; they are the innermost ones, the
// last entries of the open-block stack. With 40 open, entries 8 to 39 are kept.
constexpr std::size_t kMaxBlocks = 32;

}  // namespace

// Only a text of at least two characters, all digits before a final '.', becomes a number: "12."
// gives Number 12. "." and "a." stay text. So does "99999999999.", because from_chars refuses a
// value past the range of uint32.
ListMarker marker_from_text(std::string text) {
    if (text.size() >= 2 && text.back() == '.') {
        const std::string_view digits(text.data(), text.size() - 1);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            std::uint32_t n = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (ec == std::errc{} && ptr == digits.data() + digits.size()) return {ListMarker::Number{n}};
        }
    }
    return {ListMarker::Text{std::move(text)}};
}

// unit_ is the width of one character unit: 2 bytes for either UTF-16 order, else 1. Whether sec4
// is sorted is checked once here and picks how item_row finds its rows.
ParagraphBuilder::ParagraphBuilder(const doc::Document& doc, const props::Properties& props, PageText& text,
                                   const std::vector<tables::TableRow>& sec2, const std::vector<tables::TableRow>& sec3,
                                   const std::vector<tables::TableRow>& sec4, const std::vector<BlockRange>& blocks,
                                   const std::vector<std::uint32_t>& cuts, const std::vector<ImagePoint>& images,
                                   const std::vector<PageLink>& links,
                                   const std::vector<PreformattedBlock>& preformatted,
                                   std::vector<FormatError>& anomalies)
    : doc_(doc),
      props_(props),
      bytes_(text.bytes()),
      start_(text.start()),
      charset_(text.charset()),
      unit_(charset_.kind == TextCharset::Utf16Be || charset_.kind == TextCharset::Utf16Le ? 2 : 1),
      sec2_(sec2),
      sec3_(sec3),
      sec4_(sec4),
      blocks_(blocks),
      cuts_(cuts),
      images_(images),
      links_(links),
      preformatted_(preformatted),
      anomalies_(anomalies),
      text_(text),
      sec4_sorted_(std::is_sorted(sec4.begin(), sec4.end(),
                                  [](const tables::TableRow& a, const tables::TableRow& b) { return a.key < b.key; })) {}

// x and limit are offsets in the text, not on the page; start_ is the text offset of bytes_[0]. A
// UTF-16 newline is 00 0A big-endian or 0A 00 little-endian, and x must begin the unit.
bool ParagraphBuilder::newline_at(std::uint32_t x, std::uint32_t limit) const {
    if (x < start_) return false;
    const std::uint64_t rel = std::uint64_t(x) - start_;
    if (unit_ == 1) return x < limit && rel < bytes_.size() && bytes_[rel] == 0x0A;
    // Both bytes of a two-byte unit must lie before the limit and on the page.
    if (std::uint64_t(x) + 2 > limit || rel + 2 > bytes_.size()) return false;
    const std::uint8_t a = bytes_[rel], b = bytes_[rel + 1];
    return charset_.kind == TextCharset::Utf16Be ? (a == 0 && b == 0x0A) : (a == 0x0A && b == 0);
}

// An index past the table, or one naming an entry not marked valid, gives a default-constructed
// reference.
TextStyleRef ParagraphBuilder::text_style(std::uint32_t index) const {
    if (index < props_.text_styles.size() && props_.text_styles[index].valid) {
        return TextStyleRef(props_.text_styles[index]);
    }
    return {};
}

// An index past the table, or one naming an entry not marked valid, gives a default-constructed
// reference, as text_style does.
BlockStyleRef ParagraphBuilder::block_style(std::uint32_t index) const {
    if (index < props_.block_styles.size() && props_.block_styles[index].valid) {
        return BlockStyleRef(props_.block_styles[index]);
    }
    return {};
}

// Counts the objects made for the page. Once the count passes kPageObjectLimit the failure sticks:
// every later call fails, even with n = 0.
bool ParagraphBuilder::spend(std::size_t n) {
    objects_ += n;
    if (objects_ > kPageObjectLimit) over_limit_ = true;
    return !over_limit_;
}

std::vector<tables::TableRow>::const_iterator ParagraphBuilder::item_row(std::uint32_t s) {
    // The first row at or after s: paragraphs come in text order, so sorted rows
    // (all but a crafted file's) are walked once rather than searched each time.
    if (!sec4_sorted_) {
        return std::partition_point(sec4_.begin(), sec4_.end(), [s](const tables::TableRow& r) { return r.key < s; });
    }
    while (item_at_ < sec4_.size() && sec4_[item_at_].key < s) ++item_at_;
    // item_at_ only moves forward, so s must not decrease between calls while the rows are sorted.
    return sec4_.begin() + static_cast<std::ptrdiff_t>(item_at_);
}

// A row at s with value 1 opens an item. The first row before e that decides the marker is used: 3
// gives a bullet, and another 1 gives no marker. For 2, the bytes from one unit past s up to that
// row are decoded and trimmed. With s = 100, unit 1 and a row (105, 2), bytes 101 to 104 make the
// marker.
ListMarker ParagraphBuilder::list_marker(std::vector<tables::TableRow>::const_iterator it, std::uint32_t s,
                                         std::uint32_t e) const {
    if (it == sec4_.end() || it->key != s || it->value != 1) return {};
    for (++it; it != sec4_.end() && it->key < e; ++it) {
        switch (it->value) {
            case 3: return {ListMarker::Bullet{}};
            case 2: {
                const std::uint32_t k = it->key;
                const std::uint32_t from = std::min(k, saturating_add(s, unit_));
                const std::string text =
                    charset::decode_text(charset_, bytes_.subspan(from - start_, k - from));
                return marker_from_text(std::string(sys::trim_white_space_and_nul(text)));
            }
            case 1: return {};
            default: break;
        }
    }
    return {};
}

// Unlike list_marker, a 3 row does not end the walk. A bulleted item can still report the end of
// its marker text from a later 2 row.
std::optional<std::uint32_t> ParagraphBuilder::marker_end(std::vector<tables::TableRow>::const_iterator it,
                                                         std::uint32_t s, std::uint32_t e) const {
    if (it == sec4_.end() || it->key != s || it->value != 1) return std::nullopt;
    for (++it; it != sec4_.end() && it->key < e; ++it) {
        if (it->value == 1) return std::nullopt;
        if (it->value == 2) return it->key;
    }
    return std::nullopt;
}

// This is the value of the last row keyed at or before x, or 0 before the first row. The cursor
// only moves forward, so x must not decrease across calls.
std::uint32_t ParagraphBuilder::text_style_index(std::uint32_t x) {
    while (sec3_at_ < sec3_.size() && sec3_[sec3_at_].key <= x) ++sec3_at_;
    return sec3_at_ == 0 ? 0 : sec3_[sec3_at_ - 1].value;
}

// Links ending at or before x are passed for good. The result is the index of the link whose
// [start, end) holds x, or -1. Runs store the index in 16 bits, so indices from 65536 on are
// dropped and reported once.
std::int64_t ParagraphBuilder::link_at(std::uint32_t x) {
    while (link_at_ < links_.size() && links_[link_at_].end <= x) ++link_at_;
    if (link_at_ == links_.size() || links_[link_at_].start > x) return -1;
    if (link_at_ >= 65536) {
        if (!far_link_reported_) {
            add_anomaly(anomalies_,
                        FormatError::damaged("page links from index 65536 on: their text is not clickable"));
            far_link_reported_ = true;
        }
        return -1;
    }
    return static_cast<std::int64_t>(link_at_);
}

// The stop is the nearest of e, the next cut, the next style row, the current link's end, or the
// next link's start. A stop at or before x returns x, and build then still moves forward by one
// unit.
std::uint32_t ParagraphBuilder::next_event(std::uint32_t x, std::uint32_t e) {
    // The cursors stand on the first cut point, style row and link past x.
    std::uint32_t stop = e;
    if (cut_at_ < cuts_.size()) stop = std::min(stop, cuts_[cut_at_]);
    if (sec3_at_ < sec3_.size()) stop = std::min(stop, sec3_[sec3_at_].key);
    if (link_at_ < links_.size()) {
        const PageLink& l = links_[link_at_];
        stop = std::min(stop, l.start <= x ? l.end : l.start);
    }
    if (stop <= x) return x;
    if (unit_ == 1) {
        // The first newline after x, searched for up to the page's end once per
        // newline rather than once per run.
        if (next_newline_ <= x) {
            // The search starts at x + 1: a newline at x itself is handled by build before it gets
            // here.
            const std::uint8_t* from = bytes_.data() + (x + 1 - start_);
            const void* nl = std::memchr(from, 0x0A, static_cast<std::size_t>(bytes_.data() + bytes_.size() - from));
            next_newline_ = nl == nullptr ? std::uint64_t{start_} + bytes_.size()
                                          : x + 1 + std::uint64_t(static_cast<const std::uint8_t*>(nl) - from);
        }
        // When no newline is on the page, next_newline_ is the page's end. That is never below
        // stop, so it leaves stop as it is.
        if (next_newline_ < stop) stop = static_cast<std::uint32_t>(next_newline_);
    } else {
        for (std::uint64_t y = std::uint64_t(x) + unit_; y < stop; y += unit_) {
            if (newline_at(static_cast<std::uint32_t>(y), e)) return static_cast<std::uint32_t>(y);
        }
    }
    return stop;
}

// Closes the open run at p. When the object limit is reached, the run is dropped and no entry is
// made. A link of -1 is stored as unlinked with index 0.
void ParagraphBuilder::flush_run(std::uint32_t p) {
    if (!run_.open) return;
    run_.open = false;
    if (!spend(1)) return;
    // Made in place: a run built aside and copied in stalls on its own stores.
    TextRun& r = std::get<TextRun>(runs_.emplace_back(std::in_place_type<TextRun>));
    r.start = run_.start;
    r.end = p;
    r.text = text_.add(run_.start, p);
    r.linked = run_.link >= 0 ? 1 : 0;
    r.link = run_.link >= 0 ? static_cast<std::uint16_t>(run_.link) : 0;
    r.style = text_style(run_.style);
}

// The sec2, block, sec3, cut, image, link and preformatted cursors only move forward. Elements
// must therefore be built in increasing order of s.
Result<void> ParagraphBuilder::build(std::uint32_t s, std::uint32_t e, Element& el) {
    el.text_start = s;
    el.text_end = e;
    if (!spend(1)) return FormatError::damaged(kTooManyObjects);

    // Paragraph style.
    while (sec2_at_ < sec2_.size() && sec2_[sec2_at_].key <= s) ++sec2_at_;
    if (sec2_at_ > 0) el.style = block_style(sec2_[sec2_at_ - 1].value);

    // Enclosing blocks.
    while (blocks_taken_ < blocks_.size() && blocks_[blocks_taken_].start <= s) {
        const BlockRange& incoming = blocks_[blocks_taken_];
        while (!open_blocks_.empty() && blocks_[open_blocks_.back()].end <= incoming.start) open_blocks_.pop_back();
        open_blocks_.push_back(blocks_taken_++);
    }
    while (!open_blocks_.empty() && blocks_[open_blocks_.back()].end <= s) open_blocks_.pop_back();
    const std::size_t kept = std::min(open_blocks_.size(), kMaxBlocks);
    if (!spend(kept)) return FormatError::damaged(kTooManyObjects);
    el.blocks.reserve(kept);
    for (std::size_t i = open_blocks_.size() - kept; i < open_blocks_.size(); ++i) {
        el.blocks.push_back(blocks_[open_blocks_[i]]);
    }
    if (!el.blocks.empty()) el.block = el.blocks.back();

    // List marker.
    const auto item = item_row(s);
    el.marker = list_marker(item, s, e);
    if (!el.marker.none()) {
        if (auto k = marker_end(item, s, e)) {
            el.marker_end_found = 1;
            el.marker_end = *k;
        }
    }

    // Runs.
    run_.open = false;
    runs_.clear();
    breaks_.clear();
    // The loop also stops once the object limit is hit. The run left open is then dropped by
    // flush_run, and build fails below.
    for (std::uint32_t x = s; x < e && !over_limit_;) {
        const std::uint32_t n = std::min(saturating_add(x, unit_), e);
        while (cut_at_ < cuts_.size() && cuts_[cut_at_] < x) ++cut_at_;
        // A cut point closes the run and always consumes one unit. An image at exactly that offset
        // becomes an image run. If its entry fails, the failure is recorded as an anomaly and the
        // size is left unset.
        if (cut_at_ < cuts_.size() && cuts_[cut_at_] == x) {
            flush_run(x);
            while (image_at_ < images_.size() && images_[image_at_].offset < x) ++image_at_;
            if (image_at_ < images_.size() && images_[image_at_].offset == x && spend(1)) {
                ImageRun img;
                img.image = images_[image_at_].image;
                auto entry = image::image_entry(doc_, img.image);
                if (entry) {
                    img.width = entry->width;
                    img.height = entry->height;
                } else {
                    add_anomaly(anomalies_, entry.error());
                }
                const TextStyle& style = *text_style(text_style_index(x));
                img.borders = style.borders;
                img.colour = style.colours.text;
                runs_.emplace_back(img);
            }
            x = n;
            continue;
        }
        // A newline adds a line break only when it is not the paragraph's last unit. Every
        // newline, the last one included, still records its text style in break_styles.
        if (newline_at(x, e)) {
            flush_run(x);
            if (saturating_add(x, unit_) < e && spend(1)) runs_.emplace_back(LineBreak{});
            if (spend(1)) breaks_.push_back(text_style(text_style_index(x)));
            x = n;
            continue;
        }
        const std::uint32_t style = text_style_index(x);
        const std::int64_t link = link_at(x);
        // A new run starts whenever the text style index or the link changes.
        if (!run_.open || run_.style != style || run_.link != link) {
            flush_run(x);
            run_ = {true, x, style, link};
        }
        // Characters before the next cut point, style row, link edge or newline
        // extend the same run: skip to it, staying on unit boundaries.
        const std::uint32_t stop = next_event(x, e);
        // Units are one or two bytes: a shift, not a division, in the hottest loop.
        const std::uint64_t bytes = std::max<std::uint64_t>(std::uint64_t(stop) - x, 1);
        // Two-byte units round the skipped bytes up to even, so x stays on unit boundaries counted
        // from s. A stop 3 bytes ahead moves x by 4.
        const std::uint64_t whole_units = unit_ == 1 ? bytes : (bytes + 1) & ~std::uint64_t{1};
        x = static_cast<std::uint32_t>(std::min<std::uint64_t>(x + whole_units, e));
    }
    flush_run(e);
    if (over_limit_) return FormatError::damaged(kTooManyObjects);
    // Gathered in reused lists so each element allocates its lists once.
    el.runs.assign(std::make_move_iterator(runs_.begin()), std::make_move_iterator(runs_.end()));
    el.break_styles.assign(breaks_.begin(), breaks_.end());
    runs_.clear();
    breaks_.clear();

    // Byte exceptions.
    if (charset_.kind == TextCharset::MultiByte) {
        for (const Run& r : el.runs) {
            const TextRun* t = std::get_if<TextRun>(&r);
            if (t == nullptr) continue;
            for (const mbcs::LengthException& x :
                 mbcs::length_exceptions(charset_.index, bytes_.subspan(t->start - start_, t->end - t->start),
                                         t->start)) {
                el.byte_exceptions.push_back({x.offset, x.length});
            }
        }
        if (!spend(el.byte_exceptions.size())) return FormatError::damaged(kTooManyObjects);
    }

    // Kind.
    while (pre_at_ < preformatted_.size() && preformatted_[pre_at_].end <= s) ++pre_at_;
    if (pre_at_ < preformatted_.size() && preformatted_[pre_at_].start <= s && e <= preformatted_[pre_at_].end) {
        el.kind = ElementKind::Preformatted;
    }
    return {};
}

}  // namespace qr::read::page
