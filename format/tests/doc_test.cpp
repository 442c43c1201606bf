// The container layer: header, record list, record 0, the error texts and the
// run-once cells every table of a document sits in.
#include "read/bookmarks.h"
#include "read/cp1252.h"
#include "read/doc.h"
#include "read/sections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "palmdb.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
using qr::read::FormatError;

namespace {

// A valid document: record 0, a closing record of 8 bytes, one more record.
PalmDb valid_db() {
    PalmDb db;
    Record0 r0;
    // Records take their numbers in the order they are added: record 0, then the 8-byte closing
    // record as record 1, then an 8-byte record that record 0 names as its bookmark record (record
    // 2).
    r0.closing_record = 1;
    r0.bookmark_record = 2;
    db.add(r0.build()).add(Bytes(8, 0)).add(Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0});
    return db;
}

// Turns success into "ok" and failure into its formatted text, so each case below compares one
// whole string.
std::string error_text(const Bytes& file) {
    auto r = doc::classify_document(file);
    return r ? "ok" : r.error().fmt();
}

// Each case breaks valid_db in one way. The expected text is the first check that fails, so the
// order of checks in classify_document is pinned here.
TEST(ClassifyDocument, RefusesBrokenContainersWithTheFirstFailingCheck) {
    struct Case {
        const char* what;
        std::function<Bytes()> file;
        const char* text;
    };
    // The offsets follow the layout valid_db builds: a 78-byte header, then 8 bytes per record
    // entry (3 entries, 24 bytes), so record 0 starts at 102. It ends at 102 + 212 and is followed
    // by the 8-byte closing record. 101 lies one byte inside the list, and 102 + 212 + 7 lies one
    // below the second offset. A missing or short bookmark record reports the same closing-record
    // text as the closing record itself.
    const std::vector<Case> cases = {
        {"77 bytes", [] { auto f = valid_db().build(); f.resize(77); return f; },
         "truncated file: PDB header"},
        {"record list past the end", [] { auto db = valid_db(); db.count_override = 40; return db.build(); },
         "truncated file: record list"},
        {"offset one below its predecessor",
         [] { auto db = valid_db(); db.offset_override = {102 + 212, 102 + 212 + 8, 102 + 212 + 7}; return db.build(); },
         "damaged file: record offsets out of order"},
        {"first offset inside the record list",
         [] { auto db = valid_db(); db.offset_override = {78 + 8 * 3 - 1}; return db.build(); },
         "damaged file: record offsets out of order"},
        {"offset one past the file",
         [] { auto db = valid_db(); auto f = db.build(); db.offset_override = {102, 102 + 212, std::uint32_t(f.size() + 1)}; return db.build(); },
         "truncated file: record data"},
        {"ToGo whatever its creator",
         [] { auto db = valid_db(); db.type = "ToGo"; db.creator = "XXXX"; db.count_override = 500; return db.build(); },
         "unsupported document format: vAzir 1.x/2.x document (ToGo), not supported"},
        {"ZUvu with another creator", [] { auto db = valid_db(); db.creator = "RidX"; return db.build(); },
         "not an vAzir document (type/creator ZUvuRidX)"},
        {"no record", [] { PalmDb db; return db.build(); }, "damaged file: no record 0"},
        {"record 0 of 211 bytes",
         [] { PalmDb db; Record0 r0; r0.size = 211; db.add(r0.build()).add(Bytes(8, 0)); return db.build(); },
         "truncated file: record 0"},
        {"record 0 of another version",
         [] { PalmDb db; Record0 r0; r0.version = {0x00, 0x80, 0x02, 0x00}; db.add(r0.build()).add(Bytes(8, 0)); return db.build(); },
         "unsupported document format: record 0 other than version 3 (00 80 03 00)"},
        {"closing record of 7 bytes",
         [] { PalmDb db; db.add(Record0{}.build()).add(Bytes(7, 0)); return db.build(); },
         "truncated file: closing record"},
        {"closing record number equal to the record count",
         [] { PalmDb db; Record0 r0; r0.closing_record = 2; r0.bookmark_record = 1; db.add(r0.build()).add(Bytes(8, 0)); return db.build(); },
         "truncated file: closing record"},
        {"bookmark record missing",
         [] { PalmDb db; Record0 r0; r0.bookmark_record = 9; db.add(r0.build()).add(Bytes(8, 0)); return db.build(); },
         "truncated file: closing record"},
        {"bookmark record of 7 bytes",
         [] { PalmDb db; Record0 r0; r0.bookmark_record = 2; db.add(r0.build()).add(Bytes(8, 0)).add(Bytes(7, 0)); return db.build(); },
         "truncated file: closing record"},
    };
    // Each lambda builds its file afresh, so one case's overrides never reach another.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.file()), c.text) << c.what;
}

