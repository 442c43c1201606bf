// Reading a file into the shown document: the Palm road by name or header, the converter's
// road, the size limits, the progress and cancel between steps, and every way it fails.
#include "loading/loading.h"

#include "page_doc.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

using loading::LoadError;
using loading::LoadProgress;
using loading::LoadResult;
using namespace testsupport;

// Three pages, one line each.
Bytes three_pages(const std::string& name = "Loader test") {
    Text t;
    t.add("The first page.\n");
    const std::uint32_t p2 = t.add("The second page.\n");
    const std::uint32_t p3 = t.add("The third page.\n");
    PageDoc d;
    d.db.name = name;
    d.text = t.bytes;
    // The values t.add returned for the second and third lines go into section 1 after a 0 for the
    // first, one per page.
    d.sections[1] = rows({0, p2, p3}, {0, 0, 0});
    return d.build();
}

// Flattens a result into one comparable string: the error's formatted text, or "(opened)" for any
// document at all.
std::string error_of(const LoadResult& r) {
    const auto* e = std::get_if<LoadError>(&r);
    return e != nullptr ? e->fmt() : "(opened)";
}

// The stream is a temporary, so it closes and flushes at the end of this statement and the file is
// complete before any load reads it.
void write(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
// Text is written as its bytes, with no newline added, so an empty string gives a zero-byte file.
void write(const std::filesystem::path& p, const std::string& text) { write(p, bytes_of(text)); }

// A file of `size` bytes that takes no room on the disk.
void sparse(const std::filesystem::path& p, std::uint64_t size) {
    // ftruncate grows the new empty file to `size` without writing anything, which lets the tests
    // make files just past 4 GiB.
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    // A failed ASSERT returns only from this helper; the calling test carries on and then fails on
    // the file that wasn't made.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// A converter that records its calls and answers with a three-page document (or `answer`).
struct FakeConverter {
    // Shared so the lambda made by hooks() records into the same list the test reads, however many
    // copies of the hooks are made.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    // Empty means the default answer below.
    std::function<crawl::ConvertResult(const std::string&)> answer;

    // calls and answer are captured by value when this runs, so `answer` must be set before
    // hooks() is called.
    loading::LoadHooks hooks() const {
        loading::LoadHooks h;
        h.convert = [calls = calls, answer = answer](const std::string& path) -> crawl::ConvertResult {
            calls->push_back(path);
            if (answer) return answer(path);
            // The title "Converted" and these two warnings are what the test on fifty bytes
            // checks.
            return crawl::ConvertedDocument{three_pages("Converted"), {"warning: one", "warning: two"}};
        };
        return h;
    }
};

// A fresh LoadProgress for each call, so no cancel or count carries over; tests that inspect
// progress call load_document themselves.
LoadResult load(const std::filesystem::path& p, const loading::LoadHooks& hooks = {}, std::uint32_t page = 0) {
    LoadProgress progress;
    return loading::load_document(p, page, progress, hooks);
}

TEST(LoadDocument, TheNameOrTheHeaderChoosesTheRoad) {
    fixtures::TempDir dir;
    // All 'a' and longer than a header (fifty bytes is refused as truncated), so a name-chosen
    // refusal shows type/creator as eight a's.
    const std::string text(200, 'a');
    struct Case {
        const char* name;
        bool palm_bytes;
        const char* want;  // "converted", "(opened)" or the error
    };
    // Case is ignored in the name test and only the last extension counts; ".pdb" alone does not
    // count by name.
    const Case cases[] = {
        // By name: the bytes are never looked at, so a text gets the header's verdict.
        {"book.PDB", false, "not an vAzir document (type/creator aaaaaaaa)"},
        {"book.Prc", false, "not an vAzir document (type/creator aaaaaaaa)"},
        // Not by name: these go to the converter...
        {"book.pdb.txt", false, "converted"},
        {".pdb", false, "converted"},
        {"book.pdbx", false, "converted"},
        {"book", false, "converted"},
        // ... unless the header says Palm database.
        {"book.pdb.txt", true, "(opened)"},
        {".pdb", true, "(opened)"},
        {"book.PDB", true, "(opened)"},
    };
    for (const Case& c : cases) {
        const auto p = dir.path / c.name;
        if (c.palm_bytes) {
            write(p, three_pages());
        } else {
            write(p, text);
        }
        FakeConverter conv;
        const LoadResult r = load(p, conv.hooks());
        // Whether the converter was called decides the road, not the result.
        const bool converted = !conv.calls->empty();
        EXPECT_EQ(converted ? std::string("converted") : error_of(r), c.want) << c.name;
        if (converted) {
            // What the converter answers must itself open.
            EXPECT_EQ(error_of(r), "(opened)") << c.name;
        }
        // The expectation relies on the table's spelling: only the names meant to match by name
        // end in "PDB" or "Prc", and ".pdb" must not match. A new case written as "x.pdb" would
        // break this line.
        EXPECT_EQ(loading::palm_name(p), std::string_view(c.name).ends_with("PDB") ||
                                             std::string_view(c.name).ends_with("Prc"))
            << c.name;
    }
}

TEST(LoadDocument, Refusals) {
    fixtures::TempDir dir;
    const auto d = dir.path;
    write(d / "empty.pdb", "");
    write(d / "empty.txt", "");
    // Fifty bytes are short of a whole header on the road chosen by name.
    write(d / "short.pdb", std::string(50, 'x'));
    ::mkfifo((d / "pipe.pdb").c_str(), 0600);
    ::mkfifo((d / "pipe.txt").c_str(), 0600);
    // A directory with a matching name meets the same regular-file test as the pipes.
    std::filesystem::create_directory(d / "folder.pdb");
    // One byte over: (4 GiB + 1) divided by 1 MiB still gives 4096 in integer division, so the
    // message reads 4096 MB.
    sparse(d / "huge.pdb", loading::MAX_DOCUMENT_BYTES + 1);
    sparse(d / "huge.txt", loading::MAX_DOCUMENT_BYTES + 1);
    // Over the converter's limit but far under the document limit; 64 MiB + 1 shows as 65536 KiB
    // in the same way.
    sparse(d / "big.txt", loading::MAX_CONVERTED_BYTES + 1);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.pdb", "cannot read the file: No such file or directory"},
        {"empty.pdb", "the file is empty"},
        {"empty.txt", "the file is empty"},
        {"short.pdb", "truncated file: PDB header"},
        // Never opened for a blocking read: no writer ever comes.
        {"pipe.pdb", "cannot read the file: not a regular file"},
        {"pipe.txt", "cannot read the file: not a regular file"},
        {"folder.pdb", "cannot read the file: not a regular file"},
        // The size comes before the name.
        {"huge.pdb", "the file is too large (4096 MB): an vAzir document never exceeds 4 GiB"},
        {"huge.txt", "the file is too large (4096 MB): an vAzir document never exceeds 4 GiB"},
        {"big.txt", "the file is too large to be converted (65536 KiB, at most 65536 KiB)"},
    };
    for (const auto& [name, text] : cases) {
        FakeConverter conv;
        EXPECT_EQ(error_of(load(d / name, conv.hooks())), text) << name;
        // No refusal reaches the converter, not even for the .txt names.
        EXPECT_TRUE(conv.calls->empty()) << name;
    }
}

TEST(LoadDocument, SizesAtTheLimitsPass) {
    // Both limits are inclusive: the limit itself passes, one byte more does not.
    EXPECT_TRUE(loading::within_document_limit(loading::MAX_DOCUMENT_BYTES));
    EXPECT_FALSE(loading::within_document_limit(loading::MAX_DOCUMENT_BYTES + 1));
    fixtures::TempDir dir;
    // Exactly 4 GiB of zeros passes the size test and is refused on its header, before
    // anything past it is read.
    sparse(dir.path / "limit.pdb", loading::MAX_DOCUMENT_BYTES);
    // The zeros show as eight escaped NULs, and since the refusal comes from the header, the 4 GiB
    // of sparse body is never read.
    EXPECT_EQ(error_of(load(dir.path / "limit.pdb")),
              "not an vAzir document (type/creator \\0\\0\\0\\0\\0\\0\\0\\0)");
    // Exactly 64 MiB is handed to the converter.
    sparse(dir.path / "limit.txt", loading::MAX_CONVERTED_BYTES);
    FakeConverter conv;
    LoadProgress progress;
    // Called directly so the progress object can be checked afterwards.
    const LoadResult r = loading::load_document(dir.path / "limit.txt", 0, progress, conv.hooks());
    ASSERT_EQ(error_of(r), "(opened)");
    // The converter gets the path as its native string, exactly once.
    EXPECT_EQ(*conv.calls, std::vector<std::string>{(dir.path / "limit.txt").native()});
    // The source's size stands for what was read.
    EXPECT_EQ(std::get<0>(r)->file_size, loading::MAX_CONVERTED_BYTES);
    // On the converter's road there are no steps: bytes read and total both jump to the source's
    // size.
    EXPECT_EQ(progress.bytes_read.load(), loading::MAX_CONVERTED_BYTES);
    EXPECT_EQ(progress.total.load(), loading::MAX_CONVERTED_BYTES);
}

TEST(LoadDocument, FiftyBytesAreAPalmHeaderByNameAndATextOtherwise) {
    fixtures::TempDir dir;
    write(dir.path / "x.pdb", std::string(50, 'x'));
    write(dir.path / "x.txt", std::string(50, 'x'));
    FakeConverter conv;
    // Chosen by name, the fifty bytes never reach the converter.
    EXPECT_EQ(error_of(load(dir.path / "x.pdb", conv.hooks())), "truncated file: PDB header");
    EXPECT_TRUE(conv.calls->empty());
    const LoadResult r = load(dir.path / "x.txt", conv.hooks());
    ASSERT_EQ(error_of(r), "(opened)");
    EXPECT_EQ(conv.calls->size(), 1u);
    // The title comes from the converted database's name, the warnings pass through unchanged, and
    // file_size is the source's 50 bytes, not the image's size.
    const loading::OpenDocument& o = *std::get<0>(r);
    EXPECT_EQ(o.title, "Converted");
    EXPECT_EQ(o.file_size, 50u);
    EXPECT_EQ(o.warnings, (std::vector<std::string>{"warning: one", "warning: two"}));
}

TEST(LoadDocument, TheConvertersFailuresAsTheUserReadsThem) {
    fixtures::TempDir dir;
    const auto p = dir.path / "notes.txt";
    write(p, "Some notes.\n");
    struct Case {
        const char* what;
        std::function<crawl::ConvertResult(const std::string&)> answer;
        std::string want;
    };
    // A returned message loses a leading "error: " only at its very start and is joined into one
    // line; any thrown exception except bad_alloc becomes an internal error naming the path; an
    // image that is not a database fails like a file would.
    const Case cases[] = {
        {"two lines with the prefix",
         [](const std::string&) -> crawl::ConvertResult { return std::string("error: the file cannot be converted\r\n \t reason: no text  \n\n"); },
         "the file cannot be converted reason: no text"},
        {"the prefix only at the start",
         [](const std::string&) -> crawl::ConvertResult { return std::string("fatal error: x"); }, "fatal error: x"},
        {"an exception",
         [](const std::string&) -> crawl::ConvertResult { throw std::logic_error("broken invariant"); },
         "the conversion of " + p.native() + " stopped on an internal error"},
        {"something that is no exception",
         [](const std::string&) -> crawl::ConvertResult { throw 7; },
         "the conversion of " + p.native() + " stopped on an internal error"},
        {"memory running out",
         [](const std::string&) -> crawl::ConvertResult { throw std::bad_alloc(); },
         "cannot read the file: Cannot allocate memory"},
        {"an image that is no document",
         [](const std::string&) -> crawl::ConvertResult { return crawl::ConvertedDocument{bytes_of("junk"), {}}; },
         "truncated file: PDB header"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so one case's panic line cannot show up in the next.
        fixtures::LogCapture log;
        FakeConverter conv;
        conv.answer = c.answer;
        EXPECT_EQ(error_of(load(p, conv.hooks())), c.want) << c.what;
        // An internal failure leaves its panic line, naming the thread it happened on.
        const std::vector<std::string> lines = log.lines();
        // The panic names thread 'main' because load_document runs here, on the test's own thread.
        if (c.want.ends_with("internal error")) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].starts_with("panic in thread 'main' at ")) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
    }
}

