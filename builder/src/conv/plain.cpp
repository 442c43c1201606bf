#include "conv/plain.h"

#include "conv/link.h"
#include "conv/out/context.h"
#include "css/builder.h"
#include "sys/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace conv::plain {

namespace {

namespace cb = css::builder;

constexpr std::string_view kLabel = "plain text";
constexpr std::string_view kTextNotFileUrl = "a page name other than a file URL";
constexpr std::string_view kTextBuilderSlot = "a builder slot met a case whose code is not established (css/builder)";

bool has_high_byte(std::span<const std::uint8_t> bytes) {
    // Eight words at a time: most text files are ASCII from end to end.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i + k, 8);
            any |= word;
        }
        if (any & kHigh) return true;
    }
    return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                       [](std::uint8_t b) { return b >= 0x80; });
}

bool supported(std::uint32_t charset) {
    switch (charset) {
    case 17: case 18: case 38: case 106: case 114: case 2025: case 2026: case 2084: case 8000: return true;
    default: return charset >= 2250 && charset <= 2258;
    }
}

// A status of the Converter as the page's failure: -1 is the builder's
// unestablished case, the rest pass as they are.
Failure from_status(std::int32_t status) {
    if (status == -1) return refuse(kLabel, kTextBuilderSlot);
    return Failure::status(static_cast<std::uint32_t>(status));
}

bool high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The written characters of a page, gathered kRunUnits at a time and then
// encoded into the document's character set.
template <class Unit>
class RunWriter {
public:
    explicit RunWriter(cb::Converter& c) : c_(c) {}

    bool write(Unit u) {
        // A pair's halves go to the encoder together, or UTF-8 would get two
        // replacement characters for one.
        std::size_t room = buffer_.size() - count_;
        if constexpr (sizeof(Unit) == 2)
            if (high_surrogate(u) && room > 0) --room;
        if (room == 0 && !flush()) return false;
        buffer_[count_++] = u;
        return true;
    }

    bool flush() {
        if (count_ == 0) return true;
        const std::span<const Unit> run(buffer_.data(), count_);
        count_ = 0;
        if constexpr (sizeof(Unit) == 1) {
            const auto bytes = cb::Converter::encode_text(
                c_.charset, std::string_view(reinterpret_cast<const char*>(run.data()), run.size()));
            if (!bytes) return false;
            c_.append_text(*bytes);
        } else {
            encoded_.clear();
            if (!cb::Converter::append_wide_text(encoded_, c_.charset, run)) return false;
            c_.append_text(encoded_);
        }
        return true;
    }

private:
    cb::Converter& c_;
    std::array<Unit, kRunUnits> buffer_{};
    std::size_t count_ = 0;
    std::vector<std::uint8_t> encoded_;
};

// The line and tab rules, one character at a time; the column counts units.
template <class Unit>
class LineWriter {
public:
    LineWriter(cb::Converter& c, std::uint32_t tab_width) : out_(c), tab_width_(tab_width == 0 ? 1 : tab_width) {}

    bool put(Unit u) {
        const Unit previous = previous_;
        previous_ = u;
        switch (u) {
        case 0: return true;
        case '\t': {
            const std::uint32_t spaces = tab_width_ - column_ % tab_width_;
            column_ += spaces;
            for (std::uint32_t k = 0; k < spaces; ++k)
                if (!out_.write(' ')) return false;
            return true;
        }
        case '\r': column_ = 0; return out_.write('\n');
        case '\n':
            if (previous == '\r') return true;
            column_ = 0;
            return out_.write('\n');
        default: ++column_; return out_.write(u);
        }
    }

    bool finish() { return out_.flush(); }

private:
    RunWriter<Unit> out_;
    std::uint32_t tab_width_;
    std::uint32_t column_ = 0;
    Unit previous_ = 0;
};

// One block at depth 0 under one style level, filled by `feed`, which hands
// each unit to the LineWriter and stops at its first false.
template <class Unit, class Feed>
Result<void> write_page(out::ConversionContext& context, Feed&& feed) {
    cb::Converter& c = context.converter;
    // Left-aligned text of the default size: a paragraph flag of 1 would
    // centre every line, a character flag of 1 would lower it as a subscript.
    const cb::TextStyle text{};
    cb::BlockStyle block{};
    block[cb::block_style::FontSize] = cb::block_style::kDefaultFontSize;
    const std::uint32_t depth = c.block_depth;
    c.push_block(0);
    c.push_style(1, &text, &block);

    LineWriter<Unit> lines(c, context.plain.tab_width);
    if (!feed(lines) || !lines.finish()) return from_status(cb::as_status(cb::STATUS_ENCODING));

    c.block_depth = depth;
    if (depth < cb::kRecordedBlockLevels) {
        const auto handle = static_cast<std::size_t>(c.block_levels[depth]);
        c.blocks[handle / cb::kBlockRecordSize].end = static_cast<std::uint32_t>(c.page_text.size());
    }
    c.pop_style();
    return {};
}