// These sit just on the accepting side of the checks above. 212 bytes of record 0 and 8 bytes of
// closing record are the least accepted, an empty record is allowed, and the last record may end
// exactly at the file's end.
TEST(ClassifyDocument, AcceptsTheBoundaryCases) {
    // In the empty-record case the inserted record moves the closing and bookmark records to
    // numbers 2 and 3, so record 0 is rebuilt to point at them.
    const std::vector<std::pair<const char*, std::function<Bytes()>>> cases = {
        {"record 0 of exactly 212 bytes and a closing record of exactly 8", [] { return valid_db().build(); }},
        {"record 0 longer than needed",
         [] { PalmDb db; Record0 r0; r0.size = 4000; db.add(r0.build()).add(Bytes(8, 0)); return db.build(); }},
        {"two equal offsets (an empty record)",
         [] { auto db = valid_db(); db.records.insert(db.records.begin() + 1, Bytes{}); Record0 r0; r0.closing_record = 2; r0.bookmark_record = 3; db.records[0] = r0.build(); return db.build(); }},
        {"last offset equal to the file length",
         [] { auto db = valid_db(); db.records.push_back(Bytes{}); return db.build(); }},
    };
    for (const auto& [what, file] : cases) EXPECT_EQ(error_text(file()), "ok") << what;
}

// The kind comes from type and creator alone. TEXt passes with any creator, ZUvu only with the
// creator RidI (case counts: Ridi fails), and ToGo is refused as unsupported.
TEST(DocumentKind, ReadsOnlyTheHeader) {
    struct Case {
        const char* type;
        const char* creator;
        const char* text;
    };
    const Case cases[] = {
        {"ZUvu", "RidI", "vazir"},
        {"TEXt", "REAd", "palmdoc"},
        {"TEXt", "\x01\x02\x03\x04", "palmdoc"},
        {"ToGo", "RidI", "unsupported document format: vAzir 1.x/2.x document (ToGo), not supported"},
        {"ZUvu", "Ridi", "not an vAzir document (type/creator ZUvuRidi)"},
        {"BOOK", "MOBI", "not an vAzir document (type/creator BOOKMOBI)"},
    };
    for (const auto& c : cases) {
        PalmDb db;
        db.type = c.type;
        db.creator = c.creator;
        // With the list cut off by resize(78) below, any record count would point past the end;
        // the kind must not depend on it.
        db.count_override = 1000;  // a record list far past the end does not matter here
        Bytes header = db.build();
        header.resize(78);
        auto kind = doc::document_kind(header);
        // Folds the result into one string: the error text, or a short name for the kind.
        std::string got = !kind ? kind.error().fmt() : *kind == doc::DocumentKind::Vazir3 ? "vazir" : "palmdoc";
        EXPECT_EQ(got, c.text) << c.type << c.creator;
    }
    // 77 bytes is one short of the 78-byte header.
    EXPECT_EQ(doc::document_kind(Bytes(77, 0)).error().fmt(), "truncated file: PDB header");
}

