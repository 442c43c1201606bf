// The driver's order of steps, its own refusals and its choices, against a
// converter that records what it is asked.
#include "conv/out/driver.h"

#include "fake_steps.h"
#include "conv/plain.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using conv::Failure;
using conv::out::Bytes;
using conv::out::ConversionJob;
using conv::out::ConversionResult;
using conv::out::run_conversion;
using convtest::FakeSteps;

// Every run passes this one date, so what the assembly is given never depends on the clock.
const docdate::DocDate kDate{2024, 2, 29, 12, 30, 45};
// The failure a test stores in FakeSteps::fail under a step's name; comparing the result against
// it shows the driver hands that step's failure back unchanged.
const Failure kStatus = Failure::status(0x85010003u);

// Each test gets a fresh temporary folder and a fresh FakeSteps, and run() hands that fake to
// run_conversion, so steps.calls holds exactly what the driver asked of the converter.
class Driver : public ::testing::Test {
protected:
    fixtures::TempDir dir{"qr-driver"};
    FakeSteps steps;

    // Returns the path of the written file, which the tests use directly as a job's source.
    std::string write(const std::string& name, std::string_view bytes) { return dir.write(name, bytes); }
    // A job with this one source and default settings; tests edit the other fields afterwards.
    static ConversionJob job_for(std::string path) {
        ConversionJob job;
        job.sources.push_back(std::move(path));
        return job;
    }
    ConversionResult run(const ConversionJob& job) { return run_conversion(job, kDate, steps); }
    // The URL the driver registers for a native path.
    // The standard file URL of a file of the folder (an absolute path after "file://").
    std::string url_of(const std::string& name) const { return "file://" + (dir.path / name).string(); }
};

// Flattens a result into one comparable string: "converted" on success, "label: text" for a
// refusal, otherwise "status" and the code in decimal, so a case table can hold each expected
// outcome as a single string.
std::string refusal_text(const ConversionResult& r) {
    if (r) return "converted";
    const Failure& f = r.error().failure;
    return f.is_refusal() ? f.refusal().label + ": " + f.refusal().text : "status " + std::to_string(f.status_code());
}

// With default settings the whole sequence runs: open, the exclude patterns each in its own list
// message between two messages without a pattern, the external documents, the source, its page,
// then images, bookmarks, finish, sections, link names, assembly and bookmark names last.
TEST_F(Driver, StepsRunInTheirOrder) {
    ConversionJob job = job_for(write("a.txt", "plain words"));
    job.exclude_patterns = {"*.gif", "ads/*"};
    job.settings.external_documents.push_back({"other", "file:///o/", "", 0});
    job.settings.bookmark_file = 1;
    job.settings.bookmark_path = "/b/marks.htm";
    const auto r = run(job);
    ASSERT_TRUE(r) << refusal_text(r);
    // The default link_flags of 5 makes finish receive the "Unresolved links:" title; the next
    // test shows a value of 1 passes none.
    const std::vector<std::string> expected = {
        "open link_flags=5 image=0x866",
        "list 0x502003a",
        "list 0x502002f *.gif",
        "list 0x502002f ads/*",
        "list 0x502003b",
        "external other",
        "add_source " + url_of("a.txt"),
        "plain 0 charset=0",
        "load_images 5 1",
        "bookmarks /b/marks.htm 0",
        "finish Unresolved links:\n",
        "sections 0 0x866",
        "link_names",
        "assemble 0",
        "bookmark_names",
    };
    EXPECT_EQ(steps.calls, expected);
    EXPECT_TRUE(r->warnings.empty());
}

TEST_F(Driver, WithoutTheUnresolvedFlagNoTitleIsPassed) {
    ConversionJob job = job_for(write("a.txt", "x"));
    job.settings.link_flags = 1;
    ASSERT_TRUE(run(job));
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "finish none"), steps.calls.end());
}

