// The start-up requests --path and --follow on crafted documents: where the view goes, and
// the message each failure leaves in the log, the run status and the notice.
#include "app/app.h"

#include "names.h"
#include "page_doc.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using fixtures::AppFixture;
using fixtures::scripted;
using testsupport::rows;

// Which page-name chunk crafted() writes: Chunk writes it whole, None writes no chunk, and Damaged
// writes it with its last 12 bytes cut off so that it cannot be read.
enum class Names { Chunk, None, Damaged };

// One link's written target, handed to link_name_record in link order so that link i gets record
// i.
struct Named {
    std::string document, page, anchor;
};

// Three pages; page names for the first two (or none, or a chunk that cannot be read); on
// the first page, one link word per named target.
testsupport::Bytes crafted(Names names, const std::vector<Named>& links = {}) {
    // t.add returns the offset where the added text starts, so each start recorded below is an
    // offset into the document text.
    testsupport::Text t;
    std::vector<std::uint32_t> starts, lengths, targets;
    // The link words come first in the text. Each is "word " with a length of 4, so the trailing
    // space is not part of the link.
    for (std::size_t i = 0; i < links.size(); ++i) {
        starts.push_back(t.add("word "));
        lengths.push_back(4);
        // Target i is the same base plus i, and the same index i is given to link_name_record
        // below.
        targets.push_back(0x40000000u + static_cast<std::uint32_t>(i));
    }
    // The first page starts at offset 0 whether or not link words come before this line, because
    // the row below starts it at 0.
    t.add("....First page text.\n");
    // p1 and p2 are the start offsets of the second and third pages. The name chunk and the page
    // rows both use them.
    const std::uint32_t p1 = t.add("Second page, with a section.\n");
    const std::uint32_t p2 = t.add("Third page.\n");
    testsupport::PageDoc d;
    d.text = t.bytes;
    // Section 1 holds the three page starts 0, p1 and p2.
    d.sections[1] = rows({0, p1, p2}, {0, 0, 0});
    // Section 5 is written only when there are links, so documents without links have no section 5
    // at all.
    if (!links.empty()) d.sections[5] = rows(starts, lengths, targets);
    if (names != Names::None) {
        // The names are written as stored. The second page's name is percent-encoded ("%20"), and
        // its "sec" anchor lies 12 bytes into the page at p1 + 12. The "top" anchor belongs to
        // index.html only.
        testsupport::Bytes chunk = testsupport::namecraft::plain_chunk(
                                       {{"index.html", {{"", 0}, {"top", 4}}},
                                        {"chapitre%201/intro.html", {{"", p1}, {"sec", p1 + 12}}}})
                                       .build();
        // Cutting 12 bytes leaves a chunk that is present but truncated, which is what the "noms
        // de page illisibles" case expects.
        if (names == Names::Damaged) chunk.resize(chunk.size() - 12);
        d.section16.push_back(std::move(chunk));
    }
    // One name record per link, after the name chunk.
    for (std::size_t i = 0; i < links.size(); ++i)
        d.section16.push_back(testsupport::link_name_record(static_cast<std::uint32_t>(i), links[i].document,
                                                            links[i].page, links[i].anchor));
    return d.build();
}

// Writes the bytes to dir/name and returns that path. The temporary ofstream is closed at the end
// of the statement, so the file is complete before the path is used.
std::filesystem::path write(const std::filesystem::path& dir, const std::string& name, const testsupport::Bytes& bytes) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Each case opens a fresh copy of the crafted document with one --path request. It checks the page
// shown, and on failure it checks that the same text reaches the notice, the run status and the
// log.
TEST(StartPath, GoesToTheNamedPlaceOrSaysWhyNot) {
    struct Case {
        Names names;
        std::string request;
        std::uint32_t page;
        std::optional<std::string> message;  // after "--path <request> : "
    };
    // The cases expect a space to match "%20", a backslash to match "/", and letter case to be
    // ignored, so "Chapitre%201\\INTRO.html#sec" lands on page 1. Messages name the page in lower
    // case ("absente.html") even when it was requested as "Absente.html".
    const Case cases[] = {
        {Names::Chunk, "chapitre 1/intro.html", 1, std::nullopt},
        {Names::Chunk, "Chapitre%201\\INTRO.html#sec", 1, std::nullopt},
        {Names::Chunk, "index.html#top", 0, std::nullopt},
        // The page without its anchor: shown all the same.
        {Names::Chunk, "chapitre 1/intro.html#nulle-part", 1,
         "ancre « nulle-part » absente de chapitre%201/intro.html"},
        {Names::Chunk, "absente.html", 0, "page « absente.html » absente du document"},
        {Names::Chunk, "Absente.html#x", 0, "page « absente.html » absente du document"},
        // An anchor that exists under another page only.
        {Names::Chunk, "absente.html#top", 0, "page « absente.html » absente du document"},
        {Names::None, "index.html", 0, "le document n’exporte aucun nom de page (conversion sans « Export all »)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A new fixture per case, so no notice or history carries over from the previous request.
        AppFixture f;
        const auto doc = write(f.dir.path, "named.pdb", crafted(c.names));
        app::AppStart start;
        start.document = doc;
        start.path = c.request;
        start.scripted_run = scripted(f.dir.path / "shot.png");
        // The status handle is copied out before `start` is moved into make().
        const auto status = start.scripted_run->status;
        // The capture is set up before make(), because the request is handled during start-up.
        fixtures::LogCapture log;
        app::App& a = f.make(std::move(start));
        ASSERT_NE(a.document.loaded(), nullptr);
        EXPECT_EQ(a.document.loaded()->current_page, c.page);
        // On success nothing is reported: there is no notice and the status has no message to
        // take.
        if (!c.message) {
            EXPECT_FALSE(a.notice);
            EXPECT_FALSE(status->take());
            continue;
        }
        // For example, "absente.html" gives "--path absente.html : page « absente.html » absente
        // du document".
        const std::string text = "--path " + c.request + " : " + *c.message;
        EXPECT_EQ(a.notice, text);
        EXPECT_EQ(status->take(), text);
        const auto lines = log.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end());
    }
}

