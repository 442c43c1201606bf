/*
 * Drives one print from the dialog to the spooler: print_page asks for a target, print_sheets
 * starts the printer document and reads the device's size and resolution, make_job lays the page
 * out again at that width and cuts it into sheets, and draw_sheet paints each one before its page
 * is ended. Galleys lose their meshes as each block is laid out, so the page never holds them all
 * at once. A failure comes back as a PrintError whose French text feeds the notice and whose cause
 * feeds the log line.
 */
#include "print/print_page.h"

#include "layout/item_layout.h"
#include "layout/units.h"
#include "printer/spool.h"
#include "sys/heap.h"

#include <fmt/format.h>

#include <cmath>

namespace print {

namespace {

PrintError failed(std::string text, std::string cause = {}) {
    return {PrintError::Kind::Failed, std::move(text), std::move(cause)};
}

// CUPS printers keep a sixth of an inch clear; a PDF uses the whole sheet.
printer::Paper default_paper(const dialogs::PrintChoice& choice) {
    printer::Paper p;
    if (choice.printer) p.margin = 12;
    return p;
}

// A galley as printing reads it: its rows and glyphs without the meshes the screen paints, which
// take twice the glyphs' memory.
text::GalleyPtr without_meshes(const text::GalleyPtr& galley) {
    // A null galley stays null, so blocks without overlay or marker text pass through unchanged.
    if (!galley) return galley;
    auto out = std::make_shared<text::Galley>();
    out->job = galley->job;
    out->elided = galley->elided;
    out->rect = galley->rect;
    out->pixels_per_point = galley->pixels_per_point;
    out->atlas_generation = galley->atlas_generation;
    out->rows.reserve(galley->rows.size());
    for (const text::Row& from : galley->rows) {
        text::Row& row = out->rows.emplace_back();
        row.pos = from.pos;
        row.size = from.size;
        row.ends_with_newline = from.ends_with_newline;
        row.glyphs = from.glyphs;
        // Vertex offsets point into the dropped mesh, so each is reset to 0; the glyphs'
        // positions, characters and metrics are kept for printing.
        for (text::Glyph& g : row.glyphs) g.first_vertex = 0;
    }
    return out;
}

// Run on each block as soon as it is laid out, so the whole page never holds its meshes at once.
void drop_meshes(layout::LaidOutItem& item) {
    item.text = without_meshes(item.text);
    item.overlay_text = without_meshes(item.overlay_text);
    item.marker_text = without_meshes(item.marker_text);
    if (!item.table) return;
    // The table is copied, its caption and cell blocks are stripped on the copy, and then the copy
    // is swapped in, so whatever else holds the old table keeps its meshes.
    auto table = std::make_shared<layout::LaidOutTable>(*item.table);
    for (layout::StackedItem& s : table->caption_items) drop_meshes(s.item);
    for (layout::LaidOutCell& cell : table->cells)
        for (layout::StackedItem& s : cell.items) drop_meshes(s.item);
    item.table = std::move(table);
}

dialogs::PrintChoice ask_person(const std::string& suggested, const PrintSetup& setup) {
    const printer::spool::Destinations d = printer::spool::destinations();
    return dialogs::print_dialog(d.names, d.default_name, suggested, setup.owner, setup.wait);
}

}  // namespace

std::string outcome_text(const PrintOutcome& outcome) {
    // None means success. For Failed, each quote and backslash in the text gains a backslash: a
    // text of a"b becomes Err(Failed("a\"b")).
    if (!outcome) return "Ok(())";
    switch (outcome->kind) {
        case PrintError::Kind::Cancelled: return "Err(Cancelled)";
        case PrintError::Kind::Unsupported: return "Err(Unsupported)";
        case PrintError::Kind::Failed: break;
    }
    std::string quoted;
    for (const char c : outcome->text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return fmt::format("Err(Failed(\"{}\"))", quoted);
}

std::string log_text(std::size_t page, std::string_view title, std::size_t blocks, const PrintOutcome& outcome,
                     std::uint64_t ms) {
    std::string line = fmt::format("print page {} of «{}» ({} blocks): {} in {} ms", page, title, blocks,
                                   outcome_text(outcome), ms);
    // The cause goes only into the log, never into the notice, and is left off when empty.
    if (outcome && !outcome->cause.empty()) line += ": " + outcome->cause;
    return line;
}

std::optional<std::string> outcome_notice(const PrintOutcome& outcome) {
    if (!outcome) return "page imprimée";
    switch (outcome->kind) {
        case PrintError::Kind::Cancelled: return std::nullopt;
        case PrintError::Kind::Unsupported: return "impression non disponible sur ce système";
        case PrintError::Kind::Failed: break;
    }
    return fmt::format("impression impossible : {}", outcome->text);
}

std::array<gfx::Color32, 11> print_colours() {
    using C = gfx::Color32;
    return {C::from_rgb(0xf4, 0xf3, 0xef), C::from_rgb(0xff, 0xff, 0xff), C::from_rgb(0xff, 0xff, 0xff),
            C::from_rgb(0x00, 0x00, 0x00), C::from_rgb(0x5c, 0x5b, 0x57), C::from_rgb(0xa8, 0xa6, 0x9f),
            C::from_rgb(0xe2, 0xe0, 0xda), C::from_rgb(0x0e, 0x6b, 0x5c), C::from_rgb(0xe2, 0xf0, 0xec),
            C::from_rgb(0xfc, 0xe3, 0xa0), C::from_rgb(0xff, 0xff, 0xff)};
}

layout::PageStyle print_style(char32_t carrier, float carrier_em, const layout::LayoutKey& key,
                              config::TextSize text_size, qr::read::TextCharset charset) {
    layout::PageStyle s;
    s.carrier = carrier;
    s.carrier_em = carrier_em;
    s.layout_key = key;
    s.font_px = layout::font_px(12, text_size);
    s.colours = print_colours();
    s.charset_kind = layout::encoding_class(charset);
    s.text_size = text_size;
    s.dark = false;
    return s;
}

std::unique_ptr<PrintJob> make_job(const PageToPrint& page, const text::TextContext& tc, int width, int height,
                                   int dpi) {
    auto job = std::make_unique<PrintJob>();
    const float fdpi = static_cast<float>(dpi);
    job->style = page.style;
    job->document = page.document;
    job->device_width = width;
    job->device_height = height;
    // Both axes scale by the same factor, taken from the horizontal resolution: at 600 dpi a
    // layout unit is 6.25 device pixels.
    job->scale_x = job->scale_y = fdpi / LAYOUT_DPI;
    // Four device pixels in layout units, 4 × 96 / dpi: at 600 dpi the content starts 0.64 units
    // from the left.
    job->origin_x = 384.0f / fdpi;
    // Eight device pixels narrower than the printable width, and at least one: 4800 pixels at 600
    // dpi give 4792 × 96 / 600 = 766.72 layout units.
    job->width = static_cast<float>(std::max(width - 8, 1)) * LAYOUT_DPI / fdpi;
    // A page with no element list is laid out from an empty one instead of dereferencing null.
    static const std::vector<qr::read::page::Element> no_elements;
    const auto& elements = page.elements != nullptr ? *page.elements : no_elements;
    job->blocks = layout::layout_elements(tc, elements, job->style, job->width, 0, job->width, drop_meshes);
    // The sheet's height in layout units, which sheet_starts cuts at: 6600 pixels at 600 dpi make
    // 1056.
    const float sheet = static_cast<float>(height) * LAYOUT_DPI / fdpi;
    std::vector<Band> bands;
    // Every line, picture and cell band is gathered at its block's stacked y, so that breaks fall
    // between them rather than through a line.
    for (const layout::StackedItem& s : job->blocks.items) line_extents(s.item, s.y, bands);
    job->page_starts = sheet_starts(std::move(bands), job->blocks.height, sheet);
    return job;
}

void draw_sheet(PrintJob& job, printer::PrintDc& dc, std::size_t sheet) {
    const float p = static_cast<float>(job.device_height) / job.scale_y;
    const float top = job.page_starts[sheet];
    // The last sheet takes a full height; each other sheet stops at the next start, never going
    // past one sheet: starts 0 and 1020 with p = 1056 give sheet 0 a height of 1020.
    const float h = sheet + 1 < job.page_starts.size() ? std::min(job.page_starts[sheet + 1] - top, p) : p;
    // The DC state is saved here and restored at the end, so this sheet's two clip narrowings do
    // not carry over to the next sheet.
    const int saved = dc.save_dc();
    dc.intersect_clip_rect(0, 0, job.device_width, job.device_height);
    // The background covers the whole printable area, including the part below h, before the clip
    // is narrowed.
    fill_rect(job, dc, {{0, 0}, {static_cast<float>(job.device_width) / job.scale_x, p}},
              job.style.colours[layout::COLOUR_PAGE_BACKGROUND]);
    // Nothing below the next sheet's start shows on this one.
    dc.intersect_clip_rect(0, 0, job.device_width, std::min(job.device_height, device_round(h, job.scale_y)));
    // shown is swapped for this sheet's area and put back afterwards, so any drawing outside
    // draw_sheet keeps the previous value.
    const gfx::Rect before = job.shown;
    job.shown = {{0, 0}, {static_cast<float>(job.device_width) / job.scale_x, h}};
    for (const layout::StackedItem& s : job.blocks.items) {
        const float y = s.y - top;
        // Blocks that end at or above the sheet's top are skipped; the loop ends at the first
        // block starting at or below h, taking the stack as ordered from top to bottom.
        if (y + s.item.height <= 0) continue;
        if (y >= h) break;
        draw_page(job, dc, job.origin_x, y, s.item);
    }
    job.shown = before;
    dc.restore_dc(saved);
}

namespace {

// The document and the job, from the printer's start to its end.
PrintOutcome print_sheets(const PageToPrint& page, const text::TextContext& tc, const printer::Target& target,
                          const printer::Paper& paper) {
    std::string why;
    std::unique_ptr<printer::Document> doc = printer::Document::start(target, page.title, paper, &why);
    if (!doc) return failed("le spouleur refuse le document", why);
    printer::PrintDc& dc = doc->dc();
    const int width = dc.get_device_caps(printer::HORZRES), height = dc.get_device_caps(printer::VERTRES);
    const int dpi_x = dc.get_device_caps(printer::LOGPIXELSX), dpi_y = dc.get_device_caps(printer::LOGPIXELSY);
    // A device that reports no printable area or no resolution is aborted before any layout; dpi_y
    // is checked here, though the layout scales by dpi_x alone.
    if (width <= 0 || height <= 0 || dpi_x <= 0 || dpi_y <= 0) {
        doc->abort_doc();
        return failed("la zone imprimable du périphérique est vide");
    }
    std::unique_ptr<PrintJob> job = make_job(page, tc, width, height, dpi_x);
    // Each sheet is drawn and then its page is ended; a refused page aborts the whole document.
    for (std::size_t j = 0; j < job->page_starts.size(); ++j) {
        draw_sheet(*job, dc, j);
        if (!doc->end_page()) {
            // The job, with its printer fonts, is ended before the document is aborted or ended,
            // both here and after the loop.
            job.reset();
            why = doc->failure();
            doc->abort_doc();
            return failed("le périphérique refuse la fin de la page", why);
        }
    }
    job.reset();
    if (!doc->end_doc()) return failed("le périphérique refuse la fin du document", doc->failure());
    return std::nullopt;
}

}  // namespace

PrintOutcome print_page(const PageToPrint& page, const text::TextContext& tc, const PrintSetup& setup) {
    const std::string suggested = printer::spool::suggested_pdf_name(page.title);
    // Tests supply ask in place of the dialog; when ask is empty, the real dialog is shown over
    // the spooler's destinations.
    const dialogs::PrintChoice choice = setup.ask ? setup.ask(suggested) : ask_person(suggested, setup);
    switch (choice.kind) {
        case dialogs::PrintChoice::Kind::Chosen: break;
        // Cancelled and Unsupported carry no text; outcome_notice turns the first into no notice
        // and the second into a fixed message.
        case dialogs::PrintChoice::Kind::Cancelled: return PrintError{PrintError::Kind::Cancelled, {}};
        case dialogs::PrintChoice::Kind::NoBackend: return PrintError{PrintError::Kind::Unsupported, {}};
        case dialogs::PrintChoice::Kind::Failed: return failed("le dialogue d'impression a échoué (erreur 0xFFFF)");
    }
    printer::Target target;
    target.printer = choice.printer;
    target.pdf_file = choice.pdf_file;
    target.copies = choice.copies;
    // When no paper callback is given, default_paper is used, which keeps a margin only for a real
    // printer.
    const printer::Paper paper = setup.paper ? setup.paper(choice) : default_paper(choice);
    const PrintOutcome outcome = print_sheets(page, tc, target, paper);
    // The page laid out at the print width went back to the heap in many small blocks, which the
    // heap would otherwise keep for the life of the reader.
    sys::release_free_memory();
    return outcome;
}

}  // namespace print
