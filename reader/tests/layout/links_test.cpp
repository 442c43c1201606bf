// Link targets and their texts: classification of every kind of stored destination, the status
// texts against a crafted document of three pages, exported page names normalised and resolved
// (found, anchor missing, page missing, the home-page field), sibling documents in temporary
// folders (case-insensitive names, links, folders, FIFOs, names that could leave the folder).
#include "layout/links.h"

#include "page_doc.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace names = qr::read::names;
namespace page = qr::read::page;
using layout::LinkTarget;
using testsupport::PageDoc;
using testsupport::rows;

// Wraps a string in the shared const text that the named parts of a names::LinkRef hold; each call
// makes a new allocation.
names::SharedText shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Builds a Named reference from document, page name and anchor; the cases below use an empty
// document to express a reference with no document name.
names::LinkRef named(std::string document, std::string page_name, std::string anchor) {
    return {names::LinkRef::Named{{shared(std::move(document)), shared(std::move(page_name)), shared(std::move(anchor))}}};
}
// Wrap a raw 32-bit value in the two other reference kinds; the tables pass extremes such as 0 and
// all ones through these unchanged.
names::LinkRef offset(std::uint32_t o) { return {names::LinkRef::Offset{o}}; }
names::LinkRef unresolved(std::uint32_t v) { return {names::LinkRef::Unresolved{v}}; }

// Expected results are whole LinkTarget values, so every case compares kind and fields at once
// with one EXPECT_EQ.
LinkTarget address(std::string a) { return {LinkTarget::ExternalAddress{std::move(a)}}; }
LinkTarget other(std::string d, std::string p, std::string a) {
    return {LinkTarget::OtherDocument{std::move(d), std::move(p), std::move(a)}};
}
// The expected target for every reference the classifier cannot follow: the all-ones offset, raw
// values, special targets and names without a document.
const LinkTarget NOTHING{LinkTarget::Unresolved{}};

// A web address is the document followed by the page and an optional '#' anchor, with bytes
// outside the kept set percent-escaped in upper-case hex: "sec 2" becomes "sec%202". Only a scheme
// or a "tel:"/"mailto:" prefix at the very start makes an address; any other name with a document
// part is another document.
TEST(ClassifyTarget, EveryKindOfDestination) {
    struct Case {
        const char* name;
        names::LinkRef ref;
        bool special;
        LinkTarget want;
    };
    const Case cases[] = {
        {"a text offset", offset(1234), false, {LinkTarget::InDocument{1234}}},
        {"offset 0", offset(0), false, {LinkTarget::InDocument{0}}},
        {"the all-ones offset", offset(0xFFFFFFFF), false, NOTHING},
        {"a special target wins over an offset", offset(5), true, NOTHING},
        {"a special target wins over an address", named("http://", "x", ""), true, NOTHING},
        {"a raw value", unresolved(0x7FF00005), false, NOTHING},
        {"no document name", named("", "page.html", "a"), false, NOTHING},
        {"telephone in any case", named("Tel:", "0123456789", ""), false, address("Tel:0123456789")},
        {"mail", named("MAILTO:jean@example.org", "", ""), false, address("MAILTO:jean@example.org")},
        {"a scheme anywhere", named("a://b", "", ""), false, address("a://b")},
        {"web address with page and anchor", named("http://example.org/", "dir/page.html", "sec 2"), false,
         address("http://example.org/dir/page.html#sec%202")},
        {"bytes outside the kept set are escaped in upper case", named("http://h/", "é <\"x\">{|}^`\\\x7F", ""), false,
         address("http://h/%C3%A9%20%3C%22x%22%3E%7B%7C%7D%5E%60%5C%7F")},
        {"the kept set", named("http://h/", "=?@AZ[]_az!#$%&'()*+,-./09:;~", ""), false,
         address("http://h/=?@AZ[]_az!#$%&'()*+,-./09:;~")},
        {"two letters are a document", named("te", "p", ""), false, other("te", "p", "")},
        {"a scheme-like word without its colon", named("mailto", "p", "a"), false, other("mailto", "p", "a")},
        {"tel: not at the start", named("xtel:1", "p", ""), false, other("xtel:1", "p", "")},
        {"the name is decoded, page and anchor stay bytes", named("Gu\xFFide", "p\xFF.html", "\xFE"), false,
         other("Gu\uFFFDide", "p\xFF.html", "\xFE")},
    };
    // SCOPED_TRACE labels a failure with the case's name, since all cases share the one assertion
    // below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout::classify_target(c.ref, c.special), c.want);
    }
}

