// Reading a file into the shown document, and every way that fails.
#include "loading/loading.h"

#include "support/app_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using loading::LoadResult;

std::string error_of(const LoadResult& r) {
    const auto* e = std::get_if<loading::LoadError>(&r);
    return e != nullptr ? e->fmt() : "(opened)";
}

void write(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LoadDocument, Refusals) {
    fixtures::TempDir dir;
    const auto d = dir.path;
    write(d / "empty.pdb", "");
    write(d / "short.pdb", std::string(50, 'x'));
    write(d / "notes.txt", std::string(200, 'a'));
    ::mkfifo((d / "pipe.pdb").c_str(), 0600);
    {
        // Sparse: no disk is spent on it.
        const int fd = ::open((d / "huge.pdb").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (off_t{4} << 30) + 1), 0);
        ::close(fd);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"missing.pdb", "cannot read the file: No such file or directory"},
        {"empty.pdb", "the file is empty"},
        {"short.pdb", "truncated file: PDB header"},
        // Not converted yet: a text gets the verdict on its header.
        {"notes.txt", "not an vAzir document (type/creator aaaaaaaa)"},
        {"pipe.pdb", "cannot read the file: not a regular file"},
        {"huge.pdb", "the file is too large (4096 MB): an vAzir document never exceeds 4 GiB"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(error_of(loading::load_document(d / name, 0)), text) << name;
}

TEST(LoadDocument, OpensAtTheAskedPageAtMostTheLast) {
    fixtures::TempDir dir;
    const auto doc = dir.path / "rich.pdb";
    std::filesystem::copy_file(fixtures::rich_document(), doc);
    for (const auto& [asked, shown] : {std::pair{0u, 0u}, {1u, 1u}, {9u, 2u}}) {
        LoadResult r = loading::load_document(doc, asked);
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
        EXPECT_EQ(o.title, "Quorvin test document");
        EXPECT_EQ(o.date_text, "2024-05-06 07:08:09");
        EXPECT_EQ(o.file_size, std::filesystem::file_size(doc));
        ASSERT_TRUE(o.key);
        EXPECT_EQ(o.key->path, doc);
        EXPECT_EQ(o.key->size, o.file_size);
    }
}

TEST(LoadDocument, ABlankDatabaseNameGivesTheFileName) {
    fixtures::TempDir dir;
    std::string bytes = bytes_of(fixtures::rich_document());
    bytes.replace(0, 32, "   \t" + std::string(28, '\0'));
    const auto doc = dir.path / "blank name.pdb";
    write(doc, bytes);
    LoadResult r = loading::load_document(doc, 0);
    ASSERT_EQ(error_of(r), "(opened)");
    EXPECT_EQ(std::get<0>(r)->title, "blank name.pdb");
}

}  // namespace
