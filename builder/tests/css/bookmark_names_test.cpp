// The bookmark record made from the converter's bookmarks, read back by the
// document reader with record 0's code page.
#include "css/builder.h"

#include "conv/out/driver.h"
#include "read/bookmarks.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <string>

#include "open_doc.h"
#include "vazir.h"

namespace {

using css::builder::Converter;
using Bytes = std::vector<std::uint8_t>;

// Each entry records where its name starts in bookmark_text and how long it is, so the offset is
// taken before the name bytes are appended. Adding "A" and then "BC" gives offsets 0 and 1.
void add(Converter& c, std::string_view name, std::uint32_t target) {
    c.bookmarks.push_back({static_cast<std::uint32_t>(c.bookmark_text.size()), static_cast<std::uint32_t>(name.size()),
                           target});
    c.bookmark_text.insert(c.bookmark_text.end(), name.begin(), name.end());
}

// Reads a big-endian 16-bit field. Both `at` and `at + 1` must lie inside `b`, because operator[]
// does no bounds checking.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// The bookmarks as the reader sees them in a document whose record 0 carries
// the code page of `charset`.
std::vector<qr::read::names::DocumentBookmark> read_back(const Bytes& record, std::uint32_t charset) {
    // The record goes into the database's first record slot, and record 0's header takes the flags
    // and number that charset_code_page derives from `charset`. This way the reader decodes names
    // by that code page.
    testsupport::VazirDb db;
    db.records[0] = record;
    const auto [flags, number] = conv::out::charset_code_page(charset);
    db.record0.text_flags = flags;
    db.record0.mib_enum = number;
    const auto doc = testsupport::open(db);
    // A document that fails to open yields an empty list, so the caller's size or equality check
    // fails instead of dereferencing nothing.
    if (!doc) return {};
    auto read = qr::read::names::read_bookmarks(*doc);
    EXPECT_TRUE(read) << read.error().fmt();
    return read ? *read : std::vector<qr::read::names::DocumentBookmark>{};
}

}  // namespace

// With no bookmarks, write_bookmark_names produces no record at all, not an empty one.
TEST(BookmarkNames, NoBookmarksNoRecord) {
    Converter c;
    EXPECT_FALSE(css::builder::write_bookmark_names(c));
}

TEST(BookmarkNames, ThreeNamesExact) {
    Converter c;
    add(c, "A", 0x10);
    add(c, "BC", 0x0203);
    // An empty name with an all-ones target reads back as a bookmark with no position.
    add(c, "", 0xFFFFFFFF);
    const auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    // Header 0x0008, 0, a count of 3 and a name-area length of 6 ("A\0" + "BC\0" + "\0"). Then
    // come three big-endian 32-bit targets, for 8 + 6 + 12 = 26 bytes.
    EXPECT_EQ(*rec, (Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x06, 0x41, 0x00, 0x42, 0x43, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
    const auto back = read_back(*rec, 2252);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], (qr::read::names::DocumentBookmark{"A", 0x10}));
    EXPECT_EQ(back[1], (qr::read::names::DocumentBookmark{"BC", 0x0203}));
    EXPECT_EQ(back[2].name, "");
    EXPECT_FALSE(back[2].has_position());
}

// "ab" plus its NUL is 3 bytes, so the length field says 3 but a fourth zero byte evens the area.
// The target then starts at byte 12, making 16 bytes.
TEST(BookmarkNames, OddNameAreaGetsAPadByte) {
    Converter c;
    add(c, "ab", 7);
    const auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    EXPECT_EQ(be16(*rec, 6), 3);
    EXPECT_EQ(*rec, (Bytes{0x00, 0x08, 0, 0, 0, 1, 0, 3, 'a', 'b', 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(read_back(*rec, 106), (std::vector<qr::read::names::DocumentBookmark>{{"ab", 7}}));
}

// Each name keeps at most 31 bytes plus a NUL, so two names fill 32 + 32 = 64 bytes. The 31-byte
// name passes whole.
TEST(BookmarkNames, LongNamesAreCutAt31Bytes) {
    Converter c;
    // 30 ASCII bytes and a two-byte character: the cut splits it.
    const std::string name = std::string(30, 'x') + "\xC3\xA9" + std::string(8, 'y');
    ASSERT_EQ(name.size(), 40u);
    add(c, name, 99);
    add(c, std::string(31, 'z'), 100);
    const auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    EXPECT_EQ(be16(*rec, 6), 64);
    // Byte 31 of the cut name is the lead byte 0xC3 of "é", whose second byte is dropped. The cut
    // counts bytes, not characters.
    EXPECT_EQ(std::string(rec->begin() + 8, rec->begin() + 8 + 31), name.substr(0, 31));
    EXPECT_EQ((*rec)[8 + 31], 0);
    EXPECT_EQ(std::string(rec->begin() + 40, rec->begin() + 71), std::string(31, 'z'));
    EXPECT_EQ(rec->size(), 8u + 64 + 8);
}

// Of 1500 bookmarks, the first 1024 are kept in order and the rest are dropped.
TEST(BookmarkNames, AtMost1024AreKept) {
    Converter c;
    for (std::uint32_t i = 0; i < 1500; ++i) add(c, "mark" + std::to_string(i), i * 3);
    const auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    EXPECT_EQ(be16(*rec, 4), 1024);
    const auto back = read_back(*rec, 106);
    ASSERT_EQ(back.size(), 1024u);
    for (std::uint32_t i = 0; i < 1024; ++i) {
        EXPECT_EQ(back[i], (qr::read::names::DocumentBookmark{"mark" + std::to_string(i), i * 3})) << i;
    }
}

// 1024 names cut to 32 bytes each fill 32768 bytes. That value still fits the unsigned 16-bit
// length field, giving 8 + 32768 + 4 × 1024 bytes.
TEST(BookmarkNames, LongestRecordFitsItsLengthField) {
    Converter c;
    for (int i = 0; i < 1100; ++i) add(c, std::string(50, static_cast<char>('a' + i % 26)), 1);
    const auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    EXPECT_EQ(be16(*rec, 6), 32768);
    EXPECT_EQ(rec->size(), 8u + 32768 + 4 * 1024);
    EXPECT_EQ(read_back(*rec, 2252).size(), 1024u);
}

// The name bytes are written unchanged, and the reader returns them as UTF-8 decoded by record 0's
// code page. The single byte 0xE9 comes back as the two bytes C3 A9.
TEST(BookmarkNames, NamesDecodeByTheDocumentCodePage) {
    Converter c;
    add(c, "caf\xE9", 1);  // windows-1252
    auto rec = css::builder::write_bookmark_names(c);
    ASSERT_TRUE(rec);
    EXPECT_EQ(read_back(*rec, 4), (std::vector<qr::read::names::DocumentBookmark>{{"caf\xC3\xA9", 1}}));

    Converter u;
    add(u, "caf\xC3\xA9", 2);  // UTF-8
    rec = css::builder::write_bookmark_names(u);
    ASSERT_TRUE(rec);
    EXPECT_EQ(read_back(*rec, 106), (std::vector<qr::read::names::DocumentBookmark>{{"caf\xC3\xA9", 2}}));
}

// An entry at offset 1 with length 5 reaches past the 2-byte text "ok". This is thrown as a
// ProgramError, not returned as a status.
TEST(BookmarkNames, ANameOutsideTheTextIsAProgramError) {
    Converter c;
    add(c, "ok", 1);
    c.bookmarks.push_back({1, 5, 2});
    EXPECT_THROW((void)css::builder::write_bookmark_names(c), store::ProgramError);
}
