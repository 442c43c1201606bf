// Text files converted end to end: the entry reads them, the driver converts
// them into records, the reader opens the image and its text equals a small
// model of the page rules; the same file always gives the same bytes.
#include "crawl/entry.h"

#include "conv/out/steps.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/props.h"
#include "read/text_cache.h"
#include "support/temp_dir.h"
#include "sys/utf8.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

sys::EnvReader fixed_date() {
    return [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SOURCE_DATE_EPOCH") return std::string("951782400");
        return std::nullopt;
    };
}

crawl::ConvertResult convert(const std::string& path) {
    conv::out::ConverterRun steps;
    return crawl::convert_path(path, steps, fixed_date());
}

// The bytes 0x80-0x9F that windows-1252 keeps as they are when they come as
// U+0080-U+009F; the others have no byte there.
bool kept_c1(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// What the page text of a text file is: one line feed per line end (CR, LF,
// CR LF), tab stops every 8 columns counted in UTF-16 units, NULs dropped;
// 8-bit text as U+0000-U+00FF in windows-1252.
std::string model(std::string_view in, bool utf8) {
    std::string out;
    std::size_t column = 0;
    char32_t previous = 0;
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t from = at;
        char32_t c;
        if (utf8) {
            c = sys::utf8::next(in, at);
        } else {
            c = static_cast<unsigned char>(in[at++]);
        }
        const char32_t before = previous;
        previous = c;
        if (c == 0) continue;
        if (c == '\t') {
            const std::size_t spaces = 8 - column % 8;
            out.append(spaces, ' ');
            column += spaces;
        } else if (c == '\r' || (c == '\n' && before != '\r')) {
            out.push_back('\n');
            column = 0;
        } else if (c != '\n') {
            if (utf8) {
                out.append(in.substr(from, at - from));
            } else {
                const auto b = static_cast<unsigned char>(c);
                out.push_back(b >= 0x80 && b <= 0x9F && !kept_c1(b) ? '?' : static_cast<char>(b));
            }
            column += c >= 0x10000 ? 2 : 1;
        }
    }
    return out;
}

class TextFiles : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-plain"};

    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }

    // Converts the file, opens the image and checks what the reader sees.
    // `whole_page`: the reader also builds the page (it refuses a page of more
    // than four million elements, which 64 MiB of text is).
    void expect_converts(const std::string& name, const std::string& bytes, bool utf8, bool whole_page = true) {
        SCOPED_TRACE(name);
        const auto r = convert(write(name, bytes));
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->warnings.empty());
        auto opened = qr::read::doc::classify_document(r->image);
        ASSERT_TRUE(opened) << opened.error().fmt();
        const auto doc = *opened;
        EXPECT_EQ(doc->name, fs::path(name).stem().string());
        EXPECT_EQ(doc->date, (docdate::DocDate{2000, 2, 29, 0, 0, 0}));
        EXPECT_EQ(doc->mib_enum, utf8 ? 106 : 0);
        EXPECT_EQ(doc->text_flags, utf8 ? 8 : 0);
        std::string text;
        ASSERT_TRUE(qr::read::page::text_blocks(*doc, 0, doc->text_length, text).ok());
        const std::string expected = model(bytes, utf8);
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected) << "the text differs from the model";
        // Left-aligned text of the default size, not lowered or raised.
        const auto& props = qr::read::props::read_properties(*doc);
        ASSERT_TRUE(props) << props.error().fmt();
        for (const auto& style : props->block_styles) EXPECT_EQ(style.alignment, 0);
        for (const auto& style : props->text_styles) {
            EXPECT_FALSE(style.subscript || style.superscript);
            EXPECT_TRUE(style.font_size == 0 || style.font_size == 10) << int(style.font_size);
        }
        // One page, and it builds.
        const auto starts = qr::read::page::page_starts(*doc);
        ASSERT_TRUE(starts) << starts.error().fmt();
        ASSERT_EQ(starts->size(), 1u);
        if (!whole_page) return;
        const auto page = qr::read::page::build_page(doc, 0);
        EXPECT_TRUE(page) << page.error().fmt();
    }
};

std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out.append(unit);
    out.resize(size);
    return out;
}

