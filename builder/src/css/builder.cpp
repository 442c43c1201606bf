// Styles, the page text's line feeds and the record stream.
#include "css/builder.h"

#include "store/store.h"

#include <algorithm>

namespace css::builder {

namespace {

// The MIBenums 1013 to 1015 are UTF-16BE, UTF-16LE and UTF-16.
bool utf16(std::uint32_t charset) { return charset >= 1013 && charset <= 1015; }

}  // namespace

Converter::Converter() {
    block_levels.fill(-1);
    TextStyle text{};
    BlockStyle block{};
    block[block_style::FontSize] = block_style::kDefaultFontSize;
    // Both lists are empty here, so the default records take index 0, the index the open runs
    // start with.
    current_text_style = intern_text_style(text);
    current_block_style = intern_block_style(block);
    open_text_run = {0, current_text_style};
    open_block_run = {0, current_block_style};
}

void Converter::take_entry(std::size_t key_bytes) { budget_.take_entry(key_bytes); }

std::uint32_t Converter::append_item(std::span<const std::uint8_t> bytes) {
    // The length must fit the item's 16-bit prefix.
    if (bytes.size() > 0xFFFF) throw store::ProgramError("a record-stream item past 0xFFFF bytes");
    const auto at = static_cast<std::uint32_t>(record_stream.size());
    // Room is reserved before any push, so an OutOfBudget throw leaves no half-written item. The
    // prefix is little-endian: 300 bytes is written as 0x2C 0x01.
    budget_.reserve(record_stream, 2 + bytes.size());
    const auto n = static_cast<std::uint16_t>(bytes.size());
    record_stream.push_back(static_cast<std::uint8_t>(n));
    record_stream.push_back(static_cast<std::uint8_t>(n >> 8));
    record_stream.insert(record_stream.end(), bytes.begin(), bytes.end());
    last_item = at;
    return at;
}

std::uint32_t Converter::append_item(std::string_view bytes) {
    return append_item(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// ---- styles --------------------------------------------------------------------------

template <class Style>
std::uint32_t Converter::intern(const Style& style, std::vector<Style>& list, std::vector<std::uint32_t>& uses,
                                rules::NameIndex& index, std::uint32_t& added) {
    // An equal record is found by its bytes and its index comes back. Only a new record is
    // counted, added to the index and written as a record-stream item, so the stream holds each
    // style once, in index order.
    if (const auto found = index.find(bytes_key(style))) return *found;
    const auto at = static_cast<std::uint32_t>(list.size());
    append(list, style);
    append(uses, 0u);
    take_entry(style.size());
    index.insert(bytes_key(style), at);
    append_item(style);
    ++added;
    return at;
}

std::uint32_t Converter::intern_text_style(const TextStyle& style) {
    return intern(style, text_styles, text_style_uses, text_style_index_, text_styles_added);
}

std::uint32_t Converter::intern_block_style(const BlockStyle& style) {
    return intern(style, block_styles, block_style_uses, block_style_index_, block_styles_added);
}

const TextStyle* Converter::text_style(std::uint32_t index) const {
    // kNone is past every size, so it also gives nullptr.
    return index < text_styles.size() ? &text_styles[index] : nullptr;
}

const BlockStyle* Converter::block_style(std::uint32_t index) const {
    return index < block_styles.size() ? &block_styles[index] : nullptr;
}

bool Converter::kept_apart(std::uint32_t index) const {
    const TextStyle* s = text_style(index);
    return s && ((*s)[4] != 0 || (*s)[5] != 0);
}

void Converter::push_style(std::uint32_t tag, const TextStyle* text, const BlockStyle* block) {
    // A new text style takes its index before a new block style.
    const std::uint32_t t = text ? intern_text_style(*text) : current_text_style;
    const std::uint32_t b = block ? intern_block_style(*block) : current_block_style;
    // The old level is saved before it is overwritten, so pop_style can restore it.
    append(style_stack, StyleLevel{current_tag, current_text_style, current_block_style});
    current_tag = tag;
    current_text_style = t;
    current_block_style = b;
    // A style whose bytes 4 or 5 are set starts a fresh run on every push, even when it is already
    // the open run's style. A pop never forces one.
    switch_text_run(t, kept_apart(t));
    switch_block_run(b);
}

void Converter::pop_style() {
    // A pop without a saved level leaves no style current and does not switch the open runs.
    if (style_stack.empty()) {
        current_tag = 0;
        current_text_style = kNone;
        current_block_style = kNone;
        return;
    }
    const StyleLevel level = style_stack.back();
    style_stack.pop_back();
    current_tag = level.tag;
    current_text_style = level.text_style;
    current_block_style = level.block_style;
    switch_text_run(level.text_style, false);
    switch_block_run(level.block_style);
}

void Converter::switch_text_run(std::uint32_t to, bool apart) {
    const auto at = static_cast<std::uint32_t>(page_text.size());
    Run& open = open_text_run;
    if (!apart && to == open.style) return;
    // No text has been written since the run opened, so the empty run is retagged rather than
    // closed.
    if (open.start == at) {
        open.style = to;
        return;
    }
    // Closed run A at 0..5, open {5,B} with no text, switch to A retags it {5,A}. At the next
    // switch A equals the last closed style, so no entry is added and the text 5.. joins that run.
    // Its use count is not raised again.
    if (!apart && open.style == last_text_run.style && !kept_apart(open.style)) {
        open = {at, to};  // the text since the run opened continues the last closed run
        return;
    }
    append(text_runs, open);
    last_text_run = open;
    if (open.style < text_style_uses.size()) ++text_style_uses[open.style];
    open = {at, to};
}

void Converter::switch_block_run(std::uint32_t to) {
    const auto at = static_cast<std::uint32_t>(page_text.size());
    Run& open = open_block_run;
    if (to == open.style) return;
    if (open.start == at) {
        open.style = to;
        return;
    }
    // Block runs merge the same way, with no kept-apart exception.
    if (open.style == last_block_run.style) {
        open = {at, to};
        return;
    }
    append(block_runs, open);
    last_block_run = open;
    if (open.style < block_style_uses.size()) ++block_style_uses[open.style];
    open = {at, to};
}

// ---- page text -------------------------------------------------------------------------

void Converter::append_text(std::span<const std::uint8_t> bytes) {
    budget_.reserve(page_text, bytes.size());
    page_text.insert(page_text.end(), bytes.begin(), bytes.end());
}

vazir::Result<std::uint32_t, std::int32_t> Converter::append_line_feed() {
    const auto at = static_cast<std::uint32_t>(page_text.size());
    // The feed is encoded in the document's set, so it takes two bytes in the UTF-16 sets. The
    // returned position is its first byte.
    const auto bytes = encode_text(charset, "\n");
    if (!bytes) return as_status(STATUS_ENCODING);
    append_text(*bytes);
    return at;
}

void Converter::record_break(std::uint32_t position, std::uint32_t value) {
    append(breaks, BreakEntry{position, 0, value});
    ++page.break_count;
}

std::int32_t Converter::append_break(std::uint32_t value) {
    const auto at = append_line_feed();
    if (!at) return at.error();
    record_break(*at, value);
    return 0;
}

std::int32_t Converter::append_newline(std::uint32_t value) {
    const auto at = append_line_feed();
    if (!at) return at.error();
    // With value 0 the feed is written without a break entry.
    if (value != 0) record_break(*at, value);
    // A line feed written where a style changes belongs to the run before it.
    const std::uint32_t p = *at;
    const auto after = static_cast<std::uint32_t>(page_text.size());
    // A run that opened at the feed's position moves past it, so the feed stays in the run before.
    // In a one-byte set, a run opened at 40 with the feed at 40 becomes 41. At position 0 there is
    // no earlier run.
    if (p != 0 && open_text_run.start == p) open_text_run.start = after;
    if (p != 0 && open_block_run.start == p) open_block_run.start = after;
    return 0;
}

void Converter::trim_trailing_space() {
    const std::size_t n = page_text.size();
    if (utf16(charset) && n >= 2) {
        const std::uint8_t first = page_text[n - 2], second = page_text[n - 1];
        // 1013 is big-endian, so its space is 00 20. 1014 and 1015 are read as 20 00. Only one
        // unit is dropped.
        const bool space = charset == 1013 ? (first == 0 && second == 0x20) : (first == 0x20 && second == 0);
        if (space) page_text.resize(n - 2);
    } else if (n > 0 && page_text[n - 1] == 0x20) {
        page_text.pop_back();
    }
}

std::optional<std::vector<std::uint8_t>> write_bookmark_names(const Converter& converter) {
    if (converter.bookmarks.empty()) return std::nullopt;
    const std::size_t count = std::min(converter.bookmarks.size(), kMaxBookmarks);
    std::vector<std::uint8_t> names;
    for (std::size_t i = 0; i < count; ++i) {
        const Bookmark& b = converter.bookmarks[i];
        // The sum is taken in 64 bits so offset plus length cannot wrap.
        if (std::uint64_t{b.offset} + b.length > converter.bookmark_text.size())
            throw store::ProgramError("a bookmark name outside the bookmark text");
        const auto from = converter.bookmark_text.begin() + b.offset;
        names.insert(names.end(), from, from + std::min<std::size_t>(b.length, kMaxBookmarkName));
        names.push_back(0);
    }
    // The length is taken before padding. A single name "ab" gives 3 bytes, stored padded to 4,
    // but the header says 3.
    const std::size_t length = names.size();  // at most 1024 × 32
    if (length % 2) names.push_back(0);

    // Eight header bytes, 00 08 00 00, then count and length, each big-endian 16-bit. At most 1024
    // names of 32 bytes make 32768, which still fits.
    std::vector<std::uint8_t> out = {0x00, 0x08, 0x00, 0x00, static_cast<std::uint8_t>(count >> 8),
                                     static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length & 0xFF)};
    out.reserve(out.size() + names.size() + 4 * count);
    out.insert(out.end(), names.begin(), names.end());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t t = converter.bookmarks[i].target;
        // Each target is four big-endian bytes, after all the names, in bookmark order.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(t >> shift));
    }
    return out;
}

}  // namespace css::builder