// Every header and record 0 field must come back unchanged. The date fields are out of range on
// purpose, to show they are not validated.
TEST(ClassifyDocument, KeepsEveryFieldOfTheHeaderAndRecord0) {
    PalmDb db;
    // The name is stored as CP1252 bytes: 0xE9, 0x80, 0x85 and 0x9F decode to é, €, … and Ÿ, as
    // the Cp1252 table below also checks.
    db.name = "Caf\xE9 \x80\x85\x9F";
    db.attributes = 0x1234;
    db.created = 0xC1C2C3C4;
    db.modified = 0xD1D2D3D4;
    Record0 r0;
    r0.year = 2031;
    r0.month = 13;  // taken as stored
    r0.day = 32;
    r0.hour = 25;
    r0.minute = 61;
    r0.second = 99;
    r0.text_length = 0x01020304;
    r0.value_24 = 0x2424;
    r0.value_26 = 0x2626;
    r0.value_30 = 0x3030;
    r0.closing_record = 2;
    r0.bookmark_record = 1;
    r0.text_flags = 0x0018;
    r0.mib_enum = 2251;
    r0.value_64 = 0x6464;
    r0.property_directory = 0x0130;
    r0.first_group = 0x0132;
    r0.value_136 = 0x0136;
    // All 18 section ranges get distinct start and end values, so a swapped or shifted field would
    // show.
    for (std::uint16_t i = 0; i < 18; ++i) r0.section(i, std::uint16_t(0x100 + i), std::uint16_t(0x200 + i));
    // Here record 0 names the 9-byte record 2 as closing record and the 8-byte record 1 as
    // bookmark record, the reverse of valid_db.
    db.add(r0.build()).add(Bytes(8, 1)).add(Bytes(9, 2));
    const Bytes file = db.build();

    auto r = doc::classify_document(file);
    ASSERT_TRUE(r) << r.error().fmt();
    const doc::Document& d = **r;
    EXPECT_EQ(d.name, "Caf\u00E9 \u20AC\u2026\u0178");
    EXPECT_EQ(std::string(d.type_creator.begin(), d.type_creator.end()), "ZUvuRidI");
    EXPECT_EQ(d.date, (doc::DocDate{2031, 13, 32, 25, 61, 99}));
    for (std::uint16_t i = 0; i < 18; ++i) {
        EXPECT_EQ(d.sections[i], (doc::SectionRange{std::uint16_t(0x100 + i), std::uint16_t(0x200 + i)})) << i;
    }
    EXPECT_EQ(d.created, 0xC1C2C3C4u);
    EXPECT_EQ(d.modified, 0xD1D2D3D4u);
    EXPECT_EQ(d.record_count, 3u);
    EXPECT_EQ(d.text_length, 0x01020304u);
    EXPECT_EQ(d.closing_record, 2);
    EXPECT_EQ(d.bookmark_record, 1);
    EXPECT_EQ(d.attributes, 0x1234);
    EXPECT_EQ(d.value_24, 0x2424);
    EXPECT_EQ(d.value_26, 0x2626);
    EXPECT_EQ(d.value_30, 0x3030);
    EXPECT_EQ(d.text_flags, 0x0018);
    EXPECT_EQ(d.mib_enum, 2251);
    EXPECT_EQ(d.value_64, 0x6464);
    EXPECT_EQ(d.property_directory, 0x0130);
    EXPECT_EQ(d.value_136, 0x0136);
    // The offsets list has one entry more than there are records. 102 = 78 + 3 × 8, then +212 for
    // record 0, +8 for record 1, and the file size closes record 2.
    EXPECT_EQ(d.record_offsets, (doc::RecordOffsets{102, 102 + 212, 102 + 220, file.size()}));
    EXPECT_EQ(d.image().size(), file.size());
    EXPECT_FALSE(d.is_palmdoc());
    // The lazily filled tables start unfilled for a vAzir document; classify_document does not
    // build them.
    EXPECT_FALSE(d.section_directory.filled());
    EXPECT_FALSE(d.page_starts.filled());
    EXPECT_FALSE(d.bookmarks.filled());
}

