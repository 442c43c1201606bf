#include "css/builder.h"

#include <algorithm>

namespace css::builder {

namespace {

std::string_view key_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool utf16(std::uint32_t charset) { return charset >= 1013 && charset <= 1015; }

}  // namespace

Converter::Converter() {
    block_levels.fill(-1);
    TextStyle text{};
    BlockStyle block{};
    block[block_style::FontSize] = block_style::kDefaultFontSize;
    current_text_style = intern_text_style(text);
    current_block_style = intern_block_style(block);
    open_text_run = {0, current_text_style};
    open_block_run = {0, current_block_style};
}

std::uint32_t Converter::append_item(std::span<const std::uint8_t> bytes) {
    const auto at = static_cast<std::uint32_t>(record_stream.size());
    const auto n = static_cast<std::uint16_t>(bytes.size());
    record_stream.push_back(static_cast<std::uint8_t>(n));
    record_stream.push_back(static_cast<std::uint8_t>(n >> 8));
    record_stream.insert(record_stream.end(), bytes.begin(), bytes.end());
    last_item = at;
    return at;
}

// ---- styles --------------------------------------------------------------------------

namespace {

// One list of interned records: equal records share the index of the first.
template <std::size_t N>
std::uint32_t intern(Converter& c, std::vector<std::array<std::uint8_t, N>>& list, std::vector<std::uint32_t>& uses,
                     rules::NameIndex& index, std::uint32_t& added, const std::array<std::uint8_t, N>& record) {
    if (const auto found = index.find(key_of(record))) return *found;
    const auto at = static_cast<std::uint32_t>(list.size());
    list.push_back(record);
    uses.push_back(0);
    index.insert(key_of(record), at);
    c.append_item(record);
    ++added;
    return at;
}

}  // namespace

std::uint32_t Converter::intern_text_style(const TextStyle& style) {
    return intern(*this, text_styles, text_style_uses, text_style_index_, text_styles_added, style);
}

std::uint32_t Converter::intern_block_style(const BlockStyle& style) {
    return intern(*this, block_styles, block_style_uses, block_style_index_, block_styles_added, style);
}

const TextStyle* Converter::text_style(std::uint32_t index) const {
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
    const std::uint32_t t = text ? intern_text_style(*text) : current_text_style;
    const std::uint32_t b = block ? intern_block_style(*block) : current_block_style;
    style_stack.push_back(StyleLevel{current_tag, current_text_style, current_block_style});
    current_tag = tag;
    current_text_style = t;
    current_block_style = b;
    switch_text_run(t, kept_apart(t));
    switch_block_run(b);
}

void Converter::pop_style() {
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
    if (open.start == at) {
        open.style = to;
        return;
    }
    if (!apart && open.style == last_text_run.style && !kept_apart(open.style)) {
        open = {at, to};  // the text since the run opened continues the last closed run
        return;
    }
    text_runs.push_back(open);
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
    if (open.style == last_block_run.style) {
        open = {at, to};
        return;
    }
    block_runs.push_back(open);
    last_block_run = open;
    if (open.style < block_style_uses.size()) ++block_style_uses[open.style];
    open = {at, to};
}

// ---- page text -------------------------------------------------------------------------

std::int32_t Converter::append_newline(std::uint32_t value) {
    const auto at = static_cast<std::uint32_t>(page_text.size());
    const auto bytes = encode_text(charset, "\n");
    if (!bytes) return static_cast<std::int32_t>(STATUS_ENCODING);
    page_text.insert(page_text.end(), bytes->begin(), bytes->end());
    if (value != 0) {
        breaks.push_back(BreakEntry{at, 0, value});
        ++page_break_count;
    }
    // A line feed written where a style changes belongs to the run before it.
    if (at != 0 && open_text_run.start == at) open_text_run.start = at + 1;
    if (at != 0 && open_block_run.start == at) open_block_run.start = at + 1;
    return 0;
}

void Converter::trim_trailing_space() {
    const std::size_t n = page_text.size();
    if (utf16(charset) && n >= 2) {
        const std::uint8_t first = page_text[n - 2], second = page_text[n - 1];
        const bool space = charset == 1013 ? (first == 0 && second == 0x20) : (first == 0x20 && second == 0);
        if (space) page_text.resize(n - 2);
    } else if (n > 0 && page_text[n - 1] == 0x20) {
        page_text.pop_back();
    }
}

// ---- blocks ----------------------------------------------------------------------------

std::uint32_t Converter::push_block(std::uint16_t flags) {
    const std::uint32_t d = block_depth;
    if (d >= kRecordedBlockLevels) return ++block_depth;
    const auto handle = static_cast<std::int32_t>(blocks.size() * kBlockRecordSize);
    const std::int32_t previous = block_levels[d];
    if (previous != -1) blocks[static_cast<std::size_t>(previous) / kBlockRecordSize].next_sibling = handle;
    else if (d > 0) blocks[static_cast<std::size_t>(block_levels[d - 1]) / kBlockRecordSize].flags |= 1;
    const auto at = static_cast<std::uint32_t>(page_text.size());
    blocks.push_back(BlockRecord{-1, at, at, current_text_style, static_cast<std::uint16_t>(d), flags});
    block_levels[d] = handle;
    block_depth = d + 1;
    greatest_depth = std::max(greatest_depth, block_depth);
    ++blocks_added;
    if (d + 1 < kRecordedBlockLevels) block_levels[d + 1] = -1;
    return block_depth;
}

// ---- table stream ----------------------------------------------------------------------

int Converter::write_slot(std::span<const std::uint8_t> slot, std::uint32_t offset, std::uint32_t bit) {
    if (!(slot_dirty & bit)) return 0;
    if (static_cast<std::int32_t>(offset) < 0 || offset > table_stream.size()) return 1;
    if (table_stream.size() < std::size_t{offset} + slot.size()) table_stream.resize(std::size_t{offset} + slot.size());
    std::copy(slot.begin(), slot.end(), table_stream.begin() + offset);
    slot_dirty &= ~bit;
    return 0;
}

int Converter::write_slot76() { return write_slot(table_slot, table_slot_offset, 1); }
int Converter::write_slot16() { return write_slot(cell_slot, cell_slot_offset, 2); }
int Converter::write_slot24() { return write_slot(row_slot, row_slot_offset, 4); }

std::uint32_t Converter::intern_cell_format(const CellFormat& format) {
    if (const auto found = cell_format_index_.find(key_of(format))) return *found;
    const auto index = static_cast<std::uint32_t>(cell_formats.size());
    cell_formats.emplace(index, std::vector<std::uint8_t>(format.begin(), format.end()));
    cell_format_index_.insert(key_of(format), index);
    append_item(format);
    return index;
}

}  // namespace css::builder
