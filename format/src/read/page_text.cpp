#include "read/page_text.h"

#include <string_view>
#include <variant>

#include "sys/utf8.h"

namespace qr::read::page {

namespace {

bool is_ascii(ByteSpan bytes) {
    std::uint8_t any = 0;
    for (std::uint8_t b : bytes) any |= b;
    return any < 0x80;
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

PageText::PageText(TextCharset charset, ByteSpan bytes, std::uint32_t start)
    : charset_(charset), bytes_(bytes), start_(start) {
    if (charset.kind == TextCharset::Windows1252) {
        bytes_are_text_ = is_ascii(bytes);
    } else if (charset.kind == TextCharset::Utf8) {
        bytes_are_text_ = is_ascii(bytes) || sys::utf8::is_valid(sys::utf8::as_text(bytes));
    }
    if (bytes_are_text_) {
        text_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        text_.reserve(bytes.size() + bytes.size() / 8);
    }
}

void PageText::add(std::uint32_t s, std::uint32_t e) {
    const std::size_t from = s - start_, to = e - start_;
    if (bytes_are_text_) {
        // Valid UTF-8 cut where no character starts decodes differently alone.
        const bool whole = charset_.kind != TextCharset::Utf8 ||
                           ((from == bytes_.size() || !is_continuation(bytes_[from])) &&
                            (to == bytes_.size() || !is_continuation(bytes_[to])));
        if (whole) {
            placed_.push_back({from, to - from, false});
            return;
        }
        const std::size_t at = extra_.size();
        charset::append_text(charset_, bytes_.subspan(from, to - from), extra_);
        placed_.push_back({at, extra_.size() - at, true});
        return;
    }
    const std::size_t at = text_.size();
    charset::append_text(charset_, bytes_.subspan(from, to - from), text_);
    placed_.push_back({at, text_.size() - at, false});
}

std::shared_ptr<const std::string> PageText::attach(std::vector<Element>& elements) {
    auto text = std::make_shared<std::string>(std::move(text_));
    const std::size_t extra_base = text->size();
    text->append(extra_);
    std::size_t k = 0;
    for (Element& el : elements) {
        for (Run& r : el.runs) {
            auto* t = std::get_if<TextRun>(&r);
            if (t == nullptr || k == placed_.size()) continue;
            const Placed& p = placed_[k++];
            t->text = std::string_view(text->data() + p.at + (p.extra ? extra_base : 0), p.size);
        }
    }
    bytes_ = {};
    return text;
}

}  // namespace qr::read::page
