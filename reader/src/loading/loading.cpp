/*
 * Turns a file path into an OpenDocument or a LoadError, on a detached loader thread. start_loader
 * spawns the thread, which runs load_document; that guards load_unguarded against exceptions.
 * load_unguarded calls read_source, which either reads a Palm database in bounded steps or hands
 * any other file to the converter, then classifies the bytes and decodes the start page.
 * LoadProgress is shared with the window: the loader writes bytes_read and total, and polls cancel
 * between steps. The single result is sent over a channel, followed by a repaint request.
 */
#include "loading/loading.h"

#include "config/document_key.h"
#include "read/charset.h"
#include "read/sections.h"
#include "sys/huge_pages.h"
#include "sys/log.h"
#include "sys/sys.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace loading {

namespace rd = qr::read;

std::string LoadError::fmt() const {
    struct Text {
        std::string operator()(const Io& e) const { return "cannot read the file: " + e.text; }
        std::string operator()(const Empty&) const { return "the file is empty"; }
        std::string operator()(const Format& e) const { return e.error.fmt(); }
        std::string operator()(const TooLarge& e) const {
            // Whole mebibytes by integer division: a size of 5 GiB (5,368,709,120 bytes) prints
            // 5120.
            return fmt::format("the file is too large ({} MB): an vAzir document never exceeds 4 GiB",
                               e.size / 1'048'576);
        }
        std::string operator()(const Cancelled&) const { return "opening cancelled"; }
        std::string operator()(const Conversion& e) const {
            std::string_view text = e.text;
            // Drops one leading "error: " (seven characters) from the converter's text, then folds
            // the rest onto one line.
            if (text.starts_with("error: ")) text.remove_prefix(7);
            return single_line(text);
        }
        std::string operator()(const TooLargeToConvert& e) const {
            // Both sizes are shown in whole KiB, rounded down: a 70 MiB file against the 64 MiB
            // limit prints 71680 and 65536.
            return fmt::format("the file is too large to be converted ({} KiB, at most {} KiB)", e.size / 1024,
                               e.limit / 1024);
        }
    };
    return std::visit(Text{}, v_);
}

// Goes through the page cache, which decodes current_page when it has no entry for it.
pageview::PageView& OpenDocument::current_view() { return pageview::decode_page_cached(pages, document, current_page); }

pageview::ReadyView* OpenDocument::current_ready() {
    // Reuses the const lookup and casts the answer back, since this overload is only reached on a
    // non-const object.
    return const_cast<pageview::ReadyView*>(std::as_const(*this).current_ready());
}

const pageview::ReadyView* OpenDocument::current_ready() const {
    // A linear scan of the cached entries with no decoding, so an uncached page, or an entry whose
    // view is not ready, gives null.
    for (const pageview::PageCache::Entry& e : pages.entries)
        if (e.page == current_page) return e.view->ready();
    return nullptr;
}

qr::read::TextCharset OpenDocument::charset() const {
    return rd::charset::text_charset(document->text_flags, document->mib_enum);
}

std::uint32_t OpenDocument::page_start(std::uint32_t p) const {
    const auto range = document->page_range(p);
    // A page with no range in the document falls back to offset 0.
    return range ? range->first : 0;
}