// A PalmDoc record 0 is built by hand: 16 bytes, followed by one uncompressed text record holding
// "hello".
TEST(ClassifyDocument, APalmDocTextComesWithItsPagesAndNoBookmarks) {
    PalmDb db;
    db.type = "TEXt";
    db.creator = "REAd";
    Bytes r0;
    put_u16(r0, 1);     // no compression
    put_u16(r0, 0);
    put_u32(r0, 5);     // text length
    put_u16(r0, 1);     // one text record
    put_u16(r0, 4096);  // record size
    put_u32(r0, 0);
    db.add(r0).add(bytes_of("hello"));
    auto r = doc::classify_document(db.build());
    // Builds without a PalmDoc decoder report this exact label; the test is skipped rather than
    // failed.
    if (!r && r.error().label() == "PalmDoc texts are not read yet") GTEST_SKIP() << "no PalmDoc decoder in this build";
    ASSERT_TRUE(r) << r.error().fmt();
    const doc::Document& d = **r;
    EXPECT_TRUE(d.is_palmdoc());
    EXPECT_EQ(Bytes(d.palmdoc_text->begin(), d.palmdoc_text->end()), bytes_of("hello"));
    // A PalmDoc document gets mib_enum 2252 and all-zero section ranges.
    EXPECT_EQ(d.mib_enum, 2252);
    EXPECT_EQ(d.record_count, 2u);
    EXPECT_EQ(d.text_length, 5u);
    EXPECT_EQ(d.sections, (std::array<doc::SectionRange, doc::kSectionCount>{}));
    // Unlike a vAzir document, the page table is already filled: one page starting at 0, ending at
    // the text length 5, as page_range(0) shows.
    EXPECT_TRUE(d.page_starts.filled());
    EXPECT_EQ(qr::read::page::page_starts(d).value(), std::vector<std::uint32_t>{0});
    ASSERT_TRUE(qr::read::names::bookmarks(d));
    EXPECT_TRUE(qr::read::names::bookmarks(d)->empty());
    EXPECT_EQ(d.page_range(0), (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{0, 5}}));
}

// The name field is 32 bytes. Reading stops at the first NUL, and a name with no NUL keeps all 32.
// The bytes CP1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same code points.
TEST(ReadPdbHeader, NameStopsAtTheFirstNulOrKeepsAll32Bytes) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string(32, 'N'), std::string(32, 'N')},
        {std::string("ab\0cd", 5), "ab"},
        {"", ""},
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
    };
    for (const auto& [stored, name] : cases) {
        PalmDb db;
        db.name = stored;
        auto h = doc::read_pdb_header(db.build());
        ASSERT_TRUE(h);
        EXPECT_EQ(h->name, name);
    }
}

