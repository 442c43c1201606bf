/*
 * Searches a document's text for a query on the worker pool, one range of 32 KiB units at a time,
 * in the document's own encoding. Each task in search_worker claims range indexes from the shared
 * counter and runs search_range with a HitSink; after each range it sends Finished, and its
 * WorkerExitGuard sends Exited when the task ends. search_range fills a RangeScan window with a
 * few bytes of text before the range, each decoded unit (through decode_unit and RecordBlocks) and
 * a short lookahead past the range end. It reports matches that start inside the range and pass
 * the whole-word test, then trims the window. The tasks share SearchShared: the next range index,
 * the stop flag and the hit count that HitSink checks against MAX_SEARCH_HITS.
 */
#include "find/worker.h"

#include "read/charset.h"
#include "read/cp1252.h"
#include "read/inflate.h"
#include "read/mbcs.h"
#include "read/search.h"
#include "read/text_cache.h"
#include "sys/log.h"
#include "sys/unicode.h"
#include "sys/worker_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <span>

namespace find {

namespace rs = qr::read::search;
using qr::read::FormatError;
using qr::read::TextCharset;
using qr::read::doc::Document;

namespace {

// Records are read in blocks of 4096 bytes, so a 32768-byte unit holds BLOCKS_PER_UNIT = 8 of
// them.
constexpr std::size_t BLOCK = 4096;
constexpr std::uint32_t BLOCKS_PER_UNIT = TEXT_RECORD_SPAN / BLOCK;

// Underscores, letters and digits are word characters; the whole-word test rejects a match with
// one of these right before or after it.
bool word_character(std::uint32_t c) {
    return c == '_' || sys::is_alphabetic(static_cast<char32_t>(c)) || sys::is_numeric(static_cast<char32_t>(c));
}

// The blocks of one text record, its header parsed and its model read once for all of
// them: a unit decodes every block, and the walk back over multi-byte text reads every
// block before the range.
class RecordBlocks {
public:
    // `k` counts records from the first record of the first section, as parse_header adds it; one
    // object caches that record's header and decoder for all of its blocks.
    RecordBlocks(const Document& d, std::uint32_t k) : d_(d), k_(k) {}

    // Appends block j as a lone read of it gives it: nothing past the record's segments.
    std::optional<FormatError> read(std::uint32_t j, std::vector<std::uint8_t>& out) {
        namespace inflate = qr::read::inflate;
        // PalmDoc text is decoded block by block, with no record header to cache.
        if (d_.is_palmdoc()) {
            if (auto ok = inflate::decode_text_record(d_, k_, j, out); !ok) return ok.error();
            return std::nullopt;
        }
        if (auto e = parse_header()) return e;
        // A block past the record's segment count, or with an empty segment, adds no bytes and is
        // not an error.
        if (j >= header_->segment_count || header_->segment(j).empty()) return std::nullopt;
        // Stored segments are copied without a decoder, so they never force the model to be read.
        if (header_->stored(j)) {
            if (auto ok = inflate::decode_segment(nullptr, *header_, j, out); !ok) return ok.error();
            return std::nullopt;
        }
        // The model is read at the first coded block and reused by every later block of the same
        // record.
        if (!decoder_) {
            auto model = inflate::read_model(header_->model);
            if (!model) return model.error();
            decoder_ = std::move(*model);
        }
        if (auto ok = inflate::decode_segment(&*decoder_, *header_, j, out); !ok) return ok.error();
        return std::nullopt;
    }

    // Appends every block of a record of the compressed text.
    std::optional<FormatError> read_all(std::vector<std::uint8_t>& out) {
        // The header has to be parsed first, because the loop needs segment_count.
        if (auto e = parse_header()) return e;
        for (std::size_t j = 0; j < header_->segment_count; ++j)
            if (auto e = read(static_cast<std::uint32_t>(j), out)) return e;
        return std::nullopt;
    }

private:
    // Parses the header once and caches it in header_. The record number is summed in 64 bits so
    // that a large k cannot wrap; a number past 32 bits or past the last record gives a damaged
    // error.
    std::optional<FormatError> parse_header() {
        if (header_) return std::nullopt;
        const std::uint64_t r = std::uint64_t{d_.sections[0].first} + k_;
        const auto record = r <= 0xFFFFFFFF ? d_.record(static_cast<std::uint32_t>(r)) : std::nullopt;
        if (!record) return FormatError::damaged("text record past the last record");
        auto header = qr::read::inflate::parse_text_record(*record);
        if (!header) return header.error();
        header_ = std::move(*header);
        return std::nullopt;
    }

