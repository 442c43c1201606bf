// The document's own bookmark record.
#include "read/bookmarks.h"

#include <gtest/gtest.h>

#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace names = qr::read::names;
using names::DocumentBookmark;

namespace {

using Bookmarks = std::vector<DocumentBookmark>;

// A bookmark record: the tag, count n and names length m as given, the names
// area, the pad byte when m is odd, then the offsets.
Bytes bookmark_record(std::uint16_t n, const Bytes& names_area, const std::vector<std::uint32_t>& offsets) {
    Bytes b;
    put_u16(b, 0x0008);
    put_u16(b, 0);
    put_u16(b, n);
    put_u16(b, static_cast<std::uint16_t>(names_area.size()));
    put_bytes(b, names_area);
    // The pad keeps the offsets even. With m = 13 the names end at byte 21, the pad sits at 21 and
    // the offsets start at 22.
    if (names_area.size() % 2 == 1) put_u8(b, 0xEE);  // the pad byte is not read
    for (std::uint32_t o : offsets) put_u32(b, o);
    return b;
}

// A document whose record 1 is the given bookmark record.
std::shared_ptr<doc::Document> with_bookmarks(Bytes record, std::uint16_t text_flags = 0,
                                              std::uint16_t mib_enum = 2252, std::uint16_t number = 1) {
    // Record 0 comes first and the bookmark record is record 1, hence record_count 2.
    PalmDb db;
    db.add(Record0{}.build()).add(std::move(record));
    Bytes file = db.build();
    auto offsets = doc::read_record_list(file);
    EXPECT_TRUE(offsets);
    doc::DocFields f;
    f.record_count = 2;
    // The default of 1 points at the added record. The refusal cases pass 2 or 0xFFFF to point
    // past the list.
    f.bookmark_record = number;
    f.text_flags = text_flags;
    f.mib_enum = mib_enum;
    return std::make_shared<doc::Document>(*offsets, std::move(file), f);
}

// Turns a result into "ok" or its error text, so refusals compare as strings.
std::string text_of(const qr::read::Result<Bookmarks>& r) { return r ? "ok" : r.error().fmt(); }

TEST(ReadBookmarks, SplitsNamesAndPairsThemWithOffsets) {
    struct Case {
        const char* what;
        Bytes record;
        Bookmarks want;
    };
    // Names are split at NUL. A missing final NUL still ends the last name, names past the count
    // are ignored, and bytes after the offsets are ignored. The writer's record has m = 6, so it
    // has no pad and its offsets start at byte 14.
    const Case cases[] = {
        {"no bookmark", Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}, {}},
        {"one empty name", bookmark_record(1, {}, {77}), {{"", 77}}},
        {"names of 5 and 6 bytes, padded", bookmark_record(2, bytes_of(std::string("abcde\0fghijk\0", 13)), {1, 2}),
         {{"abcde", 1}, {"fghijk", 2}}},
        {"no final NUL", bookmark_record(2, bytes_of(std::string("ab\0cd", 5)), {3, 4}), {{"ab", 3}, {"cd", 4}}},
        {"more names than the count", bookmark_record(2, bytes_of(std::string("a\0b\0c\0", 6)), {5, 6}),
         {{"a", 5}, {"b", 6}}},
        {"the writer's record with an empty last name",
         Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x06, 0x41, 0x00, 0x42, 0x43, 0x00, 0x00,
               0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30},
         {{"A", 10}, {"BC", 20}, {"", 30}}},
        {"an offset without a position", bookmark_record(1, bytes_of("x"), {0xFFFFFFFF}), {{"x", 0xFFFFFFFF}}},
        {"trailing bytes after the offsets", [] { auto b = bookmark_record(1, bytes_of("y"), {9}); b.push_back(1); return b; }(),
         {{"y", 9}}},
    };
    for (const auto& c : cases) {
        auto r = names::read_bookmarks(*with_bookmarks(c.record));
        ASSERT_TRUE(r) << c.what << ": " << r.error().fmt();
        EXPECT_EQ(*r, c.want) << c.what;
    }
}

