// The warning for a document of more table instances than the reader program
// takes: none up to the limit, then its exact text with the page and file of
// the first instance past it.
#include "conv/link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using conv::link::PageSource;
using conv::link::warn_table_count;

const std::string kHead =
    "warning: the document has 65537 table instances, more than the 65536 vAzir.exe reads\n  page: ";
const std::string kFix = "\n  fix: split the document with 'quorvin-builder init', or use fewer tables";

TEST(TableCountWarning, NoneUpToTheLimit) {
    const std::vector<PageSource> pages{{0, "file:///home/u/a.html"}};
    for (std::uint64_t n : {0u, 1u, 65535u, 65536u}) EXPECT_EQ(warn_table_count(pages, n, 10), std::nullopt) << n;
    EXPECT_NE(warn_table_count(pages, 65537, 10), std::nullopt);
}

TEST(TableCountWarning, NamesThePageAndItsFile) {
    const std::vector<PageSource> pages{
        {0, "file:///home/u/a.html"},
        {100, "http://example.org/b.html?x=1#y"},
        {200, ""},
        {300, "file:///home/u/My%20Docs/d.htm"},
        {400, "file:///C:/x/e.html"},
        {500, "FILE://server/share/f.html"},
        {600, "file:/g.html"},
    };
    struct Case {
        std::uint32_t position;
        std::string page_and_file;
    } cases[] = {
        {0, "1\n  file: /home/u/a.html"},
        {99, "1\n  file: /home/u/a.html"},
        {100, "2\n  file: http://example.org/b.html?x=1#y"},
        {250, "3"},  // a page without a source has no file field
        {399, "4\n  file: /home/u/My Docs/d.htm"},
        {400, "5\n  file: C:\\x\\e.html"},  // no local form: the path as the URL gives it
        {500, "6\n  file: \\\\server\\share\\f.html"},
        {0xFFFFFFFF, "7\n  file: file:/g.html"},  // not a path the URL form allows: the URL
    };
    for (const Case& c : cases)
        EXPECT_EQ(warn_table_count(pages, 65537, c.position), kHead + c.page_and_file + kFix) << c.position;

    // Before the first page's start: the first page.
    const std::vector<PageSource> late{{50, "http://a/"}, {80, "http://b/"}};
    EXPECT_EQ(warn_table_count(late, 65537, 10), kHead + "1\n  file: http://a/" + kFix);
    // The count as it is.
    EXPECT_EQ(warn_table_count(late, 4000000000u, 90),
              "warning: the document has 4000000000 table instances, more than the 65536 vAzir.exe reads\n"
              "  page: 2\n  file: http://b/" +
                  kFix);
}

}  // namespace