// A fault of the program met while reading is reported as a panic and the opening reads as
// one that stopped; the system's own failures stay what they are, with nothing logged.
TEST(LoadDocument, AnInternalFaultIsReportedAsOneAndTheSystemsFailuresAreNot) {
    fixtures::TempDir dir;
    const auto book = dir.path / "book.pdb";
    write(book, three_pages());
    // /proc/self/mem is a regular file whose first page is never mapped: its read fails with EIO.
    const auto unreadable = dir.path / "memory.pdb";
    // The name ends in .pdb, so the file takes the road chosen by name, and it passes the
    // regular-file test through the link before its read fails.
    std::filesystem::create_symlink("/proc/self/mem", unreadable);
    struct Case {
        const char* what;
        std::filesystem::path path;
        // Run through after_step, so it is thrown after a step has already been read.
        std::function<void()> fault;  // thrown from the reading thread's step
        std::string want;
        std::optional<std::string> panic;  // the reported message; none: nothing reported
    };
    // Any throw from a step other than bad_alloc ends in this one message; the real reason shows
    // only in the panic report.
    const std::string stopped = "cannot read the file: the opening stopped before its end";
    const Case cases[] = {
        {"a broken invariant", book, [] { throw std::logic_error("record list out of order"); }, stopped,
         "record list out of order"},
        {"an index out of range", book, [] { throw std::out_of_range("vector::at"); }, stopped, "vector::at"},
        {"something that is no exception", book, [] { throw 7; }, stopped, "unknown exception"},
        {"memory running out", book, [] { throw std::bad_alloc(); }, "cannot read the file: Cannot allocate memory",
         std::nullopt},
        {"a read the system refuses", unreadable, nullptr, "cannot read the file: Input/output error", std::nullopt},
        {"a file that is not there", dir.path / "missing.pdb", nullptr,
         "cannot read the file: No such file or directory", std::nullopt},
    };
    for (const Case& c : cases) {
        fixtures::LogCapture log;
        loading::LoadHooks hooks;
        // Capturing c by reference is sound because load_document returns before c goes out of
        // scope.
        if (c.fault) hooks.after_step = [&c](const LoadProgress&) { c.fault(); };
        // The panic report is checked on stderr as well as in the log: it is printed once, with
        // the same text as the logged line.
        testing::internal::CaptureStderr();
        const std::string error = error_of(load(c.path, hooks));
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.want) << c.what;
        const std::vector<std::string> lines = log.lines();
        if (c.panic) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].starts_with("panic in thread 'main' at ")) << lines[0];
            // The report ends with what() of the exception, or with "unknown exception" for a
            // throw of anything else.
            EXPECT_TRUE(lines[0].ends_with(": " + *c.panic)) << lines[0];
            EXPECT_EQ(report, lines[0] + "\n") << c.what;
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
            EXPECT_EQ(report, "") << c.what;
        }
    }
}

