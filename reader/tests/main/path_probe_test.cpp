// The recent-file probe on a scratch folder: only a regular file, links followed, is a file.
#include "main/path_probe.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using sidebar::ProbeOutcome;
namespace fs = std::filesystem;

TEST(PathIsFile, OnlyRegularFilesThroughLinks) {
    const fixtures::TempDir dir;
    const fs::path text = dir.path / "livre.pdb", empty = dir.path / "vide.pdb", folder = dir.path / "dossier",
                   fifo = dir.path / "tube";
    // A 1234-byte regular file and then an empty one, so the size carried by regular() is checked
    // at both ends.
    std::ofstream(text, std::ios::binary) << std::string(1234, 'x');
    std::ofstream(empty, std::ios::binary).flush();
    fs::create_directory(folder);
    // A named pipe is not a regular file, so it must probe as missing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(text, dir.path / "lien");
    fs::create_symlink(folder, dir.path / "lien-dossier");
    // A dangling link: following it reaches nothing.
    fs::create_symlink(dir.path / "absent", dir.path / "lien-mort");

    struct Case {
        fs::path path;
        ProbeOutcome outcome;
    };
    // Only regular files, directly or through a link, give regular(size); a folder, a pipe, a
    // device, a link to a folder, a dead link, a name under a file and the empty path all give
    // missing.
    const Case cases[] = {
        {text, ProbeOutcome::regular(1234)},
        {empty, ProbeOutcome::regular(0)},
        {dir.path / "lien", ProbeOutcome::regular(1234)},
        {dir.path / "absent", ProbeOutcome::missing()},
        {folder, ProbeOutcome::missing()},
        {fifo, ProbeOutcome::missing()},
        {"/dev/null", ProbeOutcome::missing()},
        {dir.path / "lien-dossier", ProbeOutcome::missing()},
        {dir.path / "lien-mort", ProbeOutcome::missing()},
        {text / "sous", ProbeOutcome::missing()},
        {"", ProbeOutcome::missing()},
    };
    // Streaming the path names the failing case.
    for (const Case& c : cases) EXPECT_EQ(main_::path_is_file(c.path), c.outcome) << c.path;
}

}  // namespace
