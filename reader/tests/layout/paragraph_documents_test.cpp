// Paragraph runs of pages the document reader decodes from crafted documents in every kind of
// text encoding. The oracle is the document itself: each character of a job's text must map back
// to the offset its bytes were written at, and a run's unit count must equal its length in the
// document and the length of its text encoded again (by the reader's encoders and by iconv).
#include "layout/items.h"
#include "layout/paragraph_runs.h"

#include "page_doc.h"
#include "read/charset.h"
#include "read/mbcs.h"
#include "read/page.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace page = qr::read::page;
using qr::read::TextCharset;
using testsupport::Bytes;
using layout::EncodingClass;

// Bytes of one character in a document's encoding; none when it has no code there.
using Encoder = std::function<std::optional<Bytes>(char32_t)>;

struct Charset {
    const char* name;
    std::uint16_t mib;
    std::uint16_t text_flags;
    Encoder encode;
    const char* iconv_name;  // null: iconv has no such set
    std::u32string sample;   // characters the set can hold
};

Encoder single_byte(std::uint8_t table) {
    return [table](char32_t c) -> std::optional<Bytes> {
        const auto& t = qr::read::charset::single_byte_tables(table);
        for (unsigned b = 1; b < 256; ++b)
            if (t[b] == c) return Bytes{static_cast<std::uint8_t>(b)};
        return std::nullopt;
    };
}

Encoder multi_byte(std::uint8_t set) {
    return [set](char32_t c) -> std::optional<Bytes> {
        const auto code = qr::read::mbcs::encode_char(set, c);
        if (!code) return std::nullopt;
        return Bytes(code->bytes.begin(), code->bytes.begin() + code->length);
    };
}

Encoder utf16(bool big_endian) {
    return [big_endian](char32_t c) -> std::optional<Bytes> {
        Bytes out;
        for (char16_t u : sys::utf8::to_utf16(sys::utf8::encode(c))) {
            const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u);
            out.push_back(big_endian ? hi : lo);
            out.push_back(big_endian ? lo : hi);
        }
        return out;
    };
}

std::vector<Charset> charsets() {
    const std::u32string latin = U"Caf\u00e9 d\u00e9j\u00e0 vu \u2014 \u201cquoted\u201d \u20ac5 and more words ";
    std::u32string cyrillic;
    const auto& table = qr::read::charset::single_byte_tables(*qr::read::charset::table_index(2251));
    for (unsigned b = 0xC0; b < 0x100; b += 3) cyrillic += static_cast<char32_t>(table[b]);
    cyrillic += U" ";
    return {
        {"windows-1252", 2252, 0,
         [](char32_t c) -> std::optional<Bytes> {
             auto b = qr::read::charset::windows_1252_byte(c);
             return b ? std::optional<Bytes>(Bytes{*b}) : std::nullopt;
         },
         "CP1252", latin},
        {"UTF-8", 106, 0,
         [](char32_t c) -> std::optional<Bytes> {
             const std::string s = sys::utf8::encode(c);
             return Bytes(s.begin(), s.end());
         },
         "UTF-8", latin + U"\u4e16\u754c \U0001f600 "},
        {"UTF-16LE", 1014, 0, utf16(false), "UTF-16LE", latin + U"\u4e16\u754c \U0001f600 "},
        {"UTF-16BE", 1013, 0x10, utf16(true), "UTF-16BE", latin + U"\U0001f600 \u4e16 "},
        {"a table set (windows-1251)", 2251, 0, single_byte(*qr::read::charset::table_index(2251)), "CP1251",
         cyrillic},
        {"Shift_JIS", 17, 0, multi_byte(0), "SHIFT_JIS",
         U"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001\uff76\uff80\uff76\uff85 and ASCII "},
        {"Big5", 2026, 0, multi_byte(4), "BIG5", U"\u4e2d\u6587\u5b57\u9ad4\u6e2c\u8a66 mixed with Latin "},
        {"EUC-KR", 38, 0, multi_byte(2), "EUC-KR", U"\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8 text "},
    };
}

// A two-byte code of a multi-byte set whose character encodes back to another length: the reader
// lists it as a byte exception.
std::optional<Bytes> exception_code(std::uint8_t set) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const Bytes b = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const auto d = qr::read::mbcs::decode_char(set, b);
            if (d.used != 2 || d.code_point == 0 || d.code_point == 0xFFFD || d.code_point == '\n') continue;
            const auto code = qr::read::mbcs::encode_char(set, d.code_point);
            if ((code ? code->length : 1) != 2) return b;
        }
    }
    return std::nullopt;
}

// A document of one page written character by character, remembering where each one went.
struct Written {
    Bytes bytes;
    std::vector<std::pair<std::uint32_t, char32_t>> chars;  // offset, character; newlines left out
};