// Refused before the converter is set up, the first failing test winning.
TEST_F(Driver, JobRefusalsComeFirstAndInOrder) {
    const std::string source = write("a.txt", "x");
    struct Case {
        const char* what;
        std::function<void(ConversionJob&)> edit;
        std::string expected;
    };
    const auto bookmarks = [](ConversionJob& j) { j.settings.bookmark_file = 1; };
    // The cases are ordered so that each one also sets the field that triggers the next case's
    // refusal, so every case shows that the earlier check wins over the later one.
    const Case cases[] = {
        {"bookmark file with a charset", [&](ConversionJob& j) { bookmarks(j); j.settings.source_charset = 4; j.settings.named_anchor_bookmarks = 1; },
         "conversion job: a <Bookmarks> file with a Source/CharSet: the parse with session +0x1b0 set is not ported"},
        {"bookmark file without path", [&](ConversionJob& j) { bookmarks(j); j.settings.named_anchor_bookmarks = 1; },
         "conversion job: a <Bookmarks> document with UseFile and no Path: whether string 8 is NULL then (the "
         "named-anchor branch) is not read"},
        {"named anchors", [](ConversionJob& j) { j.settings.named_anchor_bookmarks = 1; j.command_line_externals = 1; },
         "conversion job: bookmarks made from named anchors: the converter does not make them"},
        {"command line", [](ConversionJob& j) { j.command_line_externals = 1; j.settings.export_flags = 1; },
         "conversion job: an external document of the command line: dEzadA.exe sends only the Specifications of "
         "the list (0x5020038), what it would send for this one is not established"},
        {"export without bit 3", [](ConversionJob& j) { j.settings.export_flags = 1; j.export_all = 1; },
         "conversion job: an export of names: the converter writes no name table or export names"},
        {"export with bit 3", [](ConversionJob& j) { j.settings.export_flags = 9; j.export_all = 1; },
         "conversion job: an export of names: the converter writes no name table or export names"},
        {"export-all alone", [](ConversionJob& j) { j.export_all = 1; },
         "conversion job: an export of names: the converter writes no name table or export names"},
        {"no source", [](ConversionJob& j) { j.sources.clear(); }, "conversion job: a document without source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake is shared across cases, so its calls are cleared; an empty list afterwards
        // shows the refusal came before open.
        steps.calls.clear();
        ConversionJob job = job_for(source);
        c.edit(job);
        const auto r = run(job);
        EXPECT_EQ(refusal_text(r), c.expected);
        EXPECT_TRUE(steps.calls.empty());
        // A refusal of the job itself names no file.
        if (!r) {
            EXPECT_FALSE(r.error().file);
        }
    }
}

// Patterns are sent in order and checked as they go: "ok" is sent, the second one holds bytes over
// 0x7f and stops the run, and "never" is never sent.
TEST_F(Driver, AnExcludeByteOver7fIsRefusedBeforeAnyPage) {
    ConversionJob job = job_for(write("a.txt", "x"));
    job.exclude_patterns = {"ok", "caf\xc3\xa9", "never"};
    const auto r = run(job);
    EXPECT_EQ(refusal_text(r), "link patterns: an Exclude pattern with a byte over 0x7f: the bytes dEzadA.exe sends "
                               "by 0x502002f are not established");
    const std::vector<std::string> expected = {"open link_flags=5 image=0x866", "list 0x502003a",
                                               "list 0x502002f ok"};
    EXPECT_EQ(steps.calls, expected);
}

// The page converter and the character set come from the name and the bytes.
TEST_F(Driver, PagesGoWhereTheirKindSays) {
    // An empty converter string means no page converter is called and the page only warns;
    // document_charset is the charset the assembly must receive.
    struct Case {
        std::string name, bytes;
        std::string converter;  // the page converter's call, or "" for none
        std::uint32_t document_charset;
        std::size_t warnings;
    } cases[] = {
        {"page.htm", "just words, no markup", "html 0", 0, 0},  // the kind comes from the extension alone
        {"data.log", "ASCII only\n", "plain 0 charset=0", 0, 0},
        {"notes.txt", "caf\xc3\xa9 cr\xc3\xa8me", "plain 0 charset=106", 106, 0},
        {"data.log", "caf\xe9 au lait", "plain 0 charset=0", 0, 0},  // windows-1252: the plain converter decides
        {"README", "no extension", "plain 0 charset=0", 0, 0},
        {"blob.dat", std::string("\x01\x00\x02", 3), "", 0, 1},
        {"utf16.log", "\xff\xfeh\0i\0", "", 0, 1},
    };
    // Each run appends to calls, so the fake is rebuilt for every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.bytes);
        steps = FakeSteps{};
        const auto r = run(job_for(write(c.name, c.bytes)));
        ASSERT_TRUE(r) << refusal_text(r);
        // Set if any page converter ran, whichever kind it was.
        const bool called = std::any_of(steps.calls.begin(), steps.calls.end(), [](const std::string& s) {
            return s.starts_with("html ") || s.starts_with("plain ");
        });
        if (c.converter.empty()) {
            EXPECT_FALSE(called);
        } else {
            EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), c.converter), steps.calls.end());
        }
        // UTF-8 text in a .txt file leads to 106 at assembly; every other case here assembles with
        // 0.
        EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "assemble " + std::to_string(c.document_charset)),
                  steps.calls.end());
        ASSERT_EQ(r->warnings.size(), c.warnings);
        if (c.warnings) {
            // The warning names the page by its file URL, not by its native path.
            EXPECT_EQ(r->warnings[0], "warning: Unsupported content type: the source is not converted\n  url: " +
                                          url_of(c.name));
        }
    }
}