TEST(LoadDocument, ACancelDuringTheConversionWins) {
    fixtures::TempDir dir;
    const auto p = dir.path / "notes.txt";
    write(p, "Some notes.\n");
    LoadProgress progress;
    FakeConverter conv;
    // The converter succeeds but raises cancel first; the loader checks cancel after the
    // conversion, so the cancel decides the result.
    conv.answer = [&progress](const std::string&) -> crawl::ConvertResult {
        progress.cancel = true;
        return crawl::ConvertedDocument{three_pages(), {}};
    };
    EXPECT_EQ(error_of(loading::load_document(p, 0, progress, conv.hooks())), "opening cancelled");
}

TEST(LoadDocument, ReadsInStepsAndStopsBetweenThemWhenCancelled) {
    fixtures::TempDir dir;
    // A document padded with a last record to a little over two steps.
    PalmDb db;
    db.type = "TEXt";
    db.creator = "REAd";
    Bytes r0;
    put_u16(r0, 1);
    put_u16(r0, 0);
    put_u32(r0, 5);
    put_u16(r0, 1);
    put_u16(r0, 4096);
    put_u32(r0, 0);
    db.add(r0).add(bytes_of("Hello"));
    // The zero padding pushes what follows the header past two steps, so it is read as two full
    // steps and a shorter last one.
    db.add(Bytes(static_cast<std::size_t>(2 * loading::READ_STEP + 1000), 0));
    const Bytes file = db.build();
    const auto p = dir.path / "steps.pdb";
    write(p, file);

    std::vector<std::uint64_t> seen;
    loading::LoadHooks hooks;
    // Called after each step, with the bytes read so far.
    hooks.after_step = [&seen](const LoadProgress& progress) { seen.push_back(progress.bytes_read); };
    LoadProgress whole;
    const LoadResult r = loading::load_document(p, 0, whole, hooks);
    ASSERT_EQ(error_of(r), "(opened)");
    EXPECT_EQ(std::get<0>(r)->file_size, file.size());
    const std::uint64_t head = loading::HEADER_BYTES;
    // There is no call for the header itself; the last step ends exactly at the file's size.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{head + loading::READ_STEP, head + 2 * loading::READ_STEP,
                                                file.size()}));
    EXPECT_EQ(whole.total.load(), file.size());

    // Cancelled after the first step: the second is never read.
    seen.clear();
    LoadProgress cancelled;
    hooks.after_step = [&seen](const LoadProgress& progress) {
        seen.push_back(progress.bytes_read);
        // The hook gets a const reference, but the object behind it is the non-const `cancelled`,
        // so writing through const_cast is defined.
        const_cast<LoadProgress&>(progress).cancel = true;
    };
    EXPECT_EQ(error_of(loading::load_document(p, 0, cancelled, hooks)), "opening cancelled");
    // The cancel is seen before a second step starts, so only one call is recorded.
    EXPECT_EQ(seen, std::vector<std::uint64_t>{head + loading::READ_STEP});
    EXPECT_EQ(cancelled.bytes_read.load(), head + loading::READ_STEP);

    // Cancelled before it began: nothing past the header is read.
    LoadProgress early;
    // Raised before the load starts, yet the header is still read: the cancel is only checked
    // between steps after it.
    early.cancel = true;
    EXPECT_EQ(error_of(loading::load_document(p, 0, early)), "opening cancelled");
    // bytes_read stops at exactly the header's size.
    EXPECT_EQ(early.bytes_read.load(), head);
}