// Three pages starting at offsets 4, p1 and p2, exported names for pages 1 and 2 with anchors, and
// a home-page field.
struct LinkDocument {
    // p1 and p2 are the offsets where the second and third pages start, as returned by t.add, and
    // are filled in by the constructor.
    PageDoc d;
    std::uint32_t p1 = 0, p2 = 0;

    // home goes into record 0's home-page field; damaged_starts stores the starts {4, 100000},
    // whose second value lies far past the few dozen bytes of text.
    explicit LinkDocument(std::uint16_t home = 0, bool damaged_starts = false) {
        testsupport::Text t;
        // The four dots put the first page's text at offset 4, the first start in sections[1].
        t.add("....First page text.\n");
        p1 = t.add("Second page, with a section.\n");
        p2 = t.add("Third page.\n");
        d.text = t.bytes;
        d.sections[1] = damaged_starts ? rows({4, 100000}, {0, 0}) : rows({4, p1, p2}, {0, 0, 0});
        // The second page is exported under its already normalised name, so "Chapitre
        // 1\Intro.html" is found only after it is normalised the same way; each page has a ""
        // entry for its top and one named anchor.
        d.section16 = {testsupport::namecraft::plain_chunk({{"index.html", {{"", 4}, {"top", 10}}},
                                                            {"chapitre%201/intro.html", {{"", p1}, {"sec", p1 + 12}}}})
                           .build()};
        d.db.record0.home_page = home;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; callers
    // then ASSERT_TRUE on the returned pointer.
    std::shared_ptr<const qr::read::doc::Document> open() {
        auto doc = d.open();
        EXPECT_TRUE(doc) << d.open_error;
        return doc;
    }
};

// An offset names the page of the last start at or below it, so 2 (before the start at 4) is page
// 1 and 0x3FFFFFFF is page 3. Raw values are shown as eight lower-case hex digits, and invalid
// bytes in page or anchor appear as U+FFFD.
TEST(LinkStatusText, DescribesEveryDestination) {
    LinkDocument made;
    const auto doc = made.open();
    ASSERT_TRUE(doc);
    struct Case {
        names::LinkRef ref;
        std::string want;
    };
    const Case cases[] = {
        {offset(2), "Page 1"},  // before the first page start
        {offset(4), "Page 1"},
        {offset(made.p1), "Page 2"},
        {offset(made.p2 + 3), "Page 3"},
        {offset(0x3FFFFFFF), "Page 3"},
        {offset(0xFFFFFFFF), "Lien non résolu"},
        {named("Autre Doc", "page.html", "ancre"), "Autre Doc ▸ page.html#ancre"},
        {named("Autre", "page.html", ""), "Autre ▸ page.html"},
        {named("Autre", "p\xFF", "a\xFF"), "Autre ▸ p\uFFFD#a\uFFFD"},
        {named("http://example.org/", "a b", ""), "http://example.org/a%20b"},
        {named("", "page.html", ""), "Lien non résolu"},
        {unresolved(0x7FF00005), "Lien non résolu (0x7ff00005)"},
        {unresolved(0x80000000), "Lien non résolu (0x80000000)"},
        {unresolved(1), "Lien non résolu (0x00000001)"},
    };
    for (const Case& c : cases) {
        // Only the target varies; the PageLink's two other fields stay zero in every case.
        const page::PageLink link{c.ref, 0, 0};
        EXPECT_EQ(layout::link_status_text(*doc, link), c.want);
    }

    // Special targets speak for themselves, whatever the stored value.
    page::PageLink link{unresolved(0x7FF00005), 0, 0};
    // A special target passed as the third argument replaces the stored value's text; the object's
    // 0xABCDEF is printed in decimal as 11259375.
    const page::SpecialTarget menu{page::SpecialTarget::Menu{7}};
    const page::SpecialTarget image{page::SpecialTarget::ClickableImage{12}};
    const page::SpecialTarget object{page::SpecialTarget::EmbeddedObject{3, 0xABCDEF}};
    EXPECT_EQ(layout::link_status_text(*doc, link, &menu), "Menu 7 (non pris en charge)");
    EXPECT_EQ(layout::link_status_text(*doc, link, &image), "Image cliquable 12 (non prise en charge)");
    EXPECT_EQ(layout::link_status_text(*doc, link, &object), "Objet incorporé (vCard…, zone 3, octet 11259375) : non ouvert");

    // Page starts that cannot be read name page 1.
    LinkDocument damaged(0, true);
    const auto bad = damaged.open();
    ASSERT_TRUE(bad);
    // With the damaged starts even the third page's offset falls back to page 1.
    link.target = offset(damaged.p2);
    EXPECT_EQ(layout::link_status_text(*bad, link), "Page 1");
}

// Names are lower-cased, backslashes become slashes and other bytes are escaped as lower-case %xx.
// When the name opens with a scheme and its colon, the first 7 bytes stay as they are: in "Ab:c d
// e f" bytes 0 to 6 keep their spaces and only the space at byte 8 becomes %20. '%' itself is
// never escaped, and non-ASCII bytes are escaped, not lower-cased.
TEST(NormaliseExportedName, Cases) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"Chapitre 1\\Intro.html", "chapitre%201/intro.html"},
        {"Ab:c d e f", "ab:c d e%20f"},
        {"", ""},
        {"HTTP://Example.COM/A B", "http://example.com/a%20b"},
        {"MAILTO:Jean Dupont@x", "mailto:jean%20dupont%40x"},
        {":abc def", "%3aabc%20def"},     // a colon first is no scheme
        {"abc:", "abc:"},                 // a scheme with nothing after it
        {"abc", "abc"},                   // letters to the end are no scheme
        {"x:é y", "x:é y"},               // inside the protected 7 bytes nothing is escaped
        {"a+b-c.d:é", "a+b-c.d%3a%c3%a9"},  // a 7-byte scheme: its own colon falls outside
        {"100%/~*'()!_-.", "100%/~*'()!_-."},
        {std::string("a\0b", 3), "a%00b"},
        {"\xFF\x80", "%ff%80"},
        {"ÉTÉ", "%c3%89t%c3%89"},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::normalise_exported_name(c.in), c.want) << c.in;
}