    const Document& d_;
    std::uint32_t k_;
    std::optional<qr::read::inflate::TextRecordHeader> header_;
    std::optional<qr::read::inflate::TextDecoder> decoder_;
};

// The text of unit u: a PalmDoc text's own bytes, or a record decoded into `out`.
std::optional<FormatError> decode_unit(const Document& d, std::uint32_t u, std::vector<std::uint8_t>& out,
                                       std::span<const std::uint8_t>& unit) {
    // Both outputs are cleared first, so a failed decode leaves no stale text.
    out.clear();
    unit = {};
    // A PalmDoc unit is a view into the document's own text, with no copy. For example, a
    // 40000-byte text gives unit 1 the bytes 32768..40000 (7232 bytes), and unit 2 an empty span.
    if (d.is_palmdoc()) {
        const auto& text = *d.palmdoc_text;
        const std::uint64_t at = std::uint64_t{u} * TEXT_RECORD_SPAN;
        if (at < text.size()) {
            const std::uint64_t until = std::min<std::uint64_t>(at + TEXT_RECORD_SPAN, text.size());
            unit = std::span(text).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(until - at));
        }
        return std::nullopt;
    }
    // The model is read once, and only when a block is coded: stored blocks need none.
    if (auto e = RecordBlocks(d, u).read_all(out)) return e;
    // `unit` views `out`, so it stays valid only until the caller clears or refills that vector.
    unit = out;
    return std::nullopt;
}

// One decoded UTF-8 character: its code point and length, none when the bytes are not one.
std::optional<std::pair<std::uint32_t, std::size_t>> utf8_char(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return std::nullopt;
    const std::uint8_t b = p[0];
    std::size_t len;
    std::uint32_t c;
    if (b < 0x80) return std::pair<std::uint32_t, std::size_t>{b, 1};
    // Leads 0xC0 and 0xC1 fall through to none, because any character they start is overlong.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07;
    } else {
        return std::nullopt;
    }
    // A character cut off by the end of the bytes counts as none.
    if (n < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (p[i] & 0x3F);
    }
    // Overlong 3- and 4-byte forms, surrogates and values above 0x10FFFF are rejected.
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return std::nullopt;
    return std::pair{c, len};
}

// The range's text as it is scanned: the search buffers of the document reader plus the
// tests a candidate match must pass here.
class RangeScan {
public:
    // Builds a byte-to-character table for single-byte charsets only; for any other charset chars_
    // stays all zero and is never read.
    RangeScan(const Document& d, const rs::Searcher& searcher, bool whole_word)
        : d_(d), searcher_(searcher), whole_word_(whole_word) {
        const TextCharset cs = searcher.charset();
        if (cs.kind != TextCharset::Windows1252 && cs.kind != TextCharset::SingleByte) return;
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint32_t c = cs.kind == TextCharset::SingleByte
                                        ? qr::read::charset::single_byte_char(cs.index, static_cast<std::uint8_t>(b))
                                        : qr::read::cp1252::to_unicode(static_cast<std::uint8_t>(b));
            chars_[b] = c;
        }
    }

    // The window. offset is the text offset of bytes[0], so every position here is an absolute
    // text offset. marks runs in step with bytes, boundaries holds sorted break offsets, and
    // walked is relative to offset.
    rs::SearchBuffers buffers;

    std::uint64_t base() const { return buffers.offset; }
    std::uint64_t end() const { return base() + buffers.bytes.size(); }

    // The searcher appends the block to the window's buffers.
    qr::read::Result<void> feed(std::span<const std::uint8_t> block) { return searcher_.feed_block(d_, buffers, block); }

    // Reports the accepted matches starting in [scan, limit); returns where the next scan starts.
    std::uint64_t scan(std::uint64_t from, std::uint64_t limit, SearchEvents& events) const {
        const std::size_t m = searcher_.pattern().size();
        while (from < limit) {
            const auto at = rs::find_hit(searcher_, buffers, static_cast<std::size_t>(from - base()));
            if (!at) break;
            const std::uint64_t p = base() + *at;
            if (p >= limit) break;
            // With whole_word, a match counts only when the text just before it and just after it
            // (at p + m) are both open.
            if (!whole_word_ || (open_before(p) && open_after(p + m)))
                events.hit(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(m));
            from = p + 1;
        }
        return std::max(from, limit);
    }

    // Keeps 4 bytes before the scan position (an even offset) and what the multi-byte
    // walk has not passed yet.
    void shrink(std::uint64_t scan) {
        // Keeps 4 bytes before an even-aligned scan position, which is enough for one UTF-8
        // character or one UTF-16 surrogate pair before the next match. For example, scan 10001
        // gives keep 9996, and any scan below 4 keeps everything.
        std::uint64_t keep = scan >= 4 ? (scan & ~std::uint64_t{1}) - 4 : 0;
        if (searcher_.charset().kind == TextCharset::MultiByte) {
            const std::uint64_t walked = base() + buffers.walked;
            // When the multi-byte walk lags more than 4 bytes behind the scan, the bytes it has
            // not passed yet are kept as well.
            if (walked + 4 < scan) keep = std::min(keep, walked & ~std::uint64_t{1});
        }
        if (keep <= base()) return;
        // The drop is capped at the window size, and marks, walked and boundaries are all moved by
        // the same amount as bytes.
        const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(keep - base(), buffers.bytes.size()));
        buffers.bytes.erase(buffers.bytes.begin(), buffers.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
        if (!buffers.marks.empty()) {
            const std::size_t mdrop = std::min(drop, buffers.marks.size());
            buffers.marks.erase(buffers.marks.begin(), buffers.marks.begin() + static_cast<std::ptrdiff_t>(mdrop));
        }
        buffers.walked = buffers.walked > drop ? buffers.walked - drop : 0;
        const std::uint64_t new_base = base() + drop;
        // Boundaries are absolute offsets, so the ones before the new base can no longer be
        // reached and are removed.
        std::erase_if(buffers.boundaries, [&](std::uint32_t b) { return b < new_base; });
        buffers.offset = static_cast<std::uint32_t>(new_base);
    }