// Valid UTF-8 as UTF-16 units, straight into the page without a copy of the
// whole text; an ill-formed subpart becomes "?".
bool feed_utf8(LineWriter<std::uint16_t>& lines, std::span<const std::uint8_t> bytes) {
    const std::string_view text = sys::utf8::as_text(bytes);
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[at]);
        if (b < 0x80) {
            ++at;
            if (!lines.put(b)) return false;
            continue;
        }
        const sys::utf8::Decoded d = sys::utf8::decode_at(text, at);
        at += d.size;
        const char32_t c = d.valid ? d.c : U'?';
        if (c < 0x10000) {
            if (!lines.put(static_cast<std::uint16_t>(c))) return false;
        } else {
            const char32_t v = c - 0x10000;
            if (!lines.put(static_cast<std::uint16_t>(0xD800 + (v >> 10))) ||
                !lines.put(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF))))
                return false;
        }
    }
    return true;
}

}  // namespace

bool looks_utf8(std::span<const std::uint8_t> bytes) {
    return has_high_byte(bytes) && sys::utf8::is_valid(sys::utf8::as_text(bytes));
}

CharsetChange normalize_charset(std::uint32_t document, std::uint32_t page) {
    if (document != 0 || page == 0) return {false, document};
    return {true, supported(page) ? page : kWindows1252};
}

std::vector<std::uint16_t> title_of(std::string_view url) {
    // Scanned from the end down to the second byte: the last separator starts
    // the name, the name's last dot may end it.
    std::size_t begin = 0;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = url.size(); i > 1; --i) {
        const char ch = url[i - 1];
        if (ch == '/' || ch == '\\') {
            begin = i;
            break;
        }
        if (ch == '.' && dot == std::string_view::npos) dot = i - 1;
    }
    std::size_t end = url.size();
    if (dot != std::string_view::npos && url.size() - dot <= 5) end = dot;
    std::vector<std::uint16_t> title;
    const std::size_t length = std::min(end > begin ? end - begin : 0, kMaxTitle);
    title.reserve(length);
    for (const char ch : url.substr(begin, length)) title.push_back(static_cast<std::uint8_t>(ch));
    return title;
}

Result<void> page_text(out::ConversionContext& context, std::span<const std::uint8_t> text) {
    return write_page<std::uint8_t>(context, [text](LineWriter<std::uint8_t>& lines) {
        return std::all_of(text.begin(), text.end(), [&](std::uint8_t b) { return lines.put(b); });
    });
}

Result<void> page_text(out::ConversionContext& context, std::span<const std::uint16_t> text) {
    return write_page<std::uint16_t>(context, [text](LineWriter<std::uint16_t>& lines) {
        return std::all_of(text.begin(), text.end(), [&](std::uint16_t u) { return lines.put(u); });
    });
}

Result<std::uint32_t> convert_plain_page(out::ConversionContext& context, std::span<const std::uint8_t> bytes,
                                         const out::PageEntry& page, std::uint32_t charset) {
    if (link::scheme_id(page.url) != link::scheme::File) return refuse(kLabel, kTextNotFileUrl);
    cb::Converter& c = context.converter;
    c.source_number = page.source;
    // The text is about as long as the file: one reservation, not a doubling.
    c.budget().reserve(c.page_text, bytes.size());

    if (charset == kUtf8 && !bytes.empty()) {
        if (const std::int32_t r = c.start_page(page.url, kUtf8); r < 0) return from_status(r);
        auto written = write_page<std::uint16_t>(
            context, [bytes](LineWriter<std::uint16_t>& lines) { return feed_utf8(lines, bytes); });
        if (!written) return written.error();
        return kUtf8;
    }
    if (const std::int32_t r = c.start_page(page.url, 0); r < 0) return from_status(r);
    if (const std::vector<std::uint16_t> title = title_of(page.url); !title.empty())
        if (const std::int32_t r = c.set_page_title(title, title.size()); r < 0) return from_status(r);
    if (auto written = page_text(context, bytes); !written) return written.error();
    return std::uint32_t{0};
}

}  // namespace conv::plain