TEST(ReadBookmarks, OffsetsFollowThePadByte) {
    const Bytes rec = bookmark_record(2, bytes_of(std::string("abcde\0fghijk\0", 13)), {0x11223344, 0x55667788});
    // 8 header bytes, 13 name bytes, 1 pad byte and 2 × 4 offset bytes give 30.
    ASSERT_EQ(rec.size(), 30u);
    EXPECT_EQ(rec[21], 0xEE);  // the pad
    EXPECT_EQ(rec[22], 0x11);  // offsets start at byte 22
    auto r = names::read_bookmarks(*with_bookmarks(rec));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].offset, 0x11223344u);
    EXPECT_EQ((*r)[1].offset, 0x55667788u);
}

TEST(ReadBookmarks, RefusesDamagedRecords) {
    // cut removes trailing bytes. It makes records whose offsets or names area end early, which
    // the reader reports as truncated.
    auto cut = [](Bytes b, std::size_t n) { b.resize(b.size() - n); return b; };
    // Each record is refused in its own way: a record number past the list, a record too short for
    // its header, a tag other than 0x0008, fewer names than the count ("only" gives one of two),
    // and a count of 0xFFFF with no offsets behind it.
    const std::pair<std::shared_ptr<doc::Document>, const char*> cases[] = {
        {with_bookmarks(Bytes(8, 0), 0, 2252, 2), "damaged file: bookmark record number"},
        {with_bookmarks(Bytes(8, 0), 0, 2252, 0xFFFF), "damaged file: bookmark record number"},
        {with_bookmarks(Bytes{0x00}), "truncated file: bookmark record"},
        {with_bookmarks(Bytes{0x00, 0x09, 0, 0, 0, 0, 0, 0}), "damaged file: bookmark record"},
        {with_bookmarks(Bytes{0x00, 0x08, 0, 0, 0, 0, 0}), "truncated file: bookmark record"},
        {with_bookmarks(cut(bookmark_record(2, bytes_of(std::string("a\0b", 3)), {1, 2}), 1)),
         "truncated file: bookmark record"},
        {with_bookmarks(cut(bookmark_record(0, bytes_of("abc"), {}), 1)), "truncated file: bookmark record"},
        {with_bookmarks(bookmark_record(2, bytes_of("only"), {1, 2})), "damaged file: bookmark record"},
        {with_bookmarks(bookmark_record(0xFFFF, {}, {})), "truncated file: bookmark record"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(text_of(names::read_bookmarks(*d)), text);
}

TEST(DecodeBookmarkNames, ByTextFlagsAndCharacterSet) {
    struct Case {
        std::uint16_t flags;
        std::uint16_t mib;
        Bytes name;
        const char* want;  // UTF-8 name or the error text
    };
    const Bytes high = {0x80, 0x9F, 0xE9};
    // The same three high bytes decode differently by MIBenum, and 999 keeps them byte for byte.
    // Flag 0x08 gives lossy UTF-8 whatever the MIBenum. Flag 0x10 or MIBenum 1013 refuses as
    // UTF-16, and 1014 and 1015 are refused as charsets.
    const Case cases[] = {
        {0, 2252, high, "\u20AC\u0178\u00E9"},
        {0, 0, high, "\u20AC\u0178\u00E9"},
        {0, 3, high, "\u20AC\u0178\u00E9"},
        {0, 4, high, "\u20AC\u0178\u00E9"},
        {0, 106, {0xC3, 0xA9, 0xFF, 0x41}, "\u00E9\uFFFDA"},
        {0x08, 2252, {0xC3, 0xA9, 0xE2, 0x82}, "\u00E9\uFFFD"},
        {0x10, 106, {0x41}, "unsupported document format: bookmark names of a UTF-16 document"},
        {0x10, 2252, {0x41}, "unsupported document format: bookmark names of a UTF-16 document"},
        {0x08, 1013, {0x41}, "unsupported document format: bookmark names of a UTF-16 document"},
        {0, 1013, {0x41}, "unsupported document format: bookmark names of a UTF-16 document"},
        {0, 1014, {0x41}, "unsupported document format: bookmark names in this charset"},
        {0, 1015, {0x41}, "unsupported document format: bookmark names in this charset"},
        {0, 999, high, "\u0080\u009F\u00E9"},  // not a charset of the format: byte for byte
        {0, 0xFFFF, {0x81, 0x41}, "\u0081A"},
        {0, 12, {0xDD, 0x80}, "\u0130\u20AC"},              // ISO-8859-9 through windows-1254
        {0, 5, {0x81, 0xA1}, "?\u0104"},                    // ISO-8859-2 leaves the C1 bytes unmapped
        {0, 17, {0x82, 0xA0, 0x82}, "\u3042"},              // Shift_JIS, an incomplete last character dropped
        {0, 2026, {0xA4, 0x40, 0x80}, "\u4E00\u20AC"},      // Big5
    };
    for (const auto& c : cases) {
        // Each name is paired with offset 42 to show that decoding passes offsets through
        // unchanged.
        auto r = names::decode_bookmark_names({{c.name, 42}}, c.flags, c.mib);
        const std::string got = r ? (*r)[0].name : r.error().fmt();
        EXPECT_EQ(got, c.want) << "flags " << c.flags << " MIBenum " << c.mib;
        if (r) {
            EXPECT_EQ((*r)[0].offset, 42u);
        }
    }
}

TEST(DecodeBookmarkNames, TheFirstFailingNameFailsAll) {
    // A list without names succeeds even under UTF-16 flags, because the refusal comes only from a
    // name.
    auto r = names::decode_bookmark_names({}, 0x10, 1013);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    const Bytes a = bytes_of("a");
    // One name that cannot be decoded fails the whole call, not just its own entry.
    EXPECT_FALSE(names::decode_bookmark_names({{a, 1}, {a, 2}}, 0, 1014));
}

TEST(Bookmarks, AUtf16DocumentWithoutBookmarksHasAnEmptyList) {
    // A count of 0 reads as an empty list under UTF-16 flags, while one name there is refused.
    auto d = with_bookmarks(Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}, 0x10, 1013);
    auto r = names::read_bookmarks(*d);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    auto named = with_bookmarks(bookmark_record(1, bytes_of("a"), {1}), 0x10, 1013);
    EXPECT_EQ(text_of(names::read_bookmarks(*named)),
              "unsupported document format: bookmark names of a UTF-16 document");
}

TEST(Bookmarks, ReadOnceFromAnOpenedDocumentAndKeptWithTheirFailure) {
    VazirDb db;
    db.record0.mib_enum = 2252;
    // The names area is 13 bytes: "Pr", 0xE9 and "face", a NUL, then "Index" without a final NUL.
    // The expectation below shows 0xE9 decoded to é under MIBenum 2252.
    db.record0.bookmark_record = db.add(bookmark_record(2, bytes_of(std::string("Pr\xE9" "face\0Index", 13)), {0, 5000}));
    auto opened = doc::classify_document(db.build());
    ASSERT_TRUE(opened) << opened.error().fmt();
    const auto& d = **opened;
    // classify_document does not read bookmarks; the first call to names::bookmarks fills them.
    EXPECT_FALSE(d.bookmarks.filled());
    const auto& first = names::bookmarks(d);
    ASSERT_TRUE(first) << first.error().fmt();
    EXPECT_EQ(*first, (Bookmarks{{"Pr\u00E9face", 0}, {"Index", 5000}}));
    // The second call returns the same stored object, so the record is not read twice.
    EXPECT_EQ(&names::bookmarks(d), &first);  // not read again

    VazirDb bad;
    bad.record0.bookmark_record = bad.add(Bytes{0x00, 0x07, 0, 0, 0, 0, 0, 0});
    auto broken = doc::classify_document(bad.build());
    // Tag 0x0007 does not stop classify_document. The failure is stored, and each call returns it
    // again.
    ASSERT_TRUE(broken) << broken.error().fmt();  // a bad bookmark record does not stop the document
    EXPECT_EQ(text_of(names::bookmarks(**broken)), "damaged file: bookmark record");
    EXPECT_EQ(text_of(names::bookmarks(**broken)), "damaged file: bookmark record");
}

}  // namespace