private:
    // Relies on boundaries being sorted in ascending order: lower_bound finds the first break at
    // or after `from`, and a break exists in the span when that one is below `to`.
    bool has_break(std::uint64_t from, std::uint64_t to) const {  // a break offset in [from, to)
        auto it = std::lower_bound(buffers.boundaries.begin(), buffers.boundaries.end(), from);
        return it != buffers.boundaries.end() && *it < to;
    }
    // Window bytes [from, to) as far as the window holds them.
    std::span<const std::uint8_t> bytes(std::uint64_t from, std::uint64_t to) const {
        // Clips the request to the window, giving an empty span when nothing of it is held.
        from = std::max(from, base());
        to = std::min(to, end());
        if (from >= to) return {};
        return std::span(buffers.bytes).subspan(static_cast<std::size_t>(from - base()),
                                                static_cast<std::size_t>(to - from));
    }
    // Builds a 16-bit code unit in the charset's byte order. Callers check has() first, because
    // the span must hold both bytes.
    std::uint16_t unit(std::uint64_t at) const {
        const auto b = bytes(at, at + 2);
        const bool be = searcher_.charset().kind == TextCharset::Utf16Be;
        return static_cast<std::uint16_t>(be ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
    }
    bool has(std::uint64_t from, std::uint64_t to) const { return from >= base() && to <= end(); }

    // A position counts as open at the very start of the text, after a break within the last
    // character width, or after a character that is not a word character or cannot be decoded.
    bool open_before(std::uint64_t p) const {
        const std::uint32_t width = searcher_.char_width();
        if (p < width || has_break(p - width, p)) return true;
        const std::optional<std::uint32_t> c = char_before(p);
        return !c || !word_character(*c);
    }
    // A break exactly at q, a character that cannot be decoded, or the end of the window all count
    // as open.
    bool open_after(std::uint64_t q) const {
        if (std::binary_search(buffers.boundaries.begin(), buffers.boundaries.end(), q)) return true;
        const std::optional<std::uint32_t> c = char_at(q);
        return !c || !word_character(*c);
    }

    std::optional<std::uint32_t> char_before(std::uint64_t p) const {
        const TextCharset cs = searcher_.charset();
        switch (cs.kind) {
        case TextCharset::Windows1252:
        case TextCharset::SingleByte:
            // A table entry of 0 means the byte maps to no character.
            if (!has(p - 1, p) || chars_[buffers.bytes[p - 1 - base()]] == 0) return std::nullopt;
            return chars_[buffers.bytes[p - 1 - base()]];
        case TextCharset::Utf8: {
            // Steps back up to 4 bytes, past continuation bytes, to a lead byte; the character
            // decoded from there must end exactly at p. For example, with "é" (C3 A9) before p,
            // the lead is at p - 2 and the result is 0xE9.
            for (std::uint64_t s = p; s-- > (p >= 4 ? p - 4 : 0);) {
                if (!has(s, p)) return std::nullopt;
                const std::uint8_t b = buffers.bytes[s - base()];
                if ((b & 0xC0) == 0x80) continue;
                const auto span = bytes(s, p);
                const auto c = utf8_char(span.data(), span.size());
                if (!c || c->second != span.size()) return std::nullopt;
                return c->first;
            }
            return std::nullopt;
        }
        case TextCharset::Utf16Be:
        case TextCharset::Utf16Le: {
            if (!has(p - 2, p)) return std::nullopt;
            const std::uint16_t u = unit(p - 2);
            // A low surrogate is joined with the high surrogate before it: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. A lone high surrogate gives none.
            if (u >= 0xDC00 && u <= 0xDFFF) {
                if (p < 4 || !has(p - 4, p - 2)) return std::nullopt;
                const std::uint16_t h = unit(p - 4);
                if (h < 0xD800 || h > 0xDBFF) return std::nullopt;
                return 0x10000 + ((std::uint32_t(h) - 0xD800) << 10) + (u - 0xDC00);
            }
            if (u >= 0xD800 && u <= 0xDBFF) return std::nullopt;
            return u;
        }
        case TextCharset::MultiByte:
            // Steps back to the nearest byte whose mark is nonzero. That byte has to be inside
            // both the window and marks, and its decoded character must end exactly at p.
            for (std::uint64_t s = p; s-- > (p >= 4 ? p - 4 : 0);) {
                if (!has(s, p) || s - base() >= buffers.marks.size()) return std::nullopt;
                if (buffers.marks[s - base()] == 0) continue;
                const auto span = bytes(s, p);
                const auto dc = qr::read::mbcs::decode_char(cs.index, span);
                if (dc.used != span.size() || dc.code_point == 0) return std::nullopt;
                return dc.code_point;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> char_at(std::uint64_t q) const {
        const TextCharset cs = searcher_.charset();
        switch (cs.kind) {
        case TextCharset::Windows1252:
        case TextCharset::SingleByte:
            if (!has(q, q + 1) || chars_[buffers.bytes[q - base()]] == 0) return std::nullopt;
            return chars_[buffers.bytes[q - base()]];
        case TextCharset::Utf8: {
            // The bytes at q give up to 4 bytes; utf8_char reads only the first character of them.
            const auto span = bytes(q, q + 4);
            const auto c = utf8_char(span.data(), span.size());
            if (!c) return std::nullopt;
            return c->first;
        }
        case TextCharset::Utf16Be:
        case TextCharset::Utf16Le: {
            if (!has(q, q + 2)) return std::nullopt;
            const std::uint16_t u = unit(q);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (!has(q + 2, q + 4)) return std::nullopt;
                const std::uint16_t l = unit(q + 2);
                if (l < 0xDC00 || l > 0xDFFF) return std::nullopt;
                return 0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (l - 0xDC00);
            }
            if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
            return u;
        }
        case TextCharset::MultiByte: {
            // A used count of 0 means the bytes at q do not start a character.
            const auto span = bytes(q, q + 4);
            if (span.empty()) return std::nullopt;
            const auto dc = qr::read::mbcs::decode_char(cs.index, span);
            if (dc.used == 0 || dc.code_point == 0) return std::nullopt;
            return dc.code_point;
        }
        }
        return std::nullopt;
    }

    const Document& d_;
    const rs::Searcher& searcher_;
    bool whole_word_;
    std::array<std::uint32_t, 256> chars_{};  // single-byte sets: the character of each byte, 0 for none
};

// The text just before a range: 4 bytes, or in multi-byte text what reaches back to a
// byte that cannot be inside a character.
std::optional<FormatError> context_before(const Document& d, bool multibyte, std::uint8_t set, std::uint32_t first,
                                          std::vector<std::uint8_t>& out) {
    // Outside multi-byte text the context is the last 4 bytes of block 7 of the unit before the
    // range, and that block must be a full 4096 bytes.
    const auto truncated = FormatError::truncated("text record before the search range");
    if (!multibyte) {
        std::vector<std::uint8_t> block;
        if (auto ok = qr::read::inflate::decode_text_record(d, first - 1, BLOCKS_PER_UNIT - 1, block); !ok)
            return ok.error();
        if (block.size() != BLOCK) return truncated;
        out.assign(block.end() - 4, block.end());
        return std::nullopt;
    }
    // Walks back from the range, record by record and block by block from the last, until a block
    // holds a byte below 0x30. With no such byte, the walk collects everything back to unit 0.
    std::vector<std::vector<std::uint8_t>> pieces;  // last first
    std::size_t kept = 0;
    bool found = false;
    for (std::uint32_t k = first; k-- > 0 && !found;) {
        RecordBlocks record(d, k);
        for (std::uint32_t j = BLOCKS_PER_UNIT; j-- > 0;) {
            std::vector<std::uint8_t> block;
            if (auto e = record.read(j, block)) return e;
            if (block.size() != BLOCK) return truncated;
            auto low = std::find_if(block.rbegin(), block.rend(), [](std::uint8_t b) { return b < 0x30; });
            if (low != block.rend()) {
                // low.base() - 1 points at the low byte itself, so the kept text starts at that
                // byte.
                block.erase(block.begin(), low.base() - 1);
                found = true;
            }
            kept += block.size();
            pieces.push_back(std::move(block));
            if (found) break;
        }
    }
    std::vector<std::uint8_t> prefix;
    prefix.reserve(kept);
    // The pieces were gathered last first; here they are joined in text order, and each one is
    // freed as it is copied.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        prefix.insert(prefix.end(), it->begin(), it->end());
        std::vector<std::uint8_t>().swap(*it);
    }
    // Decodes forward from the low byte. `last` ends at the start of the final character, or at
    // the first bytes that do not decode, and only the bytes from there on become the context.
    std::size_t pos = 0, last = 0;
    while (pos < prefix.size()) {
        last = pos;
        const auto dc = qr::read::mbcs::decode_char(set, std::span(prefix).subspan(pos));
        if (dc.used == 0) break;
        pos += dc.used;
    }
    out.assign(prefix.begin() + static_cast<std::ptrdiff_t>(last), prefix.end());
    return std::nullopt;
}

// The hit sink of one range: batches hits, counts them against the search's cap and
// spaces the repaints out.
class HitSink final : public SearchEvents {
public:
    // `last_repaint` belongs to the task, so repaint spacing carries across all the ranges that
    // task searches.
    HitSink(const SearchJob& job, std::uint64_t range, std::chrono::steady_clock::time_point& last_repaint)
        : job_(job), range_(range), last_repaint_(last_repaint) {}

    void hit(std::uint32_t start, std::uint32_t length) override {
        SearchShared& s = *job_.shared;
        if (s.stop.load(std::memory_order_acquire)) return;
        // The count is shared by every task. The call that finds it already at 1,000,000 raises
        // capped and stop, and that call and every later one drop their hit, so no more than
        // MAX_SEARCH_HITS hits are batched.
        if (s.hits.fetch_add(1, std::memory_order_relaxed) >= MAX_SEARCH_HITS) {
            s.capped.store(true, std::memory_order_release);
            s.stop.store(true, std::memory_order_release);
            return;
        }
        const std::uint64_t end = std::uint64_t{start} + length;
        // The end is computed in 64 bits and clamped to the 32-bit maximum.
        batch_.push_back({start, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFF))});
        if (batch_.size() >= SEARCH_BATCH) flush();
    }

    // Pending hits are sent before the progress message that covers them. A repaint is asked for
    // when hits went out or when 40 ms have passed since the last one.
    void progress(std::uint32_t units_done) override {
        const bool sent = flush();
        SearchMessage m;
        m.kind = SearchMessage::Kind::Progress;
        m.range = range_;
        m.units_done = units_done;
        job_.sender.send(std::move(m));
        const auto now = std::chrono::steady_clock::now();
        if (sent || now - last_repaint_ >= SEARCH_REPAINT_INTERVAL) {
            if (job_.repaint) job_.repaint();
            last_repaint_ = now;
        }
    }

    // Sends the pending hits; true when there were some.
    bool flush() {
        if (batch_.empty()) return false;
        SearchMessage m;
        m.kind = SearchMessage::Kind::Hits;
        m.range = range_;
        m.hits = std::move(batch_);
        // Resets the moved-from vector to a known empty state before the next hit.
        batch_ = {};
        job_.sender.send(std::move(m));
        return true;
    }

