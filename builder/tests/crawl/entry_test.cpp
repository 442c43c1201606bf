// The converter entry on a temporary tree: its refusals, exact texts, the
// document name and date, and the records packed into an image the reader opens.
#include "crawl/entry.h"

#include "../conv/out/bounded.h"
#include "../conv/out/fake_steps.h"
#include "conv/out/timing.h"
#include "crawl/date.h"
#include "read/doc.h"
#include "read/text_cache.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using convtest::FakeSteps;
using crawl::convert_path;

// Builds an environment reader that answers value for SOURCE_DATE_EPOCH and nothing for any other
// name. A nullopt value reads as unset.
sys::EnvReader epoch(std::optional<std::string> value) {
    return [value](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "SOURCE_DATE_EPOCH" ? value : std::nullopt;
    };
}

// A fixed epoch keeps the document date, and with it the image bytes, the same from run to run.
const sys::EnvReader kFixedDate = epoch("1700000000");

class Entry : public ::testing::Test {
protected:
    // Each test gets its own temporary directory for the files it writes.
    fixtures::TempDir dir{"qr-entry"};

    // Writes bytes in binary mode under the temporary directory, creating parent folders first,
    // and returns the full path.
    std::string write(const std::string& name, std::string_view bytes) {
        const fs::path p = dir.path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir.path / name).string(); }
};

// What a conversion gives, as one line to compare: the error text, or the
// document's name in its header after "converted ".
std::string outcome(const crawl::ConvertResult& r) {
    if (!r) return r.error();
    const auto& image = r->image;
    // The image starts with its name field, which always ends in a NUL, so reading it as a C
    // string gives just the name.
    return "converted " + std::string(reinterpret_cast<const char*>(image.data()));
}

std::string outcome_of(const std::string& path) {
    FakeSteps steps;
    // real_records makes the fake steps produce records that the packer and reader can use.
    steps.real_records = true;
    return outcome(convert_path(path, steps, kFixedDate));
}

// The message for a refusal that names the file.
std::string cannot(const std::string& file, const std::string& reason) {
    return "error: the file cannot be converted\n  file: " + file + "\n  reason: " + reason;
}

TEST_F(Entry, Refusals) {
    write("Doc/Page.HTM", "<p>x");
    write("scan.png", "not really a picture");
    write("data.log", "log line\n");
    write("empty.txt", "");
    // A NUL byte or a UTF-16 byte-order mark marks a file as binary. A UTF-8 byte-order mark does
    // not, as bom.txt shows.
    write("nul.txt", std::string(1, '\0'));
    write("wide.txt", std::string("\xff\xfe" "a\0", 4));
    write("bom.txt", "\xef\xbb\xbf" "text");
    // The reserved-name check is case-sensitive: vAzir is refused while vazir converts.
    write("vAzir.txt", "reserved");
    write("vazir.txt", "not reserved");
    write(".profile", "export A=1\n");
    write("a.b.txt", "two dots");
    write("noext", "plain");
    write("bad\xff.txt", "x");
    // A folder named like a text file.
    fs::create_directory(dir.path / "folder.txt");
    const std::string binary = "binary content (a NUL in its first 8 KiB, or a UTF-16 byte-order mark)";
    // Directories and missing paths read as not found. The stem names the document, and only the
    // last extension is dropped. The bad byte appears as U+FFFD in the path inside the message.
    const std::pair<std::string, std::string> cases[] = {
        {path("missing.txt"), "error: file not found\n  file: " + path("missing.txt")},
        {path("folder.txt"), "error: file not found\n  file: " + path("folder.txt")},
        {"", "error: file not found\n  file: "},
        // Found without regard to case, then opened under the name asked for.
        {path("doc/page.htm"), cannot(path("doc/page.htm"), "cannot read it (No such file or directory)")},
        {path("Doc/Page.HTM"), "converted Page"},
        {path("scan.png"), cannot(path("scan.png"), "a type the converter does not convert (image)")},
        {path("data.log"), "converted data"},
        {path("empty.txt"), "converted empty"},
        {path("nul.txt"), cannot(path("nul.txt"), binary)},
        {path("wide.txt"), cannot(path("wide.txt"), binary)},
        {path("bom.txt"), "converted bom"},
        {path("vAzir.txt"), "error: the file cannot be converted\n  reason: document name: the document name 'vAzir' "
                            "(the legacy path adds a space, not read in the DLL)"},
        {path("vazir.txt"), "converted vazir"},
        {path(".profile"), "converted .profile"},
        {path("a.b.txt"), "converted a.b"},
        {path("noext"), "converted noext"},
        {path("bad\xff.txt"), cannot(path("bad\xef\xbf\xbd.txt"), "a path the converter cannot name (not UTF-8)")},
    };
    for (const auto& [p, expected] : cases) EXPECT_EQ(outcome_of(p), expected) << p;
}