// With text_fallback off, a .log file is no longer taken as text and only warns, and a .txt file's
// UTF-8 bytes no longer choose charset 106.
TEST_F(Driver, WithoutTextFallbackAnOtherPageOnlyWarns) {
    ConversionJob job = job_for(write("data.log", "text"));
    job.text_fallback = false;
    const auto r = run(job);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->warnings.size(), 1u);
    // A text page without fallback keeps the source's (absent) set even for UTF-8.
    steps = FakeSteps{};
    job = job_for(write("n.txt", "\xc3\xa9"));
    job.text_fallback = false;
    ASSERT_TRUE(run(job));
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "plain 0 charset=0"), steps.calls.end());
}

TEST_F(Driver, RefusedPageKinds) {
    // A header of 78 zero bytes, with a 4-byte type written at offset 60 and a 4-byte creator at
    // offset 64.
    std::string palm(78, '\0');
    const auto header = [&](std::string_view type, std::string_view creator) {
        std::string h = palm;
        h.replace(60, 4, type);
        h.replace(64, 4, creator);
        return h;
    };
    // The .pdb cases with the listed type and creator pairs, and the 4-byte file too short to hold
    // a header, are all refused; a header with any other pair converts, with only a warning.
    struct Case {
        std::string name, bytes, expected;
    } cases[] = {
        {"scan.png", "\x89PNG", "page kinds: a page whose content type a converter not ported accepts (conv::kind)"},
        {"doc.pdb", header("ZUvu", "RidI"), "page kinds: a page whose content type a converter not ported accepts (conv::kind)"},
        {"doc.pdb", header("ToGo", "ToGo"), "page kinds: a page whose content type a converter not ported accepts (conv::kind)"},
        {"doc.prc", header("TEXt", "REAd"), "page kinds: a page whose content type a converter not ported accepts (conv::kind)"},
        {"short.pdb", "ZUvu", "page kinds: a page whose content type a converter not ported accepts (conv::kind)"},
        // Another Palm database is Other: all zero bytes are no text, so it only warns.
        {"other.pdb", header("DATA", "abcd"), "converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps = FakeSteps{};
        const auto r = run(job_for(write(c.name, c.bytes)));
        EXPECT_EQ(refusal_text(r), c.expected);
        // A refusal of a page kind carries the native path of its source.
        if (!r) {
            EXPECT_EQ(r.error().file, (dir.path / c.name).string());
        }
    }
}

// For the text page, a source charset of 4 reaches the plain converter as it stands, and the
// assembly gets 2252, matching normalize_charset(0, 4) in PlainCharset below.
TEST_F(Driver, AnHtmlPageUnderASourceCharsetIsRefused) {
    ConversionJob job = job_for(write("p.html", "<p>x"));
    job.settings.source_charset = 4;
    const auto r = run(job);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().failure.is_refusal());
    EXPECT_TRUE(r.error().failure.refusal().text.starts_with("an HTML page with a Source/CharSet"));
    // A text page takes the source's set as it stands.
    steps = FakeSteps{};
    job = job_for(write("p.txt", "x"));
    job.settings.source_charset = 4;
    ASSERT_TRUE(run(job));
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "plain 0 charset=4"), steps.calls.end());
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "assemble 2252"), steps.calls.end());
}