private:
    const SearchJob& job_;
    std::uint64_t range_;
    std::chrono::steady_clock::time_point& last_repaint_;
    std::vector<Hit> batch_;
};

// Sends Exited and asks for a repaint however the task ends.
struct WorkerExitGuard {
    sys::Sender<SearchMessage> sender;
    Repaint repaint;
    WorkerExitGuard(sys::Sender<SearchMessage> s, Repaint r) : sender(std::move(s)), repaint(std::move(r)) {}
    WorkerExitGuard(const WorkerExitGuard&) = delete;
    WorkerExitGuard& operator=(const WorkerExitGuard&) = delete;
    ~WorkerExitGuard() {
        try {
            sender.send(SearchMessage{});
            if (repaint) repaint();
        } catch (...) {
        }
    }
};

}  // namespace

// A PalmDoc text has ceil(size / 32768) units, so 70000 bytes give 3. Any other document uses the
// record count of its first section.
std::uint32_t text_units(const Document& d) {
    if (d.is_palmdoc()) {
        const std::uint64_t n = d.palmdoc_text->size();
        return static_cast<std::uint32_t>((n + TEXT_RECORD_SPAN - 1) / TEXT_RECORD_SPAN);
    }
    return d.sections[0].count;
}

// For example, 16 processors give 8 threads and 0 give 1.
unsigned search_threads(unsigned processors) { return std::clamp(processors, 1u, MAX_SEARCH_THREADS); }

