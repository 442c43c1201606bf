// The working state of one page build, shared by the page builder and the
// paragraph builder: the page's bytes, its sorted rows and lists, and the
// forward-only cursors the paragraphs walk in text order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/charset.h"
#include "read/page.h"
#include "read/page_text.h"
#include "read/preformatted.h"

namespace qr::read::page {

struct ImagePoint {
    std::uint32_t offset = 0;
    std::uint16_t image = 0;
};

// The label of a page that would make more objects than kPageObjectLimit.
inline constexpr std::string_view kTooManyObjects =
    "page of more than 4194304 elements, runs, line breaks and block copies";

class ParagraphBuilder {
public:
    // Everything but the rows is borrowed for the builder's lifetime; the page's
    // bytes, their charset and where they start are those of `text`.
    ParagraphBuilder(const doc::Document& doc, const props::Properties& props, PageText& text,
                     const std::vector<tables::TableRow>& sec2,
                     const std::vector<tables::TableRow>& sec3, const std::vector<tables::TableRow>& sec4,
                     const std::vector<BlockRange>& blocks, const std::vector<std::uint32_t>& cuts,
                     const std::vector<ImagePoint>& images, const std::vector<PageLink>& links,
                     const std::vector<PreformattedBlock>& preformatted, std::vector<FormatError>& anomalies);

    // Fills a new element for [s, e); ranges must come in increasing order. Fails
    // only when the page passes kPageObjectLimit.
    Result<void> build(std::uint32_t s, std::uint32_t e, Element& el);

    // Objects counted so far against kPageObjectLimit.
    std::size_t objects() const { return objects_; }

    // Whether a whole newline unit starts at x and ends at or before `limit`.
    bool newline_at(std::uint32_t x, std::uint32_t limit) const;

    TextStyleRef text_style(std::uint32_t index) const;
    BlockStyleRef block_style(std::uint32_t index) const;

private:
    // The first section-4 row whose key is at least s.
    std::vector<tables::TableRow>::const_iterator item_row(std::uint32_t s);
    ListMarker list_marker(std::vector<tables::TableRow>::const_iterator item, std::uint32_t s, std::uint32_t e) const;
    std::optional<std::uint32_t> marker_end(std::vector<tables::TableRow>::const_iterator item, std::uint32_t s,
                                            std::uint32_t e) const;
    std::uint32_t text_style_index(std::uint32_t x);
    // The link index that covers x, or -1.
    std::int64_t link_at(std::uint32_t x);
    void flush_run(std::uint32_t p);
    // The first offset after x where the run at x may end; x itself when unknown.
    std::uint32_t next_event(std::uint32_t x, std::uint32_t e);
    bool spend(std::size_t n);

    const doc::Document& doc_;
    const props::Properties& props_;
    ByteSpan bytes_;
    std::uint32_t start_;
    TextCharset charset_;
    std::uint32_t unit_;
    const std::vector<tables::TableRow>& sec2_;
    const std::vector<tables::TableRow>& sec3_;
    const std::vector<tables::TableRow>& sec4_;
    const std::vector<BlockRange>& blocks_;
    const std::vector<std::uint32_t>& cuts_;
    const std::vector<ImagePoint>& images_;
    const std::vector<PageLink>& links_;
    const std::vector<PreformattedBlock>& preformatted_;
    std::vector<FormatError>& anomalies_;
    PageText& text_;
    bool sec4_sorted_;

    // Cursors: the number of list items already behind the current offset.
    std::size_t sec2_at_ = 0, sec3_at_ = 0, item_at_ = 0, blocks_taken_ = 0, cut_at_ = 0, image_at_ = 0, link_at_ = 0,
                pre_at_ = 0;
    std::uint64_t next_newline_ = 0;        // the first newline past the offset last asked about (one-byte units)
    std::vector<std::size_t> open_blocks_;  // indices into blocks_, outermost first
    std::vector<Run> runs_;                 // of the element being built
    std::vector<TextStyleRef> breaks_;

    struct OpenRun {
        bool open = false;
        std::uint32_t start = 0;
        std::uint32_t style = 0;
        std::int64_t link = -1;
    } run_;

    std::size_t objects_ = 0;
    bool over_limit_ = false;
    bool far_link_reported_ = false;
};

}  // namespace qr::read::page