// The extra table entry at index 1 is a linked http page; exactly one page-converter call shows
// the driver converted only its source.
TEST_F(Driver, APageReachedByALinkIsNeverFetched) {
    // Fetching an http page would be refused: passing the conversion shows it was not.
    steps.table.push_back({"http://example.com/next.html", 1, 1, 0});
    const auto r = run(job_for(write("a.txt", "x")));
    ASSERT_TRUE(r) << refusal_text(r);
    EXPECT_EQ(std::count_if(steps.calls.begin(), steps.calls.end(),
                            [](const std::string& s) { return s.starts_with("plain") || s.starts_with("html"); }),
              1);
}

// The contents are keyed by a spelling with "//" and "./" that normalizes to the source path,
// which is never written to disk; reading back "given" shows paths are compared after
// normalization and that the given bytes replace the file.
TEST_F(Driver, SourceContentsReplaceTheRead) {
    ConversionJob job = job_for((dir.path / "never/written.txt").string());
    job.source_contents.push_back({(dir.path / "never//./written.txt").string(), {'g', 'i', 'v', 'e', 'n'}});
    ASSERT_TRUE(run(job));
    EXPECT_EQ(std::string(steps.text.begin(), steps.text.end()), "given");
}

// Linux reads "//tmp/…" as "/tmp/…", never as a share: the source is read and named as such.
TEST_F(Driver, ASourceBeginningWithTwoSlashesIsUnderTheRoot) {
    write("a.txt", "is read");
    const auto r = run(job_for("/" + (dir.path / "a.txt").string()));
    ASSERT_TRUE(r);
    EXPECT_FALSE(steps.text.empty());
    EXPECT_EQ(steps.calls.at(3), "add_source " + url_of("a.txt"));
}

// Each step is failed in turn: only a failure of the page converter names the source file, and the
// last recorded call is the failing step, so the driver stops there.
TEST_F(Driver, ThePageFailureCarriesItsFileTheOthersNone) {
    const std::string source = write("a.txt", "x");
    const std::pair<std::string, bool> steps_with_file[] = {
        {"open", false},        {"list", false},     {"plain", true},    {"load_images", false}, {"finish", false},
        {"sections", false},    {"link_names", false}, {"assemble", false}, {"bookmark_names", false},
    };
    for (const auto& [step, with_file] : steps_with_file) {
        SCOPED_TRACE(step);
        steps = FakeSteps{};
        steps.fail.emplace(step, kStatus);
        const auto r = run(job_for(source));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().failure, kStatus);
        EXPECT_EQ(r.error().file, with_file ? std::optional(source) : std::nullopt);
        EXPECT_TRUE(steps.calls.back().starts_with(step)) << steps.calls.back();
    }
}

// In the second run the table's page at index 0 comes before other.txt, which add_source places at
// index 1; so the failing plain step belongs to the page whose URL escapes 0xff, and its file
// shows that byte as the UTF-8 replacement character.
TEST_F(Driver, TheFileFieldIsUtf8) {
    const std::string source = write("bad\xff.txt", "x");
    const auto r = run(job_for(source));
    ASSERT_FALSE(r);
    // A source path that is not UTF-8 cannot be named by a URL.
    EXPECT_EQ(refusal_text(r), "file URL: a source path that is not UTF-8: the bytes the host gives are not established");
    // A page whose URL holds an escaped byte that is not UTF-8 shows it replaced.
    steps = FakeSteps{};
    steps.fail.emplace("plain", kStatus);
    write("bad?.txt", "read leniently");
    steps.table.push_back({"file:///" + (dir.path / "bad%FF.txt").string(), 0, 0, 0});
    const auto second = run(job_for(write("other.txt", "x")));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().file, (dir.path / "bad\xef\xbf\xbd.txt").string());
}