// For example, 10 units and 2 threads give count = min(10, 8) = 8, q = 1 and longer = 2, so the
// ranges are [0,2), [2,4), then single units up to [9,10). Threads 0 is treated as 1.
std::vector<SearchRange> plan_ranges(std::uint32_t units, unsigned threads) {
    std::vector<SearchRange> ranges;
    if (units == 0) return ranges;
    const std::uint32_t count = std::min<std::uint32_t>(units, RANGES_PER_THREAD * std::max(threads, 1u));
    const std::uint32_t q = units / count, longer = units % count;
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = q + (i < longer ? 1 : 0);
        ranges.push_back({at, at + n});
        at += n;
    }
    return ranges;
}

std::optional<FormatError> search_range(const Document& d, const SearchQuery& query, SearchRange range,
                                        const std::atomic<bool>& stop, SearchEvents& events) {
    const std::uint32_t units = text_units(d);
    // An empty range (first == end) passes this check and the loop then does nothing.
    if (range.end < range.first || range.end > units) return FormatError::damaged("search range past the text records");
    const TextCharset cs = qr::read::charset::text_charset(d.text_flags, d.mib_enum);
    const auto too_long = FormatError::unsupported("search text longer than 1024 bytes");
    if (query.text.size() > SEARCH_TEXT_MAX) return too_long;
    rs::Searcher searcher(cs, !query.match_case);
    const auto status = searcher.set_pattern(query.text);
    if (status == rs::Searcher::PatternStatus::TooLong) return too_long;
    // A query the charset cannot encode, or one that encodes to an empty pattern, marks every unit
    // of the range as done at once and finds nothing.
    if (status == rs::Searcher::PatternStatus::NoCode || searcher.pattern().empty()) {
        events.progress(range.end - range.first);
        return std::nullopt;
    }
    // When a match starting at p is scanned, the window must reach p + m + 4, so the match and a
    // full 4-byte character after it are both held. That is why limits stay m + 3 bytes short of
    // the window end.
    const std::uint64_t m = searcher.pattern().size(), lookahead = m + 3;
    const bool multibyte = cs.kind == TextCharset::MultiByte;
    const std::uint64_t start = std::uint64_t{range.first} * TEXT_RECORD_SPAN, text_length = d.text_length;
    const std::uint64_t range_end = std::min<std::uint64_t>(text_length, std::uint64_t{range.end} * TEXT_RECORD_SPAN);

    RangeScan window(d, searcher, query.whole_word);
    window.buffers.offset = static_cast<std::uint32_t>(start);
    std::uint64_t scan = start;
    std::vector<std::uint8_t> bytes;
    // The first range, or a range that starts past the text, has no text before it. For any other
    // range the window starts earlier by the context length, so offsets stay absolute.
    if (range.first > 0 && start < text_length) {
        if (auto e = context_before(d, multibyte, cs.index, range.first, bytes)) return e;
        window.buffers.offset = static_cast<std::uint32_t>(start - bytes.size());
        if (auto ok = window.feed(bytes); !ok) return ok.error();
    }
    for (std::uint32_t u = range.first; u < range.end; ++u) {
        // A raised stop flag ends the range with no error, and the task still reports it as
        // Finished.
        if (stop.load(std::memory_order_acquire)) return std::nullopt;
        const std::uint64_t o = std::uint64_t{u} * TEXT_RECORD_SPAN;
        // The last unit of the text may be shorter: with text_length 70000, unit 2 expects 4464
        // bytes. Units past the text expect 0 and feed nothing.
        const std::uint64_t expected = o < text_length ? std::min<std::uint64_t>(TEXT_RECORD_SPAN, text_length - o) : 0;
        if (expected > 0) {
            std::span<const std::uint8_t> unit;
            if (auto e = decode_unit(d, u, bytes, unit)) return e;
            // A decoded unit shorter than expected is an error; a longer one is cut down to the
            // expected length.
            if (unit.size() < expected) return FormatError::truncated("text record");
            if (auto ok = window.feed(unit.first(static_cast<std::size_t>(expected))); !ok) return ok.error();
        }
        std::uint64_t limit;
        if (u + 1 < range.end) {
            const std::uint64_t end = window.end();
            limit = std::min(range_end, end > lookahead ? end - lookahead : 0);
        } else {
            // The last unit also reads up to lookahead bytes from block 0 of the next unit, when
            // there is one in the text. Matches that start before range_end but run past it are
            // then found here, and the next range never reports them again because its scan starts
            // at its own first byte.
            if (range.end < units && std::uint64_t{range.end} * TEXT_RECORD_SPAN < text_length) {
                const std::uint64_t need = std::min(text_length - range_end, lookahead);
                bytes.clear();
                if (auto ok = qr::read::inflate::decode_text_record(d, range.end, 0, bytes); !ok) return ok.error();
                if (bytes.size() < need) return FormatError::truncated("text record after the search range");
                if (auto ok = window.feed(std::span(bytes).first(static_cast<std::size_t>(need))); !ok)
                    return ok.error();
            }
            limit = range_end;
        }
        // The window is trimmed after every unit, scanned or not, so it holds about one unit plus
        // the context and lookahead.
        if (scan < limit) scan = window.scan(scan, limit, events);
        window.shrink(scan);
        events.progress(u - range.first + 1);
    }
    return std::nullopt;
}

