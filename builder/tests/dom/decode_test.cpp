// UTF-8 into 16-bit units: valid text against iconv, the "?" rules on bad input,
// and the charsets that are refused.
#include "dom/charset.h"
#include "html_support.h"
#include "utf8_text.h"

#include <iconv.h>

#include <random>

namespace {

using namespace domtest;
using dom::charset::decode_to_utf16;

std::vector<std::uint16_t> units_of(const std::vector<std::uint8_t>& le) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) out.push_back(static_cast<std::uint16_t>(le[i] | le[i + 1] << 8));
    return out;
}

// Runs the decoder with charset number 106, the IANA MIB number of UTF-8 and the one the refusal
// test below lets through. A refusal fails the test and returns an empty vector, so the caller's
// comparison fails instead of reading a missing value.
std::vector<std::uint16_t> decode(std::string_view utf8) {
    auto r = decode_to_utf16(106, bytes(utf8));
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->size() % 2, 0u);
    return units_of(*r);
}

// Reference conversion through iconv. Each UTF-8 byte gives at most two output bytes: one byte
// becomes one unit, and four bytes become two units, which is four bytes. So twice the input plus
// 16 spare bytes always fits.
std::vector<std::uint8_t> iconv_utf16le(const std::string& utf8) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<std::uint8_t> out(utf8.size() * 2 + 16);
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* o = reinterpret_cast<char*>(out.data());
    std::size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), static_cast<std::size_t>(-1));
    iconv_close(cd);
    // out_left is the unused tail of the buffer, so shrinking by it keeps exactly the bytes iconv
    // wrote.
    out.resize(out.size() - out_left);
    return out;
}

// Valid UTF-8 of every length, no NUL (which decodes as "?"), with four-byte
// characters placed across each 1024-byte edge.
std::string generated_text(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    std::string out;
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
    while (out.size() < size) {
        // edge is the next multiple of 1024 above the current size. For example, size 1022 gives
        // edge 1024, two bytes short. The four-byte character written next then covers bytes 1022
        // to 1025, straddling the edge.
        const std::size_t edge = (out.size() / 1024 + 1) * 1024;
        // At an exact multiple the distance is 1024, not 0, so only a shortfall of one to three
        // bytes forces the four-byte character.
        if (edge - out.size() <= 3 && edge - out.size() >= 1) {
            testsupport::put_utf8(out, pick(0x10000, 0x10FFFF));
            continue;
        }
        switch (pick(0, 3)) {
        case 0: testsupport::put_utf8(out, pick(1, 0x7F)); break;
        case 1: testsupport::put_utf8(out, pick(0x80, 0x7FF)); break;
        case 2: {
            // Draws from 0x800 to 0xF7FF and shifts values from 0xD800 up by 0x800. For example,
            // 0xD800 becomes 0xE000 and 0xF7FF becomes 0xFFFF, so the whole three-byte range
            // except 0xD800 to 0xDFFF is reachable.
            std::uint32_t c = pick(0x800, 0xFFFF - 0x800);
            if (c >= 0xD800) c += 0x800;  // no surrogates
            testsupport::put_utf8(out, c);
            break;
        }
        default: testsupport::put_utf8(out, pick(0x10000, 0x10FFFF)); break;
        }
    }
    return out;
}

// Eight seeds, with lengths from 5097 to 5776 bytes, so several 1024-byte edges are crossed. The
// output is compared byte for byte with iconv's little-endian UTF-16.
TEST(DecodeUtf16, ValidTextAgreesWithIconv) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const std::string text = generated_text(seed, 5000 + seed * 97);
        auto r = decode_to_utf16(106, bytes(text));
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, iconv_utf16le(text)) << "seed " << seed;
    }
    // Long ASCII runs too (read eight bytes at a time), with a cut at every offset.
    std::string ascii;
    // 300 printable characters cycling through 90 values from '!', all single bytes.
    for (int i = 0; i < 300; ++i) ascii += static_cast<char>('!' + i % 90);
    for (std::size_t cut = 0; cut <= 40; ++cut) {
        const std::string text = ascii.substr(0, cut) + "\xC3\xA9" + ascii.substr(cut);
        EXPECT_EQ(*decode_to_utf16(106, bytes(text)), iconv_utf16le(text)) << cut;
    }
}

