// Opens any bytes as a document file, once named .pdb (the Palm road without a look at
// the bytes) and once .txt (the header decides; a text goes to the converter). The bytes
// live in a memory file, reached through two links in a temporary folder. Every opening
// ends with a document or an error text, never an internal fault (an exception the opening
// turned into an error); a document's page is within its pages, and a
// Palm database read whole reports all of its bytes. Some openings go through the
// loader's thread; each open document is asked what the window asks of it.
#include "loading/loading.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "load_fuzz: check failed at line %u\n", line);
    std::abort();
}

// The memory file and the folder of its two names, made once for the run.
struct Files {
    int fd = -1;
    fs::path folder;
    fs::path pdb, txt;

    Files() {
        fd = ::memfd_create("load-fuzz", MFD_CLOEXEC);
        check(fd >= 0);
        std::string tmpl = (fs::temp_directory_path() / "load-fuzz-XXXXXX").string();
        check(::mkdtemp(tmpl.data()) != nullptr);
        folder = tmpl;
        const fs::path target = "/proc/self/fd/" + std::to_string(fd);
        pdb = folder / "x.pdb";
        txt = folder / "x.txt";
        fs::create_symlink(target, pdb);
        fs::create_symlink(target, txt);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(folder, ec);
        ::close(fd);
    }
    void hold(const std::uint8_t* data, std::size_t size) {
        check(::ftruncate(fd, 0) == 0);
        for (std::size_t at = 0; at < size;) {
            const ssize_t n = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
            check(n > 0);
            at += static_cast<std::size_t>(n);
        }
    }
};

// One opening, on this thread or, for `thread`, on the loader's own, waited for.
void open_as(const fs::path& path, std::size_t size, std::uint32_t page, bool palm_by_name, bool thread) {
    loading::LoadProgress here;
    std::shared_ptr<loading::LoadProgress> there;
    loading::LoadResult r = [&] {
        if (!thread) return loading::load_document(path, page, here);
        // The thread asks for a repaint after it sends, when this one may be gone.
        loading::Loader loader = loading::start_loader(path, page, [] {});
        auto got = loader.receiver.recv();
        check(got.status == sys::RecvStatus::Value && got.value.has_value());
        there = loader.progress;
        return std::move(*got.value);
    }();
    const loading::LoadProgress& progress = thread ? *there : here;
    check(progress.total == size);
    if (const auto* e = std::get_if<loading::LoadError>(&r)) {
        check(!e->fmt().empty());
        // An internal fault the opening caught and logged is a finding, not an answer.
        const auto* io = e->get_if<loading::LoadError::Io>();
        check(io == nullptr || io->text != loading::OPENING_STOPPED);
        const auto* conversion = e->get_if<loading::LoadError::Conversion>();
        check(conversion == nullptr || !conversion->text.ends_with(" stopped on an internal error"));
        return;
    }
    loading::OpenDocument& d = *std::get<0>(r);
    check(d.page_count == 0 ? d.current_page == 0 : d.current_page < d.page_count);
    check(d.current_page <= page);
    check(d.file_size == size);
    if (palm_by_name) {
        check(progress.bytes_read == size);
        check(d.warnings.empty());
    }
    // What the window asks of an open document: its encoding, where each page
    // starts, the current page's view.
    (void)d.encoding();
    for (std::uint32_t p = 0; p < d.page_count && p < 64; ++p) (void)d.page_start(p);
    (void)d.page_start(d.page_count);
    if (d.page_count > 0) {
        (void)d.current_view();
        (void)std::as_const(d).current_ready();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Files files;
    files.hold(data, size);
    const std::uint32_t page = static_cast<std::uint32_t>(size % 5);
    // Every eighth input opens its text on the loader's thread, as the window does.
    open_as(files.pdb, size, page, true, false);
    open_as(files.txt, size, page, false, size % 8 == 3);
    return 0;
}