TEST_F(Entry, AUrlPast2048BytesCannotBeNamed) {
    // Folders of 200 bytes: the URL of the file passes 2048 bytes.
    std::string deep = dir.path.string();
    while (deep.size() < 2050) deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    const std::string file = deep + "/a.txt";
    std::ofstream(file) << "x";
    // Its refusal reads the same as the one for a path that is not UTF-8.
    EXPECT_EQ(outcome_of(file), cannot(file, "a path the converter cannot name (not UTF-8)"));
}

TEST_F(Entry, WhatCannotBeReadAnswersAtOnce) {
    // A named pipe, a link to it, /dev/zero and an oversized file: each must be answered without
    // blocking on it.
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
    fs::create_symlink(path("pipe.txt"), path("to-pipe.txt"));
    write("huge.txt", "");
    // The file takes almost no disk space, yet its size alone gets it refused as too large.
    fs::resize_file(path("huge.txt"), std::uint64_t{65} << 20);  // sparse
    const std::pair<std::string, std::string> cases[] = {
        {path("pipe.txt"), "error: file not found\n  file: " + path("pipe.txt")},
        {path("to-pipe.txt"), "error: file not found\n  file: " + path("to-pipe.txt")},
        {"/dev/zero", "error: file not found\n  file: /dev/zero"},
        {path("huge.txt"), cannot(path("huge.txt"), "cannot read it (File too large)")},
    };
    for (const auto& [p, expected] : cases) {
        // The lambda captures its own string rather than the structured binding.
        const std::string copy = p;
        // Each conversion must answer within a second, and a hang shows as "hung". These calls use
        // convert_path's own defaults.
        EXPECT_EQ(convtest::within_a_second([copy] { return outcome(convert_path(copy)); }).value_or("hung"), expected);
    }
    // The read itself refuses what is not a regular file, whatever the check before it said.
    const auto fifo = convtest::within_a_second([this] { return crawl::read_source(path("pipe.txt")); });
    ASSERT_TRUE(fifo);
    ASSERT_FALSE(*fifo);
    EXPECT_EQ(fifo->error(), "cannot read it (not a regular file)");
    EXPECT_EQ(crawl::read_source(path("missing")).error(), "cannot read it (No such file or directory)");
}

// An HTML page the converter refuses gives one line of reason.
TEST_F(Entry, RefusedHtmlPageGivesItsReason) {
    // The select is a tag the handler refuses, and the message carries the handler's own text for
    // that tag.
    const std::string file = write("page.html", "<p>some text<select><option>x</select>");
    EXPECT_EQ(outcome(convert_path(file)), cannot(file, "tag handler: tag handler of tag 0x58: not ported"));
}