Written write(const Charset& cs, std::size_t utf8_bytes, std::optional<Bytes> exception, std::uint8_t set) {
    Written w;
    std::size_t size = 0, n = 0;
    const auto put = [&](const Bytes& b, char32_t c) {
        if (c != U'\n') w.chars.emplace_back(static_cast<std::uint32_t>(w.bytes.size()), c);
        w.bytes.insert(w.bytes.end(), b.begin(), b.end());
        size += sys::utf8::encode(c).size();
    };
    while (size < utf8_bytes) {
        for (char32_t c : cs.sample) put(*cs.encode(c), c);
        ++n;
        // Exceptions on every other line only, so that some runs have none.
        if (exception && n % 5 == 0 && n / 37 % 2 == 0)
            put(*exception, qr::read::mbcs::decode_char(set, *exception).code_point);
        // A line break now and then, a short line after a long stretch of text.
        if (n % 37 == 0) put(*cs.encode(U'\n'), U'\n');
    }
    return w;
}

std::shared_ptr<const qr::read::doc::Document> open(const Charset& cs, const Bytes& text) {
    testsupport::PageDoc d;
    d.db.record0.mib_enum = cs.mib;
    d.db.record0.text_flags = cs.text_flags;
    d.text = text;
    auto doc = d.open();
    EXPECT_TRUE(doc) << d.open_error;
    return doc;
}

// The length of UTF-8 text converted by iconv; none when iconv cannot convert all of it.
std::optional<std::size_t> iconv_length(const char* to, std::string_view text) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(text);
    std::vector<char> out(text.size() * 4 + 16);
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || src_left != 0) return std::nullopt;
    // UTF-16 without an order: some converters write a byte-order mark first.
    return out.size() - dst_left;
}

TEST(ParagraphDocuments, EveryCharacterMapsBackToItsDocumentOffset) {
    bool exceptions_seen = false;
    for (const Charset& cs : charsets()) {
        SCOPED_TRACE(cs.name);
        const TextCharset charset = qr::read::charset::text_charset(cs.text_flags, cs.mib);
        const std::uint8_t set = charset.index;
        const auto exception = charset.kind == TextCharset::MultiByte ? exception_code(set) : std::nullopt;
        const Written w = write(cs, 20000, exception, set);
        const auto doc = open(cs, w.bytes);
        ASSERT_TRUE(doc);
        const auto built = page::build_page(doc, 0);
        ASSERT_TRUE(built) << built.error().fmt();
        ASSERT_EQ(built->elements.size(), 1u);
        const page::Element& el = built->elements[0];
        exceptions_seen |= !el.byte_exceptions.empty();
        EXPECT_EQ(!el.byte_exceptions.empty(), exception.has_value());

        layout::PageStyle style;
        style.carrier = U'\u2003';
        style.carrier_em = 1;
        style.charset_kind = layout::encoding_class(charset);

        // Each slice's characters in glyph ranges, in order, are the document's characters in order.
        const auto items = layout::split_items(built->elements);
        ASSERT_GE(items.size(), 3u) << "long enough to be cut inside its runs";
        std::size_t next = 0;
        for (const auto& item : items) {
            const auto job = layout::layout_runs(el, el.blocks, item.slice, item.first_slice, false, style, 400);
            const std::string& t = job.job.text;
            auto range = job.glyph_ranges.begin();
            std::uint64_t index = 0;
            for (std::size_t pos = 0; pos < t.size(); ++index) {
                const auto d = sys::utf8::decode_at(t, pos);
                while (range != job.glyph_ranges.end() && range->job_end <= pos) ++range;
                if (range != job.glyph_ranges.end() && range->job_start <= pos) {
                    ASSERT_LT(next, w.chars.size());
                    ASSERT_EQ(d.c, w.chars[next].second) << "character " << next;
                    // Each look-up walks the text from its start: every character near the ends of
                    // its range, where the offsets change hands, and every seventh elsewhere.
                    const bool near_an_end = pos - range->job_start < 64 || range->job_end - pos <= 16;
                    if (near_an_end || index % 7 == 0) {
                        ASSERT_EQ(layout::locate_offset(t, job.glyph_ranges, index), w.chars[next].first)
                            << "character " << next << " at job byte " << pos;
                    }
                    ++next;
                }
                pos += d.size;
            }
        }
        EXPECT_EQ(next, w.chars.size());

        // Runs without exceptions count as long as they are in the document and encoded again.
        std::size_t runs = 0, compared_with_iconv = 0;
        for (const auto& r : el.runs) {
            const auto* t = std::get_if<page::TextRun>(&r);
            if (!t) continue;
            const bool has_exception = std::any_of(el.byte_exceptions.begin(), el.byte_exceptions.end(),
                                                   [&](const page::ByteException& e) {
                                                       return e.offset >= t->start && e.offset < t->end;
                                                   });
            if (has_exception) continue;
            ++runs;
            const std::uint32_t n = layout::count_chars(style.charset_kind.kind, style.charset_kind.param, t->text);
            EXPECT_EQ(n, t->end - t->start);
            std::size_t encoded = 0;
            for (char32_t c : sys::utf8::decode(t->text)) encoded += cs.encode(c).value_or(Bytes(1)).size();
            EXPECT_EQ(n, encoded);
            if (const auto other = iconv_length(cs.iconv_name, t->text)) {
                EXPECT_EQ(n, *other) << cs.iconv_name;
                ++compared_with_iconv;
            }
        }
        EXPECT_GT(runs, 0u);
        EXPECT_GT(compared_with_iconv, 0u) << "iconv maps nothing of " << cs.name;
    }
    EXPECT_TRUE(exceptions_seen);
}

}  // namespace