namespace {

std::string title_of(const rd::doc::Document& d, const std::filesystem::path& path) {
    // A document name of only white space counts as none, so the file name, made valid UTF-8,
    // becomes the title instead.
    if (!sys::is_blank(d.name)) return d.name;
    return sys::utf8::sanitize(path.filename().native());
}

std::string date_text(const rd::doc::DocDate& t) {
    // Zero-padded fixed widths: four digits for the year and two for each other field.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace


// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

std::optional<std::string_view> next_nonempty_line(std::string_view text, std::size_t& pos) {
    // Steps line by line until one is not blank: with "a\r\n\n b" and pos 0 it returns "a" with
    // pos 3, then skips the empty line and returns "b" with pos 6, then returns none.
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, stop - pos);
        // pos moves past the newline before the blank check, so blank lines are consumed and each
        // call makes progress; a last line without a newline leaves pos at the end.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = sys::trim_white_space(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

std::string single_line(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (const std::optional<std::string_view> line = next_nonempty_line(text, pos)) {
        // Separators go only between lines, so "x\n\n  y " yields "x y" with no leading or
        // trailing space.
        if (!out.empty()) out += ' ';
        out += *line;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

LoadError io_error(int error_number) { return LoadError::Io{sys::error_text(error_number)}; }

// Reads until `buffer` from `at` holds `want` more bytes or the file ends, retrying
// interrupted reads. The count read, or the errno of a failed read.
struct Filled {
    // Bytes placed in the buffer, kept even when a later read fails.
    std::size_t count = 0;
    // 0 unless a read failed with something other than EINTR; otherwise that read's errno.
    int error_number = 0;
};
Filled fill(int fd, std::uint8_t* out, std::size_t want) {
    Filled f;
    while (f.count < want) {
        const ssize_t n = ::read(fd, out + f.count, want - f.count);
        if (n < 0) {
            // An interrupted read is retried with the same request.
            if (errno == EINTR) continue;
            f.error_number = errno;
            return f;
        }
        // A zero-byte read is end of file, so a short count with no error means the file ended.
        if (n == 0) break;
        f.count += static_cast<std::size_t>(n);
    }
    return f;
}

// The rest of a Palm database after its header, in steps the window can follow.
std::optional<LoadError> read_palm(int fd, std::uint64_t size, LoadProgress& progress, const LoadHooks& hooks,
                                   std::vector<std::uint8_t>& bytes) {
    // The header is read into the vector itself, so its bytes remain the start of the document.
    bytes.resize(HEADER_BYTES);
    const Filled head = fill(fd, bytes.data(), HEADER_BYTES);
    if (head.error_number != 0) return io_error(head.error_number);
    bytes.resize(head.count);
    // No bytes at all means an empty file; a header shorter than HEADER_BYTES still goes on to the
    // format check.
    if (head.count == 0) return LoadError(LoadError::Empty{});
    // A file taken for Palm by its name whose start is not a Palm database fails here with the
    // format error, without trying the converter.
    if (auto kind = qr::read::doc::document_kind(qr::read::ByteSpan(bytes.data(), bytes.size())); !kind)
        return LoadError(LoadError::Format{kind.error()});
    // Room for the whole file and one byte more, where the read that finds its end lands: it is
    // read into place, never moved.
    bytes.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(size, head.count)) + 1);
    // The advice covers the whole reservation, which is made before the loop so the buffer does
    // not move during it.
    sys::advise_huge_pages(bytes.data(), bytes.capacity());
    std::uint64_t read = head.count;
    progress.bytes_read.store(read, std::memory_order_relaxed);
    for (;;) {
        // Cancel is polled at the start of every step, so the window's request takes effect before
        // the next read.
        if (progress.cancel.load(std::memory_order_relaxed)) return LoadError(LoadError::Cancelled{});
        // At most one byte past the limit: enough to tell a file that grew beyond it.
        const std::uint64_t room = MAX_DOCUMENT_BYTES + 1 > read ? MAX_DOCUMENT_BYTES + 1 - read : 0;
        std::uint64_t step = std::min(READ_STEP, room);
        // A step past the reserved room would move every byte read so far.
        if (read <= size) step = std::min(step, size + 1 - read);
        // Checked before reading: once a growing file pushes read past the limit, room and step
        // are zero and this returns TooLarge.
        if (!within_document_limit(read)) return LoadError(LoadError::TooLarge{read});
        const std::size_t old = bytes.size();
        bytes.resize(old + static_cast<std::size_t>(step));
        const Filled got = fill(fd, bytes.data() + old, static_cast<std::size_t>(step));
        // Shrinks back to what arrived before the error is looked at, so the vector never holds
        // unfilled bytes.
        bytes.resize(old + got.count);
        if (got.error_number != 0) return io_error(got.error_number);
        read += got.count;
        progress.bytes_read.store(read, std::memory_order_relaxed);
        // The test hook sees the progress after every step, including the last, short one.
        if (hooks.after_step) hooks.after_step(progress);
        // A short step means end of file, since fill only stops early at end of file or on an
        // error, which is handled above.
        if (got.count < step) break;
    }
    if (!within_document_limit(read)) return LoadError(LoadError::TooLarge{read});
    return std::nullopt;
}

// The bytes of the document the file holds, or is converted into, with its warnings.
struct Source {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
    // For a Palm file, the bytes actually read; for a converted one, the source file's size.
    std::uint64_t file_size = 0;
};

vazir::Result<Source, LoadError> read_source(const std::filesystem::path& path, LoadProgress& progress,
                                             const LoadHooks& hooks) {
    sys::OpenedFile opened = sys::open_regular_file(path.native());
    if (!opened.ok()) {
        // A path that opens but is not a regular file gets its own text rather than an errno
        // message.
        if (opened.failure->kind == sys::ReadError::NotRegular) return LoadError(LoadError::Io{"not a regular file"});
        return io_error(opened.failure->error_number);
    }
    const std::uint64_t size = opened.size;
    progress.total.store(size, std::memory_order_relaxed);
    // The stated size is checked up front; read_palm still guards against a file that grows while
    // it is read.
    if (!within_document_limit(size)) return LoadError(LoadError::TooLarge{size});
    const int fd = opened.file.get();

    // A Palm name skips the probe; otherwise the first HEADER_BYTES of the file decide.
    bool palm = palm_name(path);
    if (!palm) {
        std::uint8_t head[HEADER_BYTES];
        const Filled got = fill(fd, head, sizeof head);
        if (got.error_number != 0) return io_error(got.error_number);
        // Rewinds after the probe, so read_palm starts at offset 0 and reads the header again.
        if (::lseek(fd, 0, SEEK_SET) != 0) return io_error(errno);
        palm = got.count > 0 && qr::read::doc::document_kind(qr::read::ByteSpan(head, got.count)).ok();
    }
    Source source;
    if (palm) {
        if (std::optional<LoadError> failed = read_palm(fd, size, progress, hooks, source.bytes)) return *failed;
        source.file_size = source.bytes.size();
        return source;
    }
    // The converter is handed only the path, so this descriptor is closed before it runs.
    opened.file.reset();
    // Empty and oversized inputs are refused before the converter is started.
    if (size == 0) return LoadError(LoadError::Empty{});
    if (size > MAX_CONVERTED_BYTES) return LoadError(LoadError::TooLargeToConvert{size, MAX_CONVERTED_BYTES});
    auto converted = convert_file(path, hooks.convert);
    if (!converted) return converted.error();
    // The converter reports no steps, so the progress jumps straight to full.
    progress.bytes_read.store(size, std::memory_order_relaxed);
    source.bytes = std::move(converted->image);
    source.warnings = std::move(converted->warnings);
    source.file_size = size;
    return source;
}

LoadResult load_unguarded(const std::filesystem::path& path, std::uint32_t start_page, LoadProgress& progress,
                          const LoadHooks& hooks) {
    auto source = read_source(path, progress, hooks);
    if (!source) return source.error();
    // Cancel is checked again here; on the converter path this is the only check.
    if (progress.cancel.load(std::memory_order_relaxed)) return LoadError(LoadError::Cancelled{});
    auto classified = rd::doc::classify_document(std::move(source->bytes));
    if (!classified) return LoadError(LoadError::Format{classified.error()});

    auto open = std::make_unique<OpenDocument>();
    open->document = std::move(*classified);
    const rd::doc::Document& d = *open->document;
    open->path = path;
    open->title = title_of(d, path);
    open->date_text = date_text(d.date);
    open->warnings = std::move(source->warnings);
    open->file_size = source->file_size;
    const auto& starts = rd::page::page_starts(d);
    // No page-start table means zero pages.
    open->page_count = starts ? static_cast<std::uint32_t>(starts->size()) : 0;
    // Clamps to the last page: start_page 50 on a 10-page document opens page 9, and an empty
    // document stays at 0.
    open->current_page = open->page_count == 0 ? 0 : std::min(start_page, open->page_count - 1);
    // Decodes the start page on this thread, into the page cache that travels with the result.
    if (open->page_count > 0) open->current_view();
    open->key = config::document_key(path);
    return open;
}

// The report of an internal failure, as the program's panics make it: a line in the log,
// then the same on standard error.
void log_internal_failure(std::string_view what, const char* file, int line) {
    // The line names the thread and the source position; it goes to the log first, then the same
    // line and a newline go to standard error.
    const std::string text = fmt::format("panic in thread '{}' at {}:{}:1: {}", sys::thread_name(), file, line, what);
    sys::log(text);
    const std::string report = text + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
}

}  // namespace

bool palm_name(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // Exactly three characters must follow the last dot, and the dot must not be at position 0:
    // "a.PDB" passes, ".pdb" and "a.pdbx" do not.
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
    std::string ext = name.substr(dot + 1);
    // Only ASCII capitals are lowered, whatever the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "pdb" || ext == "prc";
}

vazir::Result<crawl::ConvertedDocument, LoadError> convert_file(const std::filesystem::path& path,
                                                               const Converter& convert) {
    try {
        // An empty converter falls back to crawl::convert_path.
        crawl::ConvertResult r = convert ? convert(path.native()) : crawl::convert_path(path.native());
        if (!r) return LoadError(LoadError::Conversion{r.error()});
        return std::move(*r);
    } catch (const std::bad_alloc&) {
        return io_error(ENOMEM);
    } catch (const std::exception& e) {
        // Any other exception is logged, then falls through to the generic conversion text below
        // the handlers.
        log_internal_failure(e.what(), __FILE__, __LINE__);
    } catch (...) {
        log_internal_failure("unknown exception", __FILE__, __LINE__);
    }
    return LoadError(LoadError::Conversion{
        fmt::format("the conversion of {} stopped on an internal error", sys::utf8::sanitize(path.native()))});
}

LoadResult load_document(const std::filesystem::path& path, std::uint32_t start_page, LoadProgress& progress,
                         const LoadHooks& hooks) {
    // Memory running out (a reserve of up to 4 GiB, a large page) is the system's
    // answer, never the end of the program.
    try {
        return load_unguarded(path, start_page, progress, hooks);
    } catch (const std::bad_alloc&) {
        return io_error(ENOMEM);
    } catch (const std::length_error&) {
        return io_error(ENOMEM);
    } catch (const std::exception& e) {
        log_internal_failure(e.what(), __FILE__, __LINE__);
    } catch (...) {
        log_internal_failure("unknown exception", __FILE__, __LINE__);
    }
    // What the window says of a loader that stopped without an answer: the fault is in the log.
    return LoadError(LoadError::Io{std::string(OPENING_STOPPED)});
}

// ---------------------------------------------------------------------------
// The loader thread
// ---------------------------------------------------------------------------

void load_document_thread(const std::filesystem::path& path, std::uint32_t start_page,
                          const std::shared_ptr<LoadProgress>& progress, const sys::Sender<LoadResult>& sender,
                          const Repaint& repaint, const LoadHooks& hooks) {
    // A window that gave the opening up has dropped its receiver: the send fails quietly.
    sender.send(load_document(path, start_page, *progress, hooks));
    // The repaint comes after the send, so the frame it asks for can already find the result.
    if (repaint) repaint();
}

Loader start_loader(const std::filesystem::path& path, std::uint32_t start_page, Repaint repaint, LoadHooks hooks) {
    auto progress = std::make_shared<LoadProgress>();
    auto [sender, receiver] = sys::channel<LoadResult>();
    // spawn is copied out first because hooks is moved into the thread body on the next line.
    const Spawner spawn = hooks.spawn;
    // The body captures everything by value, so the detached thread holds its own copies; progress
    // is shared with the returned Loader.
    std::function<void()> body = [path, start_page, progress, sender = std::move(sender),
                                  repaint = std::move(repaint), hooks = std::move(hooks)] {
        load_document_thread(path, start_page, progress, sender, repaint, hooks);
    };
    sys::SpawnResult started = spawn ? spawn("load", std::move(body)) : sys::spawn_thread("load", std::move(body));
    if (!started.ok()) {
        // The failure takes the road of every result: a channel of its own, holding it.
        auto [failed_sender, failed_receiver] = sys::channel<LoadResult>();
        // A fresh channel already holding the spawn error is returned, so the window receives it
        // as it would a loader's result.
        failed_sender.send(io_error(started.error_number));
        return {std::move(failed_receiver), std::move(progress)};
    }
    // Once detached, the thread's only links back to the window are the channel and the shared
    // progress.
    started.thread.detach();
    return {std::move(receiver), std::move(progress)};
}

}  // namespace loading