TEST_F(Entry, FailuresOfTheConversion) {
    const std::string file = write("a.txt", "x");
    // step names the fake step that is made to fail with failure.
    struct Case {
        std::string step;
        conv::Failure failure;
        std::string expected;
    } cases[] = {
        {"plain", conv::Failure::status(0x85010003u),
         "error: the conversion of the file stopped with the DLL code 0x85010003\n  file: " + file},
        {"finish", conv::Failure::status(0xFFFFFFFFu),
         "error: the conversion of the file stopped with the DLL code 0xffffffff"},
        {"plain", conv::refuse("note", "a case"), cannot(file, "note: a case")},
        {"sections", conv::refuse("note", "a case"), "error: the file cannot be converted\n  reason: note: a case"},
        // The writer's early limits give the container's text.
        {"assemble", zuvu::check_limits(0, 70000).error(),
         "error: the document is too large: more than 65535 records (at most 65535), or over 4 GiB of data"},
        {"assemble", zuvu::check_limits(std::uint64_t{5} << 30, 1).error(),
         "error: the document is too large: more than 65535 records (at most 65535), or over 4 GiB of data"},
    };
    // A status failure prints its code in hex, with the file line except at the finish step. A
    // refusal at sections also leaves the file line out. Both writer limit errors, 70000 records
    // and 5 GiB, give the container's text.
    for (const auto& c : cases) {
        FakeSteps steps;
        // Only the named step fails; every other step runs as usual.
        steps.fail.emplace(c.step, c.failure);
        EXPECT_EQ(outcome(convert_path(file, steps, kFixedDate)), c.expected) << c.step;
    }
}

// A bug of the program is no conversion failure: it leaves for the caller's guard.
TEST_F(Entry, ProgramErrorsLeaveAsExceptions) {
    FakeSteps steps;
    steps.program_error = true;
    // The ProgramError passes through convert_path uncaught.
    EXPECT_THROW((void)convert_path(write("a.txt", "x"), steps, kFixedDate), store::ProgramError);
}

TEST_F(Entry, TheImageOpensWithTheNameDateAndText) {
    const std::string text = "caf\xc3\xa9 au lait\n";
    const std::string file = write("Caf\xc3\xa9 menu.txt", text);
    FakeSteps steps;
    steps.real_records = true;
    // 951782400 seconds is 2000-02-29 00:00:00, as checked below.
    const auto r = convert_path(file, steps, epoch("951782400"));
    ASSERT_TRUE(r) << r.error();
    auto opened = qr::read::doc::classify_document(r->image);
    ASSERT_TRUE(opened) << opened.error().fmt();
    const auto& doc = **opened;
    // The name is the file's stem, in UTF-8.
    EXPECT_EQ(doc.name, "Caf\xc3\xa9 menu");
    EXPECT_EQ(doc.date, (docdate::DocDate{2000, 2, 29, 0, 0, 0}));
    EXPECT_EQ(doc.mib_enum, 106);
    EXPECT_EQ(doc.text_flags, 8);
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(qr::read::page::text_blocks(doc, 0, doc.text_length, read).ok());
    EXPECT_EQ(std::string(read.begin(), read.end()), text);
}

TEST(DocumentDate, SourceDateEpoch) {
    // value is what SOURCE_DATE_EPOCH holds, or nullopt when it is unset.
    struct Case {
        std::optional<std::string> value;
        std::optional<docdate::DocDate> expected;  // nothing: the local time
    } cases[] = {
        {" 0 ", docdate::DocDate{1970, 1, 1, 0, 0, 0}},
        {"+86400", docdate::DocDate{1970, 1, 2, 0, 0, 0}},
        {"\t951782400\r\n", docdate::DocDate{2000, 2, 29, 0, 0, 0}},
        {"\xc2\xa0\xe3\x80\x80" "1700000000\xc2\x85\xe2\x80\xa8", docdate::DocDate{2023, 11, 14, 22, 13, 20}},
        {"253402300799", docdate::DocDate{9999, 12, 31, 23, 59, 59}},
        {"2005949145599", docdate::DocDate{65535, 12, 31, 23, 59, 59}},  // the last second of 65535
        {"2005949145600", docdate::DocDate{65535, 12, 31, 23, 59, 59}},  // past it
        {"18446744073709551615", docdate::DocDate{65535, 12, 31, 23, 59, 59}},
        {"00000000000000000000000001", docdate::DocDate{1970, 1, 1, 0, 0, 1}},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"\xff" "1", std::nullopt},  // not valid Unicode
        {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit is no digit here
        {std::nullopt, std::nullopt},
    };
    // Surrounding whitespace is trimmed, and one leading '+' and leading zeros are allowed. Values
    // past 65535-12-31 23:59:59 clamp to it, up to 2^64 - 1. 2^64, other signs, inner spaces,
    // exponents, non-ASCII digits and invalid UTF-8 all fall back to the local date.
    for (const auto& c : cases) {
        // The local date is read before and after, since it may turn between the calls; a fallback
        // must equal one of the two readings.
        const docdate::DocDate before = crawl::local_date();
        const docdate::DocDate got = crawl::document_date(epoch(c.value));
        const docdate::DocDate after = crawl::local_date();
        if (c.expected) {
            EXPECT_EQ(got, *c.expected) << c.value.value_or("(unset)");
        } else {
            EXPECT_TRUE(got == before || got == after) << c.value.value_or("(unset)");
        }
    }
}