TEST(DocumentRecord, GivesSlicesOnlyForRecordsTheListHoldsInOrder) {
    const Bytes image(100, 7);
    // Record 2 runs backwards and record 3 past the file: only a hand-made list can say so.
    doc::Document d({10, 10, 30, 20, 90, 200}, image, doc::DocFields{});
    struct Case {
        std::uint32_t n;
        std::optional<std::pair<std::size_t, std::size_t>> span;  // offset, size
    };
    // Record n spans offsets[n] to offsets[n + 1]. Record 0 is 10 to 10, size 0. Record 2 is 30 to
    // 20 and is refused. Record 3 is 20 to 90, size 70, accepted although it starts before record
    // 2. Record 4 ends at 200, past the 100-byte image. Record 5 has no following offset.
    const Case cases[] = {
        {0, std::pair{10, 0}}, {1, std::pair{10, 20}}, {2, std::nullopt}, {3, std::pair{20, 70}},
        {4, std::nullopt},     {5, std::nullopt},      {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = d.record(c.n);
        ASSERT_EQ(r.has_value(), c.span.has_value()) << c.n;
        if (r) {
            EXPECT_EQ(r->data() - d.image().data(), std::ptrdiff_t(c.span->first)) << c.n;
            EXPECT_EQ(r->size(), c.span->second) << c.n;
        }
    }
    // With no offsets there is no pair at all, so even record 0 is refused.
    doc::Document empty({}, {}, doc::DocFields{});
    EXPECT_FALSE(empty.record(0));
}

TEST(FormatErrorText, EveryVariantAndTheEscapesOfTypeAndCreator) {
    // Takes exactly the first 8 chars of s as type and creator; every case passes at least 8.
    auto nv = [](std::string_view s) {
        std::array<std::uint8_t, 8> tc{};
        for (std::size_t i = 0; i < 8; ++i) tc[i] = static_cast<std::uint8_t>(s[i]);
        return FormatError::not_vazir(tc).fmt();
    };
    const std::pair<std::string, std::string> cases[] = {
        {FormatError::truncated("PDB header").fmt(), "truncated file: PDB header"},
        {FormatError::damaged("no record 0").fmt(), "damaged file: no record 0"},
        {FormatError::unsupported("x y").fmt(), "unsupported document format: x y"},
        {FormatError::page_too_large(70000000, 67108864).fmt(),
         "page too large: 70000000 bytes of text, at most 64 MiB per page"},
        {FormatError::page_too_large(1, 0x1FFFFF).fmt(), "page too large: 1 bytes of text, at most 1 MiB per page"},
        {nv("ZUvuRidX"), "not an vAzir document (type/creator ZUvuRidX)"},
        {nv(std::string_view("\0\t\r\n'\"\\a", 8)), R"(not an vAzir document (type/creator \0\t\r\n\'\"\\a))"},
        {nv("\x7f\x1b\x01 abcd"), R"(not an vAzir document (type/creator \u{7f}\u{1b}\u{1} abcd))"},
        // Invalid UTF-8 shows U+FFFD per maximal subpart; a no-break space and a
        // format character are escaped, a printable non-ASCII letter is not.
        {nv("\xE2\x82" "A\xFF\xC2\xA0\xC3\xA9"), "not an vAzir document (type/creator \uFFFDA\uFFFD\\u{a0}\u00E9)"},
        {nv("\xE2\x80\x8B" "\xEE\x80\x80" "zz"), R"(not an vAzir document (type/creator \u{200b}\u{e000}zz))"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Equality looks at the kind and the label text, not where the label is stored; page_too_large
// also compares its numbers.
TEST(FormatErrorEquality, ComparesLabelsByText) {
    const std::string label = "record 0";
    EXPECT_EQ(FormatError::truncated(label), FormatError::truncated("record 0"));
    EXPECT_NE(FormatError::truncated("record 0"), FormatError::damaged("record 0"));
    EXPECT_NE(FormatError::page_too_large(1, 2), FormatError::page_too_large(1, 3));
    EXPECT_EQ(FormatError::truncated("x").kind(), FormatError::Kind::Truncated);
}

// All 256 bytes decode and encode back to themselves. U+0080 and U+009F have no byte, since bytes
// 0x80 and 0x9F decode to € and Ÿ.
TEST(Cp1252, DecodesAndEncodesAsExactInverses) {
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t c = qr::read::cp1252::to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_EQ(qr::read::cp1252::encode(c), std::optional<std::uint8_t>(b)) << b;
    }
    const std::pair<std::uint8_t, char32_t> table[] = {
        {0x00, 0x0000}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026}, {0x8D, 0x008D},
        {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF},
    };
    for (auto [b, c] : table) EXPECT_EQ(qr::read::cp1252::to_unicode(b), c) << int(b);
    for (char32_t c : {char32_t(0x80), char32_t(0x9F), char32_t(0x100), char32_t(0x20AD), char32_t(0x1F600)}) {
        EXPECT_FALSE(qr::read::cp1252::encode(c)) << unsigned(c);
    }
    const Bytes bytes = {'a', 0x00, 0x80, 0xE9};
    // decode yields UTF-8 and keeps the NUL: 1 + 1 + 3 + 2 = 7 bytes.
    EXPECT_EQ(qr::read::cp1252::decode(bytes), std::string("a\0\u20AC\u00E9", 7));
}

// 8 threads each call get 100 times on both cells. One run each shows the first result, success or
// failure, is stored and never recomputed.
TEST(Lazy, ComputesOnceAcrossThreadsAndKeepsAFailure) {
    qr::read::Lazy<int> ok_cell;
    qr::read::Lazy<int> failed_cell;
    std::atomic<int> ok_runs{0}, failed_runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                const auto& a = ok_cell.get([&]() -> qr::read::Result<int> { ++ok_runs; return 42; });
                EXPECT_EQ(a.value(), 42);
                const auto& b = failed_cell.get([&]() -> qr::read::Result<int> {
                    ++failed_runs;
                    return FormatError::damaged("bookmark record");
                });
                EXPECT_EQ(b.error(), FormatError::damaged("bookmark record"));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok_runs.load(), 1);
    EXPECT_EQ(failed_runs.load(), 1);
    // preset on a filled cell returns false and leaves the value, and a later get with another
    // function still returns 42.
    EXPECT_FALSE(ok_cell.preset(7));
    EXPECT_EQ(ok_cell.get([]() -> qr::read::Result<int> { return 0; }).value(), 42);
}

}  // namespace