TEST(DecodeUtf16, FourByteCharacterAcrossTheChunkEdge) {
    // With 1021 to 1023 leading bytes, the emoji starts three, two or one byte before offset 1024,
    // so it is cut at each inner position.
    for (std::size_t lead = 1021; lead <= 1023; ++lead) {
        std::string text(lead, 'a');
        text += "\xF0\x9F\x98\x80";  // U+1F600
        text += "z";
        const auto u = decode(text);
        // lead units for the 'a' bytes, two for the surrogate pair, and one for 'z'.
        ASSERT_EQ(u.size(), lead + 3);
        EXPECT_EQ(u[lead], 0xD83D);
        EXPECT_EQ(u[lead + 1], 0xDE00);
        EXPECT_EQ(u[lead + 2], 'z');
    }
}

TEST(DecodeUtf16, BadInputBecomesQuestionMarks) {
    struct Case {
        std::string_view in;
        std::vector<std::uint16_t> out;
    };
    const std::uint16_t Q = '?';
    const Case cases[] = {
        {std::string_view("\x00", 1), {Q}},
        {"\xC0\x80", {Q}},                          // overlong zero: value 0
        {"\xE0\x80\x80", {Q}},
        {"\xC1\x81", {'A'}},                        // other overlong forms pass
        {"\xF8\x80\x80\x81\x81", {'A'}},
        {"\xE2\x82\x41", {Q, Q, 'A'}},              // the lead alone, then 82 on its own
        {"\x80", {Q}},
        {"\xBF\xBF", {Q, Q}},
        {"\xFE\xFF", {Q, Q}},
        {"A\xC3" "B", {'A', Q, 'B'}},
        {"\xED\xA0\x80", {0xD800}},                 // surrogate values pass as units
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"\xF4\x90\x80\x80", {Q}},                  // past U+10FFFF: no UTF-16 form
        {"\xF8\x88\x80\x80\x80", {Q}},
        {"\xFC\x84\x80\x80\x80\x80", {Q}},
        {"\xF8\x80\x80\x80\x80", {Q}},
        {"\xF8\x80\x90\x80\x80", {0xD800, 0xDC00}},
        {"\xFC\x80\x80\x80\x82\x80", {0x80}},
        {"\xE2\x82", {Q, Q}},                       // cut by the end: the lead alone
        {"\xF0\x9F\x98", {Q, Q, Q}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xE2\x82\xAC\xC3\xA9", {0x20AC, 0xE9}},
    };
    // hex_of names the failing input, since most of these bytes do not print.
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << testsupport::hex_of(c.in);
}

// Numbers 1013 to 1015 get the UTF-16 refusal and the others the general one. Empty input yields
// an empty result even for numbers that refuse text, such as 4 and 1013.
TEST(DecodeUtf16, OnlyUtf8Decodes) {
    const auto utf16 = dom::HtmlError::refusal("utf-16 input", "a UTF-16 byte order mark (the conversion between 16-bit orders)");
    const auto other = dom::HtmlError::refusal("input charset", "a conversion other than UTF-8 to UTF-16 in the machine order");
    for (std::uint32_t mib : {1013u, 1014u, 1015u}) EXPECT_EQ(decode_to_utf16(mib, bytes("x")).error(), utf16) << mib;
    for (std::uint32_t mib : {0u, 3u, 4u, 17u, 2252u}) EXPECT_EQ(decode_to_utf16(mib, bytes("x")).error(), other) << mib;
    for (std::uint32_t mib : {4u, 106u, 1013u}) {
        auto r = decode_to_utf16(mib, {});
        ASSERT_TRUE(r) << mib;
        EXPECT_TRUE(r->empty());
    }
}

}  // namespace
