// The one text buffer of a page under construction. Each text run's UTF-8 is
// placed as the run is made; the runs view the buffer once the page is
// complete, since the buffer may still grow until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read/bytes.h"
#include "read/charset.h"
#include "read/page.h"

namespace qr::read::page {

class PageText {
public:
    // `bytes` are the page's text bytes from text offset `start`, borrowed
    // until attach(). When they are their own UTF-8 (ASCII in windows-1252,
    // valid UTF-8) they are converted once, by a copy, and runs are slices.
    PageText(TextCharset charset, ByteSpan bytes, std::uint32_t start);

    // Places the text of the bytes [s, e), text offsets on the page; call in
    // the order the text runs are made.
    void add(std::uint32_t s, std::uint32_t e);

    // Points the text of every text run of `elements` (flat, in the order they
    // were added) into the buffer, and hands the buffer over for the page.
    std::shared_ptr<const std::string> attach(std::vector<Element>& elements);

private:
    struct Placed {
        std::size_t at = 0;
        std::size_t size = 0;
        bool extra = false;  // in extra_ rather than text_
    };

    TextCharset charset_;
    ByteSpan bytes_;
    std::uint32_t start_;
    bool bytes_are_text_ = false;
    std::string text_;
    // Runs that cannot be slices while text_ holds the bytes: a UTF-8 run that
    // starts or ends inside a character decodes apart from its neighbours.
    std::string extra_;
    std::vector<Placed> placed_;
};

}  // namespace qr::read::page