TEST(LoadDocument, OpensAtTheAskedPageAtMostTheLast) {
    fixtures::TempDir dir;
    const auto doc = dir.path / "three.pdb";
    write(doc, three_pages());
    // Nine is past the last page and is clamped to 2, the last of three.
    for (const auto& [asked, shown] : {std::pair{0u, 0u}, {1u, 1u}, {9u, 2u}}) {
        LoadResult r = load(doc, {}, asked);
        ASSERT_EQ(error_of(r), "(opened)");
        const loading::OpenDocument& o = *std::get<0>(r);
        EXPECT_EQ(o.page_count, 3u);
        EXPECT_EQ(o.current_page, shown);
        // The starting page waits in the page cache, decoded, with an empty texture cache.
        ASSERT_EQ(o.pages.entries.size(), 1u);
        EXPECT_EQ(o.pages.entries[0].page, shown);
        ASSERT_NE(o.current_ready(), nullptr);
        EXPECT_EQ(o.current_ready()->page.page_index, shown);
        EXPECT_EQ(o.textures.size(), 0u);
        EXPECT_EQ(o.title, "Loader test");
        EXPECT_TRUE(o.warnings.empty());
        EXPECT_EQ(o.file_size, std::filesystem::file_size(doc));
        // The key names this file and the size actually read.
        ASSERT_TRUE(o.key);
        EXPECT_EQ(o.key->path, doc);
        EXPECT_EQ(o.key->size, o.file_size);
    }
}

TEST(LoadDocument, ABlankDatabaseNameGivesTheFileName) {
    fixtures::TempDir dir;
    const auto doc = dir.path / "blank name.pdb";
    // A name made only of white space counts as blank.
    write(doc, three_pages("   \t"));
    LoadResult r = load(doc);
    ASSERT_EQ(error_of(r), "(opened)");
    // The file name is used whole, extension included.
    EXPECT_EQ(std::get<0>(r)->title, "blank name.pdb");
}

TEST(SingleLine, TrimsJoinsAndDropsEmptyLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"one", "one"},
        {"  one  \n\ttwo\r\n", "one two"},
        {"\n\n a \r\n\r\n b", "a b"},
        // Unicode white space counts; a lone "\r" inside a line does not end it.
        {"\u00a0x\u3000\ny\rz", "x y\rz"},
        {" \u2028 \n", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(loading::single_line(in), want) << in;
}

}  // namespace
