#include "printer/document.h"

#include "printer/spool.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace printer {

namespace {

cairo_status_t write_all(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The folder of the temporary PDF: beside a chosen file, so it can be renamed onto it;
// else the user's private runtime folder.
std::filesystem::path temp_folder(const Target& target) {
    if (!target.printer) {
        std::filesystem::path dir = target.pdf_file.parent_path();
        return dir.empty() ? "." : dir;
    }
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* dir = std::getenv(name); dir != nullptr && *dir != '\0') return dir;
    return "/tmp";
}

// The process's file mode mask, read where no other thread can see it change; none when the
// system does not show it.
std::optional<mode_t> file_mode_mask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Umask:")) continue;
        const std::size_t digits = line.find_first_of("01234567", 6);
        if (digits == std::string::npos) return std::nullopt;
        return static_cast<mode_t>(std::strtoul(line.c_str() + digits, nullptr, 8) & 0777);
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Document> Document::start(Target target, std::string title, const Paper& paper) {
    std::unique_ptr<Document> doc(new Document);
    std::string name = (temp_folder(target) / ".print-XXXXXX").string();
    // mkostemp makes the file 0600.
    doc->fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (doc->fd_ < 0) return nullptr;
    doc->temp_ = name;
    doc->target_ = std::move(target);
    doc->title_ = std::move(title);
    doc->surface_ = cairo_pdf_surface_create_for_stream(write_all, &doc->fd_, paper.width, paper.height);
    if (cairo_surface_status(doc->surface_) != CAIRO_STATUS_SUCCESS) {
        doc->abort_doc();
        return nullptr;
    }
    cairo_pdf_surface_set_metadata(doc->surface_, CAIRO_PDF_METADATA_TITLE, doc->title_.c_str());
    const double per_pixel = 72.0 / PRINT_DPI;
    const int width = static_cast<int>(std::floor((paper.width - 2 * paper.margin) / per_pixel));
    const int height = static_cast<int>(std::floor((paper.height - 2 * paper.margin) / per_pixel));
    doc->dc_ = std::make_unique<PrintDc>(doc->surface_, per_pixel, PRINT_DPI, width, height, paper.margin,
                                         paper.margin);
    return doc;
}

Document::~Document() {
    if (!ended_) abort_doc();
}

bool Document::end_page() { return dc_->show_page(); }

bool Document::end_doc() {
    dc_.reset();
    cairo_surface_finish(surface_);
    bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    // Written privately; a file the user saves then gets the mode any saved file gets. A file
    // system without modes refuses, which costs nothing; an unknown mask keeps it private.
    if (ok && !target_.printer)
        if (const std::optional<mode_t> mask = file_mode_mask()) ::fchmod(fd_, 0666 & ~*mask);
    ok = ok && ::close(fd_) == 0;
    fd_ = -1;
    if (ok) {
        if (target_.printer) {
            ok = spool::submit(temp_, *target_.printer, target_.copies, title_);
        } else {
            std::error_code ec;
            std::filesystem::rename(temp_, target_.pdf_file, ec);
            ok = !ec;
        }
    }
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    ended_ = true;
    return ok;
}

void Document::abort_doc() {
    dc_.reset();
    if (surface_ != nullptr) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
    ended_ = true;
}

}  // namespace printer