void search_worker(const SearchJob& job, std::size_t index) noexcept {
    // The guard is built first so that Exited goes out after everything else this task sends, even
    // when an exception ends it.
    WorkerExitGuard guard{job.sender, job.repaint};
    try {
        SearchShared& shared = *job.shared;
        auto last_repaint = std::chrono::steady_clock::now();
        for (;;) {
            if (shared.stop.load(std::memory_order_acquire)) break;
            // Each range index is taken by exactly one task, and ranges are claimed in ascending
            // order.
            const std::uint64_t k = shared.next_range.fetch_add(1, std::memory_order_relaxed);
            if (k >= job.ranges->size()) break;
            HitSink sink(job, k, last_repaint);
            const std::optional<FormatError> error =
                search_range(*job.document, job.query, (*job.ranges)[k], shared.stop, sink);
            // Sends the range's last hits before its Finished, so Finished follows every hit of
            // that range.
            sink.flush();
            SearchMessage m;
            m.kind = SearchMessage::Kind::Finished;
            m.range = k;
            if (error) m.error = error->fmt();
            job.sender.send(std::move(m));
            if (job.repaint) job.repaint();
        }
    } catch (const std::exception& e) {
        // The exception is logged and the task ends, and the guard still sends Exited.
        sys::log(fmt::format("panic in thread 'find-{}' at {}:{}:1: {}", index, __FILE__, __LINE__, e.what()));
    } catch (...) {
        sys::log(fmt::format("panic in thread 'find-{}' at {}:{}:1: unknown failure", index, __FILE__, __LINE__));
    }
}

unsigned start_workers(sys::WorkerPool& pool, SearchJob job, unsigned count) {
    // The job is moved into the lambda, each task reads it by reference, and the task index names
    // the task in panic logs.
    return pool.post(count, [job = std::move(job)](std::size_t i) { search_worker(job, i); });
}

}  // namespace find