TEST(StartPath, UnreadableNamesAndNoDocument) {
    {
        AppFixture f;
        app::AppStart start;
        // A truncated name chunk: the notice starts with the fixed prefix, and the read error
        // follows it.
        start.document = write(f.dir.path, "damaged.pdb", crafted(Names::Damaged));
        start.path = "index.html";
        app::App& a = f.make(std::move(start));
        ASSERT_TRUE(a.notice);
        EXPECT_TRUE(a.notice->starts_with("--path index.html : noms de page illisibles : ")) << *a.notice;
    }
    {
        // The document did not open: its own failure is the run's first message.
        AppFixture f;
        app::AppStart start;
        // The file does not exist. The notice reports the request, but the status's first message
        // is the open failure ("cannot open …").
        start.document = f.dir.path / "missing.pdb";
        start.path = "index.html";
        start.scripted_run = scripted(f.dir.path / "shot.png");
        const auto status = start.scripted_run->status;
        app::App& a = f.make(std::move(start));
        EXPECT_EQ(a.notice, "--path index.html : aucun document ouvert");
        const auto first = status->take();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->starts_with("cannot open ")) << *first;
    }
    {
        // Without a document the request is not looked at.
        AppFixture f;
        app::AppStart start;
        // start.document is never set.
        start.path = "index.html";
        EXPECT_FALSE(f.make(std::move(start)).notice);
    }
}

// self.pdb links to page.html in "Other", to page.html#sec in "other", and to x.html in "gone";
// other.pdb is written beside it and "gone" is not. The cases expect "page.html" and
// "page.html#sec" to open other.pdb. They expect "PAGE.html" and "page.html#" to match no link,
// since the comparison is byte for byte, and "x.html" to fail on the missing external document.
TEST(StartFollow, MatchesTheWrittenTargetByteForByte) {
    struct Case {
        std::string request;
        std::optional<std::string> opened;   // the document shown afterwards, by file name
        std::optional<std::string> logged;   // the failure's log line
        std::optional<std::string> status;   // the run status message
        bool notice_is_status;               // the notice holds the status message
    };
    const Case cases[] = {
        {"page.html", "other.pdb", std::nullopt, std::nullopt, false},
        {"page.html#sec", "other.pdb", std::nullopt, std::nullopt, false},
        {"PAGE.html", std::nullopt, "--follow PAGE.html: aucun lien de la page ne mène à « PAGE.html »",
         "aucun lien de la page ne mène à « PAGE.html »", true},
        {"page.html#", std::nullopt, "--follow page.html#: aucun lien de la page ne mène à « page.html# »",
         "aucun lien de la page ne mène à « page.html# »", true},
        {"x.html", std::nullopt, "--follow x.html : Le document externe [gone] est introuvable.",
         "--follow x.html : Le document externe [gone] est introuvable.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        AppFixture f;
        // other.pdb has no name chunk. It only has to exist for the first two links to open it.
        write(f.dir.path, "other.pdb", crafted(Names::None));
        const auto self = write(f.dir.path, "self.pdb",
                                crafted(Names::Chunk, {{"Other", "page.html", ""}, {"other", "page.html", "sec"},
                                                       {"gone", "x.html", ""}}));
        app::AppStart start;
        start.document = self;
        start.follow = c.request;
        start.scripted_run = scripted(f.dir.path / "shot.png");
        const auto status = start.scripted_run->status;
        fixtures::LogCapture log;
        app::App& a = f.make(std::move(start));
        ASSERT_NE(a.document.loaded(), nullptr);
        // When no document is expected to open, self.pdb stays shown.
        EXPECT_EQ(a.document.loaded()->path.filename(), c.opened.value_or("self.pdb"));
        const auto lines = log.lines();
        if (c.logged) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), *c.logged), lines.end());
        }
        EXPECT_EQ(status->take(), c.status);
        // A "no link" failure puts the same text in the notice and the status. The
        // missing-document failure puts the bare error in the notice and the "--follow x.html : "
        // form in the status.
        if (c.notice_is_status) {
            EXPECT_EQ(a.notice, c.status);
        } else if (c.status) {
            EXPECT_EQ(a.notice, "Le document externe [gone] est introuvable.");
        }
    }
}

// Only the second link (index 1) has the written page "p", so the log line names link 1, which
// shows that indices count from 0.
TEST(StartFollow, ALinkFollowedIsLoggedWithItsIndex) {
    AppFixture f;
    write(f.dir.path, "other.pdb", crafted(Names::None));
    app::AppStart start;
    start.document = write(f.dir.path, "self.pdb", crafted(Names::Chunk, {{"gone", "x.html", ""}, {"other", "p", ""}}));
    start.follow = "p";
    fixtures::LogCapture log;
    app::App& a = f.make(std::move(start));
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "--follow p: link 1 of the page shown"), lines.end());
    ASSERT_NE(a.document.loaded(), nullptr);
    EXPECT_EQ(a.document.loaded()->path.filename(), "other.pdb");
}

}  // namespace