TEST_F(TextFiles, GeneratedTextsOpenWithTheirText) {
    std::string tabs;
    for (int k = 0; k <= 17; ++k) tabs += std::string(static_cast<std::size_t>(k), 'x') + "\t|\r\n";
    // NULs past the first 8 KiB, where the entry no longer looks for binary content.
    const std::string prose = repeat_to("A line of text.\n", 8192);
    const struct {
        std::string name, bytes;
        bool utf8;
    } cases[] = {
        {"ascii.txt", "Plain ASCII text.\nSecond line.\n", false},
        {"cp1252.txt", "caf\xE9 \x80 \x81 \x92quoted\x93 \x9F\xFF\n", false},
        {"accents.txt", "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n", true},
        {"cjk.txt", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", true},
        {"emoji.txt", "smile \xF0\x9F\x98\x80\tend\n\xF0\x9F\x98\x80\n", true},
        {"cr.txt", "one\rtwo\rthree", false},
        {"lf.txt", "one\ntwo\nthree\n", false},
        {"crlf.txt", "one\r\ntwo\r\nthree\r\n", false},
        {"lfcr.txt", "one\n\rtwo\n\r", false},
        {"crnullf.log", prose + std::string("one\r\0\ntwo", 9), false},
        {"tabs.txt", tabs, false},
        {"tabs-utf8.txt", "\xC3\xA9" + tabs, true},
        {"nuls.txt", prose + std::string("a\0b\0\0c", 6), false},
        {"nuls-utf8.txt", prose + std::string("\xC3\xA9\0\xC3\xA9", 5), true},
        {"record.txt", repeat_to("0123456789abcde\n", 32768), false},
        {"record-plus.txt", repeat_to("0123456789abcde\n", 32769), false},
        {"record-utf8.txt", repeat_to("\xC3\xA9t\xC3\xA9 ", 32769), true},
        {"data.log", "a log line\n", false},
    };
    for (const auto& c : cases) expect_converts(c.name, c.bytes, c.utf8);
}

TEST_F(TextFiles, LargestFileConverts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "64 MiB takes a minute under a sanitizer: the release tree runs it";
#endif
    const std::vector<std::uint8_t> prose = testsupport::prose(std::size_t{1} << 20, 7);
    expect_converts("large.txt", repeat_to(std::string(prose.begin(), prose.end()), std::size_t{64} << 20), false,
                    false);
}

// The reader hands on paths as given on its command line: relative ones too.
TEST_F(TextFiles, RelativePathsConvert) {
    const std::string bytes = "a relative\tpath\n";
    write("relative.txt", bytes);
    const fixtures::ScopedCwd in_folder(dir.path);
    for (const fs::path& path : {fs::path("relative.txt"), fs::path("./relative.txt"),
                                 fs::path("..") / dir.path.filename() / "." / "relative.txt"}) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(path.is_relative());
        const auto r = convert(path.string());
        ASSERT_TRUE(r) << r.error();
        auto opened = qr::read::doc::classify_document(r->image);
        ASSERT_TRUE(opened) << opened.error().fmt();
        EXPECT_EQ((*opened)->name, "relative");
        std::string text;
        ASSERT_TRUE(qr::read::page::text_blocks(**opened, 0, (*opened)->text_length, text).ok());
        EXPECT_EQ(text, model(bytes, false));
    }
}

TEST_F(TextFiles, EmptyFileIsRefused) {
    const auto r = convert(write("empty.txt", ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "error: the file cannot be converted\n  reason: page records: no page with text: section 1 cannot be "
              "written");
}

TEST_F(TextFiles, SameFileSameBytesOnTwoThreads) {
    const std::string text = repeat_to("caf\xC3\xA9\tau lait \xF0\x9F\x98\x80\r\n", 100000);
    const std::string path = write("twice.txt", text);
    const auto first = convert(path);
    ASSERT_TRUE(first) << first.error();
    const auto again = convert(path);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(first->image == again->image);
    std::optional<crawl::ConvertResult> a, b;
    std::thread one([&] { a = convert(path); });
    std::thread two([&] { b = convert(path); });
    one.join();
    two.join();
    ASSERT_TRUE(*a && *b);
    EXPECT_TRUE((*a)->image == first->image);
    EXPECT_TRUE((*b)->image == first->image);
}

}  // namespace