// The fake leaves the deferred refusal in the HTML context even when its html step fails, and the
// driver reports that refusal instead of the step's status.
TEST_F(Driver, ADeferredSheetRefusalGoesAheadOfThePageFailure) {
    steps.deferred = conv::refuse("linked sheet", "deferred");
    steps.fail.emplace("html", kStatus);
    const auto r = run(job_for(write("p.htm", "<p>")));
    EXPECT_EQ(refusal_text(r), "linked sheet: deferred");
}

// The page reports charset 4, and the driver both fixes the document charset and assembles with
// the normalized 2252.
TEST_F(Driver, TheFirstPageWithACharsetFixesTheDocumentOne) {
    steps.html_charset = 4;  // ISO-8859-1: the writer takes windows-1252 for it
    const auto r = run(job_for(write("p.htm", "<p>")));
    ASSERT_TRUE(r);
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "document_charset 2252"), steps.calls.end());
    EXPECT_NE(std::find(steps.calls.begin(), steps.calls.end(), "assemble 2252"), steps.calls.end());
}

// The page's own warning comes first, then the one from section building.
TEST_F(Driver, TheSectionWarningComesLast) {
    steps.section_warning = "warning: sections";
    ConversionJob job = job_for(write("blob.dat", std::string("\0", 1)));
    const auto r = run(job);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->warnings.size(), 2u);
    EXPECT_TRUE(r->warnings[0].starts_with("warning: Unsupported content type"));
    EXPECT_EQ(r->warnings[1], "warning: sections");
}

// The bookmark record replaces the closing record instead of being appended, so there are still
// two records.
TEST_F(Driver, BookmarkNamesTakeThePlaceOfTheClosingRecord) {
    const std::string source = write("a.txt", "x");
    steps.bookmark_record = Bytes{0x0B, 0x0C};
    auto r = run(job_for(source));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->records.size(), 2u);
    EXPECT_EQ(r->records.back(), (Bytes{0x0B, 0x0C}));

    // Without bookmarks the closing record stays.
    steps = FakeSteps{};
    r = run(job_for(source));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->records.back(), (Bytes{0, 8, 0, 0, 0, 0, 0, 0}));

    // A final record that differs in its last byte, or is one byte short, is refused once a
    // bookmark record is to take its place.
    for (const Bytes& last : {Bytes{0, 8, 0, 0, 0, 0, 0, 1}, Bytes{0, 8, 0, 0, 0, 0, 0}}) {
        steps = FakeSteps{};
        steps.bookmark_record = Bytes{0x0B};
        steps.records.back() = last;
        EXPECT_EQ(refusal_text(run(job_for(source))),
                  "bookmark names: the last record is not the closing 00 08 record of +0x336");
    }
}

