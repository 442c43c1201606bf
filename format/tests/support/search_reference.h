// A plain reference for the full-text search: texts made of Unicode characters encoded
// in a document's character set, the hits a search over those characters finds with
// ICU's lower case, and whole vAzir documents holding such a text with inline objects
// and tables whose edges no hit may cross. Header-only, for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "read/charset.h"
#include "read/doc.h"
#include "read/mbcs.h"
#include "text_encoder.h"
#include "utf8_text.h"
#include "vazir.h"

namespace testsupport::searchref {

namespace charset = qr::read::charset;
namespace mbcs = qr::read::mbcs;
using qr::read::TextCharset;
using Bytes = std::vector<std::uint8_t>;

// The test's own encoder: one character in the document's character set, empty when it has no code.
inline Bytes encode(TextCharset cs, char32_t c) {
    switch (cs.kind) {
    case TextCharset::Windows1252:
        if (auto b = charset::windows_1252_byte(c)) return {*b};
        return {};
    case TextCharset::SingleByte:
        for (unsigned b = 1; b < 256; ++b) {
            if (charset::single_byte_char(cs.index, static_cast<std::uint8_t>(b)) == c) return {std::uint8_t(b)};
        }
        return {};
    case TextCharset::Utf8: {
        std::string s;
        put_utf8(s, c);
        return Bytes(s.begin(), s.end());
    }
    case TextCharset::Utf16Be:
    case TextCharset::Utf16Le: {
        std::vector<std::uint16_t> units;
        if (c < 0x10000) {
            units = {static_cast<std::uint16_t>(c)};
        } else {
            units = {static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)),
                     static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        }
        Bytes out;
        for (auto u : units) {
            if (cs.kind == TextCharset::Utf16Be) {
                out.insert(out.end(), {std::uint8_t(u >> 8), std::uint8_t(u)});
            } else {
                out.insert(out.end(), {std::uint8_t(u), std::uint8_t(u >> 8)});
            }
        }
        return out;
    }
    case TextCharset::MultiByte:
        if (auto code = mbcs::encode_char(cs.index, c)) return Bytes(code->bytes.begin(), code->bytes.begin() + code->length);
        return {};
    }
    return {};
}

// The reference fold: ICU's simple lower case, kept only where the document's
// encoding can hold it the way the search folds in place.
inline char32_t reference_fold(TextCharset cs, char32_t c) {
    const char32_t l = c < 0xC0 ? ((c >= 'A' && c <= 'Z') ? c + 0x20 : c) : static_cast<char32_t>(u_tolower(UChar32(c)));
    if (l == c) return c;
    switch (cs.kind) {
    case TextCharset::Windows1252:
    case TextCharset::SingleByte: return encode(cs, l).size() == 1 ? l : c;
    case TextCharset::Utf8: return (c < 0x80 || (c < 0x800 && l >= 0x80 && l < 0x800)) ? l : c;
    case TextCharset::Utf16Be:
    case TextCharset::Utf16Le: return (c < 0x10000 && l < 0x10000) ? l : c;
    case TextCharset::MultiByte: {
        const Bytes lb = encode(cs, l);
        return !lb.empty() && lb.size() == encode(cs, c).size() ? l : c;
    }
    }
    return c;
}


struct Generated {
    std::vector<char32_t> chars;
    Bytes bytes;
    std::vector<std::size_t> starts;  // byte offset of each character
};

inline Generated generate(TextCharset cs, const std::u32string& alphabet, std::size_t n, std::mt19937& rng) {
    Generated g;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = alphabet[rng() % alphabet.size()];
        const Bytes b = encode(cs, c);
        if (b.empty()) throw std::logic_error("a character of the alphabet has no code in the character set");
        g.chars.push_back(c);
        g.starts.push_back(g.bytes.size());
        g.bytes.insert(g.bytes.end(), b.begin(), b.end());
    }
    return g;
}

inline std::set<std::size_t> reference_hits(TextCharset cs, bool fold, const Generated& text, const std::vector<char32_t>& pattern) {
    std::set<std::size_t> hits;
    auto f = [&](char32_t c) { return fold ? reference_fold(cs, c) : c; };
    for (std::size_t i = 0; i + pattern.size() <= text.chars.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < pattern.size() && same; ++j) same = f(text.chars[i + j]) == f(pattern[j]);
        if (same) hits.insert(text.starts[i]);
    }
    return hits;
}

struct SearchDocument {
    std::shared_ptr<const qr::read::doc::Document> document;
    std::vector<std::uint32_t> boundaries;  // what the section tables give, sorted
};

// A document holding the text in section 0 with an inline object at every 97th
// character and tables over some character ranges (the second group record).
inline SearchDocument search_document(std::uint16_t flags, std::uint16_t mib, const Generated& text, std::mt19937& rng) {
    const std::uint32_t width = (flags & 0x10) || mib == 1014 ? 2 : 1;
    VazirDb db;
    db.record0.text_flags = flags;
    db.record0.mib_enum = mib;
    db.record0.text_length = static_cast<std::uint32_t>(text.bytes.size());
    std::vector<Bytes> records;
    for (auto& r : textenc::encode_text(text.bytes, {.store_chance = 0.3, .seed = static_cast<std::uint32_t>(rng())})) records.push_back(r.bytes);
    db.record0.section(0, db.next(), static_cast<std::uint16_t>(records.size()));
    for (const Bytes& r : records) db.add(r);

    SearchDocument out;
    TableRecipe objects;
    for (std::size_t i = 50; i < text.starts.size(); i += 97) {
        objects.keys.push_back(static_cast<std::uint32_t>(text.starts[i]));
        objects.values.push_back(1);
        out.boundaries.push_back(objects.keys.back());
    }
    db.record0.section(4, db.add(objects.build()), 1);
    TableRecipe tables;
    tables.layout = 2;
    for (std::size_t i = 10; i + 8 < text.starts.size(); i += 300 + rng() % 300) {
        const std::size_t chars = 1 + rng() % 6;
        const auto start = static_cast<std::uint32_t>(text.starts[i]);
        const auto length = static_cast<std::uint32_t>(text.starts[i + chars] - text.starts[i]);
        tables.keys.push_back(start);
        tables.values.push_back(length);
        if (length >= 2 * width) {
            out.boundaries.push_back(start);
            out.boundaries.push_back(start + length - width);
        }
    }
    tables.second = std::vector<std::uint32_t>(tables.keys.size(), 1);
    const std::uint16_t groups = db.next();
    db.add(group_record({{std::uint16_t(groups + 1), 1}}, 1));
    db.add(tables.build());
    db.record0.second_group = groups;
    std::sort(out.boundaries.begin(), out.boundaries.end());
    out.boundaries.erase(std::unique(out.boundaries.begin(), out.boundaries.end()), out.boundaries.end());
    auto d = qr::read::doc::classify_document(db.build());
    out.document = d ? *d : nullptr;
    return out;
}


}  // namespace testsupport::searchref