TEST(DocumentDate, LocalTimeIsTheSystems) {
    // localtime_r on the current time gives the reference that local_date is compared against.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ASSERT_TRUE(::localtime_r(&now, &t));
    const docdate::DocDate got = crawl::local_date();
    // Taken a moment apart: the same day, hour and minute but at a minute's turn.
    EXPECT_EQ(got.year, t.tm_year + 1900);
    EXPECT_EQ(got.month, t.tm_mon + 1);
    EXPECT_EQ(got.day, t.tm_mday);
    EXPECT_EQ(got.hour, t.tm_hour);
}

// stem_of keeps only the last component and drops the part from its last '.'. A name whose only
// dot leads, and the names . and .., are kept whole. A path ending in '/' gives "", and a byte
// that is not UTF-8 becomes U+FFFD.
TEST(DocumentName, Stems) {
    const std::pair<std::string, std::string> cases[] = {
        {"/d/notes.txt", "notes"}, {"/d/.profile", ".profile"}, {"/d/a.b.txt", "a.b"}, {"/d/..", ".."},
        {"/d/.", "."},             {"/d/README", "README"},     {"/d/a.", "a"},         {"/d/", ""},
        {"", ""},                  {"rel.txt", "rel"},          {"/d.x/name", "name"},  {"/d/caf\xe9.txt", "caf\xef\xbf\xbd"},
    };
    for (const auto& [p, stem] : cases) EXPECT_EQ(crawl::stem_of(p), stem) << p;
}

// Two conversions at once give what each gives alone.
TEST_F(Entry, TwoThreadsMatchSerialConversions) {
    // Two files of different size, one in a nested folder, so the two images differ.
    const std::string first = write("one.txt", std::string(50000, 'a') + "\n");
    const std::string second = write("Two/Second.log", "caf\xc3\xa9\n");
    // Returns the image, or an empty one if the conversion failed; the serial checks below rule
    // that out.
    const auto convert = [](const std::string& p) {
        FakeSteps steps;
        steps.real_records = true;
        auto r = convert_path(p, steps, kFixedDate);
        return r ? r->image : std::vector<std::uint8_t>{};
    };
    const auto serial_one = convert(first);
    const auto serial_two = convert(second);
    ASSERT_FALSE(serial_one.empty());
    ASSERT_FALSE(serial_two.empty());
    std::vector<std::uint8_t> threaded_one, threaded_two;
    // With the stage timings on, both threads add to the shared counters.
    conv::out::testing::force_timings(true);
    std::thread a([&] { threaded_one = convert(first); });
    std::thread b([&] { threaded_two = convert(second); });
    a.join();
    b.join();
    // Clearing the override leaves later tests with the default timing setting.
    conv::out::testing::force_timings(std::nullopt);
    // A nonzero Packing time shows the threads really did record timings.
    EXPECT_GT(conv::out::stage_nanoseconds(conv::out::stage::Packing), 0u);
    EXPECT_EQ(threaded_one, serial_one);
    EXPECT_EQ(threaded_two, serial_two);
}

}  // namespace