// The fixed seed makes the 3000 rounds repeatable; a quarter of the bytes are fully random. A
// second pass must change nothing, so an existing %xx must not be escaped again, and no upper-case
// letter or backslash may survive.
TEST(NormaliseExportedName, IdempotentOverRandomBytes) {
    std::mt19937 rng(141);
    static const char raw[] = "aZ09:\\/% .-+~é\x80\xFF\0#Ab";
    // sizeof raw - 1 drops only the terminating NUL and keeps the embedded \0, so NUL is part of
    // the alphabet.
    const std::string alphabet(raw, sizeof raw - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string name;
        const int length = int(rng() % 24);
        for (int i = 0; i < length; ++i) {
            name += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        }
        const std::string once = layout::normalise_exported_name(name);
        EXPECT_EQ(layout::normalise_exported_name(once), once) << testing::PrintToString(name);
        EXPECT_EQ(once.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\"), std::string::npos);
    }
}

// Home field 2 makes the second page the fallback. Paths match whatever their case or slash
// direction, but anchors match exactly, so "TOP" falls back to the page's "" entry with a message.
// The messages quote the path as given, with invalid bytes shown as U+FFFD. An empty path goes to
// the home page silently, even with an anchor.
TEST(ResolveExportedPath, FoundAnchorMissingPageMissing) {
    LinkDocument made(2);  // home: the second page
    const auto doc = made.open();
    ASSERT_TRUE(doc);
    struct Case {
        std::string path, anchor;
        layout::ExportedPosition want;
    };
    const Case cases[] = {
        {"index.html", "top", {10, std::nullopt}},
        {"INDEX.HTML", "", {4, std::nullopt}},
        {"Chapitre 1\\Intro.html", "sec", {made.p1 + 12, std::nullopt}},
        {"index.html", "TOP", {4, "ancre « TOP » absente de index.html"}},
        {"Chapitre 1\\Intro.html", "nulle", {made.p1, "ancre « nulle » absente de Chapitre 1\\Intro.html"}},
        {"absente.html", "top", {made.p1, "page « absente.html » absente : page d’accueil"}},
        {"caf\xE9.html", "", {made.p1, "page « caf\uFFFD.html » absente : page d’accueil"}},
        {"", "", {made.p1, std::nullopt}},
        {"", "top", {made.p1, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + "#" + c.anchor);
        EXPECT_EQ(layout::resolve_exported_path(*doc, c.path, c.anchor), c.want);
    }
}

// The field counts from 1: 1 is the first start (4) and 3 the third. 0, 4 (past the three pages)
// and 0xFFFF fall back to the first start. With unreadable starts the result is offset 0.
TEST(ResolveExportedPath, HomePageField) {
    struct Case {
        std::uint16_t field;
        bool damaged_starts;
        int page;  // -1: offset 0
    };
    for (const Case c : {Case{0, false, 0}, Case{1, false, 0}, Case{3, false, 2}, Case{4, false, 0},
                         Case{0xFFFF, false, 0}, Case{2, true, -1}}) {
        SCOPED_TRACE(c.field);
        LinkDocument made(c.field, c.damaged_starts);
        const auto doc = made.open();
        ASSERT_TRUE(doc);
        const std::uint32_t starts[] = {4, made.p1, made.p2};
        const std::uint32_t want = c.page < 0 ? 0 : starts[c.page];
        EXPECT_EQ(layout::resolve_exported_path(*doc, "", "").offset, want);
    }
}

// A PalmDoc text of two pages whose record 0 is long enough to hold a home-page field: not read.
TEST(ResolveExportedPath, PalmDocTextsStartAtTheirFirstPage) {
    using namespace testsupport;
    // 70000 bytes in 4096-byte records makes the 18 text records of the header: 17 full ones and a
    // last one of 368 bytes.
    const std::uint32_t length = 70000;
    Bytes r0;
    put_u16(r0, 1);
    put_u16(r0, 0);
    put_u32(r0, length);
    put_u16(r0, 18);
    put_u16(r0, 4096);
    put_u32(r0, 0);
    r0.resize(64, 0);
    // Puts 2 at byte 56, inside the 64-byte record 0; the expected offset 0 shows that this value
    // is not taken as a home page.
    set_u16(r0, 56, 2);
    PalmDb db;
    db.type = "TEXt";
    db.creator = "REAd";
    db.add(std::move(r0));
    for (std::uint32_t at = 0; at < length; at += 4096) db.add(Bytes(std::min<std::uint32_t>(4096, length - at), 'x'));
    auto doc = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(doc) << doc.error().fmt();
    ASSERT_TRUE((*doc)->is_palmdoc());
    // More than one page start ensures that offset 0 is the first page and not the only possible
    // result.
    ASSERT_GT(qr::read::page::page_starts(**doc)->size(), 1u);
    EXPECT_EQ(layout::resolve_exported_path(**doc, "x.html", ""),
              (layout::ExportedPosition{0, "page « x.html » absente : page d’accueil"}));
}

// Only the existence of a regular file matters; its single byte is never read.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Names are matched case-insensitively, non-ASCII letters included, against files whose ".pdb"
// extension may be in any case. Only regular files or links to them are returned; directories,
// links to directories, FIFOs and broken links are refused.
TEST(FindSiblingDocument, NamesCaseLinksAndWhatIsRefused) {
    fixtures::TempDir tmp("links");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path& dir = tmp.path;
    touch(dir / "Exact.pdb");
    touch(dir / "guide.PDB");
    touch(dir / "ÉTÉ.PDB");
    touch(dir / "target.bin");
    fs::create_symlink(dir / "target.bin", dir / "Lien.PDB");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "dirlink.pdb");
    fs::create_directory(dir / "Dossier.pdb");
    // mkfifo makes this test POSIX-only.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdb").c_str(), 0600), 0);
    fs::create_symlink(dir / "missing", dir / "broken.pdb");
    // Files under the names that must never be looked for.
    for (const char* f : {"..pdb", "a:b.pdb", "x\\y.pdb"}) touch(dir / f);
    fs::create_directory(dir / "sub");
    // Likewise sub/b.pdb exists, so "sub/b" being refused shows that a slash is not followed.
    touch(dir / "sub" / "b.pdb");

    struct Case {
        std::string name;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"Exact", dir / "Exact.pdb"},
        {"exact", dir / "Exact.pdb"},
        {"Guide", dir / "guide.PDB"},
        {"été", dir / "ÉTÉ.PDB"},
        {"ÉtÉ", dir / "ÉTÉ.PDB"},
        {"lien", dir / "Lien.PDB"},  // a link to a file, found through the listing
        {"target", std::nullopt},    // the extension is part of the name
        {"dirlink", std::nullopt},
        {"Dossier", std::nullopt},
        {"pipe", std::nullopt},
        {"broken", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a:b", std::nullopt},
        {"x\\y", std::nullopt},
        {"sub/b", std::nullopt},
        {std::string("Exact\0", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(layout::find_sibling_document(dir, c.name), c.want);
    }
    // A link to a file under the exact name is taken as it stands.
    fs::create_symlink(dir / "target.bin", dir / "Direct.pdb");
    // "Direct" matches the file name exactly, so the link is returned as it stands without being
    // resolved to target.bin.
    EXPECT_EQ(layout::find_sibling_document(dir, "Direct"), dir / "Direct.pdb");
    // A folder that cannot be listed, or is missing, finds nothing.
    EXPECT_EQ(layout::find_sibling_document(dir / "missing", "Exact"), std::nullopt);
    // A regular file passed as the folder cannot be listed and yields nothing.
    EXPECT_EQ(layout::find_sibling_document(dir / "Exact.pdb", "Exact"), std::nullopt);
}

}  // namespace
