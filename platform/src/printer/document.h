// One print job: a PDF written to a private temporary file, page by page, then queued on a
// printer (still private) or moved onto the file the user chose: onto the file a link names,
// with the mode of the file it replaces or, for a new one, the mode the umask gives. An
// unfinished job leaves no file behind.
#pragma once

#include "printer/print_dc.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // Creates the temporary PDF; null when it cannot be made, and then `why` (when given) says
    // why for the log: the folder or link and the system's error.
    static std::unique_ptr<Document> start(Target target, std::string title, const Paper& paper,
                                           std::string* why = nullptr);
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
    // Why end_page or end_doc failed, for the log: the program or the system's error, with the file.
    const std::string& failure() const { return failure_; }

private:
    Document() = default;
    // Sets failure_ to `what`, the file and errno's text; false.
    bool fail(std::string_view what, const std::filesystem::path& file);
    std::string surface_failure() const;
    Target target_;
    std::string title_;
    std::filesystem::path destination_;  // a saved PDF's file: the chosen one, its links followed
    std::filesystem::path temp_;
    // Where cairo writes, and the errno of its first failed write.
    struct Sink {
        int fd = -1;
        int error = 0;
    };
    Sink sink_;
    std::string failure_;
    cairo_surface_t* surface_ = nullptr;
    std::unique_ptr<PrintDc> dc_;
    bool ended_ = false;
};

}  // namespace printer
