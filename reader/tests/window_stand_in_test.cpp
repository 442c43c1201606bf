/*
 * Checks the texts main_::describe_document gives for paths it cannot read (missing, a directory,
 * a FIFO, a file with no permissions) and for the bundled sample, where it succeeds. Each case
 * checks both the ok flag and the exact text.
 */
#include "window_stand_in.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

TEST(WindowStandIn, SaysWhyADocumentCannotBeRead) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe.pdb";
    // A FIFO exists but is not a regular file, so it must be refused with the same words as a
    // directory.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string text;
    };
    const Case cases[] = {
        {dir.path / "missing.pdb", "cannot read " + (dir.path / "missing.pdb").string() + ": No such file or directory"},
        {dir.path, "cannot read " + dir.path.string() + ": not a regular file"},
        {fifo, "cannot read " + fifo.string() + ": not a regular file"},
    };
    for (const Case& c : cases) {
        const main_::DocumentSummary s = main_::describe_document(c.path);
        EXPECT_FALSE(s.ok) << c.path;
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(WindowStandIn, SaysWhenReadingIsNotAllowed) {
    TempDir dir;
    const fs::path locked = dir.path / "locked.pdb";
    std::ofstream(locked) << "x";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Root reads anything: the check runs as nobody then.
    const fixtures::ChildResult r = fixtures::run_child([&] {
        // Exit code 2 fails the parent's exit_code == 0 check. The group is dropped before the
        // user, since after setuid a non-root process can no longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        const main_::DocumentSummary s = main_::describe_document(locked);
        // The child reports ok and text as one line on its output, which the parent compares in
        // full.
        std::printf("%d %s", s.ok ? 1 : 0, s.text.c_str());
        return 0;
    });
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    EXPECT_EQ(r.out, "0 cannot read " + locked.string() + ": Permission denied");
}

TEST(WindowStandIn, DescribesTheSample) {
    // The sample sits in a samples folder next to the test data folder.
    const fs::path sample = fs::path(QR_TESTDATA_DIR).parent_path() / "samples" / "sample.pdb";
    const main_::DocumentSummary s = main_::describe_document(sample);
    EXPECT_TRUE(s.ok) << s.text;
    EXPECT_EQ(s.text, sample.string() + ": PalmDoc text \"Quorvin sample\", 2 records, 420 bytes of text");
}

}  // namespace
