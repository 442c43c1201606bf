// Printing the shown page: the print dialog, the page laid out again at the sheet's width, cut
// into sheets between lines and drawn glyph by glyph, then spooled or saved as PDF.
#pragma once

#include "config/text_size.h"
#include "dialogs/print_dialog.h"
#include "layout/page_style.h"
#include "printer/document.h"
#include "print/job.h"
#include "read/charset.h"
#include "read/page.h"
#include "text/fonts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace print {

struct PrintError {
    enum class Kind : std::uint8_t { Cancelled, Unsupported, Failed };
    Kind kind = Kind::Failed;
    std::string text;        // Failed: why, in French
    std::string cause = {};  // Failed: for the log, what refused and the system's error; may be empty
};

// None when the page was printed.
using PrintOutcome = std::optional<PrintError>;

// The outcome as the log writes it: Ok(()), Err(Cancelled), Err(Failed("…")).
std::string outcome_text(const PrintOutcome& outcome);
// The print's log line: the page (from 1), the title, the blocks, the outcome and the time,
// then the cause of a failure after ": ".
std::string log_text(std::size_t page, std::string_view title, std::size_t blocks, const PrintOutcome& outcome,
                     std::uint64_t ms);
// The notice it leaves; none clears the notice (a cancel).
std::optional<std::string> outcome_notice(const PrintOutcome& outcome);

// The paper's fixed light colours; the sheet is white.
std::array<gfx::Color32, 11> print_colours();

// The style a page prints with: the screen's fonts and text size, the light colours on white.
layout::PageStyle print_style(char32_t carrier, float carrier_em, const layout::LayoutKey& key,
                              config::TextSize text_size, qr::read::TextCharset charset);

struct PageToPrint {
    std::shared_ptr<const qr::read::doc::Document> document;
    const std::vector<qr::read::page::Element>* elements = nullptr;
    layout::PageStyle style;
    std::string title;
};

// What tests replace: the dialog's answer and the paper.
struct PrintSetup {
    std::function<dialogs::PrintChoice(const std::string& suggested_pdf_name)> ask;  // empty: the real dialog
    std::function<printer::Paper(const dialogs::PrintChoice&)> paper;                         // empty: A4
    process::WaitCallback wait;
    std::optional<std::uint64_t> owner;  // the X11 window the dialog belongs to
};

PrintOutcome print_page(const PageToPrint& page, const text::TextContext& tc, const PrintSetup& setup = {});

// The job of a page on a device of `width` × `height` pixels at `dpi`: laid out 8 pixels
// narrower, cut into sheets `height` high.
std::unique_ptr<PrintJob> make_job(const PageToPrint& page, const text::TextContext& tc, int width, int height,
                                   int dpi);

// Sheet `sheet` of the job on `dc`: white, then the blocks that meet it, clipped at the next
// sheet's start; of them only what shows is drawn.
void draw_sheet(PrintJob& job, printer::PrintDc& dc, std::size_t sheet);

}  // namespace print
