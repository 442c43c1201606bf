// The crafting helper must lay fields out where the container format puts them,
// or every reader test built on it proves nothing.
#include "palmdb.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
}  // namespace

TEST(PalmDbSupport, HeaderFieldsAndRecordListLayout) {
    PalmDb db;
    db.name = "Livre";
    db.attributes = 0x0008;
    db.created = 0xC0000001;
    db.modified = 0xC0000002;
    db.add(bytes_of("abc")).add({}).add(bytes_of("defgh"));
    Bytes file = db.build();

    ASSERT_EQ(file.size(), 78u + 3 * 8 + 8);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 5), "Livre");
    EXPECT_EQ(file[5], 0);
    EXPECT_EQ(file[33], 0x08);
    EXPECT_EQ(u32_at(file, 36), 0xC0000001u);
    EXPECT_EQ(u32_at(file, 40), 0xC0000002u);
    EXPECT_EQ(std::string(file.begin() + 60, file.begin() + 68), "ZUvuRidI");
    EXPECT_EQ(file[76], 0);
    EXPECT_EQ(file[77], 3);
    EXPECT_EQ(u32_at(file, 78), 102u);
    EXPECT_EQ(u32_at(file, 86), 105u);  // empty record: same offset as the next one
    EXPECT_EQ(u32_at(file, 94), 105u);
    EXPECT_EQ(std::string(file.begin() + 102, file.end()), "abcdefgh");
}

TEST(PalmDbSupport, OverridesBreakTheFileOnPurpose) {
    PalmDb db;
    db.name = std::string(32, 'N');  // no room for a NUL
    db.add(bytes_of("x")).add(bytes_of("y"));
    db.offset_override = {0xFFFFFFFF};
    db.count_override = 7;
    Bytes file = db.build();
    EXPECT_EQ(file[31], 'N');
    EXPECT_EQ(file[77], 7);
    EXPECT_EQ(u32_at(file, 78), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(file, 86), 95u);  // later entries keep their computed offsets
}
