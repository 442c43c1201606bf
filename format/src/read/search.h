// What the full-text search needs of the document format: the search text in the
// document's own encoding, case folding in place, and the feeding of decoded text
// blocks into one buffer with what carries from one block to the next. Text is
// never converted to Unicode on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "read/charset.h"
#include "read/error.h"

namespace qr::read::doc {
class Document;
}

namespace qr::read::search {

inline constexpr std::size_t kMaxPattern = 1024;

// Steps through a UTF-8 search text one encoded byte at a time.
struct PatternIterator {
    explicit PatternIterator(std::string_view utf8) : text(utf8) {}
    std::string_view text;
    std::size_t pos = 0;
    std::array<std::uint8_t, 4> pending{};  // bytes of the current character not yet given
    std::uint8_t pending_count = 0;
    std::uint8_t pending_at = 0;
};

struct PatternByte {
    enum Status : std::uint8_t { Byte, End, NoCode };
    Status status = End;
    std::uint8_t byte = 0;
};

// windows-1252 or a single-byte table; NoCode when a character has no byte there.
PatternByte next_single_byte(PatternIterator& it, TextCharset charset);
PatternByte next_utf16be_byte(PatternIterator& it);
PatternByte next_utf16le_byte(PatternIterator& it);

// The lower-case form the search folds to: ASCII letters, and from U+00C0 the
// simple (one-character) lower-case mapping; every other character is itself.
std::uint32_t lower_case(std::uint32_t c);

// Entry c: the lower-case form of U+00C0..U+07FF when it is one character in
// U+0080..U+07FF other than c, else 0. Built once.
const std::array<std::uint16_t, 2048>& fold_table();

// Walks whole characters of multi-byte text from start, marking character
// starts when marks is given and folding in place when asked; returns where the
// walk stopped (end, or the start of a character cut by end).
std::size_t match_multibyte(bool fold, std::uint8_t set, std::uint8_t* bytes, std::size_t end, std::size_t start,
                            std::uint8_t* marks);

// The text of one contiguous range, fed block by block.
struct SearchBuffers {
    std::uint32_t offset = 0;                // text offset of bytes[0]
    std::vector<std::uint8_t> bytes;         // in the document's encoding, folded when the search is
    std::vector<std::uint8_t> marks;         // multi-byte text: 1 at each character start
    std::size_t walked = 0;                  // multi-byte text: characters are walked up to here
    std::vector<std::uint32_t> boundaries;   // sorted text offsets no hit may contain
};

class Searcher {
public:
    enum class PatternStatus { Ok, NoCode, TooLong };

    Searcher(TextCharset charset, bool case_insensitive);

    // Encodes the search text in the document's character set and folds it.
    // NoCode: a character has no code there, so nothing can be found.
    PatternStatus set_pattern(std::string_view utf8);

    TextCharset charset() const { return charset_; }
    bool case_insensitive() const { return fold_; }
    std::span<const std::uint8_t> pattern() const { return pattern_; }
    // Bytes per character when text offsets are counted in characters: 2 for UTF-16.
    std::uint32_t char_width() const;

    // Folds bytes [start, end) in place when the search is case-insensitive.
    // UTF-8 text is folded where a two-byte character ends inside the range, so
    // its lead byte may lie just before start; UTF-16 units start at start.
    void fold_case(std::uint8_t* bytes, std::size_t end, std::size_t start) const;

    // Appends a decoded block, folds it, marks character starts and adds the
    // block's boundary offsets from the section tables. On failure the block
    // has already been appended.
    Result<void> feed_block(const doc::Document& document, SearchBuffers& buffers,
                            std::span<const std::uint8_t> block) const;

    // The part of feed_block that needs no document: append, fold, mark.
    void append_block(SearchBuffers& buffers, std::span<const std::uint8_t> block) const;

private:
    TextCharset charset_;
    bool fold_;
    std::vector<std::uint8_t> pattern_;
    std::array<std::uint8_t, 256> fold_bytes_{};
};

// The buffer's bytes below this index are final: walked and folded (multi-byte
// text stops before a character cut by the last block's end).
std::size_t settled_end(const Searcher& searcher, const SearchBuffers& buffers);

// The first hit at or after buffer index `from` and wholly below settled_end: the
// pattern's bytes where a character starts (a marked start in multi-byte text, a
// whole unit in UTF-16) and whose text range holds no boundary. Once none is
// left, the next search after more blocks starts at settled_end - pattern size + 1.
std::optional<std::size_t> find_hit(const Searcher& searcher, const SearchBuffers& buffers, std::size_t from);

}  // namespace qr::read::search