// Record zero gets the pair from charset_code_page big-endian at bytes 36–37 and 58–59, and the
// picture depths at 52–53: for UTF-8, 106 gives (8, 0x6A), so head[37] is 8 and head[59] is 0x6A;
// ASCII leaves charset 0 and gives zeros.
TEST_F(Driver, RecordZeroCarriesTheCharsetAndPictureDepths) {
    struct Case {
        std::string bytes;
        std::uint8_t depths;
        std::uint8_t b36, b37, b58, b59;
    } cases[] = {
        {"\xc3\xa9t\xc3\xa9", 0x18, 0, 8, 0x00, 0x6A},
        {"ascii", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        steps = FakeSteps{};
        steps.image_depths = c.depths;
        const auto r = run(job_for(write("a.txt", c.bytes)));
        ASSERT_TRUE(r);
        const Bytes& head = r->records.front();
        EXPECT_EQ(head[36], c.b36);
        EXPECT_EQ(head[37], c.b37);
        EXPECT_EQ(head[52], 0);
        EXPECT_EQ(head[53], c.depths);
        EXPECT_EQ(head[58], c.b58);
        EXPECT_EQ(head[59], c.b59);
        // Nothing else is touched.
        EXPECT_EQ(head[35], 0xEE);
        EXPECT_EQ(head[38], 0xEE);
        EXPECT_EQ(head[54], 0xEE);
        EXPECT_EQ(head[60], 0xEE);
    }
}

// At 59 bytes, the patch's last byte (index 59) is out of range, so the run fails with a status
// instead of writing past the end.
TEST_F(Driver, ARecordZeroTooShortToPatchIsAFailure) {
    steps.records.front().resize(59);
    const auto r = run(job_for(write("a.txt", "x")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, Failure::status(0x8007000Bu));
}

// A URL of 2047 bytes is accepted and one of 2048 fails; asking from index 2 finds no page and
// gives an empty optional, not a failure.
TEST(NextPage, AUrlOf2048BytesOrMoreFails) {
    FakeSteps steps;
    const std::string url2047 = "file:///" + std::string(2047 - 8, 'a');
    steps.table.push_back({url2047, 0, 0, 0});
    steps.table.push_back({url2047 + "b", 1, 0, 0});
    const auto first = conv::out::next_page(steps, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->url.size(), 2047u);
    const auto second = conv::out::next_page(steps, 1);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Failure::status(0xFFFFFFFFu));
    EXPECT_FALSE(*conv::out::next_page(steps, 2));
}

TEST(CharsetCodePage, Table) {
    // Each charset maps to a pair of values; charsets not in the table map to (0, charset) itself,
    // as 0, 17, 2250 and 1013 show; only 106 and 1015 have a nonzero first value.
    const std::pair<std::uint32_t, std::pair<std::uint16_t, std::uint16_t>> cases[] = {
        {3, {0, 0x08CC}},    {4, {0, 0x08CC}},    {10, {0, 0x08CD}},   {11, {0, 0x08CF}},   {12, {0, 0x08CE}},
        {57, {0, 0x07E9}},   {113, {0, 0x07E9}},  {2025, {0, 0x07E9}}, {106, {8, 0x006A}},  {1015, {16, 0x03F5}},
        {2026, {0, 0x07EA}}, {2101, {0, 0x07EA}}, {2252, {0, 0x08CC}}, {2253, {0, 0x08CD}}, {2254, {0, 0x08CE}},
        {2255, {0, 0x08CF}}, {0, {0, 0}},         {17, {0, 17}},       {2250, {0, 2250}},   {1013, {0, 1013}},
    };
    for (const auto& [charset, expected] : cases) EXPECT_EQ(conv::out::charset_code_page(charset), expected) << charset;
}

TEST(PlainCharset, LooksUtf8AndNormalize) {
    // Only text with at least one well-formed multibyte sequence counts as UTF-8; pure ASCII,
    // overlong forms, surrogates and values past U+10FFFF do not, and a sequence cut off at the
    // very end fails even past the first 64 bytes.
    const std::pair<std::string, bool> utf8[] = {
        {"", false},
        {"pure ascii", false},
        {"\xc3\xa9", true},
        {"\xe9", false},               // a lone windows-1252 byte
        {"\xc0\xaf", false},           // overlong
        {"\xed\xa0\x80", false},       // a surrogate
        {"\xf4\x90\x80\x80", false},   // past U+10FFFF
        {std::string(100, 'a') + "\xf0\x9f\x98\x80", true},
        {std::string(100, 'a') + "\xf0\x9f\x98", false},  // cut at the end, past the first 64 bytes
    };
    for (const auto& [text, expected] : utf8)
        EXPECT_EQ(conv::plain::looks_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), expected)
            << text;
    using conv::plain::normalize_charset;
    // A nonzero first argument is kept unchanged; with 0, the second is kept unless it is 4 or
    // 2259, which become 2252.
    EXPECT_EQ(normalize_charset(0, 106).charset, 106u);
    EXPECT_EQ(normalize_charset(0, 4).charset, 2252u);
    EXPECT_TRUE(normalize_charset(0, 4).changed);
    EXPECT_EQ(normalize_charset(2250, 106).charset, 2250u);
    EXPECT_FALSE(normalize_charset(2250, 106).changed);
    EXPECT_FALSE(normalize_charset(0, 0).changed);
    for (const std::uint32_t kept : {17u, 18u, 38u, 114u, 2025u, 2026u, 2084u, 2250u, 2258u, 8000u})
        EXPECT_EQ(normalize_charset(0, kept).charset, kept);
    EXPECT_EQ(normalize_charset(0, 2259).charset, 2252u);
}

}  // namespace
