// One print job: a PDF written to a private temporary file, page by page, then queued on a
// printer (still private) or moved onto the file the user chose (then with the mode the
// umask gives any new file). An unfinished job leaves no file behind.
#pragma once

#include "printer/print_dc.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace printer {

inline constexpr int PRINT_DPI = 600;

struct Target {
    std::optional<std::string> printer;  // queue on this printer; none: save as `pdf_file`
    std::filesystem::path pdf_file;
    int copies = 1;
};

// The sheet in PDF points (1/72 inch) and the margin kept clear on each side.
struct Paper {
    double width = 595.276;   // A4
    double height = 841.89;
    double margin = 0;
};

class Document {
public:
    // Creates the temporary PDF; null when it cannot be made.
    static std::unique_ptr<Document> start(Target target, std::string title, const Paper& paper);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    PrintDc& dc() { return *dc_; }
    // Ends the current sheet; false when the PDF could not take it.
    bool end_page();
    // Finishes the PDF and hands it on; the temporary file is gone afterwards either way.
    bool end_doc();
    // Drops the job and its temporary file.
    void abort_doc();
    const std::filesystem::path& temporary_file() const { return temp_; }

private:
    Document() = default;
    Target target_;
    std::string title_;
    std::filesystem::path temp_;
    int fd_ = -1;
    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<PrintDc> dc_;
    bool ended_ = false;
};

}  // namespace printer
