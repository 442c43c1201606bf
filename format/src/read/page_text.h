// The one text buffer of a page under construction. Each text run's UTF-8 is
// placed as the run is made. When the page's bytes are their own UTF-8 (ASCII
// in windows-1252, valid UTF-8) they are the buffer: converted once, and every
// run is a slice of them. Otherwise each run is decoded into the buffer, and
// the runs view it once the page is complete, since it may grow until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "read/bytes.h"
#include "read/charset.h"
#include "read/page.h"

namespace qr::read::page {

class PageText {
public:
    // Takes the page's text bytes, which start at text offset `start`.
    PageText(TextCharset charset, std::string bytes, std::uint32_t start);

    // The page's bytes, until attach().
    ByteSpan bytes() const;
    TextCharset charset() const { return charset_; }
    // The text offset of the first byte.
    std::uint32_t start() const { return start_; }

    // Places the text of the bytes [s, e), text offsets on the page; call in
    // the order the text runs are made. Gives the run's text when it is final
    // already, else an empty view that attach() replaces.
    std::string_view add(std::uint32_t s, std::uint32_t e);

    // Points the text of every text run of `elements` (flat, in the order they
    // were added) into the buffer where needed, and hands the buffer over.
    std::shared_ptr<const std::string> attach(std::vector<Element>& elements);

private:
    struct Placed {
        std::size_t at = 0;  // in the buffer, or in extra_ when the buffer holds the bytes
        std::size_t size = 0;
    };

    TextCharset charset_;
    std::uint32_t start_;
    std::shared_ptr<std::string> text_;  // the buffer; the bytes themselves when bytes_are_text_
    std::string bytes_;                  // the bytes otherwise
    bool bytes_are_text_ = false;
    // Runs that cannot be slices while the buffer holds the bytes: a UTF-8 run
    // that starts or ends inside a character decodes apart from its neighbours.
    std::string extra_;
    std::vector<Placed> placed_;  // of the runs not final when added, in order
};

}  // namespace qr::read::page
