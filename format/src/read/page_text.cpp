/*
 * Turns one page's raw bytes into a single UTF-8 buffer for its text runs. The constructor decides
 * once whether the bytes already are that UTF-8 and keeps them either as the buffer or apart for
 * decoding. add() hands each run a slice or decodes it and records where it went. attach()
 * re-points the runs at the final buffer in add() order and gives the buffer away.
 */
#include "read/page_text.h"

#include <variant>

#include "sys/utf8.h"

namespace qr::read::page {

namespace {

// ORs every byte together, so one byte at 0x80 or above makes the result false; an empty string
// counts as ASCII.
bool is_ascii(std::string_view bytes) {
    std::uint8_t any = 0;
    for (char b : bytes) any |= static_cast<std::uint8_t>(b);
    return any < 0x80;
}

}  // namespace

PageText::PageText(TextCharset charset, std::string bytes, std::uint32_t start)
    : charset_(charset), start_(start), text_(std::make_shared<std::string>()) {
    // Charsets other than these two leave bytes_are_text_ false, so every run of theirs is
    // decoded.
    if (charset.kind == TextCharset::Windows1252) {
        bytes_are_text_ = is_ascii(bytes);
    } else if (charset.kind == TextCharset::Utf8) {
        bytes_are_text_ = is_ascii(bytes) || sys::utf8::is_valid(bytes);
    }
    if (bytes_are_text_) {
        *text_ = std::move(bytes);
    } else {
        bytes_ = std::move(bytes);
        // Room for the decoded text to grow; 800 raw bytes reserve 900.
        text_->reserve(bytes_.size() + bytes_.size() / 8);
    }
}

ByteSpan PageText::bytes() const {
    const std::string& b = bytes_are_text_ ? *text_ : bytes_;
    return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

std::string_view PageText::add(std::uint32_t s, std::uint32_t e) {
    const std::size_t from = s - start_, to = e - start_;
    if (bytes_are_text_) {
        // Valid UTF-8 cut where no character starts decodes differently alone.
        const std::string& b = *text_;
        auto starts_character = [&](std::size_t at) { return at == b.size() || !sys::utf8::is_continuation(b[at]); };
        // Windows-1252 here is pure ASCII, so any cut is whole; a UTF-8 cut is whole only when
        // both ends fall on a character start or on the buffer's end.
        const bool whole = charset_.kind != TextCharset::Utf8 || (starts_character(from) && starts_character(to));
        if (whole) return std::string_view(b).substr(from, to - from);
        // Decoded into extra_ rather than the buffer, so slices already handed out keep pointing
        // at unmoved bytes.
        const std::size_t at = extra_.size();
        charset::append_text(charset_, bytes().subspan(from, to - from), extra_);
        placed_.push_back({at, extra_.size() - at});
        return {};
    }
    const std::size_t at = text_->size();
    charset::append_text(charset_, bytes().subspan(from, to - from), *text_);
    placed_.push_back({at, text_->size() - at});
    return {};
}

std::shared_ptr<const std::string> PageText::attach(std::vector<Element>& elements) {
    // Slices are final unless the extras make the buffer move. A slice is never
    // empty, a run still to place is until here.
    if (!bytes_are_text_ || !extra_.empty()) {
        const std::size_t base = bytes_are_text_ ? text_->size() : 0;  // where the runs placed apart start
        if (bytes_are_text_) text_->append(extra_);
        std::size_t k = 0;
        for (Element& el : elements) {
            for (Run& r : el.runs) {
                auto* t = std::get_if<TextRun>(&r);
                if (t == nullptr) continue;
                // Slices are taken again from the run's own offsets, since appending extra_ may
                // have moved the buffer; empty text marks a run recorded in placed_, consumed in
                // order.
                if (bytes_are_text_ && !t->text.empty()) {
                    t->text = std::string_view(*text_).substr(t->start - start_, t->end - t->start);
                } else if (k < placed_.size()) {
                    t->text = std::string_view(*text_).substr(base + placed_[k].at, placed_[k].size);
                    ++k;
                }
            }
        }
    }
    bytes_ = {};
    extra_ = {};
    placed_ = {};
    return std::move(text_);
}

}  // namespace qr::read::page
