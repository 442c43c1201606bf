/*
 * Cuts an element list into view items: each container element becomes one item, and each other
 * element is walked run by run by a Slicer that adds up a size and cuts slices at white space past
 * the soft limit, at the hard limit, or after a line break once the slice is large enough.
 * split_items feeds one paragraph's runs in order and then calls finish once. The Slicer's start
 * position and counters carry over from run to run, so a cut can fall inside a run and the next
 * slice resumes there.
 */
#include "layout/items.h"

#include "layout/units.h"
#include "sys/utf8.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <variant>

namespace layout {

namespace {

namespace page = qr::read::page;

// The byte just after the first white-space character that starts in [from, limit) and ends at
// or before limit; none when the first one found ends past it.
std::optional<std::uint64_t> after_white_space(std::string_view t, std::uint64_t from, std::uint64_t limit) {
    // ASCII bytes are tested directly; other bytes are decoded so that a multi-byte white space
    // character is judged and skipped whole.
    std::size_t i = from;
    while (i < limit && i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return i + 1;
            ++i;
            continue;
        }
        const sys::utf8::Decoded d = sys::utf8::decode_at(t, i);
        if (d.valid && is_white_space(d.c)) {
            // A multi-byte white space that straddles limit gives none, and the search stops there
            // instead of cutting past the hard limit.
            if (i + d.size <= limit) return i + d.size;
            return std::nullopt;
        }
        i += d.size;
    }
    return std::nullopt;
}

// s_ is the current slice's size so far, b_ its inner line breaks, and (start_run_, start_byte_)
// where it began. Each cut records one slice into out_ and starts the next slice at the cut.
class Slicer {
public:
    explicit Slicer(std::vector<ParagraphSlice>& out) : out_(out) {}

    void image() { s_ += SLICE_IMAGE_SIZE; }

    void line_break(std::uint64_t run) {
        s_ += SLICE_LINE_BREAK_SIZE;
        // Ending the slice at (run + 1, 0) puts this line break inside it without bumping b_, so
        // the count leaves out a closing line break.
        if (s_ >= SLICE_BREAK_BYTES) {
            cut(run + 1, 0);
        } else {
            ++b_;
        }
    }

    void text(std::uint64_t run, std::string_view t) {
        const std::uint64_t end = t.size();
        // A slice that was cut earlier in this same run resumes at its byte; otherwise the run is
        // taken from its start.
        std::uint64_t pos = start_run_ == run ? start_byte_ : 0;
        for (;;) {
            const std::uint64_t d = s_ + (end - pos);
            if (d < SLICE_SOFT_BYTES) {
                s_ = d;
                return;
            }
            // After images s may already be past both limits: the cut then lies one byte in.
            const auto s = static_cast<std::int64_t>(std::min<std::uint64_t>(s_, SLICE_HARD_BYTES));
            // j is where the soft limit falls in this run and e where the hard one falls. Example:
            // s_ = 1000 gives j = pos + 7192 and e = pos + 15384; a space at pos + 7500 cuts at
            // pos + 7501, making a slice of size 8501.
            std::uint64_t j = pos + static_cast<std::uint64_t>(std::max<std::int64_t>(1, SLICE_SOFT_BYTES - s));
            const std::uint64_t e = pos + static_cast<std::uint64_t>(std::max<std::int64_t>(1, SLICE_HARD_BYTES - s));
            // The soft limit is met exactly at the run's end, so there is no cut in this run.
            if (j >= end) {
                s_ = d;
                return;
            }
            j = sys::utf8::boundary_at_or_after(t, j);
            std::uint64_t p = 0;
            if (auto w = after_white_space(t, j, e)) {
                p = *w;
            } else if (e >= end) {
                s_ = d;
                return;
            } else {
                // A hard cut, moved back to a character start. Example: from s_ = 0 on 20000 bytes
                // without spaces, the cut falls at 16384 with size 16384, and the remaining 3616
                // bytes start the next slice.
                p = sys::utf8::boundary_at_or_before(t, e);
            }
            const std::uint64_t size = s_ + (p - pos);
            if (p < end) {
                cut(run, p, size);
                pos = p;
            } else {
                // A cut at the run's very end is written as the start of the next run, which keeps
                // the end_byte 0 form.
                cut(run + 1, 0, size);
                return;
            }
        }
    }

    void finish(std::uint64_t runs) {
        // A slice that ended exactly at the last run's end leaves nothing more to record. An
        // element without runs still gets one empty slice from (0, 0) to (0, 0), because out_ is
        // empty.
        if (out_.empty() || start_run_ < runs) record(runs, 0, s_);
    }

private:
    void cut(std::uint64_t run, std::uint64_t byte) { cut(run, byte, s_); }
    void cut(std::uint64_t run, std::uint64_t byte, std::uint64_t size) {
        record(run, byte, size);
        start_run_ = run;
        start_byte_ = byte;
        s_ = 0;
        b_ = 0;
    }
    void record(std::uint64_t run, std::uint64_t byte, std::uint64_t size) {
        out_.push_back({start_run_, start_byte_, run, byte, size, b_});
    }

    std::vector<ParagraphSlice>& out_;
    std::uint64_t start_run_ = 0, start_byte_ = 0;
    std::uint64_t s_ = 0, b_ = 0;
};

}  // namespace

std::vector<ViewItem> split_items(const std::vector<page::Element>& elements) {
    std::vector<ViewItem> items;
    std::vector<ParagraphSlice> slices;
    for (std::uint64_t e = 0; e < elements.size(); ++e) {
        const page::Element& el = elements[e];
        if (el.is_container()) {
            items.push_back({ViewItem::CONTAINER, false, false, e, {}});
            continue;
        }
        // Each paragraph gets a fresh Slicer, so sizes and start positions never carry across
        // elements.
        slices.clear();
        Slicer slicer(slices);
        for (std::uint64_t r = 0; r < el.runs.size(); ++r) {
            const page::Run& run = el.runs[r];
            if (const auto* t = std::get_if<page::TextRun>(&run))
                slicer.text(r, t->text);
            else if (std::holds_alternative<page::ImageRun>(run))
                slicer.image();
            else
                slicer.line_break(r);
        }
        slicer.finish(el.runs.size());
        for (std::size_t i = 0; i < slices.size(); ++i)
            items.push_back({ViewItem::SLICE, i == 0, i + 1 == slices.size(), e, slices[i]});
    }
    return items;
}

std::span<const page::BlockRange> slice_blocks(const page::Element& el, std::uint64_t depth) {
    std::span<const page::BlockRange> all(el.blocks);
    // At depth 0, or with no ranges, the whole list is returned; deeper down, only the last range
    // is returned.
    return depth == 0 || all.empty() ? all : all.last(1);
}

}  // namespace layout
