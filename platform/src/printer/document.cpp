#include "printer/document.h"

#include "printer/spool.h"
#include "sys/atomic_file.h"
#include "sys/paths.h"
#include "sys/sys.h"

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

// The closure is the Document's Sink: cairo reports only that a write failed, the log wants why.
template <typename Sink>
cairo_status_t write_all(void* closure, const unsigned char* data, unsigned int length) {
    Sink& sink = *static_cast<Sink*>(closure);
    while (length > 0) {
        const ssize_t n = ::write(sink.fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (sink.error == 0) sink.error = n < 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The folder of the temporary PDF: beside the file a save replaces, so it can be renamed onto
// it; else the user's private runtime folder.
std::filesystem::path temp_folder(const Target& target, const std::filesystem::path& destination) {
    if (!target.printer) {
        std::filesystem::path dir = destination.parent_path();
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

std::unique_ptr<Document> Document::start(Target target, std::string title, const Paper& paper, std::string* why) {
    const auto refuse = [why](std::string text) -> std::unique_ptr<Document> {
        if (why != nullptr) *why = std::move(text);
        return nullptr;
    };
    std::unique_ptr<Document> doc(new Document);
    if (!target.printer)
        if (const int error = sys::link_destination(target.pdf_file, doc->destination_); error != 0)
            return refuse(sys::shown_path(target.pdf_file) + ": " + sys::error_text(error));
    const std::filesystem::path folder = temp_folder(target, doc->destination_);
    std::string name = (folder / ".print-XXXXXX").string();
    // mkostemp makes the file 0600.
    doc->sink_.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (doc->sink_.fd < 0) {
        const int error = errno;
        std::string where = "cannot write in " + sys::shown_path(folder);
        if (!target.printer && doc->destination_ != target.pdf_file)
            where += " (where the link " + sys::shown_path(target.pdf_file) + " leads)";
        return refuse(where + ": " + sys::error_text(error));
    }
    doc->temp_ = name;
    doc->target_ = std::move(target);
    doc->title_ = std::move(title);
    doc->surface_ =
        cairo_pdf_surface_create_for_stream(write_all<Sink>, &doc->sink_, paper.width, paper.height);
    if (cairo_surface_status(doc->surface_) != CAIRO_STATUS_SUCCESS) {
        std::string text = doc->surface_failure();
        doc->abort_doc();
        return refuse(std::move(text));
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

bool Document::fail(std::string_view what, const std::filesystem::path& file) {
    // Before anything is built: an allocation may change errno.
    const int error = errno;
    failure_ = std::string(what) + " " + sys::shown_path(file) + ": " + sys::error_text(error);
    return false;
}

std::string Document::surface_failure() const {
    if (sink_.error != 0) return "cannot write " + sys::shown_path(temp_) + ": " + sys::error_text(sink_.error);
    return std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface_));
}

bool Document::end_page() {
    if (dc_->show_page()) return true;
    failure_ = surface_failure();
    return false;
}

bool Document::end_doc() {
    dc_.reset();
    cairo_surface_finish(surface_);
    // cairo keeps a write that fails while it finishes the document out of the surface's status:
    // the sink has it, and a cut file must never replace the saved one.
    bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && sink_.error == 0;
    if (!ok) failure_ = surface_failure();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (ok && !target_.printer) {
        // Written privately; saved, it keeps the mode of the file it replaces, or takes the one
        // any new file gets. A file system without modes refuses, which costs nothing; an
        // unknown mask keeps it private.
        std::optional<mode_t> mode = sys::replaced_mode(destination_);
        if (!mode)
            if (const std::optional<mode_t> mask = file_mode_mask()) mode = 0666 & ~*mask;
        if (mode) ::fchmod(sink_.fd, *mode);
        // The rename must not reach the disk before the content it names.
        if (::fsync(sink_.fd) != 0) ok = fail("cannot write", temp_);
    }
    if (::close(sink_.fd) != 0 && ok && errno != EINTR) ok = fail("cannot write", temp_);
    sink_.fd = -1;
    if (ok && target_.printer) {
        failure_ = spool::submit(temp_, *target_.printer, target_.copies, title_);
        ok = failure_.empty();
    } else if (ok && ::rename(temp_.c_str(), destination_.c_str()) != 0) {
        ok = fail("cannot save as", destination_);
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
    if (sink_.fd >= 0) ::close(sink_.fd);
    sink_.fd = -1;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
    ended_ = true;
}

}  // namespace printer
